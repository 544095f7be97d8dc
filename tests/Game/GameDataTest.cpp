/*
 * Checks the game's data store: its starting values, the text files that fill it, and the bonus
 * list that refers to objects it doesn't own. Most tests write a small file into the temporary
 * tree, call one loader and compare the fields; the last one points the loaders at the demo tree
 * instead. Much of the checking is about what a load leaves behind, since some loaders reset their
 * fields when the file is missing or short and others keep the earlier values. Lookups matter too:
 * some add the key they miss, so the order of checks in a test counts.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>

#include "Game/NumberText.h"
#include "Render/GameObject.h"
#include "GameDataTestSupport.h"

namespace {

using game_test::GameDataFixture;

// Joins the shared data fixture to gtest's own base. Each test gets a new object, so its data,
// tree and log start afresh.
class GameDataTest : public ::testing::Test, public GameDataFixture {};

TEST_F(GameDataTest, StartsWithTheDocumentedValues) {
  EXPECT_EQ(data.currentMission, 1);
  EXPECT_EQ(data.racesPassed, 1);
  EXPECT_EQ(data.currentSaveSlot, -1);
  EXPECT_EQ(data.playerRound.round, 1);
  EXPECT_EQ(data.playerRound.progress, -1);
  for (const std::vector<CPRecordEntry>& table : data.recordTables)
    EXPECT_EQ(table, std::vector<CPRecordEntry>(7, CPRecordEntry{"", 999, 0, 0}));
  // The tag starts at 4, not 0, which is also the value LoadStrings puts back.
  for (const CPLevelBest& best : data.levelBests) EXPECT_EQ(best.tag, 4);
  // Coefficients have no file value yet; 1.0 leaves damage, bonuses and times as given.
  EXPECT_EQ(data.damageFactor, 1.0f);
  // An opponent key read through the subscript gets a fresh lap state.
  CPRoundState& fresh = data.opponentRounds["jeep3"];
  EXPECT_EQ(fresh.round, 1);
  EXPECT_EQ(fresh.roundTimes, (std::array<float, 20>{}));
  EXPECT_EQ(fresh.progress, -1);
  EXPECT_TRUE(data.opponentRounds.Contains("jeep3"));
}

// A line is a key, "~" and its text; a further field such as "tail" is ignored. Quotes keep a "~"
// within the text, a repeated key takes its last value, and the line with "//" in it gives no
// entry at all.
TEST_F(GameDataTest, StringTableLinesAndMissingKeys) {
  ASSERT_TRUE(tree.WriteFile("Data/strings.txt",
                             "empty~\n"
                             "two~middle~tail\n"
                             "dup~first\n"
                             "url~http://example // dropped whole\n"
                             "quoted~\"a ~ b\"\n"
                             "dup~second\n"));
  data.LoadStrings();
  EXPECT_EQ(data.GetText("empty"), "");
  EXPECT_TRUE(data.strings.Contains("empty"));
  EXPECT_EQ(data.GetText("two"), "middle");
  EXPECT_EQ(data.GetText("dup"), "second");
  // Asked with Contains, since GetText would add the missing key itself, as the last two checks
  // show.
  EXPECT_FALSE(data.strings.Contains("url"));
  EXPECT_EQ(data.GetText("quoted"), "a ~ b");
  EXPECT_EQ(data.GetText("absent"), "");
  EXPECT_TRUE(data.strings.Contains("absent"));
}

// Loading the strings also clears the kills and each level's best time, tag and name. The recorded
// samples stay, so the two set here are still there afterwards.
TEST_F(GameDataTest, LoadStringsResetsBestRunsAndKillsButKeepsSamples) {
  data.killCount = 9;
  CPLevelBest& best = data.levelBests[14];
  best = {12.5f, 7, "ghost", std::vector<CPRunSample>(2)};
  data.LoadStrings();  // no strings.txt: the resets happen all the same
  EXPECT_EQ(data.killCount, 0);
  EXPECT_EQ(best.bestTime, 0.0f);
  EXPECT_EQ(best.tag, 4);
  EXPECT_EQ(best.name, "");
  EXPECT_EQ(best.samples.size(), 2u);
}

TEST_F(GameDataTest, MissionFileWithoutSourcesFillsCheckpointsOnly) {
  // A source from an earlier mission, there to show that a file without a sources part still
  // empties the old ones.
  data.enemySources["old"].push_back({});
  ASSERT_TRUE(tree.WriteFile("data/levels/mission1.txt",
                             "1.5 10 20 30 tank,30;jeep,70 40 repair,100\n"
                             "2.5  7\n"));
  data.LoadMissionInfo("mission1.txt");
  ASSERT_EQ(data.checkpointInfos.size(), 2u);
  const CPMissionInfo& first = data.checkpointInfos[0];
  EXPECT_EQ(first.value, 1.5f);
  EXPECT_EQ(first.param1, 10);
  EXPECT_EQ(first.param3, 30);
  ASSERT_EQ(first.enemyTypes.size(), 2u);
  EXPECT_EQ(first.enemyTypes[1].name, "jeep");
  EXPECT_EQ(first.enemyTypes[1].from, 30);
  // Weights add up along the list: tank's 30 takes 0 to 30 and jeep's 70 takes 30 to 100, the form
  // PickWeightedName reads.
  EXPECT_EQ(first.enemyTypes[1].to, 100);
  EXPECT_EQ(first.bonusChance, 40);
  ASSERT_EQ(first.bonusKinds.size(), 1u);
  // Two spaces make an empty field: param1 is empty (0) and the 7 lands in param2.
  const CPMissionInfo& second = data.checkpointInfos[1];
  EXPECT_EQ(second.param1, 0);
  EXPECT_EQ(second.param2, 7);
  EXPECT_TRUE(second.enemyTypes.empty());
  EXPECT_TRUE(data.enemySources.Empty());
}

// After the "sources" line each row gives a position's name, the list it joins, a flag, a number
// and its enemy types. The flag is false for "0" and true for "1" and "yes" alike, so it isn't
// read as a number, which would make "yes" 0.
TEST_F(GameDataTest, MissionSourcesTakeLevelPositionsAndSides) {
  ASSERT_TRUE(tree.WriteFile("Data/Levels/m2",
                             "1 1 1 1 a,100 0 b,100\n"
                             "sources\n"
                             "north left 0 3.5 tank,50\n"
                             "nowhere left 1 1 jeep,100\n"
                             "south right yes 2\n"));
  CPSourcePositions positions{100};
  positions["north"] = {1.0f, 2.0f, 3.0f};
  data.LoadMissionInfo("m2", &positions);
  ASSERT_EQ(data.checkpointInfos.size(), 1u);
  const std::vector<CPEnemySource>* left = data.enemySources.Find("left");
  ASSERT_NE(left, nullptr);
  ASSERT_EQ(left->size(), 2u);
  EXPECT_EQ((*left)[0].position, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
  EXPECT_FALSE((*left)[0].side);
  EXPECT_EQ((*left)[0].number, 3.5f);
  // A name the level lacks reads through the level map's subscript: the origin, and it is added.
  EXPECT_EQ((*left)[1].position, (std::array<float, 3>{}));
  EXPECT_TRUE(positions.Contains("nowhere"));
  EXPECT_TRUE((*left)[1].side);
  ASSERT_NE(data.enemySources.Find("right"), nullptr);
  EXPECT_TRUE(data.enemySources.Find("right")->at(0).side);

  // Without a level the sources stand at the origin; a missing file empties the checkpoints only.
  data.LoadMissionInfo("m2");
  EXPECT_EQ(data.enemySources.Find("left")->at(0).position, (std::array<float, 3>{}));
  // A missing file is not the same as one without sources: the checkpoints go, but the sources of
  // the m2 load stay.
  data.LoadMissionInfo("missing");
  EXPECT_TRUE(data.checkpointInfos.empty());
  EXPECT_FALSE(data.enemySources.Empty());
}

// Each range takes its first number and leaves out its last, so with a at 0 to 30 and b at 30 to
// 100, 29 picks a and 30 picks b. Weights that add up to less than 100 leave the remaining picks
// with an empty name.
TEST(WeightedNames, PicksFallIntoConsecutiveRanges) {
  const std::vector<CPWeightedName> two = {{"a", 0, 30}, {"b", 30, 100}};
  const std::vector<CPWeightedName> one = {{"a", 0, 30}};
  struct Case {
    const std::vector<CPWeightedName>* names;
    int pick;
    const char* expected;
  } cases[] = {{&two, 0, "a"},  {&two, 29, "a"}, {&two, 30, "b"}, {&two, 99, "b"},
               {&one, 29, "a"}, {&one, 30, ""},  {&one, 99, ""}};
  for (const Case& c : cases) EXPECT_EQ(PickWeightedName(*c.names, c.pick), c.expected) << c.pick;
  for (int pick = 30; pick < 100; ++pick) EXPECT_EQ(PickWeightedName(one, pick), "");
}

// One item stands on each line, and "none" reads as an empty name. The same set-up goes into
// carSetup and realCarSetup.
TEST_F(GameDataTest, PlayerFileLinesInTheirOwnOrder) {
  ASSERT_TRUE(tree.WriteFile("data/player.dat",
                             "w1\nw2\nw3\nnone\narm\nbump\neng\nsuper\n2x\neq1\nnone\n"));
  data.LoadPlayer();
  CPCarSetup expected;
  expected.weapons = {"w1", "w2", "w3"};
  expected.armor = "arm";
  expected.bumper = "bump";
  expected.engine = "eng";
  expected.superWeapon = "super";
  // Read from "2x": the number ends at the first character that isn't a digit.
  expected.superWeaponCount = 2;
  expected.equipment = {"eq1", ""};
  EXPECT_EQ(data.carSetup, expected);
  EXPECT_EQ(data.realCarSetup, expected);

  // A short file fills what it has and leaves the rest empty; nothing of the earlier, longer
  // set-up may remain.
  ASSERT_TRUE(tree.WriteFile("data/player.dat", "a\nb\nc\n"));
  data.LoadPlayer();
  CPCarSetup three;
  three.weapons = {"a", "b", "c"};
  EXPECT_EQ(data.realCarSetup, three);

  // With no file at all, both set-ups are emptied and not kept.
  std::remove(tree.NativePath("data/player.dat").c_str());
  data.LoadPlayer();
  EXPECT_EQ(data.carSetup, CPCarSetup{});
  EXPECT_EQ(data.realCarSetup, CPCarSetup{});
}

// The file's four coefficients are used unless the difficult mode is on with a difficulty other
// than 0: in the last case, 2 with the mode on, all four become 1. The difficulty is taken from
// SettingCamSpeed.
TEST_F(GameDataTest, DifficultyCoefficientsByDifficultyAndMode) {
  ASSERT_TRUE(tree.WriteFile("DATA/coeff.dat", "0.5\n2\n3.25\n0.75\n"));
  struct Case {
    std::int32_t difficulty;
    bool difficultMode;
    bool fromFile;
  } cases[] = {{0, false, true}, {0, true, true}, {2, false, true}, {2, true, false}};
  for (const Case& c : cases) {
    // 9 is neither a value of the file nor 1, so a coefficient that the load failed to set would
    // show.
    data.firstCoefficient = data.damageFactor = data.bonusFactor = data.timeFactor = 9.0f;
    SettingCamSpeed = c.difficulty;
    data.difficultMode = c.difficultMode;
    data.LoadDifficulty();
    std::array<float, 4> got = {data.firstCoefficient, data.damageFactor, data.bonusFactor,
                                data.timeFactor};
    std::array<float, 4> expected = c.fromFile ? std::array<float, 4>{0.5f, 2.0f, 3.25f, 0.75f}
                                               : std::array<float, 4>{1, 1, 1, 1};
    EXPECT_EQ(got, expected) << c.difficulty << " " << c.difficultMode;
  }
}

// Unlike the player's file, this one changes just the coefficients it has lines for: two lines
// leave the last two at 7, and a missing file leaves even the first at its earlier 0.5.
TEST_F(GameDataTest, ShortOrMissingCoefficientFileKeepsTheRest) {
  ASSERT_TRUE(tree.WriteFile("data/coeff.dat", "0.5\n2\n"));
  data.bonusFactor = data.timeFactor = 7.0f;
  data.LoadDifficulty();
  EXPECT_EQ(data.damageFactor, 2.0f);
  EXPECT_EQ(data.bonusFactor, 7.0f);
  EXPECT_EQ(data.timeFactor, 7.0f);
  std::remove(tree.NativePath("data/coeff.dat").c_str());
  data.LoadDifficulty();
  EXPECT_EQ(data.firstCoefficient, 0.5f);
}

// Each line's first word names the catalogue and fixes how many fields follow. Quotes allow a
// space in a name, as in "heavy plate", and a later line with the same name replaces the record
// without moving it in the shop's order.
TEST_F(GameDataTest, ItemFileFillsCatalogsInShopOrder) {
  ASSERT_TRUE(tree.WriteFile("Data/items.txt",
                             "weapon lgun w_lgun 100 1 0.5 3 5 0.25 200 5 0.75 t_lgun 1\n"
                             "weapon shotgun w_shot 300 6 0 0 2 0 40 1 0 t_shot 2\n"
                             "weapon broken w_broken 10 1 2 3 t 1\n"
                             "engine engine1 e_1 500 1 2 3 0.05 0.1 t_e 1\n"
                             "mine m1 m_1 50 1 2 3 4 5 6 7 t_m 3\n"
                             "superweapon bomb s_b 1000 t_s 5\n"
                             "armor \"heavy plate\" a_1 70 0.5 t_a 1\n"
                             "weapon lgun w_lgun2 150 2 0 0 6 0 100 4 0 t_lgun2 3\n"
                             "preset lgun none none eq none none engine1 none bomb 2 m1\n"
                             "gadget x\n"));
  data.LoadItems();
  // Four weapon lines give two entries: the broken one has too few fields, and the second lgun
  // takes the place of the first.
  ASSERT_EQ(data.weaponCatalog.shopList.size(), 2u);
  EXPECT_EQ(data.weaponCatalog.shopList[0].name, "lgun");
  EXPECT_EQ(data.weaponCatalog.shopList[1].name, "shotgun");
  // The later lgun line replaced the record in the map and in place in the list.
  const CPWeaponInfo& lgun = data.weaponCatalog.Get("lgun");
  EXPECT_EQ(lgun.nameKey, "w_lgun2");
  EXPECT_EQ(lgun.price, 150);
  EXPECT_EQ(lgun.projectilesPerShot, 2);
  EXPECT_EQ(lgun.damage, 6.0f);
  EXPECT_EQ(lgun.shotsPerLoad, 100);
  EXPECT_EQ(lgun.shotsPerSecond, 4.0f);
  EXPECT_EQ(lgun.unlockMission, 3);
  EXPECT_EQ(data.weaponCatalog.shopList[0].record.nameKey, "w_lgun2");
  EXPECT_EQ(data.engineCatalog.Get("engine1").heatingRate, 0.05f);
  EXPECT_EQ(data.engineCatalog.Get("engine1").coolingRate, 0.1f);
  EXPECT_EQ(data.mineCatalog.Get("m1").number7, 7.0f);
  EXPECT_EQ(data.mineCatalog.Get("m1").textKey, "t_m");
  EXPECT_EQ(data.superWeaponCatalog.Get("bomb").unlockMission, 5);
  EXPECT_EQ(data.armorCatalog.Get("heavy plate").value, 0.5f);
  EXPECT_FALSE(data.weaponCatalog.items.Contains("broken"));
  ASSERT_EQ(data.presetSetups.size(), 1u);
  // The preset line lists three weapons and two pieces of equipment before the single items, with
  // "none" for an empty place. The number after the super weapon is how many of it the car
  // carries.
  CPCarSetup preset;
  preset.weapons = {"lgun", "", ""};
  preset.equipment = {"eq", ""};
  preset.engine = "engine1";
  preset.superWeapon = "bomb";
  preset.superWeaponCount = 2;
  preset.mine = "m1";
  EXPECT_EQ(data.presetSetups[0], preset);
  // One line for each skipped line: the short weapon and the unknown kind.
  EXPECT_EQ(log.size(), 2u);

  // 150 (lgun) + 500 (engine) + 50 (mine) + 2 x 1000 (bomb); "eq" is in no catalogue.
  EXPECT_EQ(data.SumItemValues(preset), 2700.0f);
}

// Get hands back an empty record for a missing name, so callers can read it without a test, and
// three misses of the same name log one line. The name is not added to the catalogue or its shop
// list, unlike a missing text key.
TEST_F(GameDataTest, AbsentItemsReadAsEmptyRecordsLoggedOnceAndNeverAdded) {
  ASSERT_TRUE(tree.WriteFile("data/items.txt", "bumper b1 k 5 1.5 t 1\n"));
  data.LoadItems();
  for (int i = 0; i < 3; ++i) {
    const CPBumperInfo& none = data.bumperCatalog.Get("b2");
    EXPECT_EQ(none.price, 0);
    EXPECT_EQ(none.value, 0.0f);
    EXPECT_EQ(none.nameKey, "");
  }
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(data.bumperCatalog.items.Size(), 1u);
  EXPECT_EQ(data.bumperCatalog.shopList.size(), 1u);
}

// The list holds one count on an object for each entry, so first, listed twice, stands at 2. Clear
// ends the race's rounds, positions and bonuses, while money, set-ups and texts outlast it.
TEST_F(GameDataTest, ClearResetsTheRaceStateOnly) {
  struct Bonus : CPRefObject {
    std::uint32_t ObjectSize() const override { return sizeof(Bonus); }
    std::string TypeName() const override { return "Bonus"; }
  } first, second;
  data.money = 250.0f;
  data.carSetup.engine = "engine1";
  data.realCarSetup.engine = "engine1";
  data.strings["k"] = "v";
  data.playerRound.round = 3;
  data.opponentRounds["jeep0"].round = 2;
  data.aiPositions["0"] = {1.0f, 2.0f};
  data.AddBonus(&first, 1);
  data.AddBonus(&second, 2);
  data.AddBonus(&first, 3);
  EXPECT_EQ(first.RefCount(), 2);
  // Takes out just the first entry of the object: the list goes from first, second, first to
  // second, first, and the entry with number 3 remains.
  data.EraseBonus(&first);
  ASSERT_EQ(data.bonusList.size(), 2u);
  EXPECT_EQ(data.bonusList[0].object, &second);
  EXPECT_EQ(data.bonusList[1].number, 3);

  data.Clear();
  EXPECT_EQ(data.playerRound.round, 1);
  EXPECT_TRUE(data.opponentRounds.Empty());
  EXPECT_TRUE(data.aiPositions.Empty());
  EXPECT_TRUE(data.bonusList.empty());
  // Clearing has to give back the counts as well as empty the list.
  EXPECT_EQ(second.RefCount(), 0);
  EXPECT_EQ(data.money, 250.0f);
  EXPECT_EQ(data.realCarSetup.engine, "engine1");
  EXPECT_EQ(data.carSetup.engine, "engine1");
  EXPECT_EQ(data.GetText("k"), "v");
}

// An object its owner deletes while it is listed (a lightning that ended, a part of a level that
// went) is never touched again: its entries stay, read as empty, until the list is cleared.
TEST_F(GameDataTest, BonusObjectsDeletedWhileListedAreNeverTouched) {
  // Made with new so the test can delete it while it is listed; the crate, on the stack, outlives
  // the list's entries and shows that live objects are still counted.
  auto* lightning = new CPGameObject("lightning");
  CPGameObject crate("crate");
  data.AddBonus(lightning, 1);
  data.AddBonus(&crate, 2);
  data.AddBonus(lightning, 3);
  delete lightning;
  data.EraseBonus(lightning);  // its address finds nothing any more
  ASSERT_EQ(data.bonusList.size(), 3u);
  EXPECT_EQ(data.bonusList[0].Live(), nullptr);
  EXPECT_EQ(data.bonusList[1].Live(), &crate);
  EXPECT_EQ(data.bonusList[2].Live(), nullptr);
  // Neither the deletion nor the erase that found nothing may change the count of the crate listed
  // between the two dead entries.
  EXPECT_EQ(crate.RefCount(), 1);

  auto* part = new CPGameObject("part");
  data.AddBonus(part, 4);
  delete part;
  // The clearing meets a live entry and three dead ones: it gives the crate's count back and must
  // pass over the others without reading them.
  data.ClearBonuses();
  EXPECT_TRUE(data.bonusList.empty());
  EXPECT_EQ(crate.RefCount(), 0);
  // A null object makes no entry, so the list stays empty.
  data.AddBonus(nullptr, 5);
  EXPECT_TRUE(data.bonusList.empty());
}

// Leading spaces and a sign are accepted, reading stops at the first character that doesn't fit,
// and text without a number gives 0. Values out of range stop at the type's limits: "-1e300" fits
// a double but not a float, so it becomes the lowest float and not minus infinity. "nan" reads as
// 0.
TEST(NumberText, ReadsAsTheCLibraryDoesAndSaturates) {
  struct IntCase {
    const char* text;
    std::int32_t expected;
  } ints[] = {{"12abc", 12},
              {"  -3", -3},
              {"+7", 7},
              {"", 0},
              {"x1", 0},
              {"99999999999", INT_MAX},
              {"-99999999999", INT_MIN}};
  for (const IntCase& c : ints) EXPECT_EQ(TextToInt(c.text), c.expected) << c.text;
  struct FloatCase {
    const char* text;
    float expected;
  } floats[] = {{"0.5", 0.5f},
                {" -2.25x", -2.25f},
                {"1e3", 1000.0f},
                {".5", 0.5f},
                {"", 0.0f},
                {"abc", 0.0f},
                {"nan", 0.0f},
                {"1e999", std::numeric_limits<float>::max()},
                {"-1e300", -std::numeric_limits<float>::max()}};
  for (const FloatCase& c : floats) EXPECT_EQ(TextToFloat(c.text), c.expected) << c.text;
}

// The demo tree's own files load into what the demo game expects.
TEST_F(GameDataTest, DemoDataFilesLoad) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // The data root is moved to the demo for the four loads and put back before the first check, so
  // a check that ends the test can't leave it there.
  platform::SetDataRoot(std::string(source) + "/demo");
  data.LoadItems();
  data.LoadPlayer();
  data.LoadDifficulty();
  data.LoadStrings();
  platform::SetDataRoot(tree.Root());
  // The loaders log the lines they skip, so an empty log means that the demo's files have no line
  // they reject.
  EXPECT_TRUE(log.empty()) << log.front();
  const CPWeaponInfo* lgun = data.weaponCatalog.Find("lgun");
  ASSERT_NE(lgun, nullptr);
  EXPECT_EQ(lgun->projectilesPerShot, 1);
  EXPECT_EQ(lgun->damage, 5.0f);
  EXPECT_EQ(lgun->shotsPerLoad, 200);
  EXPECT_EQ(lgun->shotsPerSecond, 5.0f);
  for (const char* name : {"rlauncher", "shotgun", "firethrower"})
    EXPECT_NE(data.weaponCatalog.Find(name), nullptr) << name;
  EXPECT_EQ(data.engineCatalog.Get("engine1").heatingRate, 0.03f);
  EXPECT_EQ(data.engineCatalog.Get("engine1").coolingRate, 0.1f);
  // The shop offers a choice in every section, each item priced and described.
  auto offersAChoice = [&](const auto& catalog) {
    EXPECT_GE(catalog.shopList.size(), 2u) << catalog.Kind();
    for (const auto& entry : catalog.shopList) {
      EXPECT_GT(entry.record.price, 0) << entry.name;
      EXPECT_FALSE(data.GetText(entry.record.nameKey).empty()) << entry.name;
      EXPECT_FALSE(data.GetText(entry.record.textKey).empty()) << entry.name;
    }
  };
  offersAChoice(data.weaponCatalog);
  offersAChoice(data.mineCatalog);
  offersAChoice(data.superWeaponCatalog);
  offersAChoice(data.bumperCatalog);
  offersAChoice(data.equipmentCatalog);
  offersAChoice(data.armorCatalog);
  offersAChoice(data.engineCatalog);
  // The shop shows an item beside its set-up row's label ("Armour", "Engine"): each item is named
  // apart from the labels and from every other item.
  std::set<std::string> names;
  // The labels go in first, so an item named like any of them fails the insert below just as a
  // repeated item name does.
  for (const char* label :
       {"shop_slot_weapon", "shop_slot_equipment", "shop_slot_bumper", "shop_slot_engine",
        "shop_slot_armor", "shop_slot_super", "shop_slot_mine"})
    names.insert(data.GetText(label));
  // insert reports false in second when the name is already in the set. The set is kept from call
  // to call, so the names are compared across all catalogues and not just within one.
  auto namedApart = [&](const auto& catalog) {
    for (const auto& entry : catalog.shopList)
      EXPECT_TRUE(names.insert(data.GetText(entry.record.nameKey)).second)
          << entry.name << ": " << data.GetText(entry.record.nameKey);
  };
  namedApart(data.weaponCatalog);
  namedApart(data.mineCatalog);
  namedApart(data.superWeaponCatalog);
  namedApart(data.bumperCatalog);
  namedApart(data.equipmentCatalog);
  namedApart(data.armorCatalog);
  namedApart(data.engineCatalog);
  // Three presets a mission, cheapest first, each of items its mission has opened: the automatic
  // set-up, which looks at a mission's presets and those before, fits nothing the shop keeps
  // locked.
  ASSERT_EQ(data.presetSetups.size(), 9u);
  for (std::size_t n = 0; n < data.presetSetups.size(); ++n) {
    const CPCarSetup& preset = data.presetSetups[n];
    // Presets go by threes: 0 to 2 belong to mission 1, 3 to 5 to mission 2 and 6 to 8 to mission
    // 3.
    const int mission = static_cast<int>(n / 3) + 1;
    // An empty name is an empty place and passes. The ASSERT leaves just this lambda, so a name
    // that is in no catalogue isn't read through a null pointer and the preset's other items are
    // still checked.
    const auto opened = [&](const auto& catalog, const std::string& name) {
      if (name.empty()) return;
      const auto* item = catalog.Find(name);
      ASSERT_NE(item, nullptr) << "preset " << n << ": " << name;
      EXPECT_LE(item->unlockMission, mission) << "preset " << n << ": " << name;
    };
    for (const std::string& weapon : preset.weapons) opened(data.weaponCatalog, weapon);
    for (const std::string& item : preset.equipment) opened(data.equipmentCatalog, item);
    opened(data.bumperCatalog, preset.bumper);
    opened(data.engineCatalog, preset.engine);
    opened(data.armorCatalog, preset.armor);
    opened(data.superWeaponCatalog, preset.superWeapon);
    opened(data.mineCatalog, preset.mine);
    // A super weapon and its count go together: a weapon with a count of 0, or a count without a
    // weapon, fails.
    EXPECT_EQ(preset.superWeapon.empty(), preset.superWeaponCount == 0) << "preset " << n;
    // The first preset of each mission has no cheaper neighbour to compare with: preset 3 may cost
    // less than preset 2, but 4 must cost more than 3.
    if (n % 3 != 0) {
      EXPECT_GT(data.SumItemValues(preset), data.SumItemValues(data.presetSetups[n - 1]))
          << "preset " << n;
    }
  }
  // The demo's player starts with one weapon and an engine. Comparing the whole set-up also shows
  // that every other place is empty.
  CPCarSetup player;
  player.weapons[0] = "lgun";
  player.engine = "engine1";
  EXPECT_EQ(data.realCarSetup, player);
  EXPECT_EQ(data.timeFactor, 1.0f);
}

}  // namespace
