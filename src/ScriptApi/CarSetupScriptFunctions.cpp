// The car set-up the shop edits, its commit for the race, the best affordable preset, and the
// live tuning of the player's car in development runs.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "Game/Car.h"
#include "Game/GameData.h"
#include "Game/Vehicle.h"
#include "Interface/Interface.h"
#include "Interface/Window.h"
#include "Script/ScriptManager.h"
#include "ScriptApi/GameScriptHelpers.h"
#include "ScriptApi/LevelAccess.h"
#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptApiState.h"
#include "ScriptApi/ScriptArgs.h"

namespace {

constexpr int kSetupValueCount = 11;

// The eleven values in set-up order: nine item names, the super-weapon count, the mine.
int PushSetup(lua_State* L, const CPCarSetup& setup) {
  luaL_checkstack(L, kSetupValueCount, "car set-up");
  for (const std::string& weapon : setup.weapons) PushText(L, weapon);
  for (const std::string& item : setup.equipment) PushText(L, item);
  PushText(L, setup.bumper);
  PushText(L, setup.engine);
  PushText(L, setup.armor);
  PushText(L, setup.superWeapon);
  lua_pushnumber(L, setup.superWeaponCount);
  PushText(L, setup.mine);
  return kSetupValueCount;
}

int GetCarInfo(lua_State* L) {
  CPGameData* data = GetGameData();
  return PushSetup(L, data ? data->carSetup : CPCarSetup());
}

int GetRealCarInfo(lua_State* L) {
  CPGameData* data = GetGameData();
  return PushSetup(L, data ? data->realCarSetup : CPCarSetup());
}

// All eleven values are needed and every name must be text; otherwise nothing changes.
int SetCarInfo(lua_State* L) {
  CPGameData* data = GetGameData();
  if (!data || lua_gettop(L) < kSetupValueCount) return 0;
  constexpr int kCountIndex = 10;
  std::array<std::string, kSetupValueCount> texts;
  for (int index = 1; index <= kSetupValueCount; ++index) {
    if (index == kCountIndex) continue;
    std::optional<std::string> text = ArgText(L, index);
    if (!text) return 0;
    texts[static_cast<std::size_t>(index - 1)] = std::move(*text);
  }
  CPCarSetup& setup = data->carSetup;
  setup.weapons = {texts[0], texts[1], texts[2]};
  setup.equipment = {texts[3], texts[4]};
  setup.bumper = texts[5];
  setup.engine = texts[6];
  setup.armor = texts[7];
  setup.superWeapon = texts[8];
  setup.superWeaponCount = ArgInt(L, kCountIndex);
  setup.mine = texts[10];
  return 0;
}

int CommitCarSettings(lua_State*) {
  if (CPGameData* data = GetGameData()) data->CommitCarSetup();
  return 0;
}

// Buys the dearest-numbered preset the money and the current set-up (counted as sold) pay for,
// searching from the last preset of the current mission down; a mission before the first does
// nothing, one past the presets starts at the last preset there is.
int AutoSetting(lua_State*) {
  CPGameData* data = GetGameData();
  if (!data || data->presetSetups.empty()) return 0;
  const float budget = data->money + data->SumItemValues(data->carSetup);
  const long long last = static_cast<long long>(data->presetSetups.size()) - 1;
  const long long start = std::min(3LL * data->currentMission - 1, last);
  for (long long n = start; n >= 0; --n) {
    const CPCarSetup preset = data->presetSetups[static_cast<std::size_t>(n)];
    const float price = data->SumItemValues(preset);
    if (price > budget) continue;
    data->carSetup = preset;
    data->money = budget - price;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(data->money));
    if (CPScriptManager* manager = GetScriptManager())
      manager->SendCommandByName("gamemenu", "change_money", text);
    break;
  }
  return 0;
}

// The car identifier of the player's model; a model not in the table passes through.
int GetActiveCar(lua_State* L) {
  CPGameData* data = GetGameData();
  PushText(L, ToCarId(data ? data->playerName : std::string()));
  return 1;
}

