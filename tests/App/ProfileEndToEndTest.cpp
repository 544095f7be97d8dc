// Profiles on the real program through the demo's own menus: two new games under one name each
// keep their own money, car and progress, and a save stopped at any of its writes loads wholly as
// it was before or as it is after. A watching script around the shop (Playtest/season_shop.lua)
// notes what the shop shows each time it opens; a watching script around the car
// (Playtest/season_car.lua) holds the opponents, so the race the car finishes on its autopilot is
// won.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "App/Playtest/Playtest.h"
#include "App/ProgramRunner.h"
#include "Files/FileReader.h"
#include "Game/SaveGameFile.h"
#include "Platform/Result.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kNewGame = "320 116";
constexpr const char* kLoadGame = "320 164";
constexpr const char* kProfileOk = "320 248";
constexpr const char* kShotgunRow = "233 115";
constexpr const char* kBuy = "68 459";

// The load screen's slots (1 to 6) run down from (320, 134), 42 apart.
std::string SlotPoint(int slot) { return "320 " + std::to_string(134 + 42 * (slot - 1)); }

constexpr const char* kIntro = "wait intro add_object\n+5 key Space down\n+7 key Space up\n";

// From the menu: New game, the name typed (none: the game's default), OK, to the shop.
std::string NewGame(const std::string& name) {
  std::string text =
      playtest::Steps("menu add_object").Click(kNewGame).Text() + "wait profile add_object\n";
  if (!name.empty()) text += "+5 text " + name + "\n";
  return text + "+8 mouse " + kProfileOk + "\n+10 button 0 down\n+12 button 0 up\n" +
         "wait shop add_object\n";
}

// From the menu: Load game, a slot, to the shop.
std::string LoadSlot(int slot) {
  return playtest::Steps("menu add_object").Click(kLoadGame).Text() +
         playtest::Steps("load add_object").Click(SlotPoint(slot).c_str()).Text() +
         "wait shop add_object\n";
}

std::string ShopToMenu() { return playtest::Steps().Key("Esc").Text(); }

// From the shop: level1 on one lap, won on the autopilot, and the results' Continue, which saves.
std::string WonRace() {
  return playtest::Steps().Click(playtest::kShopRace).Text() +
         playtest::Steps("levels add_object")
             .Click(playtest::kLevel1)
             .Click(playtest::kLapsDown)
             .Click(playtest::kLapsDown)
             .Click(playtest::kStart)
             .Text() +
         "wait jeep add_object\n+5 key A down\n+7 key A up\n" +
         playtest::Steps("results add_object").Click(playtest::kResultsContinue).Text() +
         "wait shop add_object\n";
}

// The profile as the shop showed it on opening: mission (the races won, from the save), money and
// set-up (from the shop file).
struct Profile {
  std::string mission, money, fitted;
  bool operator==(const Profile& o) const {
    return mission == o.mission && money == o.money && fitted == o.fitted;
  }
};
void PrintTo(const Profile& p, std::ostream* out) {
  *out << "mission " << p.mission << " money " << p.money << " fitted" << p.fitted;
}

// The watcher's lines: "<event> mission <m> money <x> rows <six> fitted <eleven>".
std::vector<Profile> Openings(const std::string& log) {
  std::vector<Profile> openings;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() != 24 || w[0] != "open") continue;
    Profile p{w[2], w[4], ""};
    for (std::size_t i = 13; i < w.size(); ++i) p.fitted += " " + w[i];
    openings.push_back(p);
  }
  return openings;
}

std::optional<CPSaveGameRecord> ReadSave(int slot) {
  CPFileReader reader("Data\\Saves\\save" + std::to_string(slot) + ".sav");
  CPSaveGameRecord record;
  if (FAILED(reader.Load()) || !DecodeSaveGame(reader, record)) return std::nullopt;
  return record;
}

