#pragma once
// Program-wide frame values written by the timer task and read everywhere, and the application
// flags. Plain variables by design; ResetFrameValues puts them back for tests.

#include <cstdint>

extern std::int32_t FrameNumber;
// Seconds of this pass, already multiplied by TimeScale; 0 while the application is inactive.
extern float FrameDeltaTime;
extern double GameTime;
extern float TimeScale;
// Debris pieces spawned in the current frame; spawners stop at kMaxFrameSpawnCount.
extern std::int32_t FrameSpawnCount;
constexpr std::int32_t kMaxFrameSpawnCount = 40;

extern bool AppActive;
extern bool AppShuttingDown;

void ResetFrameValues();
