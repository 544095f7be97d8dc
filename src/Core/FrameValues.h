#pragma once
// Program-wide frame values written by the timer task and read everywhere, and the application
// flags. Plain variables by design; ResetFrameValues puts them back for tests.

#include <cstdint>

extern std::int32_t FrameNumber;
// Seconds of this pass, already multiplied by TimeScale; 0 while the application is inactive.
extern float FrameDeltaTime;
// What a pass moves the world, its clocks, particles and damage: the frame's seconds up to
// kMaxWorldStep. A slower machine plays in slow motion rather than in jumps the world cannot take.
// A step that is not a number moves nothing.
inline constexpr float kMaxWorldStep = 0.05f;
inline float WorldStep() {
  if (FrameDeltaTime != FrameDeltaTime) return 0.0f;
  return FrameDeltaTime < kMaxWorldStep ? FrameDeltaTime : kMaxWorldStep;
}
extern double GameTime;
extern float TimeScale;
// Debris pieces spawned in the current frame; spawners stop at kMaxFrameSpawnCount.
extern std::int32_t FrameSpawnCount;
constexpr std::int32_t kMaxFrameSpawnCount = 40;

extern bool AppActive;
extern bool AppShuttingDown;

void ResetFrameValues();
