#include <gtest/gtest.h>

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
