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
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "App/Playtest/Playtest.h"
#include "App/QuitSteps.h"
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
  const apptest::Run run = apptest::RunOneRaceAndQuit(tree, level, 3, autopilot);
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

INSTANTIATE_TEST_SUITE_P(DemoLevels, RespawnRace, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "level" + std::to_string(info.param);
                         });

}  // namespace
