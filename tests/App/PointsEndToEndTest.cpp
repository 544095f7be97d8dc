// The race's points on the real program through the demo's menus: a new profile drives a lap of
// level1 (the route driver of Playtest/ at the wheel), and the save holds what the race awarded
// for time to spare and drifts; the next program run loads the slot, drives another lap, and the
// save holds both races' points.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "App/Playtest/Playtest.h"
#include "App/ProgramRunner.h"

namespace {

// The main menu's Load game and the load screen's first slot on the 640 x 480 headless screen.
constexpr const char* kLoadGame = "320 164";
constexpr const char* kFirstSlot = "320 134";

// What the awards the race sent during the run's races come to: a point for each tenth of a
// second of "bonus_points" (time to spare) and "bonus_points2" (a drift) to the message screen,
// from a car's arrival until the race is decided.
struct Awards {
  int count = 0;
  std::int64_t points = 0;
};

Awards RaceAwards(const apptest::Run& run) {
  Awards awards;
  bool counting = false;
  for (const std::string& line : run.record) {
    std::istringstream in(line);
    std::string frame, script, command, params;
    if (!(in >> frame >> script >> command)) continue;
    std::getline(in, params);
    if (script == "jeep" && command == "add_object") counting = true;
    if (script != "game_interface") continue;
    if (command == "show_message" &&
        (params == " finish!" || params == " lost!" || params == " proigrish!"))
      counting = false;
    if (!counting || (command != "bonus_points" && command != "bonus_points2")) continue;
    // "time,<text>,<seconds>"
    const std::size_t comma = params.rfind(',');
    if (comma == std::string::npos) continue;
    const double seconds = std::atof(params.c_str() + comma + 1);
    ++awards.count;
    awards.points += static_cast<std::int64_t>(std::floor(seconds * 10 + 0.5));
  }
  return awards;
}

// The points field of save slot 0: after the two names, the 16-byte time and the races passed.
std::optional<std::int32_t> SavedPoints(const platform::TempDataTree& tree) {
  const std::string save = tree.ReadFile("Data/Saves/save0.sav").value_or("");
  auto u32 = [&](std::size_t at) -> std::optional<std::uint32_t> {
    if (at + 4 > save.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value * 256 + static_cast<std::uint8_t>(save[at + i]);
    return value;
  };
  std::size_t at = 0;
  for (int name = 0; name < 2; ++name) {
    const auto length = u32(at);
    if (!length) return std::nullopt;
    at += 4 + *length;
  }
  const auto points = u32(at + 16 + 4);
  if (!points) return std::nullopt;
  return static_cast<std::int32_t>(*points);
}

class Points : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> copied = apptest::CopyDemoTree(tree_);
    if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    ASSERT_EQ(*copied, "");
    ASSERT_TRUE(playtest::InstallRouteDriver(tree_));
  }
  apptest::Run Play(const std::string& timetable) {
    return apptest::RunProgram(tree_, {"--fixed-step=0.0166667", "--seed=1"}, timetable, "",
                               /*logToStderr=*/true, /*onScreen=*/false, /*timeoutSeconds=*/900);
  }
  platform::TempDataTree tree_;
};

TEST_F(Points, ARacesAwardsAreSavedAndCarriedIntoTheNextRunsRace) {
  const apptest::Run first = Play(std::string(apptest::kIntroToNewProfileAnn) +
                                  playtest::RaceFromShop(1, 1) + playtest::ShopToQuit());
  ASSERT_EQ(first.exitCode, 0) << first.log;
  ASSERT_EQ(playtest::Races(first).size(), 1u);
  const Awards firstAwards = RaceAwards(first);
  // A lap of level1 passes a checkpoint after the first one: its time to spare is an award.
  ASSERT_GT(firstAwards.count, 0) << ::testing::PrintToString(first.record);
  EXPECT_EQ(SavedPoints(tree_), firstAwards.points);

  // The next run: Load game, the first slot, another lap.
  const std::string load = playtest::Steps("menu add_object").Click(kLoadGame).Text() +
                           playtest::Steps("load add_object").Click(kFirstSlot).Text() +
                           "wait shop add_object\n";
  const apptest::Run second = Play("wait intro add_object\n+5 key Space down\n+7 key Space up\n" +
                                   load + playtest::RaceFromShop(1, 1) + playtest::ShopToQuit());
  ASSERT_EQ(second.exitCode, 0) << second.log;
  ASSERT_EQ(playtest::Races(second).size(), 1u);
  const Awards secondAwards = RaceAwards(second);
  EXPECT_EQ(SavedPoints(tree_), firstAwards.points + secondAwards.points);
  std::printf(
      "points after the first race %lld (%d awards), after the reload and a second race "
      "%lld (%d awards)\n",
      static_cast<long long>(firstAwards.points), firstAwards.count,
      static_cast<long long>(firstAwards.points + secondAwards.points), secondAwards.count);
}

}  // namespace
