/*
 * Defines the program-wide frame values and flags; ResetFrameValues repeats their initial values,
 * so the two lists must stay in step.
 */
#include "Core/FrameValues.h"

std::int32_t FrameNumber = 0;
float FrameDeltaTime = 0.0f;
double GameTime = 0.0;
float TimeScale = 1.0f;
std::int32_t FrameSpawnCount = 0;
bool AppActive = true;
bool AppShuttingDown = false;

void ResetFrameValues() {
  FrameNumber = 0;
  FrameDeltaTime = 0.0f;
  GameTime = 0.0;
  TimeScale = 1.0f;
  FrameSpawnCount = 0;
  AppActive = true;
  AppShuttingDown = false;
}
