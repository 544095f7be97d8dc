// Three-lap races on each demo level in the real program, every car driven as in the game: the
// opponents by their AI drivers, the player's car by the demo's autopilot (A, pressed once the
// car is on the road). The run's record names every respawn with the car's last place between
// the road's edges and where the car was put: each within 40 units of that place, at most one
// per car. The slow-down trap the player may pick up ("zamedlenie!") takes the rear wheels' grip
// for up to 4 s at full speed and usually costs a respawn: the player may have one more for each
// trap. Counts and distances are printed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "App/Playtest/Playtest.h"
#include "App/ProgramRunner.h"

namespace {

constexpr double kMostFromRoad = 40.0;

struct Respawn {
  long frame = 0;
  int car = 0;
  double fromX = 0, fromY = 0, roadX = 0, roadY = 0, toX = 0, toY = 0;
  double Distance() const { return std::hypot(toX - roadX, toY - roadY); }
};

struct RaceRespawns {
  std::vector<Respawn> respawns;
  int slowDownTraps = 0;
};

// "<frame> respawn <car> from <x y z> road <x y> to <x y z>", from the car's arrival to the end
// of the player's race ("game_over"), and the slow-down traps the player took in that time.
RaceRespawns ReadRespawns(const apptest::Run& run) {
  RaceRespawns race;
  std::vector<Respawn>& found = race.respawns;
  bool racing = false;
  for (const std::string& line : run.record) {
    std::istringstream in(line);
    long frame = 0;
    std::string what, command, params;
    if (!(in >> frame >> what)) continue;
    if (what == "jeep" && (in >> command)) {
      if (command == "add_object") racing = true;
      if (command == "game_over") racing = false;
      continue;
    }
    if (what == "game_interface" && racing && (in >> command >> params) &&
        command == "show_message" && params == "zamedlenie!")
      ++race.slowDownTraps;
    if (what != "respawn" || !racing) continue;
    Respawn r;
    r.frame = frame;
    std::string from, road, to;
    double fromZ = 0;
    if (in >> r.car >> from >> r.fromX >> r.fromY >> fromZ >> road >> r.roadX >> r.roadY >> to >>
            r.toX >> r.toY &&
        from == "from" && road == "road" && to == "to")
      found.push_back(r);
  }
  return race;
}

class RespawnRace : public ::testing::TestWithParam<int> {};

TEST_P(RespawnRace, AtMostOnePerCarEachNearWhereItLeftTheRoad) {
  platform::TempDataTree tree;
  const std::optional<std::string> copied = apptest::CopyDemoTree(tree);
  if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  ASSERT_EQ(*copied, "");
  const int level = GetParam();
  // Half a second after the three seconds of countdown.
  const std::string autopilot = "+210 key A down\n+212 key A up\n";
  const apptest::Run run = playtest::RunOneRace(tree, level, 3, autopilot);
  playtest::Race ended;
  ASSERT_NO_FATAL_FAILURE(playtest::ExpectOneEndedRace(run, ended));
  EXPECT_EQ(ended.laps, 2) << "lap messages of a three-lap race";

  const RaceRespawns race = ReadRespawns(run);
  const std::vector<Respawn>& respawns = race.respawns;
  std::map<int, int> perCar;
  std::printf("level%d: %zu respawns in %.1f s, %d slow-down traps\n", level, respawns.size(),
              ended.Seconds(), race.slowDownTraps);
  for (const Respawn& r : respawns) {
    ++perCar[r.car];
    std::printf("  frame %ld car %d: %.1f units from (%.1f, %.1f)\n", r.frame, r.car, r.Distance(),
                r.roadX, r.roadY);
    EXPECT_LE(r.Distance(), kMostFromRoad) << "car " << r.car << " at frame " << r.frame;
  }
  // Car 0 is the player's.
  for (const auto& [car, count] : perCar)
    EXPECT_LE(count, 1 + (car == 0 ? race.slowDownTraps : 0)) << "respawns of car " << car;
}

// The handbrake and the steering held at speed on level1 for half a minute: the car slides off the
// road and is put back again and again. A respawn ends the drift, so no drift award counts time
// from before the car's last respawn.
TEST(RespawnDrift, ADriftAwardNeverRunsOnThroughARespawn) {
  platform::TempDataTree tree;
  const std::optional<std::string> copied = apptest::CopyDemoTree(tree);
  if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  ASSERT_EQ(*copied, "");
  const std::string timetable =
      std::string(apptest::kIntroToNewProfileAnn) +
      playtest::Steps().Click(playtest::kShopRace).Text() +
      playtest::Steps("levels add_object").Click(playtest::kLevel1).Click(playtest::kStart).Text() +
      "wait jeep add_object\n+200 key Up down\n+400 key Space down\n+400 key Left down\n"
      "+2400 key Space up\n+2400 key Left up\n+2400 key Up up\n+2500 close\n";
  const apptest::Run run = apptest::RunProgram(tree, {"--fixed-step=0.0166667", "--seed=1"},
                                               timetable, "", /*logToStderr=*/true);
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const std::vector<Respawn> respawns = ReadRespawns(run).respawns;
  long lastRespawn = -1;
  int playerRespawns = 0;
  for (const std::string& line : run.record) {
    std::istringstream in(line);
    long frame = 0;
    std::string what, command, params;
    if (!(in >> frame >> what)) continue;
    for (const Respawn& r : respawns)
      if (r.car == 0 && r.frame == frame && frame > lastRespawn) {
        lastRespawn = frame;
        ++playerRespawns;
      }
    // "bonus_points2 time,<text>,<seconds>"
    if (what != "game_interface" || !(in >> command >> params) || command != "bonus_points2")
      continue;
    const double seconds = std::atof(params.substr(params.rfind(',') + 1).c_str());
    if (lastRespawn >= 0) {
      EXPECT_LE(seconds, static_cast<double>(frame - lastRespawn) * playtest::kStep + 0.1)
          << "drift awarded at frame " << frame << ", the car put back at frame " << lastRespawn;
    }
  }
  EXPECT_GE(playerRespawns, 1) << "the car never left the road";
}

INSTANTIATE_TEST_SUITE_P(DemoLevels, RespawnRace, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "level" + std::to_string(info.param);
                         });

}  // namespace