// The leak checker cannot run under a tracer: the traced program runs without it.
std::vector<std::string> Traced(const std::string& strace, std::vector<std::string> options) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> launcher{
      strace, "-f", "-qq", "-E",
      "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0"};
  launcher.insert(launcher.end(), options.begin(), options.end());
  return launcher;
}

// The fault strace injects as the rename of that number (a thread's count) starts, before the file
// is replaced: "signal=SIGKILL" stops the program there, "error=EIO" refuses that rename.
constexpr const char* kKill = "signal=SIGKILL";
constexpr const char* kRefuse = "error=EIO";
std::vector<std::string> FaultAt(const std::string& strace, int rename, const char* fault) {
  return Traced(strace,
                {"-o", "/dev/null", "-e", "trace=rename", "-e",
                 "inject=rename:" + std::string(fault) + ":when=" + std::to_string(rename)});
}

// strace on the PATH, or empty.
std::string FindStrace() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/strace";
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// "ANN" after a win: slot 0 holds two races passed and 2293 points, and the shop file, as the
// game wrote it before its entries went with the save slots, holds 1300 and a shotgun by name.
constexpr const char* kAnnShopLine =
    "ANN\t1300.00\tlgun\tshotgun\t\t\t\tbumper1\tengine1\tarmor1\t\t0\t\n";

class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> copied = apptest::CopyDemoTree(tree_);
    if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    ASSERT_EQ(*copied, "");
    ClearSaves();
    ASSERT_EQ(playtest::InstallSeasonWatchers(tree_), "");
  }

  void ClearSaves() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(tree_.NativePath("Data/Saves"), error))
      if (entry.path().filename() != ".gitignore") fs::remove(entry.path(), error);
  }

  void SeedAnnAfterAWin() {
    ClearSaves();
    CPSaveGameRecord ann;
    ann.profileName = "ANN";
    ann.playerName = "democar";
    ann.savedAt = {2026, 3, 1, 2, 12, 0, 0, 0};
    ann.racesPassed = 2;
    ann.points = 2293;
    const std::vector<std::uint8_t> bytes = EncodeSaveGame(ann);
    ASSERT_TRUE(tree_.WriteFile("Data/Saves/save0.sav", std::string(bytes.begin(), bytes.end())));
    ASSERT_TRUE(tree_.WriteFile("Data/Saves/shop.txt", kAnnShopLine));
  }

  // One sitting from the intro to its quit; the shop's openings in `openings`.
  apptest::Run Sit(const std::string& timetable, std::vector<Profile>& openings,
                   const std::vector<std::string>& launcher = {}) {
    std::error_code error;
    fs::remove(tree_.NativePath("shop.log"), error);
    apptest::Run run = apptest::RunProgram(tree_, {"--fixed-step=0.0166667", "--seed=1"},
                                           std::string(kIntro) + timetable + playtest::ShopToQuit(),
                                           "", /*logToStderr=*/true, /*onScreen=*/false,
                                           /*timeoutSeconds=*/600, 0, launcher);
    openings = Openings(tree_.ReadFile("shop.log").value_or(""));
    return run;
  }

  // The profile in the first slot as a new sitting loads it.
  std::optional<Profile> LoadFirstSlot() {
    std::vector<Profile> openings;
    const apptest::Run run = Sit(LoadSlot(1), openings);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    if (openings.size() != 1) return std::nullopt;
    return openings[0];
  }

  platform::TempDataTree tree_;
};

