// The whole game as a player goes through it, on the real program: intro, main menu, a new profile
// typed in, a weapon bought, a race on level1 against the AI on autopilot with fire held, the
// results, the save and Quit. The timetable waits for the screens instead of counting frames.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "App/ProgramRunner.h"

namespace {

namespace fs = std::filesystem;

// Screen points are the 1024 x 768 layout's button centres moved by the "center" anchor onto the
// 640 x 480 headless screen: (x - 192, y - 144).
constexpr const char* kWholeFlow =
    // Intro: any key goes on.
    "wait intro add_object\n"
    "+5 key Space down\n"
    "+7 key Space up\n"
    // Main menu: New game.
    "wait menu add_object\n"
    "+5 mouse 320 116\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    // Profile: ANN, OK.
    "wait profile add_object\n"
    "+5 text ANN\n"
    "+8 mouse 320 248\n"
    "+10 button 0 down\n"
    "+12 button 0 up\n"
    // Shop: the first weapon on offer (the shotgun), Buy, Race.
    "wait shop add_object\n"
    "+5 mouse 233 81\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "+11 mouse 68 459\n"
    "+13 button 0 down\n"
    "+15 button 0 up\n"
    "+17 mouse 446 459\n"
    "+19 button 0 down\n"
    "+21 button 0 up\n"
    // Levels: level1 is chosen; laps down once to two laps, Start.
    "wait levels add_object\n"
    "+5 mouse 215 213\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "+15 mouse 320 303\n"
    "+17 button 0 down\n"
    "+19 button 0 up\n"
    // The race: autopilot on, fire held to the end. No weapon is in hand until one is chosen:
    // E takes the next slot, the shotgun.
    "wait jeep add_object\n"
    "+30 key A down\n"
    "+32 key A up\n"
    "+34 key LCtrl down\n"
    "+36 key E down\n"
    "+38 key E up\n"
    // Results: Continue saves and opens the shop; Escape to the menu, Escape quits.
    "wait results add_object\n"
    "+3 key LCtrl up\n"
    "+5 mouse 320 440\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "wait shop add_object\n"
    "+5 key Esc down\n"
    "+7 key Esc up\n"
    "+12 key Esc down\n"
    "+14 key Esc up\n";

// One delivered command of the record: "<frame> <script> <command> <params>".
struct Delivery {
  std::string script, command, params;
};

class GameFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    std::error_code error;
    fs::copy(fs::path(source) / "demo", tree_.Root(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
    // Files the run must write itself.
    for (const char* written : {"Data/Saves/save0.sav", "Data/Saves/shop.txt", "Data/scores.dat"})
      fs::remove(tree_.NativePath(written), error);
  }

  apptest::Run RunFlow() {
    return apptest::RunProgram(tree_, {"--fixed-step=0.0166667", "--seed=1"}, kWholeFlow, "",
                               /*logToStderr=*/true, /*onScreen=*/false,
                               /*timeoutSeconds=*/600);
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

TEST_F(GameFlow, NewProfileShopRaceResultsSaveAndQuit) {
  apptest::Run run = RunFlow();
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const std::string record = ::testing::PrintToString(run.record);
  const std::vector<Delivery> list = Deliveries(run);
  auto is = [](const char* script, const char* command) {
    return [=](const Delivery& d) { return d.script == script && d.command == command; };
  };

  // The profile took the three typed letters.
  std::size_t at = Find(list, 0, is("profile", "key"));
  ASSERT_NE(at, std::string::npos) << record;
  EXPECT_EQ(list[at].params, "65");

  // The car script was started on the player's car.
  const std::size_t carAdded = Find(list, 0, is("jeep", "add_object"));
  ASSERT_NE(carAdded, std::string::npos) << record;

  // The HUD hears the money first: 1000 for a new profile less 250 for the shotgun.
  const std::size_t money = Find(list, 0, is("gamemenu", "set_money"));
  const std::size_t hudUp = Find(list, 0, is("gamemenu", "init_game_interface"));
  ASSERT_NE(money, std::string::npos) << record;
  ASSERT_NE(hudUp, std::string::npos) << record;
  EXPECT_LT(money, hudUp);
  EXPECT_EQ(list[money].params, "750.00");

  // Checkpoints in order, shots counted on the HUD, a lap message.
  const std::size_t first = Find(list, hudUp, [](const Delivery& d) {
    return d.command == "checkpoint" ||
           (d.command == "show_message" && d.params == "checkpoint!,0");
  });
  ASSERT_NE(first, std::string::npos) << record;
  EXPECT_NE(
      Find(list, first + 1, [](const Delivery& d) { return d.params.find("checkpoint!,1") == 0; }),
      std::string::npos)
      << record;
  EXPECT_NE(Find(list, hudUp + 1, is("gamemenu", "update_game_interface")), std::string::npos)
      << record;
  EXPECT_NE(Find(list, hudUp + 1, is("main", "update_bonus_list")), std::string::npos) << record;
  EXPECT_NE(Find(list, hudUp + 1,
                 [](const Delivery& d) {
                   return d.command == "show_message" &&
                          (d.params == "posledniy_krug!" || d.params == "krug_proiden!");
                 }),
            std::string::npos)
      << record;

  // The end: the place (sent only for the first three), the outcome, then the car hears the game
  // is over.
  const std::size_t place = Find(list, carAdded, is("game_interface", "place"));
  const std::size_t outcome = Find(list, carAdded, [](const Delivery& d) {
    return d.command == "show_message" &&
           (d.params.rfind("finish!", 0) == 0 || d.params.rfind("lost!", 0) == 0);
  });
  ASSERT_NE(outcome, std::string::npos) << record;
  if (place != std::string::npos)
    EXPECT_LT(place, outcome) << record;
  else
    EXPECT_EQ(list[outcome].params, "lost!") << "no place is a fourth place" << record;
  EXPECT_NE(Find(list, outcome, is("jeep", "game_over")), std::string::npos) << record;

  // Results, Continue, back to the shop and out through the menu.
  EXPECT_NE(Find(list, outcome, is("results", "add_object")), std::string::npos) << record;

  for (const char* written : {"config.cfg", "Actions.cfg", "Data/Saves/save0.sav",
                              "Data/Saves/shop.txt", "Data/scores.dat"})
    EXPECT_TRUE(fs::exists(tree_.NativePath(written))) << written;
  std::optional<std::string> shop = tree_.ReadFile("Data/Saves/shop.txt");
  ASSERT_TRUE(shop.has_value());
  EXPECT_EQ(shop->rfind("ANN\t", 0), 0u) << *shop;
}

// The same seed and step give the same game: command record, save and scores byte for byte.
TEST_F(GameFlow, SameSeedAndStepRepeatTheRecordSaveAndScores) {
  apptest::Run first = RunFlow();
  ASSERT_EQ(first.exitCode, 0) << first.log;
  const std::optional<std::string> save = tree_.ReadFile("Data/Saves/save0.sav");
  const std::optional<std::string> scores = tree_.ReadFile("Data/scores.dat");
  ASSERT_TRUE(save.has_value());
  ASSERT_TRUE(scores.has_value());
  for (const char* written : {"Data/Saves/save0.sav", "Data/Saves/shop.txt", "Data/scores.dat"})
    fs::remove(tree_.NativePath(written));

  apptest::Run second = RunFlow();
  ASSERT_EQ(second.exitCode, 0) << second.log;
  // The last line holds the wall-clock time and the random draws; all before it must agree.
  ASSERT_FALSE(first.record.empty());
  ASSERT_EQ(first.record.size(), second.record.size());
  for (std::size_t i = 0; i + 1 < first.record.size(); ++i)
    ASSERT_EQ(first.record[i], second.record[i]) << "line " << i;
  EXPECT_EQ(tree_.ReadFile("Data/Saves/save0.sav"), save);
  EXPECT_EQ(tree_.ReadFile("Data/scores.dat"), scores);
}

}  // namespace
