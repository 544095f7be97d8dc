// The demo car's autopilot (A) in three-lap races on each demo level, in the real program through
// the demo's menus, with the nitro held (N down from the start to the race's end) and the traps and
// bonuses as they come. Off the road means the car's centre outside the road's edge paths: the
// record's "road 0 off" and "road 0 on" lines. A race must keep every spell off the road short,
// must not be lost to the checkpoint timer (a car lost on the grass), and a respawn must not be
// followed by another one soon after (the car driving off the same way again).
//
// make test runs one race on each level. `make autopilot` sets KELVANE_AUTOPILOT_LONG and races
// five seeds on each level, printing each race and a summary per level;
// KELVANE_AUTOPILOT_CAR=<file> races that car script in place of the demo's (to compare another
// autopilot with it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "App/Playtest/Playtest.h"
#include "App/ProgramRunner.h"

namespace {

// Longer than the car takes to come back from a wide line through a bend, and far shorter than a
// car wandering on the grass.
constexpr double kLongestOffRoadSeconds = 4.0;
// Two respawns closer than this are one bend driven off twice.
constexpr double kRespawnsApartSeconds = 15.0;

// The autopilot on during the countdown; the nitro held from just after it (the countdown ends 180
// passes after the car arrives, and a locked car takes no nitro) to the race's end.
constexpr const char* kAutopilotAndNitro =
    "+5 key A down\n+7 key A up\n+200 key N down\nwait jeep game_over\n+2 key N up\n";

struct AutopilotRace {
  playtest::Race race;
  double longestOffRoad = 0;  // seconds
  std::vector<long> respawnFrames;
  bool timedOut = false;  // lost to the checkpoint timer
  int slowDownTraps = 0;
};

// The player's race from the run's record: its spells off the road up to "game_over" (a spell
// still open then ends there), its respawns, and whether the checkpoint timer ended it.
AutopilotRace ReadRace(const apptest::Run& run) {
  AutopilotRace result;
  const std::vector<playtest::Race> races = playtest::Races(run);
  if (races.size() != 1 || races[0].endFrame < 0) return result;
  result.race = races[0];
  const long start = result.race.startFrame, end = result.race.endFrame;
  long offSince = -1;
  for (const std::string& line : run.record) {
    std::istringstream in(line);
    long frame = 0;
    std::string what, a, b;
    if (!(in >> frame >> what >> a) || frame < start || frame > end) continue;
    in >> b;
    if (what == "road" && a == "0" && b == "off") offSince = frame;
    if (what == "road" && a == "0" && b == "on" && offSince >= 0) {
      result.longestOffRoad = std::max(result.longestOffRoad, (frame - offSince) * playtest::kStep);
      offSince = -1;
    }
    if (what == "respawn" && a == "0") result.respawnFrames.push_back(frame);
    if (what == "game_interface" && a == "checkpoint" && b == "timeout!,1") result.timedOut = true;
    if (what == "game_interface" && a == "show_message" && b == "zamedlenie!")
      ++result.slowDownTraps;
  }
  if (offSince >= 0)
    result.longestOffRoad = std::max(result.longestOffRoad, (end - offSince) * playtest::kStep);
  return result;
}

bool LongVariant() { return std::getenv("KELVANE_AUTOPILOT_LONG") != nullptr; }

class Autopilot : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> copied = apptest::CopyDemoTree(tree_);
    if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    ASSERT_EQ(*copied, "");
    if (const char* car = std::getenv("KELVANE_AUTOPILOT_CAR")) {
      std::error_code error;
      std::filesystem::copy_file(car, std::filesystem::path(tree_.Root()) / "Data/Scripts/jeep.lua",
                                 std::filesystem::copy_options::overwrite_existing, error);
      ASSERT_FALSE(error) << car << ": " << error.message();
    }
  }

  // One three-lap race on `level`; the seed and a start delay vary what the race draws.
  AutopilotRace Race(int level, int seed, int startDelay) {
    const apptest::Run run =
        playtest::RunOneRace(tree_, level, 3, kAutopilotAndNitro, seed, startDelay, 3000);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    AutopilotRace race = ReadRace(run);
    std::printf(
        "level%d seed %d: place %d, %.1f s, longest off the road %.1f s, %zu respawns, "
        "%d slow-down traps%s\n",
        level, seed, playtest::PlaceNumber(race.race), race.race.Seconds(), race.longestOffRoad,
        race.respawnFrames.size(), race.slowDownTraps,
        race.timedOut ? ", lost to the checkpoint timer" : "");
    return race;
  }

  static void ExpectOnTheRoad(const AutopilotRace& race, int level, int seed) {
    const std::string what = "level" + std::to_string(level) + " seed " + std::to_string(seed);
    ASSERT_GE(race.race.endFrame, 0) << what << ": the race never ended";
    EXPECT_FALSE(race.timedOut) << what;
    // Two lap messages: the car drove all three laps.
    EXPECT_EQ(race.race.laps, 2) << what;
    EXPECT_LE(race.longestOffRoad, kLongestOffRoadSeconds) << what;
    for (std::size_t i = 1; i < race.respawnFrames.size(); ++i)
      EXPECT_GE((race.respawnFrames[i] - race.respawnFrames[i - 1]) * playtest::kStep,
                kRespawnsApartSeconds)
          << what << ": respawns at frames " << race.respawnFrames[i - 1] << " and "
          << race.respawnFrames[i];
  }

  platform::TempDataTree tree_;
};

// A test a level, so the two races run side by side as ctest entries.
TEST_F(Autopilot, StaysOnTheRoadWithTheNitroHeldOnLevel1) {
  if (LongVariant()) GTEST_SKIP() << "the long variant races this seed too";
  ExpectOnTheRoad(Race(1, 1, 0), 1, 1);
}

TEST_F(Autopilot, StaysOnTheRoadWithTheNitroHeldOnLevel2) {
  if (LongVariant()) GTEST_SKIP() << "the long variant races this seed too";
  ExpectOnTheRoad(Race(2, 1, 0), 2, 1);
}

TEST_F(Autopilot, StaysOnTheRoadOverFiveSeedsOnEachLevel) {
  if (!LongVariant()) GTEST_SKIP() << "make autopilot runs this";
  for (int level : {1, 2}) {
    double longest = 0;
    std::size_t respawns = 0, mostRespawns = 0;
    int wins = 0, timeouts = 0;
    std::string places;
    for (int seed = 1; seed <= 5; ++seed) {
      const AutopilotRace race = Race(level, seed, 7 * (seed - 1));
      ExpectOnTheRoad(race, level, seed);
      longest = std::max(longest, race.longestOffRoad);
      respawns += race.respawnFrames.size();
      mostRespawns = std::max(mostRespawns, race.respawnFrames.size());
      if (playtest::PlaceNumber(race.race) == 1) ++wins;
      if (race.timedOut) ++timeouts;
      places += (places.empty() ? "" : " ") + std::to_string(playtest::PlaceNumber(race.race));
    }
    std::printf(
        "level%d over 5 races: longest off the road %.1f s, respawns %.1f a race (most "
        "%zu), %d wins, places %s, %d lost to the timer\n",
        level, longest, respawns / 5.0, mostRespawns, wins, places.c_str(), timeouts);
  }
}

}  // namespace
