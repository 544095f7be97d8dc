#pragma once
// The time a race frame stands for. On a slow machine the world moves at most a twentieth of a
// second a frame and plays in slow motion; every race clock, timer and count takes the same step,
// so that the race keeps pace with the world and a slow machine loses no time, points or places.

#include "Core/FrameValues.h"

inline constexpr float kMaxRaceFrameStep = kMaxWorldStep;

inline float RaceFrameStep() { return WorldStep(); }
