// The flame thrower held for 3 s of race time on an opponent parked 10 units ahead of the player's
// car on level1, in the real program at 60, 20 and 10 frames a second and with a 0.5 s hitch
// among 1/60 s frames: what the flames and the fire they light deal counts race time, so the
// damage a race second must be the same at every rate. Weapons/weapon_range.lua drives the run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "App/ProgramRunner.h"
#include "App/Weapons/WeaponRangeTree.h"

namespace {

struct FlameRate {
  std::string steps;  // --fixed-step
  const char* name;
};

std::string HitchSteps() {
  std::string steps;
  for (int i = 0; i < 29; ++i) steps += "0.0166667,";
  return steps + "0.5";
}

// Damage a second of race time with the trigger held 3 s; negative when the run gave no figure.
double FlameDamageRate(const FlameRate& rate) {
  platform::TempDataTree tree;
  const std::string prepared =
      weaponrange::PrepareRangeTree(tree, {10}, "firethrower 10 hold 3\n", /*quietCar=*/true);
  EXPECT_EQ(prepared, "") << rate.name;
  if (!prepared.empty()) return -1;
  const apptest::Run run =
      apptest::RunProgram(tree, {"--fixed-step=" + rate.steps, "--seed=1"}, "", "",
                          /*logToStderr=*/true, /*onScreen=*/false, /*timeoutSeconds=*/600);
  const std::string results = tree.ReadFile("weapons.txt").value_or("");
  std::istringstream fields(results);
  std::string weapon, distance, aim;
  double damage = 0, seconds = 0;
  if (!(fields >> weapon >> distance >> aim >> damage >> seconds) || seconds <= 0) {
    ADD_FAILURE() << rate.name << ": " << results << run.log;
    return -1;
  }
  EXPECT_EQ(results.find("no player"), std::string::npos) << rate.name << ": " << results;
  ::testing::Test::RecordProperty(std::string("flame_damage_per_second_") + rate.name,
                                  std::to_string(damage / seconds));
  return damage / seconds;
}

TEST(FlameRateEndToEnd, TheFlameThrowersDamageARaceSecondIsTheSameAtEveryFrameRate) {
  if (!std::getenv("KELVANE_TEST_SOURCE_DIR")) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  const double at60 = FlameDamageRate({"0.0166667", "60"});
  // The flames reach the opponent and set it burning well within the 3 s.
  ASSERT_GT(at60, 5.0);
  const FlameRate others[] = {{"0.05", "20"}, {"0.1", "10"}, {HitchSteps(), "hitch"}};
  for (const FlameRate& rate : others)
    EXPECT_NEAR(FlameDamageRate(rate), at60, 0.1 * at60) << rate.name << " against 60";
}

}  // namespace
