// level1's turret in the real program on the demo tree: a three-lap race through the demo's menus,
// the player's car driven along the route by Playtest/route_driver.lua, passes the turret three
// times, and the turret's tracers hit it on its way past. The level is drawn as in a window (the
// turret turns its animations, and so fires, only while drawn). Nothing else in the demo damages
// the player's car, so each "damage" command the car's script gets is a hit of the turret.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "App/Playtest/Playtest.h"
#include "App/ProgramRunner.h"

namespace {

// Hits further apart than this belong to different passes: a lap takes about 18 s.
constexpr long kFramesBetweenPasses = 300;

TEST(TurretEndToEnd, ThePlayerDrivingPastLevel1sTurretTakesItsTracers) {
  platform::TempDataTree tree;
  const std::optional<std::string> copied = apptest::CopyDemoTree(tree);
  if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  ASSERT_EQ(*copied, "");
  ASSERT_TRUE(playtest::InstallRouteDriver(tree));

  const apptest::Run run = playtest::RunOneRace(tree, 1, 3, "", 1, 0, /*timeoutSeconds=*/1200);
  playtest::Race race;
  ASSERT_NO_FATAL_FAILURE(playtest::ExpectOneEndedRace(run, race));

  const std::vector<playtest::CarHit> hits = playtest::CarHitsDuringTheRace(run);
  int passesHit = 0;
  double damage = 0;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    EXPECT_GT(hits[i].amount, 0.0) << "frame " << hits[i].frame;
    damage += hits[i].amount;
    if (i == 0 || hits[i].frame - hits[i - 1].frame > kFramesBetweenPasses) ++passesHit;
  }
  std::printf("turret: %zu hits on %d passes, %.2f damage in the race\n", hits.size(), passesHit,
              damage);
  ::testing::Test::RecordProperty("turret_hits", static_cast<int>(hits.size()));
  // Three passes: from the start, and after each of the first two laps. A chaotic race may spoil
  // one of them.
  EXPECT_GE(passesHit, 2) << hits.size() << " hits";
}

}  // namespace