// Two players who leave the name empty both play as PLAYER: the first one's shotgun and money
// stay its own when the second starts.
TEST_F(Profiles, TwoNewGamesWithoutANameKeepTheirOwnMoneyAndCar) {
  std::vector<Profile> openings;
  const apptest::Run run =
      Sit(NewGame("") + playtest::Steps().Click(kShotgunRow).Click(kBuy).Key("Esc").Text() +
              NewGame("") + ShopToMenu() + LoadSlot(1) + ShopToMenu() + LoadSlot(2),
          openings);
  ASSERT_EQ(run.exitCode, 0) << run.log;
  ASSERT_EQ(openings.size(), 4u) << tree_.ReadFile("shop.log").value_or("");
  const Profile fresh = openings[0];
  EXPECT_EQ(openings[1], fresh);
  // The first PLAYER, loaded: 1000 less the shotgun's 250, the shotgun fitted beside the gun.
  EXPECT_EQ(openings[2].money, "750.00");
  EXPECT_NE(openings[2].fitted.find(" lgun shotgun "), std::string::npos) << openings[2].fitted;
  EXPECT_EQ(openings[3], fresh);
  for (int slot : {0, 1}) {
    const std::optional<CPSaveGameRecord> save = ReadSave(slot);
    ASSERT_TRUE(save.has_value()) << slot;
    EXPECT_EQ(save->profileName, "PLAYER");
  }
}

// "ANN" won a race; another player starts a new game as "ANN": the first one's win, points, money
// and car stay in its slot (the shop file of the game before, kept by name, still loads), and the
// new ANN starts from nothing in a slot of its own.
TEST_F(Profiles, ANewGameUnderTheNameOfAWinnerLeavesTheWinnerWhole) {
  ASSERT_NO_FATAL_FAILURE(SeedAnnAfterAWin());
  std::vector<Profile> openings;
  const apptest::Run run =
      Sit(NewGame("ANN") + ShopToMenu() + LoadSlot(1) + ShopToMenu() + LoadSlot(2), openings);
  ASSERT_EQ(run.exitCode, 0) << run.log;
  ASSERT_EQ(openings.size(), 3u) << tree_.ReadFile("shop.log").value_or("");
  EXPECT_EQ(openings[0].mission, "1");
  EXPECT_EQ(openings[0].money, "1000.00");
  EXPECT_EQ(openings[1],
            (Profile{"2", "1300.00", " lgun shotgun - - - bumper1 engine1 armor1 - 0 -"}));
  EXPECT_EQ(openings[2], openings[0]);
  const std::optional<CPSaveGameRecord> winner = ReadSave(0), newcomer = ReadSave(1);
  ASSERT_TRUE(winner.has_value());
  ASSERT_TRUE(newcomer.has_value());
  EXPECT_EQ(winner->profileName, "ANN");
  EXPECT_EQ(winner->racesPassed, 2);
  EXPECT_EQ(winner->points, 2293);
  EXPECT_EQ(newcomer->profileName, "ANN");
  EXPECT_EQ(newcomer->points, 0);
}

// The renames into the save folder in strace's list of a sitting's renames: each one's number
// among the renames of its thread, as strace counts them for its injections.
std::vector<int> SaveRenames(const std::string& renames) {
  std::vector<int> numbers;
  std::istringstream lines(renames);
  std::map<std::string, int> counts;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string pid, call;
    in >> pid >> std::ws;
    std::getline(in, call);
    if (call.rfind("rename(", 0) != 0) continue;
    const int number = ++counts[pid];
    if (call.find("Saves/") != std::string::npos) numbers.push_back(number);
  }
  return numbers;
}

