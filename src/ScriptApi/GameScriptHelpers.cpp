/*
 * Turns a time in seconds into clock parts, an orientation into a unit direction, and car
 * identifiers into model names and back. The two name look-ups scan one constant table in opposite
 * directions, so a new row serves both. Nothing here keeps state between calls.
 */
#include "ScriptApi/GameScriptHelpers.h"

#include "Script/ScriptFunctions.h"

namespace {

struct CarNameRow {
  std::string_view carId;
  std::string_view modelName;
};

constexpr CarNameRow kCarNames[] = {
    {"zil_130", "zil_130_"}, {"uaz_469", "uaz"},  {"gaz_z110", "gaz_3110_main"},
    {"audi_tt", "audi_tt"},  {"bmw_i745", "bmw"}, {"volk_t", "volswagen_toureg"},
};

}  // namespace

CPRaceTime SplitRaceTime(float seconds) {
  CPRaceTime time;
  int whole = SaturateToInt(seconds);
  // The rest stays in single precision, as the clocks store it: 61.1f keeps 0.0999985 and shows 9.
  float rest = seconds - static_cast<float>(whole);
  time.hundredths = SaturateToInt(rest * 100.0f);
  if (whole < 60) {
    time.seconds = whole;
  } else {
    // The factor lies a hair above 1/60, so 60 gives 1 minute and not 0. For 125 this gives 2, and
    // the next line leaves 125 - 120 = 5 seconds.
    time.minutes = SaturateToInt(static_cast<float>(whole) * 0.016666668f);
    time.seconds = SaturateToInt(static_cast<double>(whole) - 60.0 * time.minutes);
  }
  return time;
}

D3DXVECTOR3 VehicleForward(const D3DXQUATERNION& orientation) {
  D3DXMATRIX rotation;
  D3DXMatrixRotationQuaternion(&rotation, &orientation);
  const D3DXVECTOR3 back(0.0f, -1.0f, 0.0f);
  D3DXVECTOR3 forward;
  D3DXVec3TransformCoord(&forward, &back, &rotation);
  D3DXVec3Normalize(&forward, &forward);
  return forward;
}

std::string ToModelName(std::string_view carId) {
  for (const CarNameRow& row : kCarNames)
    if (row.carId == carId) return std::string(row.modelName);
  return std::string(carId);
}

std::string ToCarId(std::string_view modelName) {
  for (const CarNameRow& row : kCarNames)
    if (row.modelName == modelName) return std::string(row.carId);
  return std::string(modelName);
}
