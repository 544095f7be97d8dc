// The whole game as a player goes through it, on the real program: intro, main menu, a new profile
// typed in, a weapon bought, a race on level1 against the AI on autopilot with fire held, the
// results, the save and Quit; then the next run loads the saved slot and races again. The
// timetable waits for the screens instead of counting frames.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "App/ProgramRunner.h"
#include "Files/FileReader.h"
#include "Game/SaveGameFile.h"
#include "Platform/Result.h"

namespace {

namespace fs = std::filesystem;

// Screen points are the 1024 x 768 layout's button centres moved by the "center" anchor onto the
// 640 x 480 headless screen: (x - 192, y - 144).
constexpr const char* kIntroToMenu =
    "wait intro add_object\n"
    "+5 key Space down\n"
    "+7 key Space up\n"
    "wait menu add_object\n";

// The race on autopilot with fire held to the end (the car starts with its first weapon in
// hand), then the results: Continue saves and opens the shop; Escape to the menu, where Escape
// asks whether to quit (on No), Left goes to Yes and Enter answers it. The key down opens the
// menu, before the key-up line.
// The countdown holds every car for three seconds; the autopilot takes over half a second after
// the start.
constexpr const char* kRaceResultsSaveAndQuit =
    "wait jeep add_object\n"
    "+210 key A down\n"
    "+212 key A up\n"
    "+214 key LCtrl down\n"
    "wait results add_object\n"
    "+3 key LCtrl up\n"
    "+5 mouse 320 440\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "wait shop add_object\n"
    "+5 key Esc down\n"
    "+7 key Esc up\n"
    "wait menu add_object\n"
    "+5 key Esc down\n"
    "+7 key Esc up\n"
    "+10 key Left down\n"
    "+12 key Left up\n"
    "+15 key Enter down\n"
    "+17 key Enter up\n";

// New game, profile ANN, the shotgun bought: its row (the second, below the fitted light gun),
// then Buy.
const std::string kNewProfileBuysTheShotgun = std::string(apptest::kIntroToNewProfileAnn) +
                                              "+5 mouse 233 115\n"
                                              "+7 button 0 down\n"
                                              "+9 button 0 up\n"
                                              "+11 mouse 68 459\n"
                                              "+13 button 0 down\n"
                                              "+15 button 0 up\n";

// Then Race: level1 on two laps.
const std::string kNewProfileFlow = kNewProfileBuysTheShotgun +
                                    "+17 mouse 446 459\n"
                                    "+19 button 0 down\n"
                                    "+21 button 0 up\n"
                                    // level1 is chosen; laps down once.
                                    "wait levels add_object\n"
                                    "+5 mouse 215 213\n"
                                    "+7 button 0 down\n"
                                    "+9 button 0 up\n"
                                    "+15 mouse 320 303\n"
                                    "+17 button 0 down\n"
                                    "+19 button 0 up\n" +
                                    kRaceResultsSaveAndQuit;

// Load game, the first slot, from the shop straight to level1 on one lap.
const std::string kLoadSlotFlow = std::string(kIntroToMenu) +
                                  "+5 mouse 320 164\n"
                                  "+7 button 0 down\n"
                                  "+9 button 0 up\n"
                                  "wait load add_object\n"
                                  "+5 mouse 320 134\n"
                                  "+7 button 0 down\n"
                                  "+9 button 0 up\n"
                                  "wait shop add_object\n"
                                  "+5 mouse 446 459\n"
                                  "+7 button 0 down\n"
                                  "+9 button 0 up\n"
                                  "wait levels add_object\n"
                                  "+5 mouse 215 213\n"
                                  "+7 button 0 down\n"
                                  "+9 button 0 up\n"
                                  "+11 button 0 down\n"
                                  "+13 button 0 up\n"
                                  "+17 mouse 320 303\n"
                                  "+19 button 0 down\n"
                                  "+21 button 0 up\n" +
                                  kRaceResultsSaveAndQuit;

// One delivered command of the record: "<frame> <script> <command> <params>".
struct Delivery {
  std::string script, command, params;
};

class GameFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> copied = apptest::CopyDemoTree(tree_);
    if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    ASSERT_EQ(*copied, "");
    // Files the run must write itself.
    std::error_code error;
    for (const char* written : {"Data/Saves/save0.sav", "Data/Saves/shop.txt", "Data/scores.dat"})
      fs::remove(tree_.NativePath(written), error);
  }

  apptest::Run RunFlow(const std::string& timetable) {
    return apptest::RunProgram(tree_, {"--fixed-step=0.0166667", "--seed=1"}, timetable, "",
                               /*logToStderr=*/true, /*onScreen=*/false,
                               /*timeoutSeconds=*/600);
  }

  std::vector<std::string> ShopEntry(const std::string& profile) {
    return apptest::ShopEntry(tree_, profile);
  }

  // The first slot as the game reads it back.
  static std::optional<CPSaveGameRecord> ReadSlot0() {
    CPFileReader reader("Data\\Saves\\save0.sav");
    CPSaveGameRecord record;
    if (FAILED(reader.Load()) || !DecodeSaveGame(reader, record)) return std::nullopt;
    return record;
  }

  // The delivered commands of a record, in order; other record lines are left out.
  static std::vector<Delivery> Deliveries(const apptest::Run& run) {
    static const char* const kScripts[] = {
        "main",    "intro", "menu",    "profile",  "load",           "shop", "levels",
        "options", "pause", "results", "gamemenu", "game_interface", "jeep"};
    std::vector<Delivery> out;
    for (const std::string& line : run.record) {
      std::istringstream in(line);
      std::string frame, script, command;
      if (!(in >> frame >> script >> command)) continue;
      if (frame.find_first_not_of("0123456789") != std::string::npos) continue;
      bool known = false;
      for (const char* s : kScripts) known = known || script == s;
      if (!known) continue;
      std::string params;
      std::getline(in, params);
      if (!params.empty() && params.front() == ' ') params.erase(0, 1);
      out.push_back({script, command, params});
    }
    return out;
  }

  platform::TempDataTree tree_;
};

