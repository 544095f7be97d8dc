/*
 * Checks the Lua functions behind the shop, the player's profile, the bonus list and the save
 * slots against a small catalogue. The fixture writes the item and text files into the test's data
 * tree and loads them into the game data. The tests then run Lua through Run, which gives back an
 * error text, and Eval, which gives back a value as text, and compare that with the fields of data
 * or the commands sent to the menu. Script state carries over within a test, so the order of its
 * calls matters.
 */
#include "ScriptApi/ScriptArgs.h"
#include "ScriptApiWorld.h"

namespace scriptapi_test {
namespace {

// A catalogue in the game data's item file format: two weapons unlocked at missions 1 and 10,
// one of each other kind, two super weapons.
constexpr const char* kShopItems =
    "weapon lgun w_lgun 100 1 0.5 3 5 0.25 200 5 0.75 t_lgun 1\n"
    "weapon rocket w_rocket 400 1 0 0 40 0 10 1 0 t_rocket 10\n"
    "mine m1 m_1 50 1 2 3 4 5 6 7 t_m 2\n"
    "superweapon bomb s_b 1000 t_s 1\n"
    "superweapon nuke s_n 2000 t_s 2\n"
    "bumper b1 b_1 30 1.5 t_b 1\n"
    "equipment eq1 e_q 40 2.5 t_e 1\n"
    "armor a1 a_1 70 0.5 t_a 1\n"
    "engine e1 e_1 500 1 2 3 0.125 0.25 t_e1 1\n";

class ShopFunctions : public ScriptApiWorld {
 protected:
  void SetUp() override {
    // The base comes first, then the files, then the loads, which read what was just written. Just
    // the light gun's name and description have texts, so other items show empty ones.
    ScriptApiWorld::SetUp();
    ASSERT_TRUE(tree.WriteFile("Data/items.txt", kShopItems));
    ASSERT_TRUE(tree.WriteFile("Data/strings.txt", "w_lgun~Light gun\nt_lgun~Fast\n"));
    data->LoadItems();
    data->LoadStrings();
  }
};

TEST_F(ShopFunctions, InfoGivesNameTextPriceNumbersDescriptionAndMission) {
  struct Case {
    const char* call;
    const char* values;
  };
  // The results are joined by spaces, so an empty text leaves its separator behind. The mine has
  // neither name nor description: its line starts with a space, and two spaces stand between the
  // last number, 7, and the mission, 2.
  const Case cases[] = {
      {"GetWeaponInfo('lgun')", "Light gun 100 1 0.5 3 5 0.25 200 5 0.75 Fast 1"},
      {"GetMineInfo('m1')", " 50 1 2 3 4 5 6 7  2"},
      {"GetSuperWeaponInfo('bomb')", " 1000  1"},
      {"GetBumperInfo('b1')", " 30 1.5  1"},
      {"GetEquipmentInfo('eq1')", " 40 2.5  1"},
      {"GetArmorInfo('a1')", " 70 0.5  1"},
      {"GetEngineInfo('e1')", " 500 1 2 3 0.125 0.25  1"},
      // A name the catalogue lacks, or no text at all: no results, nothing inserted.
      {"GetWeaponInfo('nope')", ""},
      {"GetWeaponInfo({})", ""},
      {"GetArmorInfo('lgun')", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Eval(std::string("table.concat({") + c.call + "}, ' ')"), c.values);
  }
  // An empty join could also come from a single empty string; counting the results proves there
  // are none.
  EXPECT_EQ(Eval("select('#', GetWeaponInfo('nope'))"), "0");
  EXPECT_EQ(data->weaponCatalog.items.Size(), 2u);
}

TEST_F(ShopFunctions, NamesListUnlockedItemsThatAreNotInstalled) {
  struct Case {
    const char* setup;
    const char* call;
    const char* names;  // count, then the names
  };
  // The rows run in order on one game state, so a setup lasts until a later row changes it.
  // Difficult mode from the second row still unlocks the rocket in the third; once it is off, the
  // light gun is installed and the rocket locked, which leaves 0. Both super weapons stay listed
  // with 2 of the bomb on board and vanish with 3.
  const Case cases[] = {
      // Mission 2: the rocket (mission 10) is locked; difficult mode unlocks up to 15.
      {"SetCurrentMissionForTest(2)", "GetWeaponNames()", "1 lgun"},
      {"SetDifficult(true)", "GetWeaponNames()", "2 lgun rocket"},
      // An installed weapon is left out, and only that one.
      {"SetCarInfo('lgun', '', '', '', '', '', '', '', '', 0, '')", "GetWeaponNames()", "1 rocket"},
      {"SetDifficult(false)", "GetWeaponNames()", "0"},
      {"", "GetMineNames()", "1 m1"},
      {"SetCarInfo('', '', '', '', '', '', '', '', 'bomb', 2, 'm1')", "GetMineNames()", "0"},
      {"", "GetSuperWeaponNames()", "2 bomb nuke"},  // names are not compared
      {"SetCarInfo('', '', '', '', '', '', '', '', 'bomb', 3, '')", "GetSuperWeaponNames()", "0"},
      {"SetCarInfo('', '', '', 'x', 'eq1', 'b1', 'e1', 'a1', '', 0, '')", "GetEquipmentNames()",
       "0"},
      {"", "GetBumperNames()", "0"},
      {"", "GetEngineNames()", "0"},
      {"", "GetArmorNames()", "0"},
      {"SetCarInfo('', '', '', '', '', '', '', '', '', 0, '')", "GetArmorNames(1, 2, 3)", "1 a1"},
  };
  lua_register(L, "SetCurrentMissionForTest", [](lua_State* S) {
    GetGameData()->currentMission = ArgInt(S, 1);
    return 0;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_EQ(Run(c.setup), "");
    // The wrapper puts the count in front of the list, so an empty list reads "0" with nothing
    // after it.
    EXPECT_EQ(Eval(std::string("(function(n, t) return table.concat({n, unpack(t)}, ' ') end)(") +
                   c.call + ")"),
              c.names);
  }
}

TEST_F(ShopFunctions, ValidNamesAreThoseOfAnyShopList) {
  for (const char* name : {"lgun", "m1", "nuke", "b1", "eq1", "a1", "e1"})
    EXPECT_EQ(Eval(std::string("IsValidGameDataName('") + name + "')"), "true") << name;
  // These entries carry their own Lua quotes, so that nil and a table can stand beside strings.
  // The match is exact: upper case fails.
  for (const char* name : {"'LGUN'", "''", "nil", "{}"})
    EXPECT_EQ(Eval(std::string("IsValidGameDataName(") + name + ")"), "false") << name;
}

TEST_F(ShopFunctions, MoneyIsToldToTheGameMenuAndNonFiniteAmountsChangeNothing) {
  EXPECT_EQ(Run("SetMoney(100)"), "");
  EXPECT_EQ(Eval("GetMoney()"), "100");
  EXPECT_EQ(Commands("gamemenu"), std::vector<std::string>{"change_money:100.00"});
  // NaN, infinity, and a number that is finite in Lua but far beyond the range of a float.
  EXPECT_EQ(Run("SetMoney(0/0) SetMoney(1/0) SetMoney(-1e300)"), "");
  EXPECT_EQ(Eval("GetMoney()"), "100");
  // A refused amount sends no command either, so the one from the first call is still alone.
  EXPECT_EQ(Commands("gamemenu").size(), 1u);
  // Numeric text counts as a number, and the command rounds it to two decimals.
  EXPECT_EQ(Run("SetMoney('12.345')"), "");
  EXPECT_EQ(Commands("gamemenu").back(), "change_money:12.35");
}

TEST_F(ShopFunctions, ProfilesNamesAndDifficulty) {
  // Values that differ from the reset ones, so the checks below can tell what was reset from what
  // was kept.
  data->money = 50;
  data->carSetup.engine = "e1";
  data->levelBests[0].bestTime = 61.0f;
  data->currentMission = 4;
  EXPECT_EQ(Run("SetPlayerName('bmw') SetProfileName('Ann')"), "");
  EXPECT_EQ(Eval("GetProfileName()"), "Ann");
  EXPECT_EQ(data->currentMission, 1);
  EXPECT_EQ(data->levelBests[0].bestTime, 0.0f);
  // The profile name keeps money, set-ups and the car.
  EXPECT_EQ(data->money, 50.0f);
  EXPECT_EQ(data->carSetup.engine, "e1");
  EXPECT_EQ(Eval("GetPlayerName()"), "bmw");
  EXPECT_EQ(Eval("GetActiveCar()"), "bmw_i745");
  // With an argument the name is the vehicle's; a null handle gives "".
  EXPECT_EQ(Eval("GetPlayerName(nil)"), "");
  EXPECT_EQ(Run("SetPlayerName({}) SetProfileName(nil)"), "");  // not text: nothing
  EXPECT_EQ(Eval("GetPlayerName() .. GetProfileName()"), "bmwAnn");

  EXPECT_EQ(Run("SetDifficult(true)"), "");
  EXPECT_EQ(Eval("GetDifficult()"), "1");
  EXPECT_EQ(Run("SetDifficult(false)"), "");
  EXPECT_EQ(Eval("GetDifficult()"), "0");
  // The fraction is cut towards zero: -7.9 gives -7, where rounding down would give -8.
  EXPECT_EQ(Run("SetDifficulty(-7.9)"), "");
  EXPECT_EQ(Eval("GetDifficulty()"), "-7");
}

TEST_F(ShopFunctions, BonusListKeepsObjectsWithTheirNumbers) {
  auto* a = new StrangerObject();
  auto* b = new StrangerObject();
  KeepUntilExit(a);
  KeepUntilExit(b);
  PushHandle(L, a, HANDLE_GAME_OBJECT);
  lua_setglobal(L, "a");
  PushHandle(L, b, HANDLE_GAME_OBJECT);
  lua_setglobal(L, "b");
  // The same object may be listed twice, and EraseBonus takes out one entry: two of a, less one,
  // plus b leaves 2. The null object adds nothing, and 5.9 is kept as 5.
  EXPECT_EQ(Run("AddBonus(a, 3) AddBonus(a, 3) EraseBonus(a) AddBonus(b, 5.9) AddBonus(nil, 1)"),
            "");
  EXPECT_EQ(Eval("GetBonusesCount()"), "2");
  EXPECT_EQ(Eval("(function(t) return #t == 2 and t[1][1] == a and t[1][2] == 3 and t[2][1] == b "
                 "and t[2][2] == 5 end)(GetBonusList(7, 8))"),
            "true");
  // An object whose handle was retired while the list held it comes back as the null handle.
  CPHandleTable::Retire(b);
  EXPECT_EQ(Eval("GetBonusList()[2][1] == StringToPointer('0')"), "true");
  // Reading the list must not give the retired object a new id.
  EXPECT_EQ(CPHandleTable::KnownId(b), 0u);
  EXPECT_EQ(Run("ClearBonuses()"), "");
  EXPECT_EQ(Eval("GetBonusesCount() + #GetBonusList()"), "0");
  EXPECT_EQ(Run("AddBonus(a, 1) ClearGameData()"), "");
  EXPECT_EQ(Eval("GetBonusesCount()"), "0");
}

TEST_F(ShopFunctions, SaveSlotsListProfilesAndRefusePaths) {
  // A slot is listed by its profile name; the new player's name is the car's.
  EXPECT_EQ(Run("SetProfileName('Ann') NewPlayer('bmw')"), "");
  // Six slots are reported even when empty: one name and five empty ones joined by five commas.
  EXPECT_EQ(Eval("(function(n, t) return n .. ':' .. table.concat(t, ',') end)(GetSaves())"),
            "6:Ann,,,,,");
  EXPECT_EQ(data->playerName, "bmw");
  // Another profile takes the next slot; deleting it empties it.
  EXPECT_EQ(Run("SetProfileName('Bob') SaveGame()"), "");
  EXPECT_EQ(Eval("select(2, GetSaves())[2]"), "Bob");
  // File names count from 0 and the Lua list from 1, so save1.sav is entry 2.
  EXPECT_EQ(Run("DeleteSave('save1.sav')"), "");
  EXPECT_EQ(Eval("select(2, GetSaves())[2]"), "");
  // The deleted slot's file is still there but empty; a missing file would read as "?".
  EXPECT_EQ(tree.ReadFile("Data/Saves/save1.sav").value_or("?"), "");

  EXPECT_EQ(Run("LoadGame('save0.sav')"), "");
  EXPECT_EQ(Eval("GetProfileName()"), "Ann");
  // The new name is set first, so a load that went through would show by replacing it. A path and
  // a table are both ignored without an error.
  EXPECT_EQ(Run("SetProfileName('Cy') LoadGame('..\\\\x') LoadGame({}) DeleteSave('..\\\\x')"), "");
  EXPECT_EQ(Eval("GetProfileName()"), "Cy");
}

}  // namespace
}  // namespace scriptapi_test
