/*
 * Steps a 32-bit linear congruential state and returns 15 of its bits; seed 1 first gives 41.
 */
#include "Core/Random.h"

namespace {
std::uint32_t g_randomState = 1;
}

void EngineSrand(std::uint32_t seed) { g_randomState = seed; }

int EngineRand() {
  g_randomState = g_randomState * 214013u + 2531011u;
  return static_cast<int>((g_randomState >> 16) & 0x7fff);
}

void ResetEngineRandom() { g_randomState = 1; }