// The first delivery from `from` on that `matches` accepts, or npos.
template <typename Match>
std::size_t Find(const std::vector<Delivery>& list, std::size_t from, Match matches) {
  if (from == std::string::npos) return std::string::npos;
  for (std::size_t i = from; i < list.size(); ++i)
    if (matches(list[i])) return i;
  return std::string::npos;
}

auto Is(const char* script, const char* command) {
  return [=](const Delivery& d) { return d.script == script && d.command == command; };
}

// How a race of the run ended: the place the game sent ("" when none: it names the first three
// only) and whether it was a finish; and what the results pay for it as the demo's main script
// does (500, 300, 150 for the first three places of a finish).
struct RaceEnd {
  std::string place;
  bool finished = false;
  bool Won() const { return finished && place == "1st"; }
  float Prize() const {
    if (!finished) return 0.0f;
    return place == "1st" ? 500.0f : place == "2nd" ? 300.0f : place == "3rd" ? 150.0f : 0.0f;
  }
};

RaceEnd EndOf(const std::vector<Delivery>& list) {
  RaceEnd end;
  for (const Delivery& d : list) {
    if (d.script == "game_interface" && d.command == "place") end.place = d.params;
    if (d.command == "show_message" && d.params.rfind("finish!", 0) == 0) end.finished = true;
  }
  return end;
}

// What every run of the flow shows: start-up in its steps and no stand-in for a broken or
// missing file. The level goes before the results come up: the car's script hears its car go,
// and after that only what the input sends every action listener (the script keeps running, as
// scripts do, and ignores them without a car), nothing from a race.
void ExpectCleanRun(const apptest::Run& run, const std::vector<Delivery>& list) {
  std::vector<std::string> loading;
  for (const std::string& line : run.record) {
    if (line.rfind("first pass", 0) == 0) break;
    if (line.rfind("loading ", 0) == 0) loading.push_back(line.substr(8));
  }
  EXPECT_EQ(loading, (std::vector<std::string>{"10", "20", "45", "60", "85", "100"}));
  EXPECT_EQ(run.log.find("stands in"), std::string::npos) << run.log;
  const std::size_t carGone = Find(list, 0, Is("jeep", "delete_object"));
  const std::size_t results = Find(list, 0, Is("results", "add_object"));
  ASSERT_NE(carGone, std::string::npos);
  ASSERT_NE(results, std::string::npos);
  EXPECT_LT(carGone, results);
  const std::size_t late = Find(list, carGone + 1, [](const Delivery& d) {
    return d.script == "jeep" && d.command != "key_action" && d.command != "standart_action";
  });
  EXPECT_EQ(late, std::string::npos)
      << list[late].command << " " << list[late].params << " after the level was deleted";
}

// Then the window closed from the shop.
const std::string kBuyAndClose = kNewProfileBuysTheShotgun + "+40 close\n";