// Continue after a won race saves the progress and the money with the car. The program is
// killed just before each rename that replaces a file of the saves (strace stops it as the call
// starts, so the rename never happens), or the disk refuses that rename; each time the profile
// then loads as it was before the race or as it is after the save, never the race's progress with
// the money of before.
TEST_F(Profiles, ASaveKilledOrRefusedAtEachOfItsWritesLoadsWhollyBeforeOrAfter) {
  const std::string strace = FindStrace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (tools/install-deps.sh)";
  ASSERT_NO_FATAL_FAILURE(SeedAnnAfterAWin());
  const std::optional<Profile> before = LoadFirstSlot();
  ASSERT_TRUE(before.has_value());

  // The whole save once, with the renames listed.
  const std::string trace = tree_.NativePath("renames.txt");
  std::vector<Profile> openings;
  const std::string race = LoadSlot(1) + WonRace();
  apptest::Run run = Sit(race, openings, Traced(strace, {"-o", trace, "-e", "trace=rename"}));
  ASSERT_EQ(run.exitCode, 0) << run.log;
  ASSERT_EQ(openings.size(), 2u) << tree_.ReadFile("shop.log").value_or("");
  ASSERT_EQ(openings[1].money, "1800.00") << "the race was not won";
  const std::optional<Profile> after = LoadFirstSlot();
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(*after, openings[1]);
  const std::vector<int> renames = SaveRenames(tree_.ReadFile("renames.txt").value_or(""));
  // The save and the shop file at the least.
  ASSERT_GE(renames.size(), 2u) << tree_.ReadFile("renames.txt").value_or("");

  bool sawBefore = false, sawAfter = false;
  for (int number : renames) {
    for (const char* fault : {kKill, kRefuse}) {
      SCOPED_TRACE(std::string(fault) + " at rename " + std::to_string(number));
      ASSERT_NO_FATAL_FAILURE(SeedAnnAfterAWin());
      const apptest::Run faulted = Sit(race, openings, FaultAt(strace, number, fault));
      if (fault == kKill) {
        EXPECT_NE(faulted.exitCode, 0) << "not stopped";
      } else {
        EXPECT_EQ(faulted.exitCode, 0) << faulted.log;
      }
      const std::optional<Profile> loaded = LoadFirstSlot();
      ASSERT_TRUE(loaded.has_value());
      EXPECT_TRUE(*loaded == *before || *loaded == *after)
          << ::testing::PrintToString(*loaded) << "\nbefore " << ::testing::PrintToString(*before)
          << "\nafter " << ::testing::PrintToString(*after);
      sawBefore = sawBefore || *loaded == *before;
      sawAfter = sawAfter || *loaded == *after;
    }
  }
  EXPECT_TRUE(sawBefore);
  EXPECT_TRUE(sawAfter);
}

// A new game is a save too, written while the slot it takes is not yet known: killed before each
// of its renames, it leaves the profile of the same name in slot 0 whole, and the new one either
// not there or whole.
TEST_F(Profiles, ANewGameKilledAtEachOfItsWritesLeavesTheOtherProfileWhole) {
  const std::string strace = FindStrace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (tools/install-deps.sh)";
  ASSERT_NO_FATAL_FAILURE(SeedAnnAfterAWin());
  const std::optional<Profile> winner = LoadFirstSlot();
  ASSERT_TRUE(winner.has_value());

  const std::string trace = tree_.NativePath("renames.txt");
  std::vector<Profile> openings;
  apptest::Run run =
      Sit(NewGame("ANN"), openings, Traced(strace, {"-o", trace, "-e", "trace=rename"}));
  ASSERT_EQ(run.exitCode, 0) << run.log;
  ASSERT_EQ(openings.size(), 1u) << tree_.ReadFile("shop.log").value_or("");
  const Profile fresh = openings[0];
  const std::vector<int> renames = SaveRenames(tree_.ReadFile("renames.txt").value_or(""));
  ASSERT_GE(renames.size(), 2u) << tree_.ReadFile("renames.txt").value_or("");

  for (int number : renames) {
    SCOPED_TRACE("killed before rename " + std::to_string(number));
    ASSERT_NO_FATAL_FAILURE(SeedAnnAfterAWin());
    const apptest::Run killed = Sit(NewGame("ANN"), openings, FaultAt(strace, number, kKill));
    EXPECT_NE(killed.exitCode, 0) << "not stopped";
    EXPECT_EQ(LoadFirstSlot(), winner);
    // An empty slot takes no click: the new profile is loaded only when its save is there.
    if (ReadSave(1).has_value()) {
      const apptest::Run load = Sit(LoadSlot(2), openings);
      ASSERT_EQ(load.exitCode, 0) << load.log;
      ASSERT_EQ(openings.size(), 1u);
      EXPECT_EQ(openings[0], fresh);
    }
  }
}

}  // namespace
