// Ten simulated seconds of the race-frame benchmark's level: the player, twelve opponents, the AI,
// the car physics, the race frame and the shots, on the manual clock.
#include <gtest/gtest.h>

#include "RaceFrameScene.h"

namespace {

TEST(RaceScene, SixHundredFramesRunWithoutNaNOrEmptyGroundAndRepeatExactly) {
  RaceSceneConfig config;
  config.cars = 13;
  config.warmupSeconds = 0.0f;
  config.seconds = 600.0f / 60.0f;
  const RaceSceneResult first = RunRaceScene(config);
  const RaceSceneResult second = RunRaceScene(config);
  ASSERT_EQ(first.frames.size(), 600u);
  EXPECT_EQ(first.nanCount, 0);
  EXPECT_EQ(first.emptyGroundRespawns, 0);
  EXPECT_EQ(first.poseHash, second.poseHash);
}

}  // namespace
