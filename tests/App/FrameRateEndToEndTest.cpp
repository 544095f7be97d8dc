// One scripted race at every frame rate a player meets, in the real program through the demo's
// menus: a new profile's one-lap race on level1 with its light gun. From the countdown's end the
// fire key is held for 2.9 s of race time; the car accelerates for 1 s, drifts with the handbrake
// and full right steer held for 1 s, then the autopilot drives it to the finish. The world moves at
// most 1/20 s a frame (a slower machine plays in slow motion), so a race second is a pass's step
// up to 1/20 s; the keys are held for race time, and the race must count the same at every rate:
// the drift's award, the shots, the points, the race's length, and the countdown's. Shots fly on
// the race's step too: the light gun's on a parked opponent and level1's turret's on the player
// hit as often at low frame rates and through a hitch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "App/Playtest/Playtest.h"
#include "App/ProgramRunner.h"
#include "App/Weapons/WeaponRangeTree.h"

namespace {

constexpr double kLongestRaceStep = 0.05;

struct FrameRate {
  const char* steps;  // --fixed-step
  const char* name;
};
// Frames of 1 s among 1/60 s ones stand for a machine that hitches: each long one counts 1/20 s.
constexpr FrameRate kRates[] = {{"0.0166667", "60"}, {"0.0333333", "30"},
                                {"0.05", "20"},      {"0.0166667,0.05", "uneven"},
                                {"0.0666667", "15"}, {"1,0.0166667", "1 s and 1/60 s"}};

// The race time of a pass's step and the passes that hold `seconds` of race time (whole turns of
// the step list, so that where the list stands does not matter).
class RaceSteps {
 public:
  explicit RaceSteps(const std::string& list) {
    std::istringstream in(list);
    for (std::string step; std::getline(in, step, ',');)
      steps_.push_back(std::min(std::atof(step.c_str()), kLongestRaceStep));
    for (double step : steps_) turn_ += step;
  }
  int Passes(double seconds) const {
    return static_cast<int>(std::ceil(seconds / turn_ - 1e-9)) * static_cast<int>(steps_.size());
  }
  double Seconds(int passes) const { return passes * turn_ / static_cast<double>(steps_.size()); }

