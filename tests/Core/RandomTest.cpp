/*
 * Checks that the engine's random numbers reproduce the Microsoft run-time's rand sequence for
 * given seeds and stay within 0 to kEngineRandMax.
 */
#include <gtest/gtest.h>

#include "Core/Random.h"

namespace {

TEST(Random, MicrosoftRuntimeSequence) {
  ResetEngineRandom();
  // The run-time's first values with the default seed 1.
  EXPECT_EQ(EngineRand(), 41);
  EXPECT_EQ(EngineRand(), 18467);
  EXPECT_EQ(EngineRand(), 6334);
  EngineSrand(1);
  EXPECT_EQ(EngineRand(), 41);
  EngineSrand(0);
  EXPECT_EQ(EngineRand(), 38);
  EngineSrand(0xFFFFFFFFu);
  for (int i = 0; i < 1000; ++i) {
    int v = EngineRand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, kEngineRandMax);
  }
  ResetEngineRandom();
}

}  // namespace