// A purchase is on disk as soon as it is made, without a race's Continue. On a full disk the shop
// file keeps every profile's entry as it was, the log says why and the shop tells the player:
// that the last save stands for a profile saved before, that nothing is saved yet for a new one.
TEST_F(GameFlow, PurchasesAreSavedWhenMadeAndAFullDiskLosesNothing) {
  {
    apptest::Run run = RunFlow(kBuyAndClose);
    ASSERT_EQ(run.exitCode, 0) << run.log;
    const std::vector<std::string> shop = ShopEntry("ANN");
    ASSERT_EQ(shop.size(), 13u) << tree_.ReadFile("Data/Saves/shop.txt").value_or("");
    EXPECT_FLOAT_EQ(std::stof(shop[1]), 750.0f);  // 1000 for a new profile less the shotgun's 250
    EXPECT_EQ(shop[3], "shotgun");
  }
  const fs::path full = tree_.NativePath("Data/Saves/shop.txt.new");
  {
    // ANN loaded from its slot takes the automatic set-up, which the full disk refuses.
    const std::string saved = tree_.ReadFile("Data/Saves/shop.txt").value_or("");
    fs::create_symlink("/dev/full", full);
    apptest::Run run = RunFlow(std::string(kIntroToMenu) +
                               "+5 mouse 320 164\n+7 button 0 down\n+9 button 0 up\n"
                               "wait load add_object\n"
                               "+5 mouse 320 134\n+7 button 0 down\n+9 button 0 up\n"
                               "wait shop add_object\n"
                               "+5 mouse 320 459\n+7 button 0 down\n+9 button 0 up\n"
                               "+40 close\n");
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(tree_.ReadFile("Data/Saves/shop.txt"), saved);
    const std::vector<Delivery> list = Deliveries(run);
    const std::size_t told = Find(list, 0, Is("shop", "not_saved"));
    ASSERT_NE(told, std::string::npos) << ::testing::PrintToString(run.record);
    EXPECT_EQ(list[told].params, "kept");
    fs::remove(full);
  }
  const std::string kept = "OLD\t1234.00\tlgun\t\t\t\t\t\t\t\t\t0\t\n";
  ASSERT_TRUE(tree_.WriteFile("Data/Saves/shop.txt", kept));
  // The new profile's first write fails as on a full disk: when the file is closed.
  fs::create_symlink("/dev/full", full);
  apptest::Run run = RunFlow(std::string(apptest::kIntroToNewProfileAnn) + "+40 close\n");
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(tree_.ReadFile("Data/Saves/shop.txt"), kept);
  EXPECT_NE(run.log.find("cannot write Data/Saves/shop.txt"), std::string::npos) << run.log;
  const std::vector<Delivery> list = Deliveries(run);
  const std::size_t told = Find(list, 0, Is("shop", "not_saved"));
  ASSERT_NE(told, std::string::npos) << ::testing::PrintToString(run.record);
  EXPECT_EQ(list[told].params, "new");
}