 private:
  std::vector<double> steps_;
  double turn_ = 0;
};

// The car's lines, from the countdown's first number: its end is the fourth "countdown". The
// drift comes after a second of speed, slow enough that the car spins on the road, and the fire
// key stays held through it.
std::string CarLines(const RaceSteps& race) {
  const int second = race.Passes(1.0);
  std::string lines =
      "wait game_interface countdown\nwait game_interface countdown\n"
      "wait game_interface countdown\nwait game_interface countdown\n";
  auto at = [&lines](int pass, const std::string& what) {
    lines += "+" + std::to_string(pass) + " key " + what + "\n";
  };
  at(1, "Up down");
  at(1, "LCtrl down");
  at(1 + second, "Space down");
  at(1 + second, "Right down");
  at(1 + 2 * second, "Space up");
  at(1 + 2 * second, "Right up");
  // The autopilot steers, so it comes once the slide has ended: the drift is the keys' second.
  const int autopilot = 1 + 2 * second + race.Passes(0.25);
  at(autopilot, "Up up");
  at(autopilot, "A down");
  at(autopilot + 2, "A up");
  // Shots come at 0, 0.2, ... 2.8 s: the key's release falls between the last and the next.
  at(1 + race.Passes(2.9), "LCtrl up");
  return lines;
}

struct RaceCount {
  double drift = -1;         // the first drift award's seconds
  int shots = 0;             // the light gun's shots (its ammunition's falls)
  long points = 0;           // a point a tenth of a second of every award
  int countdownPasses = -1;  // from "3" to "0"
  double raceSeconds = 0;    // race time from the countdown's end to "game_over"
  std::string place;
};

// The number after the award's last comma.
double AwardSeconds(const std::string& params) {
  const std::size_t comma = params.rfind(',');
  return comma == std::string::npos ? 0 : std::atof(params.c_str() + comma + 1);
}

RaceCount Count(const apptest::Run& run, const RaceSteps& race) {
  RaceCount count;
  long three = -1, go = -1, over = -1;
  float lastAmmo = 1.0f;
  for (const std::string& line : run.record) {
    std::istringstream in(line);
    long frame = 0;
    std::string what, command, params;
    if (!(in >> frame >> what >> command)) continue;
    std::getline(in, params);
    if (!params.empty() && params.front() == ' ') params.erase(0, 1);
    if (what == "game_interface" && command == "countdown") {
      if (params == "3") three = frame;
      if (params == "0" && go < 0) go = frame;
    }
    if (what == "game_interface" && (command == "bonus_points" || command == "bonus_points2")) {
      const double seconds = AwardSeconds(params);
      count.points += std::lround(seconds * 10);
      if (command == "bonus_points2" && count.drift < 0) count.drift = seconds;
    }
    if (what == "game_interface" && command == "place" && over < 0) count.place = params;
    if (what == "jeep" && command == "game_over" && over < 0) over = frame;
    if (what == "ammo" && command == "0") {
      const float ammo = std::strtof(params.c_str(), nullptr);
      if (ammo < lastAmmo) ++count.shots;
      lastAmmo = ammo;
    }
  }
  if (three >= 0 && go >= 0) count.countdownPasses = static_cast<int>(go - three);
  if (go >= 0 && over > go) count.raceSeconds = race.Seconds(static_cast<int>(over - go));
  return count;
}

TEST(FrameRates, OneRaceCountsTheSameAtEveryFrameRate) {
  if (!std::getenv("KELVANE_TEST_SOURCE_DIR")) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  std::vector<RaceCount> counts;
  for (const FrameRate& rate : kRates) {
    SCOPED_TRACE(rate.name);
    platform::TempDataTree tree;
    ASSERT_EQ(apptest::CopyDemoTree(tree).value_or("not copied"), "");
    const RaceSteps race(rate.steps);
    const apptest::Run run =
        playtest::RunOneRace(tree, 1, 1, CarLines(race), 1, 0, 1500, rate.steps);
    ASSERT_EQ(run.exitCode, 0) << run.log;
    const RaceCount count = Count(run, race);
    std::printf(
        "%-15s drift %.1f s, %d shots, %ld points, countdown %d passes, race %.2f s, "
        "place %s\n",
        rate.name, count.drift, count.shots, count.points, count.countdownPasses, count.raceSeconds,
        count.place.empty() ? "4th" : count.place.c_str());
    std::fflush(stdout);
    // The countdown lasts 3 s of race time: a pass's step up to 1/20 s.
    EXPECT_NEAR(race.Seconds(count.countdownPasses), 3.0, 0.1) << count.countdownPasses;
    EXPECT_GE(count.countdownPasses, 60);
    // The car slides through the whole second of the keys: 60 steps, a whole 1.0 (a float sum of
    // the steps fell short and was cut to 0.9).
    EXPECT_DOUBLE_EQ(count.drift, 1.0);
    ASSERT_GT(count.raceSeconds, 0) << "the race never ended";
    counts.push_back(count);
  }
  ASSERT_EQ(counts.size(), std::size(kRates));
  const RaceCount& first = counts.front();
  for (std::size_t i = 1; i < counts.size(); ++i) {
    const RaceCount& count = counts[i];
    SCOPED_TRACE(kRates[i].name);
    // 5 shots a second for 2.9 s from a ready gun.
    EXPECT_EQ(count.shots, 15);
    EXPECT_NEAR(static_cast<double>(count.points), static_cast<double>(first.points),
                0.05 * static_cast<double>(first.points));
    EXPECT_NEAR(count.raceSeconds, first.raceSeconds, 0.05 * first.raceSeconds);
  }
}

// 29 frames of 1/60 s and one of 0.5 s, in turn: a machine that hitches twice a second.
std::string Hitch() {
  std::string steps;
  for (int i = 0; i < 29; ++i) steps += "0.0166667,";
  return steps + "0.5";
}

// The light gun held for 2.9 s of race time (shots at 0, 0.2, ... 2.8 s) on the opponent parked
// 10 units ahead, Weapons/weapon_range.lua aiming: every one of the 15 tracers hits, also when a
// frame of 0.5 s (1/20 s of flight) comes while they fly.
TEST(FrameRates, TheLightGunHitsAParkedOpponentWithEveryShotAtEveryFrameRate) {
  if (!std::getenv("KELVANE_TEST_SOURCE_DIR")) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  const std::string hitch = Hitch();
  const FrameRate rates[] = {
      {"0.0166667", "60"}, {"0.05", "20"}, {"0.1", "10"}, {hitch.c_str(), "hitch"}};
  for (const FrameRate& rate : rates) {
    SCOPED_TRACE(rate.name);
    platform::TempDataTree tree;
    ASSERT_EQ(weaponrange::PrepareRangeTree(tree, {10}, "lgun 10 target 60 hold 2.9\n",
                                            /*quietCar=*/true),
              "");
    const apptest::Run run =
        apptest::RunProgram(tree, {std::string("--fixed-step=") + rate.steps, "--seed=1"}, "", "",
                            /*logToStderr=*/true, /*onScreen=*/false, /*timeoutSeconds=*/600);
    const std::string results = tree.ReadFile("weapons.txt").value_or("");
    int hits = -1;
    ASSERT_EQ(std::sscanf(results.c_str(), "lgun 10 target %d\n", &hits), 1) << results << run.log;
    std::printf("%-6s light gun: %d hits of 15\n", rate.name, hits);
    std::fflush(stdout);
    EXPECT_EQ(results.find("no player"), std::string::npos) << results;
    EXPECT_EQ(hits, 15);
  }
}

// level1's turret fires its tracers at the player's car driving past it on each lap: at 10 frames
// a second (the world 1/20 s a frame) they still fly their whole reach and hit.
TEST(FrameRates, Level1sTurretHitsThePlayerAtTenFramesASecond) {
  platform::TempDataTree tree;
  const std::optional<std::string> copied = apptest::CopyDemoTree(tree);
  if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  ASSERT_EQ(*copied, "");
  ASSERT_TRUE(playtest::InstallRouteDriver(tree));
  const apptest::Run run = playtest::RunOneRace(tree, 1, 3, "", 1, 0, 1200, "0.1");
  playtest::Race race;
  ASSERT_NO_FATAL_FAILURE(playtest::ExpectOneEndedRace(run, race));
  const std::size_t hits = playtest::CarHitsDuringTheRace(run).size();
  std::printf("turret at 10: %zu hits\n", hits);
  EXPECT_GE(hits, 3u);
}

}  // namespace
