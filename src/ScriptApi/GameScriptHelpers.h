#pragma once
// Small rules several game script functions share.

#include <string>
#include <string_view>

#include "Platform/Math/D3DMath.h"

// A race time as the clocks show it.
struct CPRaceTime {
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
  bool operator==(const CPRaceTime&) const = default;
};

// Whole seconds truncated toward zero, the hundredths of the rest truncated; minutes from 60 s on
// by the single-precision factor 0.016666668. Negative times split the same way (-5.5 gives
// 0, -5, -50); parts beyond 32 bits saturate, NaN reads as 0.
CPRaceTime SplitRaceTime(float seconds);

// A vehicle's forward direction: its local -y axis turned by the orientation.
D3DXVECTOR3 VehicleForward(const D3DXQUATERNION& orientation);

// The car identifiers the scripts use and the model names of the cars; a name not in the table
// passes through unchanged. Compared byte for byte.
std::string ToModelName(std::string_view carId);
std::string ToCarId(std::string_view modelName);