// A new profile buys a weapon and races; a second run of the program loads the profile's slot
// and races with the same money, car and set-up.
TEST_F(GameFlow, NewProfileRacesAndSavesThenTheNextRunLoadsTheSlot) {
  apptest::Run run = RunFlow(kNewProfileFlow);
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const std::string record = ::testing::PrintToString(run.record);
  const std::vector<Delivery> list = Deliveries(run);
  ExpectCleanRun(run, list);
  // Quitting opens no page: the demo's links.txt names none.
  EXPECT_FALSE(run.RecordedPrefix("link")) << record;

  // The profile took the three typed letters.
  std::size_t at = Find(list, 0, Is("profile", "key"));
  ASSERT_NE(at, std::string::npos) << record;
  EXPECT_EQ(list[at].params, "65");

  // The car script was started on the player's car.
  const std::size_t carAdded = Find(list, 0, Is("jeep", "add_object"));
  ASSERT_NE(carAdded, std::string::npos) << record;

  // The HUD hears the money first: 1000 for a new profile less 250 for the shotgun.
  const std::size_t money = Find(list, 0, Is("gamemenu", "set_money"));
  const std::size_t hudUp = Find(list, 0, Is("gamemenu", "init_game_interface"));
  ASSERT_NE(money, std::string::npos) << record;
  ASSERT_NE(hudUp, std::string::npos) << record;
  EXPECT_LT(money, hudUp);
  EXPECT_EQ(list[money].params, "750.00");

  // Checkpoints in order, shots counted on the HUD (fire held, no weapon chosen by hand), a
  // bonus taken, a lap message.
  const std::size_t first = Find(list, hudUp, [](const Delivery& d) {
    return d.command == "checkpoint" ||
           (d.command == "show_message" && d.params == "checkpoint!,0");
  });
  ASSERT_NE(first, std::string::npos) << record;
  EXPECT_NE(
      Find(list, first + 1, [](const Delivery& d) { return d.params.find("checkpoint!,1") == 0; }),
      std::string::npos)
      << record;
  EXPECT_NE(Find(list, hudUp + 1, Is("gamemenu", "update_game_interface")), std::string::npos)
      << record;
  EXPECT_NE(Find(list, hudUp + 1, Is("main", "update_bonus_list")), std::string::npos) << record;
  EXPECT_NE(Find(list, hudUp + 1,
                 [](const Delivery& d) {
                   return d.command == "show_message" &&
                          (d.params == "posledniy_krug!" || d.params == "krug_proiden!");
                 }),
            std::string::npos)
      << record;

  // The end: the place (sent only for the first three), the outcome, then the car hears the game
  // is over.
  const std::size_t place = Find(list, carAdded, Is("game_interface", "place"));
  const std::size_t outcome = Find(list, carAdded, [](const Delivery& d) {
    return d.command == "show_message" &&
           (d.params.rfind("finish!", 0) == 0 || d.params.rfind("lost!", 0) == 0);
  });
  ASSERT_NE(outcome, std::string::npos) << record;
  if (place != std::string::npos)
    EXPECT_LT(place, outcome) << record;
  else
    EXPECT_EQ(list[outcome].params, "lost!") << "no place is a fourth place" << record;
  EXPECT_NE(Find(list, outcome, Is("jeep", "game_over")), std::string::npos) << record;
  EXPECT_NE(Find(list, outcome, Is("results", "add_object")), std::string::npos) << record;

  for (const char* written : {"config.cfg", "Actions.cfg", "Data/Saves/save0.sav",
                              "Data/Saves/shop.txt", "Data/scores.dat"})
    EXPECT_TRUE(fs::exists(tree_.NativePath(written))) << written;
  // The save holds the profile, its car and its progress; the shop file its money and set-up.
  const RaceEnd race = EndOf(list);
  const std::optional<CPSaveGameRecord> saved = ReadSlot0();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->profileName, "ANN");
  EXPECT_EQ(saved->playerName, "democar");
  EXPECT_EQ(saved->racesPassed, race.Won() ? 2 : 1) << "a new profile starts at 1; wins count";
  const std::vector<std::string> shop = ShopEntry("ANN");
  ASSERT_EQ(shop.size(), 13u) << tree_.ReadFile("Data/Saves/shop.txt").value_or("");
  EXPECT_FLOAT_EQ(std::stof(shop[1]), 750.0f + race.Prize());
  EXPECT_EQ(shop[2], "lgun");
  EXPECT_EQ(shop[3], "shotgun");

  // The next run: Load game, the first slot, the shop, a one-lap race, Continue.
  apptest::Run next = RunFlow(kLoadSlotFlow);
  ASSERT_EQ(next.exitCode, 0) << next.log;
  const std::string nextRecord = ::testing::PrintToString(next.record);
  const std::vector<Delivery> nextList = Deliveries(next);
  ExpectCleanRun(next, nextList);
  const std::size_t loaded = Find(nextList, 0, Is("main", "load"));
  ASSERT_NE(loaded, std::string::npos) << nextRecord;
  EXPECT_EQ(nextList[loaded].params, "0");
  EXPECT_NE(Find(nextList, loaded, Is("shop", "add_object")), std::string::npos) << nextRecord;
  // The race starts with the money saved and the profile's car.
  const std::size_t nextMoney = Find(nextList, loaded, Is("gamemenu", "set_money"));
  ASSERT_NE(nextMoney, std::string::npos) << nextRecord;
  EXPECT_EQ(nextList[nextMoney].params, shop[1]);
  EXPECT_NE(Find(nextList, loaded, Is("jeep", "add_object")), std::string::npos) << nextRecord;
  // Saved again after this race: the same profile, car and set-up, progress and money moved on
  // only by what this race gave.
  const RaceEnd nextRace = EndOf(nextList);
  const std::optional<CPSaveGameRecord> resaved = ReadSlot0();
  ASSERT_TRUE(resaved.has_value());
  EXPECT_EQ(resaved->profileName, "ANN");
  EXPECT_EQ(resaved->playerName, "democar");
  EXPECT_EQ(resaved->racesPassed, saved->racesPassed + (nextRace.Won() ? 1 : 0));
  const std::vector<std::string> nextShop = ShopEntry("ANN");
  ASSERT_EQ(nextShop.size(), 13u);
  EXPECT_FLOAT_EQ(std::stof(nextShop[1]), std::stof(shop[1]) + nextRace.Prize());
  EXPECT_EQ(std::vector<std::string>(nextShop.begin() + 2, nextShop.end()),
            std::vector<std::string>(shop.begin() + 2, shop.end()));
}