// Shows or hides the interface element named like the committed engine; no engine, or no such
// element, changes nothing.
int EngineState(lua_State* L) {
  CPInterface* screen = ArgObject<CPInterface>(L, 1);
  const bool visible = ArgBool(L, 2);
  const CPGameData* data = GetGameData();
  if (!screen || !data || data->realCarSetup.engine.empty()) return 0;
  if (CPRefPtr<CPWindow>* element = screen->elements.Find(data->realCarSetup.engine))
    if (*element) (*element)->SetVisible(visible);
  return 0;
}

// The tunable parameters of the player's car, in selection order, with their description keys
// and steps.
struct CPTuningRow {
  float CPCar::*member;
  const char* section;
  const char* key;
  float step;
};

constexpr CPTuningRow kTuningRows[] = {
    {&CPCar::sensorX, "wheels", "x", 0.01f},
    {&CPCar::sensorHeight, "wheels", "y", 0.01f},
    {&CPCar::sensorLength, "wheels", "length", 0.01f},
    {&CPCar::wheelRadius, "wheels", "radius", 0.01f},
    {&CPCar::frontMinRadius, "wheels", "front_min_radius", 0.01f},
    {&CPCar::backMinRadius, "wheels", "back_min_radius", 0.01f},
    {&CPCar::springFront, "wheels", "spring1", 1.0f},
    {&CPCar::springBack, "wheels", "spring2", 1.0f},
    {&CPCar::damping, "wheels", "damping", 10.0f},
    {&CPCar::maxFrontSpeed, "speed", "max_front_speed", 1.0f},
    {&CPCar::maxRearSpeed, "speed", "max_rear_speed", 1.0f},
    {&CPCar::frictionFront, "friction", "front", 1.0f},
    {&CPCar::frictionBack, "friction", "back", 1.0f},
    {&CPCar::slide, "friction", "slide", 0.05f},
    {&CPCar::accelFront, "acceleration", "front", 1.0f},
    {&CPCar::accelBack, "acceleration", "back", 1.0f},
    {&CPCar::brake, "acceleration", "brake", 0.1f},
    {&CPCar::yawInertion, "inertion", "yaw", 0.05f},
    {&CPCar::pitchInertion, "inertion", "pitch", 0.05f},
};
constexpr int kLastTuningIndex = static_cast<int>(std::size(kTuningRows)) - 1;

int Pup(lua_State*) {
  SetTuningIndex(std::max(TuningIndex() - 1, 0));
  return 0;
}

int Pdown(lua_State*) {
  SetTuningIndex(std::min(TuningIndex() + 1, kLastTuningIndex));
  return 0;
}

// The selected member of the car of the vehicle the race follows; null without a level, a
// vehicle or a car.
float* TunedMember(int index) {
  CPVehicle* player = LevelPlayer();
  auto* car = player ? dynamic_cast<CPCar*>(player->GetCar()) : nullptr;
  if (!car || index < 0 || index > kLastTuningIndex) return nullptr;
  return &(car->*kTuningRows[index].member);
}

void Tune(float direction) {
  const int index = TuningIndex();
  if (float* member = TunedMember(index)) *member += direction * kTuningRows[index].step;
}

int Pleft(lua_State*) {
  Tune(-1.0f);
  return 0;
}

int Pright(lua_State*) {
  Tune(1.0f);
  return 0;
}

}  // namespace

const luaL_Reg kCarSetupScriptFunctions[] = {
    {"GetCarInfo", GetCarInfo},
    {"SetCarInfo", SetCarInfo},
    {"CommitCarSettings", CommitCarSettings},
    {"GetRealCarInfo", GetRealCarInfo},
    {"AutoSetting", AutoSetting},
    {"GetActiveCar", GetActiveCar},
    {"EngineState", EngineState},
    {"Pup", Pup},
    {"Pdown", Pdown},
    {"Pleft", Pleft},
    {"Pright", Pright},
    {nullptr, nullptr},
};
