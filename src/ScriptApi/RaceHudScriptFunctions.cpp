// The race HUD: a screen whose windows and texts carry agreed names, filled from the committed car
// set-up, the followed vehicle and the level whenever the "gamemenu" script asks; also the race
// standings and the two cameras' fields of view.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/Vehicle.h"
#include "Interface/Interface.h"
#include "Script/ScriptFunctions.h"
#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptArgs.h"

namespace {

constexpr const char* kEquipmentWindows[] = {
    "krest",    "steel",     "steelfibre",   "titan",         "energy",       "engine1",
    "engine2",  "engine3",   "analyzer",     "repair",        "laser",        "bullets",
    "firerate", "damage",    "regeneration", "analyzer2",     "repair2",      "laser2",
    "bullets2", "firerate2", "damage2",      "regeneration2", "noequipment1", "noequipment2"};

constexpr const char* kWeaponIcons[] = {"lgun",        "lgun2x", "gauss",       "shotgun",
                                        "mgun",        "mgun2x", "hmgun",       "rlauncher",
                                        "ssrlauncher", "plasma", "firethrower", "autoshotgun"};
constexpr const char* kInactiveSuffix = "_off";

// Hidden after the weapon icons and their inactive forms.
constexpr const char* kPanelWindows[] = {
    "contact",  "emcontact", "timer",  "nocontact", "emnocontact", "cassette",
    "no_mina",  "mines",     "slot1",  "slot2",     "slot3",       "nosuper1",
    "nosuper2", "nosuper3",  "super1", "super2",    "super3"};

// The cursor of each weapon kind, by kind.
constexpr const char* kWeaponCursors[] = {"bullet", "bullet", "bullet", "rocket", "rocket",
                                          "plazma", "bullet", "plazma", "shotgun"};

constexpr int kWeaponSlots = 3;
constexpr int kSuperWeaponWindows = 3;
constexpr int kAmmoBarLength = 17;
constexpr int kHeatBarLength = 12;
constexpr int kOpponentKeys = 11;
constexpr float kMinutesPerSecond = 0.016666668f;  // the float nearest 1/60, slightly above it

CPInterface* Hud(lua_State* L) { return ArgObject<CPInterface>(L, 1); }

std::string Format(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The number of lit windows of a bar of that length: the fraction times the length, rounded half
// up. NaN and negative fractions light none.
int LitWindows(float fraction, int length) {
  const double lit = static_cast<double>(fraction) * length;
  if (!(lit > 0)) return 0;
  if (lit >= length) return length;
  const int whole = static_cast<int>(lit);
  return lit - whole >= 0.5 ? whole + 1 : whole;
}

void ShowBar(CPInterface& hud, const char* format, int length, int lit) {
  for (int i = 1; i <= length; ++i) hud.SetElementVisible(Format(format, i), i <= lit);
}

// The ammunition of the current weapon slot; none for no slot.
float CurrentAmmo(const CPVehicle& vehicle) {
  const std::int32_t slot = vehicle.weaponSlot;
  if (slot < 0 || slot >= static_cast<std::int32_t>(vehicle.ammo.size())) return 0.0f;
  return vehicle.ammo[static_cast<std::size_t>(slot)];
}

// The equipment icons of the committed set-up; the script rebuilds the geometry afterwards.
int InitGameInterface(lua_State* L) {
  CPInterface* hud = Hud(L);
  CPGameData* data = GetGameData();
  if (!hud || !data) return 0;
  const CPCarSetup& setup = data->realCarSetup;
  for (const char* name : kEquipmentWindows) hud->SetElementVisible(name, false);
  hud->SetElementVisible(setup.armor.empty() ? "krest" : setup.armor, true);
  if (!setup.engine.empty()) hud->SetElementVisible(setup.engine, true);
  hud->SetElementVisible(setup.equipment[0].empty() ? "noequipment1" : setup.equipment[0], true);
  hud->SetElementVisible(setup.equipment[1].empty() ? "noequipment2" : setup.equipment[1] + "2",
                         true);
  return 0;
}

// Weapons, super weapons, life, mines, ammunition and cursor, drawn afresh. Outside a race (the
// command also comes from functions that run without one) nothing changes.
int UpdateGameInterface(lua_State* L) {
  CPInterface* hud = Hud(L);
  CPGameData* data = GetGameData();
  CPLevel* level = CPLevel::Instance;
  const CPVehicle* vehicle = level ? level->viewVehicle : nullptr;
  if (!hud || !data || !vehicle) return 0;
  const CPCarSetup& setup = data->realCarSetup;
  for (const char* name : kWeaponIcons) hud->SetElementVisible(name, false);
  for (const char* name : kWeaponIcons)
    hud->SetElementVisible(name + std::string(kInactiveSuffix), false);
  for (const char* name : kPanelWindows) hud->SetElementVisible(name, false);
  for (int i = 1; i <= kSuperWeaponWindows; ++i)
    hud->SetElementVisible(Format(i <= setup.superWeaponCount ? "super%d" : "nosuper%d", i), true);
  hud->SetTextLineText("life", Format("%03d", SaturateToInt(vehicle->health)));
  for (int k = 1; k <= kWeaponSlots; ++k) {
    const std::string& weapon = setup.weapons[static_cast<std::size_t>(k - 1)];
    const std::string slot = Format("slot%d", k);
    if (weapon.empty()) {
      hud->SetElementVisible(slot, true);
      continue;
    }
    const std::string icon = vehicle->weaponSlot == k - 1 ? weapon : weapon + kInactiveSuffix;
    // Without its slot window the icon stays where it is.
    float x = 0, y = 0;
    hud->GetElementPosition(icon, x, y);
    hud->GetElementPosition(slot, x, y);
    hud->SetElementPosition(icon, x, y);
    hud->SetElementVisible(icon, true);
  }
  if (!vehicle->minesReady) {
    hud->SetElementVisible("no_mina", true);
    hud->SetTextLineText("mines", "00");
  }
  ShowBar(*hud, "bullet%d", kAmmoBarLength, LitWindows(CurrentAmmo(*vehicle), kAmmoBarLength));
  const std::int32_t kind = vehicle->weaponKind;
  if (kind >= 0 && kind < static_cast<std::int32_t>(std::size(kWeaponCursors)))
    hud->SelectCursor(kWeaponCursors[kind]);
  hud->RebuildGeometry();
  return 0;
}

int UpdateScore(lua_State* L) {
  if (CPInterface* hud = Hud(L)) hud->SetTextLineText("score", Format("%05d", ArgInt(L, 2)));
  return 0;
}

// Time left, engine heat and kills. A race clock run below zero shows "00:00".
int UpdateTime(lua_State* L) {
  CPInterface* hud = Hud(L);
  CPGameData* data = GetGameData();
  CPLevel* level = CPLevel::Instance;
  const CPVehicle* vehicle = level ? level->viewVehicle : nullptr;
  if (!hud || !data || !vehicle) return 0;
  const float t = std::max(level->levelTime, 0.0f);
  const int minutes = SaturateToInt(t * kMinutesPerSecond);
  const int seconds = SaturateToInt(t - 60.0f * static_cast<float>(minutes));
  char time[32];
  std::snprintf(time, sizeof time, "%02d:%02d", minutes, seconds);
  hud->SetTextLineText("time", time);
  ShowBar(*hud, "overheat%d", kHeatBarLength, LitWindows(vehicle->engineHeat, kHeatBarLength));
  hud->SetTextLineText("kills", Format("%05d", data->killCount));
  hud->RebuildGeometry();
  return 0;
}

// The twelve cars from the lowest lap score up: opponents "0" to "10", the player "11". An
// opponent's lap state is filed under its model name and its index among the vehicles.
int SetPlayersPanel(lua_State* L) {
  CPLevel* level = CPLevel::Instance;
  CPGameData* data = GetGameData();
  if (!level || !data) return 0;
  auto score = [](const CPRoundState& state) {
    return static_cast<std::int64_t>(state.round) * state.progress;
  };
  const CPRoundState fresh;
  std::array<std::pair<std::int64_t, int>, kOpponentKeys + 1> standings;
  for (int k = 0; k < kOpponentKeys; ++k) {
    const CPRoundState* state = nullptr;
    if (static_cast<std::size_t>(k) < level->vehicles.size() && level->vehicles[k])
      state = data->opponentRounds.Find(level->vehicles[k]->modelName + std::to_string(k));
    standings[k] = {score(state ? *state : fresh), k};
  }
  standings[kOpponentKeys] = {score(data->playerRound), kOpponentKeys};
  std::stable_sort(standings.begin(), standings.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  lua_createtable(L, kOpponentKeys + 1, 0);
  for (int i = 0; i < kOpponentKeys + 1; ++i) {
    PushText(L, std::to_string(standings[i].second));
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

int GetFov1(lua_State* L) {
  const CPLevel* level = CPLevel::Instance;
  if (!level) return 0;
  lua_pushnumber(L, level->cameraFov);
  return 1;
}

int GetFov2(lua_State* L) {
  const CPLevel* level = CPLevel::Instance;
  if (!level) return 0;
  lua_pushnumber(L, level->camera2Fov);
  return 1;
}

}  // namespace

const luaL_Reg kRaceHudScriptFunctions[] = {
    {"InitGameInterface", InitGameInterface},
    {"UpdateGameInterface", UpdateGameInterface},
    {"UpdateScore", UpdateScore},
    {"UpdateTime", UpdateTime},
    {"SetPlayersPanel", SetPlayersPanel},
    {"GetFov1", GetFov1},
    {"GetFov2", GetFov2},
    {nullptr, nullptr},
};
