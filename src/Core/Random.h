#pragma once
// The engine-wide random generator: the Microsoft C run-time's sequence and range, so that
// seeded behaviour is reproducible on every platform. Never use the C library's rand.

#include <cstdint>

constexpr int kEngineRandMax = 32767;

void EngineSrand(std::uint32_t seed);
// 0 .. kEngineRandMax.
int EngineRand();
// Back to the run-time's initial state (seed 1); for tests.
void ResetEngineRandom();