// The keyboard alone: every screen opens with the focus on its first button, the arrows move it
// round, Enter presses it. Up from the first button goes round to the last: the shop's Menu, the
// race choice's Back, the pause menu's Quit race. The pause menu shows alone, without the HUD.
constexpr const char* kKeyboardOnly =
    "wait intro add_object\n"
    "+5 key Space down\n"
    "+7 key Space up\n"
    "wait menu add_object\n"
    "+5 key Enter down\n"
    "+7 key Enter up\n"
    "wait profile add_object\n"
    "+5 text ANN\n"
    "+8 key Enter down\n"
    "+10 key Enter up\n"
    "wait shop add_object\n"
    "+5 key Up down\n"
    "+7 key Up up\n"
    "+9 key Up down\n"
    "+11 key Up up\n"
    "+13 key Enter down\n"
    "+15 key Enter up\n"
    "wait levels add_object\n"
    "+5 key Up down\n"
    "+7 key Up up\n"
    "+9 key Up down\n"
    "+11 key Up up\n"
    "+13 key Enter down\n"
    "+15 key Enter up\n"
    "wait gamemenu init_game_interface\n"
    "+30 screenshot race.png\n"
    "+40 key Esc down\n"
    "+42 key Esc up\n"
    "wait pause add_object\n"
    "+5 screenshot pause.png\n"
    "+8 key Up down\n"
    "+10 key Up up\n"
    "+12 key Enter down\n"
    "+14 key Enter up\n"
    "wait menu add_object\n"
    "+5 key Esc down\n"
    "+7 key Esc up\n"
    "+10 key Left down\n"
    "+12 key Left up\n"
    "+15 key Enter down\n"
    "+17 key Enter up\n";

// The mouse alone: the intro ends by itself; the HUD's pause button (the layout's 512, 26) opens
// the pause menu; Quit (512, 500) asks and Yes (542, 600) ends the game.
constexpr const char* kMouseOnly =
    "wait menu add_object\n"
    "+5 mouse 320 116\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "wait profile add_object\n"
    "+8 mouse 320 248\n"
    "+10 button 0 down\n"
    "+12 button 0 up\n"
    "wait shop add_object\n"
    "+5 mouse 446 459\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "wait levels add_object\n"
    "+5 mouse 320 303\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "wait gamemenu init_game_interface\n"
    "+30 mouse 320 26\n"
    "+32 button 0 down\n"
    "+34 button 0 up\n"
    "wait pause add_object\n"
    "+5 mouse 320 290\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "wait menu add_object\n"
    "+5 mouse 320 356\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "+15 mouse 350 456\n"
    "+17 button 0 down\n"
    "+19 button 0 up\n";

// The choices "main" heard from the screens, as "<command> <params>".
std::vector<std::string> Choices(const std::vector<Delivery>& list) {
  std::vector<std::string> choices;
  for (const Delivery& d : list)
    if (d.script == "main" &&
        (d.command == "menu" || d.command == "profile" || d.command == "shop" ||
         d.command == "levels" || d.command == "pause" || d.command == "hud"))
      choices.push_back(d.command + " " + d.params);
  return choices;
}

// The window quads the renderer drew for the frame of a screenshot.
int WindowsOnShot(const apptest::Run& run, const std::string& file) {
  for (const std::string& line : run.record) {
    const std::size_t at = line.find(" screenshot " + file + " ");
    const std::size_t windows = line.rfind(" windows ");
    if (at != std::string::npos && windows != std::string::npos)
      return std::stoi(line.substr(windows + 9));
  }
  return -1;
}

