/*
 * Reads the clock once per pass and turns the microseconds since the last reading into the scaled
 * frame step and running game time. Start, Resume and MeasureFromNow only move the reference
 * reading, so time before them is not counted.
 */
#include "Core/GlobalTimer.h"

#include "Core/FrameValues.h"
#include "Platform/Clock/Clock.h"

// The platform's monotonic microsecond clock stands for the performance counter; it never wraps,
// so differences are plain subtractions.

bool CPGlobalTimer::Start() {
  if (!startedOnce_) {
    FrameNumber = 0;
    FrameSpawnCount = 0;
    GameTime = 0.0;
    startedOnce_ = true;
  }
  lastReading_ = platform::Clock().Microseconds();
  FrameDeltaTime = 0.0f;
  return CPKernelTask::Start();
}

void CPGlobalTimer::Update() {
  FrameSpawnCount = 0;
  ++FrameNumber;
  std::uint64_t reading = platform::Clock().Microseconds();
  double step = reading >= lastReading_ ? static_cast<double>(reading - lastReading_) * 1e-6 : 0.0;
  lastReading_ = reading;
  FrameDeltaTime = static_cast<float>(TimeScale * step);
  // Adds the rounded float step, so GameTime advances by exactly the value published in
  // FrameDeltaTime.
  GameTime += FrameDeltaTime;
}

void CPGlobalTimer::Resume() { lastReading_ = platform::Clock().Microseconds(); }

void CPGlobalTimer::MeasureFromNow() {
  lastReading_ = platform::Clock().Microseconds();
  FrameDeltaTime = 0.0f;
}
