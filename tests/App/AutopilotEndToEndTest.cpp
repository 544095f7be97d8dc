// The demo car's autopilot (A) in three-lap races on each demo level, in the real program through
// the demo's menus, with every engine the shop sells, with and without the nitro (N held from the
// start to the race's end), at frame rates of 60, 30 and 20 a second and with uneven frames (steps
// of 1/60 s and 1/20 s in turn), with the traps and bonuses as they come. The engine is the new
// profile's: the tree's player.dat names it, and the profile's set-up fits it to the car as a
// purchase does (the shop file shows it). Off the road means the car's centre outside the road's
// edge paths: the record's "road 0 off" and "road 0 on" lines. A race must be driven to its end
// (the car's finish, or the opponents' when it is behind, never the checkpoint timer) with at most
// a twentieth of its time off the road, no spell longer than a few seconds, and the car never put
// back on the road.
//
// make test races the strongest engine with the nitro at 20 frames a second on each level (the
// hardest case: the most speed, the longest frames). `make autopilot` sets KELVANE_AUTOPILOT_LONG
// and races every engine, with and without the nitro, at each frame rate over three seeds on
// each level (a test a level and engine, so that shards run side by side), printing each race.
// KELVANE_AUTOPILOT_CAR=<file> races that car script in place of the demo's (to compare another
// autopilot with it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "App/Playtest/Playtest.h"
#include "App/ProgramRunner.h"

namespace {

// Longer than the car takes to come back from a wide line through a bend, and far shorter than a
// car wandering on the grass.
constexpr double kLongestOffRoadSeconds = 4.0;
constexpr double kMostOffRoadShare = 0.05;

// The frame rates raced: --fixed-step values and how the table names them.
struct FrameRate {
  const char* steps;
  const char* name;
};
constexpr FrameRate kFrameRates[] = {
    {"0.0166667", "60"}, {"0.0333333", "30"}, {"0.05", "20"}, {"0.0166667,0.05", "uneven"}};
constexpr FrameRate kHardestRate = kFrameRates[2];

// The autopilot on during the countdown; with the nitro, N held from then to the race's end (the
// car script asks for the nitro again every frame, so a car held at the start gets it once it
// may go).
std::string CarLines(bool nitro) {
  std::string lines = "+5 key A down\n+7 key A up\n";
  if (nitro) lines += "+9 key N down\nwait jeep game_over\n+2 key N up\n";
  return lines;
}

// The engines the shop sells, in items.txt's order, with their top speed factor.
struct Engine {
  std::string name;
  double topSpeed = 0;
};
std::vector<Engine> ShopEngines() {
  std::vector<Engine> engines;
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  if (!source) return engines;
  std::ifstream items(std::filesystem::path(source) / "demo/Data/items.txt");
  for (std::string line; std::getline(items, line);) {
    std::istringstream in(line);
    std::string kind, name, key;
    double price = 0, topSpeed = 0;
    if (in >> kind >> name >> key >> price >> topSpeed && kind == "engine")
      engines.push_back({name, topSpeed});
  }
  return engines;
}

Engine StrongestEngine() {
  const std::vector<Engine> engines = ShopEngines();
  if (engines.empty()) return {};
  return *std::max_element(engines.begin(), engines.end(), [](const Engine& a, const Engine& b) {
    return a.topSpeed < b.topSpeed;
  });
}

struct AutopilotRace {
  playtest::Race race;
  double seconds = 0;         // from the start to "game_over"
  double offRoad = 0;         // seconds, all spells
  double longestOffRoad = 0;  // seconds
  std::vector<long> respawnFrames;
  bool timedOut = false;  // lost to the checkpoint timer
  std::string fittedEngine;
};

// The player's race from the run's record: its spells off the road up to "game_over" (a spell
// still open then ends there), its respawns, and whether the checkpoint timer ended it; frames
// become seconds with the run's own steps.
AutopilotRace ReadRace(const apptest::Run& run, const playtest::StepClock& clock) {
  AutopilotRace result;
  const std::vector<playtest::Race> races = playtest::Races(run);
  if (races.size() != 1 || races[0].endFrame < 0) return result;
  result.race = races[0];
  const long start = result.race.startFrame, end = result.race.endFrame;
  const long go = result.race.goFrame >= 0 ? result.race.goFrame : start;
  result.seconds = clock.Seconds(go, end);
  long offSince = -1;
  auto endSpell = [&](long frame) {
    const double spell = clock.Seconds(offSince, frame);
    result.offRoad += spell;
    result.longestOffRoad = std::max(result.longestOffRoad, spell);
    offSince = -1;
  };
  for (const std::string& line : run.record) {
    std::istringstream in(line);
    long frame = 0;
    std::string what, a, b;
    if (!(in >> frame >> what >> a) || frame < start || frame > end) continue;
    in >> b;
    if (what == "road" && a == "0" && b == "off") offSince = frame;
    if (what == "road" && a == "0" && b == "on" && offSince >= 0) endSpell(frame);
    if (what == "respawn" && a == "0") result.respawnFrames.push_back(frame);
    if (what == "game_interface" && a == "checkpoint" && b == "timeout!,1") result.timedOut = true;
  }
  if (offSince >= 0) endSpell(end);
  return result;
}

bool LongVariant() { return std::getenv("KELVANE_AUTOPILOT_LONG") != nullptr; }

class Autopilot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KELVANE_TEST_SOURCE_DIR"))
      GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  }

  // One three-lap race on `level` from a new tree whose new profile comes with `engine`; the seed
  // and a start delay vary what the race draws.
  AutopilotRace Race(int level, const std::string& engine, bool nitro, const FrameRate& rate,
                     int seed) {
    platform::TempDataTree tree;
    const std::optional<std::string> copied = apptest::CopyDemoTree(tree);
    EXPECT_EQ(copied.value_or("not copied"), "");
    EXPECT_TRUE(FitEngine(tree, engine)) << engine;
    if (const char* car = std::getenv("KELVANE_AUTOPILOT_CAR")) {
      std::error_code error;
      std::filesystem::copy_file(car, std::filesystem::path(tree.Root()) / "Data/Scripts/jeep.lua",
                                 std::filesystem::copy_options::overwrite_existing, error);
      EXPECT_FALSE(error) << car << ": " << error.message();
    }
    const apptest::Run run = playtest::RunOneRace(tree, level, 3, CarLines(nitro), seed,
                                                  7 * (seed - 1), 3000, rate.steps);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    AutopilotRace race = ReadRace(run, playtest::StepClock(rate.steps));
    const std::vector<std::string> entry = apptest::ShopEntry(tree, "ANN");
    if (entry.size() == 13) race.fittedEngine = entry[8];
    std::printf(
        "level%d %-8s nitro %-3s %-6s fps seed %d: longest off the road %.1f s, %.1f%% of %.1f s "
        "off the road, %zu respawns, place %d%s\n",
        level, engine.c_str(), nitro ? "on" : "off", rate.name, seed, race.longestOffRoad,
        race.seconds > 0 ? 100.0 * race.offRoad / race.seconds : 0.0, race.seconds,
        race.respawnFrames.size(), playtest::PlaceNumber(race.race),
        race.timedOut ? ", lost to the checkpoint timer" : "");
    std::fflush(stdout);
    return race;
  }

  // The new profile's set-up (player.dat, read when the profile is made) with `engine` in place.
  static bool FitEngine(platform::TempDataTree& tree, const std::string& engine) {
    std::optional<std::string> text = tree.ReadFile("Data/player.dat");
    if (!text) return false;
    std::istringstream in(*text);
    std::string lines, line;
    for (int i = 0; std::getline(in, line); ++i) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines += (i == 6 ? engine : line) + "\n";
    }
    return tree.WriteFile("Data/player.dat", lines);
  }

  static void ExpectOnTheRoad(const AutopilotRace& race, const std::string& what,
                              const std::string& engine) {
    ASSERT_GE(race.race.endFrame, 0) << what << ": the race never ended";
    EXPECT_EQ(race.fittedEngine, engine) << what << ": the profile's engine";
    EXPECT_FALSE(race.timedOut) << what;
    // A lap message at least: the car went round. It need not win, so the race may end when the
    // opponents have finished, before its own last lap.
    EXPECT_GE(race.race.laps, 1) << what;
    EXPECT_LE(race.longestOffRoad, kLongestOffRoadSeconds) << what;
    EXPECT_LE(race.offRoad, kMostOffRoadShare * race.seconds) << what;
    EXPECT_TRUE(race.respawnFrames.empty())
        << what << ": put back on the road " << race.respawnFrames.size()
        << " times, first at frame " << race.respawnFrames.front();
  }

  void RaceAndCheck(int level, const std::string& engine, bool nitro, const FrameRate& rate,
                    int seed) {
    const std::string what = "level" + std::to_string(level) + " " + engine + " nitro " +
                             (nitro ? "on " : "off ") + rate.name + " fps seed " +
                             std::to_string(seed);
    ExpectOnTheRoad(Race(level, engine, nitro, rate, seed), what, engine);
  }
};

