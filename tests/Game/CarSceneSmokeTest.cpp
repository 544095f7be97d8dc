// Thirteen cars for 120 frames on the benchmark's ring road, on the fixed frame clock.
#include <gtest/gtest.h>

#include "CarPhysicsScene.h"

namespace {

TEST(CarScene, ThirteenCarsDriveTheRingWithoutNaNOrEmptyGathers) {
  CarSceneConfig config;
  config.cars = 13;
  config.warmupFrames = 0;
  config.frames = 120;
  const CarSceneResult result = RunCarScene(config);
  EXPECT_EQ(result.nanFrames, 0);
  EXPECT_GT(result.profile.queries, 0);
  EXPECT_EQ(result.profile.emptyGathers, 0);
}

}  // namespace