TEST_F(GameFlow, TheKeyboardAloneAndTheMouseAloneReachARaceAndQuit) {
  apptest::Run keys = RunFlow(kKeyboardOnly);
  ASSERT_EQ(keys.exitCode, 0) << keys.log;
  const std::string record = ::testing::PrintToString(keys.record);
  EXPECT_EQ(Choices(Deliveries(keys)),
            (std::vector<std::string>{"menu newgame", "profile ok", "shop race",
                                      "levels start,level1,3", "pause quit", "menu quit"}))
      << record;
  // The pause menu's dimming, title plate and three buttons, nothing of the race's screens.
  EXPECT_EQ(WindowsOnShot(keys, "pause.png"), 5) << record;
  EXPECT_GT(WindowsOnShot(keys, "race.png"), 5) << record;

  apptest::Run mouse = RunFlow(kMouseOnly);
  ASSERT_EQ(mouse.exitCode, 0) << mouse.log;
  EXPECT_EQ(
      Choices(Deliveries(mouse)),
      (std::vector<std::string>{"menu newgame", "profile ok", "shop race", "levels start,level1,3",
                                "hud pause", "pause quit", "menu quit"}))
      << ::testing::PrintToString(mouse.record);
}

// The same seed and step give the same game: command record, saves and scores byte for byte.
TEST_F(GameFlow, SameSeedAndStepRepeatTheRecordSavesAndScores) {
  apptest::Run first = RunFlow(kNewProfileFlow);
  ASSERT_EQ(first.exitCode, 0) << first.log;
  const char* const kWritten[] = {"Data/Saves/save0.sav", "Data/Saves/shop.txt", "Data/scores.dat"};
  std::vector<std::optional<std::string>> files;
  for (const char* written : kWritten) {
    files.push_back(tree_.ReadFile(written));
    ASSERT_TRUE(files.back().has_value()) << written;
    fs::remove(tree_.NativePath(written));
  }

  apptest::Run second = RunFlow(kNewProfileFlow);
  ASSERT_EQ(second.exitCode, 0) << second.log;
  // The last line holds the wall-clock time and the random draws; all before it must agree.
  ASSERT_FALSE(first.record.empty());
  ASSERT_EQ(first.record.size(), second.record.size());
  for (std::size_t i = 0; i + 1 < first.record.size(); ++i)
    ASSERT_EQ(first.record[i], second.record[i]) << "line " << i;
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(tree_.ReadFile(kWritten[i]), files[i]) << kWritten[i];
}

}  // namespace

namespace {

// A save folder that cannot be made and a level file that is missing: the player is told of each
// (the shop and the foot of the screen show them), and the race that cannot be driven goes back to
// the menu instead of a white level.
TEST_F(GameFlow, UnwritableSavesAndAMissingLevelAreToldAndTheMenuComesBack) {
  std::error_code error;
  fs::remove_all(tree_.NativePath("Data/Saves"), error);
  ASSERT_TRUE(tree_.WriteFile("Data/Saves", "a file where the folder should be"));
  ASSERT_TRUE(fs::remove(tree_.NativePath("Data/Levels/level1.lvl"), error));
  const std::string flow = std::string(apptest::kIntroToNewProfileAnn) +
                           "+5 mouse 446 459\n"
                           "+7 button 0 down\n"
                           "+9 button 0 up\n"
                           "wait levels add_object\n"
                           "+5 mouse 215 213\n"
                           "+7 button 0 down\n"
                           "+9 button 0 up\n"
                           "+15 mouse 320 303\n"
                           "+17 button 0 down\n"
                           "+19 button 0 up\n"
                           "wait main level_not_loaded\n"
                           "+30 quit\n";
  apptest::Run run = RunFlow(flow);
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const std::vector<Delivery> list = Deliveries(run);
  const std::string record = ::testing::PrintToString(run.record);
  // The save goes with the money and set-up, which go first: the disk refused them, so neither
  // is written.
  const std::size_t told = Find(list, 0, Is("shop", "not_saved"));
  ASSERT_NE(told, std::string::npos) << record;
  EXPECT_EQ(list[told].params, "new");
  EXPECT_EQ(Find(list, 0, Is("main", "write_failed")), std::string::npos) << record;
  const std::size_t missing = Find(list, told, Is("main", "level_not_loaded"));
  ASSERT_NE(missing, std::string::npos) << record;
  EXPECT_EQ(list[missing].params, "level1");
  EXPECT_NE(Find(list, missing, Is("menu", "add_object")), std::string::npos) << record;
  EXPECT_NE(run.log.find("cannot write Data/Saves/shop.txt"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("Level level1 could not be loaded"), std::string::npos) << run.log;
}

}  // namespace
