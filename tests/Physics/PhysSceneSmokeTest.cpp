#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>

#include "PhysBenchScene.h"

// A reduced run of the comparison scene: it must stay finite and keep every body on the terrain.
TEST(PhysScene, ReducedBenchmarkSceneStaysFiniteAndOnTheTerrain) {
  BenchTerrain terrain;
  BenchConfig config;
  config.boxes = 24;
  config.cars = 2;
  config.steps = 300;
  terrain.Build(config.terrainCells, 1.0f);
  BenchResult result = BenchRunKelvane(terrain, config);
  EXPECT_FALSE(result.sawNaN);
  EXPECT_EQ(result.escaped, 0);
  EXPECT_EQ(result.stepMilliseconds.size(), 300u);
}

// The benchmark's scenes stepped 240 times end in the same poses in every run: twice in one
// process, and bit for bit the poses this build recorded (a change to the library that moves any
// body changes the hash; update it only for a change meant to move them).
TEST(PhysScene, BenchmarkScenesEndInTheRecordedPoses) {
  struct Case {
    BenchScene scene;
    uint64_t expectedHash;
  };
  const Case cases[] = {
      {BenchScene::Resting, 0x872400e4c12f9b11ull},
      {BenchScene::Thrown, 0xf58a446eefcf35e7ull},
  };
  BenchTerrain terrain;
  BenchConfig config;
  config.boxes = 60;
  config.cars = 2;
  config.steps = 240;
  terrain.Build(config.terrainCells, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.scene));
    config.scene = c.scene;
    const BenchResult first = BenchRunKelvane(terrain, config);
    const BenchResult second = BenchRunKelvane(terrain, config);
    EXPECT_FALSE(first.sawNaN);
    EXPECT_EQ(first.poseHash, second.poseHash);
    EXPECT_EQ(first.poseHash, c.expectedHash) << "hash 0x" << std::hex << first.poseHash;
  }
}