// A test a level, so the two races run side by side as ctest entries.
TEST_F(Autopilot, StaysOnTheRoadWithTheStrongestEngineAndTheNitroAt20FpsOnLevel1) {
  if (LongVariant()) GTEST_SKIP() << "the long variant races this case too";
  const Engine engine = StrongestEngine();
  ASSERT_FALSE(engine.name.empty()) << "items.txt sells no engine";
  RaceAndCheck(1, engine.name, true, kHardestRate, 1);
}

TEST_F(Autopilot, StaysOnTheRoadWithTheStrongestEngineAndTheNitroAt20FpsOnLevel2) {
  if (LongVariant()) GTEST_SKIP() << "the long variant races this case too";
  const Engine engine = StrongestEngine();
  ASSERT_FALSE(engine.name.empty()) << "items.txt sells no engine";
  RaceAndCheck(2, engine.name, true, kHardestRate, 1);
}

// The long variant: a test a level and a shop engine (its place in items.txt), every nitro and
// frame rate over three seeds.
constexpr int kMostEngines = 6;
class AutopilotEveryCase : public Autopilot,
                           public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(AutopilotEveryCase, StaysOnTheRoad) {
  if (!LongVariant()) GTEST_SKIP() << "make autopilot runs this";
  const auto [level, index] = GetParam();
  const std::vector<Engine> engines = ShopEngines();
  ASSERT_LE(engines.size(), static_cast<std::size_t>(kMostEngines)) << "race them all";
  if (index >= static_cast<int>(engines.size())) GTEST_SKIP() << "items.txt sells fewer engines";
  for (bool nitro : {false, true})
    for (const FrameRate& rate : kFrameRates)
      for (int seed = 1; seed <= 3; ++seed)
        RaceAndCheck(level, engines[index].name, nitro, rate, seed);
}

INSTANTIATE_TEST_SUITE_P(LevelsAndEngines, AutopilotEveryCase,
                         ::testing::Combine(::testing::Values(1, 2),
                                            ::testing::Range(0, kMostEngines)));

}  // namespace
