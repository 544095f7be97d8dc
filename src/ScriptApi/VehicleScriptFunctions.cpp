// The player's and the opponents' cars as the race scripts see them: position, speed, direction,
// damage and nitro, impulses and locks, abilities and mana, damage dealt by scripts, the two
// sides' queries and the opponents' dots on the minimap.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Settings.h"
#include "Game/Car.h"
#include "Game/CarPhysics.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/PhysicData.h"
#include "Game/Vehicle.h"
#include "Script/ScriptManager.h"
#include "ScriptApi/GameScriptHelpers.h"
#include "ScriptApi/LevelAccess.h"
#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptArgs.h"

namespace {

constexpr float kCriticalHealth = 20.0f;
constexpr float kDestroyedDamage = 100.0f;
constexpr float kNoneNearer = 10000.0f;
constexpr std::size_t kSideOpponents = 5;
constexpr std::size_t kWideOpponents = 20;
constexpr float kStopImpulseFactor = -4.0f;
constexpr float kPushBack = 6.0f * 12.0f;
constexpr float kStillSquared = 0.000001f;
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kMinimapCentre = 140.0f;
constexpr float kMinimapRadius = 100.0f;
constexpr const char* kThrowHeavyModel = "zil_130_";

void VehiclePushBool(lua_State* L, bool value) { lua_pushboolean(L, value ? 1 : 0); }

void VehiclePushVector(lua_State* L, const D3DXVECTOR3& v) {
  luaL_checkstack(L, 3, "vector");
  lua_pushnumber(L, v.x);
  lua_pushnumber(L, v.y);
  lua_pushnumber(L, v.z);
}

// Three numbers from the index on; a component that is not finite would poison the body it
// reaches, so such a vector reads as nothing.
bool ArgFiniteVector(lua_State* L, int index, D3DXVECTOR3& out) {
  out = D3DXVECTOR3(ArgFloat(L, index), ArgFloat(L, index + 1), ArgFloat(L, index + 2));
  return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

// A drive input the car can take: not-a-number and infinities read as 0.
float ArgControl(lua_State* L, int index) {
  const float value = ArgFloat(L, index);
  return std::isfinite(value) ? value : 0.0f;
}

CPVehicle* ArgVehicle(lua_State* L, int index) { return ArgObject<CPVehicle>(L, index); }

bool IsDestroyed(const CPVehicle& vehicle) { return vehicle.damage >= kDestroyedDamage; }

// The mass of the object's physics data; none reads as 0.
float PhysicsMass(const CPGameObject* object) {
  const CPPhysicData* data = object ? PhysicDataOf(object) : nullptr;
  return data ? data->Mass() : 0.0f;
}

// The first `limit` opponents (fewer when the list is shorter); empty entries are counted and
// skipped.
template <typename Fn>
void ForFirstOpponents(const CPLevel& level, std::size_t limit, Fn&& fn) {
  const std::size_t count = std::min(limit, level.vehicles.size());
  for (std::size_t i = 0; i < count; ++i)
    if (CPVehicle* vehicle = level.vehicles[i].Get()) fn(*vehicle);
}

// The first opponent with that model name.
CPVehicle* OpponentByModel(const CPLevel& level, const std::string& modelName) {
  for (const auto& vehicle : level.vehicles)
    if (vehicle && vehicle->modelName == modelName) return vehicle.Get();
  return nullptr;
}

CPScriptManager* Scripts() { return GetScriptManager(); }

// --- The player

int GetPlayerPosition(lua_State* L) {
  const CPVehicle* player = LevelPlayer();
  VehiclePushVector(L, player ? player->position : D3DXVECTOR3(0, 0, 0));
  return 3;
}

int GetPlayerSpeed(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  lua_pushnumber(L, level ? level->playerSpeed : 0.0f);
  return 1;
}

int GetPlayerSlide(lua_State* L) {
  lua_pushnumber(L, 1.0);
  return 1;
}

int GetPlayerDirection(lua_State* L) {
  const CPVehicle* player = LevelPlayer();
  if (!player) return 0;
  VehiclePushVector(L, VehicleForward(player->rotation));
  return 3;
}

// With an argument, that object's mass; without, the player's.
int GetPlayerMass(lua_State* L) {
  if (lua_gettop(L) >= 1) {
    lua_pushnumber(L, PhysicsMass(ArgObject<CPGameObject>(L, 1)));
    return 1;
  }
  const CPVehicle* player = LevelPlayer();
  if (!player) return 0;
  lua_pushnumber(L, PhysicsMass(player));
  return 1;
}

int GetPlayerDamage(lua_State* L) {
  const CPVehicle* player = LevelPlayer();
  if (!player) return 0;
  lua_pushnumber(L, player->damage);
  return 1;
}

// Whether the destroyed state is on show; without a player there is nobody alive.
int IsDead(lua_State* L) {
  const CPVehicle* player = LevelPlayer();
  VehiclePushBool(L, !player || player->destroyedHandled);
  return 1;
}

int IsDamageMsg(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  VehiclePushBool(L, level && (level->finished ||
                               (level->playerVehicle && level->playerVehicle->deathReported)));
  return 1;
}

int IsPlayerMovingBackwards(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  VehiclePushBool(L, level && level->IsPlayerMovingBackwards());
  return 1;
}

const CPCar* PlayerCar() {
  const CPVehicle* player = LevelPlayer();
  return player ? player->GetCar() : nullptr;
}

int GetNitro(lua_State* L) {
  const CPCar* car = PlayerCar();
  lua_pushnumber(L, car ? car->boostReserve : 0.0f);
  return 1;
}

int IsNitro(lua_State* L) {
  const CPCar* car = PlayerCar();
  VehiclePushBool(L, car && car->boostReserve > 0.0f && car->boostInput > 0.0f);
  return 1;
}

int PlayerNitro(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  CPVehicle* player = LevelPlayer();
  if (level && !level->finished && player) player->SetNitro(ArgControl(L, 1));
  return 0;
}

// Four or more arguments: a point, then the impulse; fewer: the impulse at the player.
int PlayerApplyImpulse(lua_State* L) {
  CPVehicle* player = LevelPlayer();
  if (!player) return 0;
  D3DXVECTOR3 point = player->position;
  D3DXVECTOR3 impulse;
  const bool atPoint = lua_gettop(L) >= 4;
  if (atPoint && !ArgFiniteVector(L, 1, point)) return 0;
  if (!ArgFiniteVector(L, atPoint ? 4 : 1, impulse)) return 0;
  player->ApplyImpulse(point, impulse);
  return 0;
}

int StopPlayerCar(lua_State*) {
  if (CPVehicle* player = LevelPlayer())
    player->ApplyImpulse(player->position, kStopImpulseFactor * player->GetVelocity());
  return 0;
}

int LockPlayer(lua_State* L) {
  if (CPVehicle* player = LevelPlayer()) player->LockControls(ArgBool(L, 1));
  return 0;
}

int LockPlayers(lua_State* L) {
  CPLevel* level = CurrentLevel();
  if (!level) return 0;
  const bool lock = ArgBool(L, 1);
  if (CPVehicle* player = LevelPlayer()) player->LockControls(lock);
  for (const auto& vehicle : level->vehicles)
    if (vehicle) vehicle->LockControls(lock);
  return 0;
}

int SetAbilitiesCount(lua_State* L) {
  if (CPVehicle* player = LevelPlayer()) player->abilityCount = ArgInt(L, 1);
  return 0;
}

int ActivateAbilities(lua_State* L) {
  const CPVehicle* player = LevelPlayer();
  if (!player) return 0;
  const CPGameData* data = GetGameData();
  luaL_checkstack(L, 2, "abilities");
  lua_pushnumber(L, player->abilityCount);
  lua_pushnumber(L, data ? data->maxAbilityCount : 0);
  return 2;
}

int SetMaxAbilityCount(lua_State* L) {
  if (CPGameData* data = GetGameData()) data->maxAbilityCount = ArgInt(L, 1);
  return 0;
}

int GetPlayerMana(lua_State* L) {
  const CPGameData* data = GetGameData();
  lua_pushnumber(L, data ? data->mana : 0);
  return 1;
}

int SetPlayerMana(lua_State* L) {
  if (CPGameData* data = GetGameData()) data->mana = ArgInt(L, 1);
  return 0;
}

// --- Any vehicle

int SetCarParams(lua_State* L) {
  if (CPVehicle* vehicle = ArgVehicle(L, 1))
    vehicle->SetDriveControls(ArgControl(L, 2), ArgControl(L, 3));
  return 0;
}

int SetBrake(lua_State* L) {
  if (CPVehicle* vehicle = ArgVehicle(L, 1)) vehicle->SetBrake(ArgBool(L, 2));
  return 0;
}

int SetStop(lua_State* L) {
  if (CPVehicle* vehicle = ArgVehicle(L, 1)) vehicle->SetStop(ArgBool(L, 2));
  return 0;
}

int Spawn(lua_State* L) {
  if (CPVehicle* vehicle = ArgVehicle(L, 1)) vehicle->Respawn(true);
  return 0;
}

int ApplyImpulse(lua_State* L) {
  CPVehicle* vehicle = ArgVehicle(L, 1);
  D3DXVECTOR3 impulse;
  if (vehicle && ArgFiniteVector(L, 2, impulse)) vehicle->ApplyImpulse(vehicle->position, impulse);
  return 0;
}

// Only the Sornath side is thrown; the heavy truck from further back with half the lift.
int ThrowPlayer(lua_State* L) {
  CPVehicle* vehicle = ArgVehicle(L, 1);
  if (!vehicle || !(vehicle->flags & VEHICLE_SORNATH) || !PhysicDataOf(vehicle)) return 0;
  const D3DXVECTOR3 forward = VehicleForward(vehicle->rotation);
  const float mass = PhysicsMass(vehicle);
  if (vehicle->modelName == kThrowHeavyModel)
    vehicle->ApplyImpulse(vehicle->position - 2.0f * forward, D3DXVECTOR3(0, 0, 31.25f * mass));
  else
    vehicle->ApplyImpulse(vehicle->position - forward, D3DXVECTOR3(0, 0, 62.5f * mass));
  return 0;
}

// Scripted damage works on health, apart from the damage percentage that weapons raise: whether
// the vehicle is still alive.
int DamagePlayer(lua_State* L) {
  CPVehicle* vehicle = ArgVehicle(L, 1);
  if (!vehicle) {
    VehiclePushBool(L, true);
    return 1;
  }
  const CPGameData* data = GetGameData();
  float amount = ArgFloat(L, 2) * (data ? data->damageFactor : 1.0f);
  if (std::isnan(amount)) amount = 0.0f;  // health must stay a number the HUD can show
  CPScriptManager* scripts = Scripts();
  if (vehicle->health > kCriticalHealth && vehicle->health - amount <= kCriticalHealth && scripts)
    scripts->SendCommandByName("main", "say_critical", "");
  vehicle->health -= amount;
  const bool alive = vehicle->health >= 0.0f;
  if (!alive) vehicle->health = 0.0f;
  if (scripts) scripts->SendCommandByName("gamemenu", "update_game_interface", "");
  if (!alive && !vehicle->deadSent) {
    if (scripts) scripts->SendCommandByCategory("main", "player_dead", "");
    vehicle->deadSent = true;
  }
  VehiclePushBool(L, alive);
  return 1;
}

// Out of the scene and out of the physics; each step only where its part exists.
int KillPlayer(lua_State* L) {
  CPGameObject* object = ArgObject<CPGameObject>(L, 1);
  if (!object) return 0;
  object->SetVisible(false);
  object->collides = false;
  if (CPPhysicData* data = PhysicDataOf(object)) data->RemoveFromWorld();
  if (CPPhysics* physics = GetPhysics()) physics->RemoveObject(object);
  return 0;
}

int IsInGloom(lua_State* L) {
  const CPVehicle* vehicle = ArgVehicle(L, 1);
  VehiclePushBool(L, vehicle && vehicle->inGloom);
  return 1;
}

int SetTimeBonus(lua_State*) { return 0; }

int ActivateAbilitiesAI(lua_State* L) {
  const CPVehicle* vehicle = ArgVehicle(L, 1);
  lua_pushnumber(L, vehicle ? vehicle->abilityCount : 0);
  return 1;
}

int SetAbilitiesCountAI(lua_State* L) {
  if (CPVehicle* vehicle = ArgVehicle(L, 1)) vehicle->abilityCount = ArgInt(L, 2);
  return 0;
}

int GetPlayerSpeedAI(lua_State* L) {
  const CPVehicle* vehicle = ArgVehicle(L, 1);
  lua_pushnumber(L, vehicle ? vehicle->GetSpeed() : 0.0f);
  return 1;
}

int GetPlayerDirectionAI(lua_State* L) {
  const CPVehicle* vehicle = ArgVehicle(L, 1);
  if (!vehicle) return 0;
  VehiclePushVector(L, VehicleForward(vehicle->rotation));
  return 3;
}

// The vehicle alone releases the nitro; any further argument holds the throttle instead.
int PlayerNitroAI(lua_State* L) {
  CPVehicle* vehicle = ArgVehicle(L, 1);
  if (!vehicle) return 0;
  if (lua_gettop(L) >= 2)
    vehicle->BlockThrottle(ArgFloat(L, 2), ArgFloat(L, 3));
  else
    vehicle->SetNitro(0.0f);
  return 0;
}

// --- Opponents and sides

int GetAIDamage(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  if (!level) return 0;
  const CPVehicle* opponent = OpponentByModel(*level, ToModelName(ArgText(L, 1).value_or("")));
  lua_pushnumber(L, opponent ? opponent->damage : 0.0f);
  return 1;
}

// Without an identifier, the player; with one, the first opponent of that car, else the player
// when it drives that car.
int IsPlayerDead(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  if (!level) return 0;
  const CPVehicle* player = LevelPlayer();
  if (lua_gettop(L) == 0) {
    if (!player) return 0;
    VehiclePushBool(L, IsDestroyed(*player));
    return 1;
  }
  const std::string modelName = ToModelName(ArgText(L, 1).value_or(""));
  if (const CPVehicle* opponent = OpponentByModel(*level, modelName)) {
    VehiclePushBool(L, IsDestroyed(*opponent));
    return 1;
  }
  VehiclePushBool(L, player && player->modelName == modelName && IsDestroyed(*player));
  return 1;
}

// 1 while one of the first five opponents of the side is still in the race.
int SideLeft(lua_State* L, std::uint32_t side) {
  bool left = false;
  if (const CPLevel* level = CurrentLevel()) {
    ForFirstOpponents(*level, kSideOpponents, [&](const CPVehicle& vehicle) {
      if ((vehicle.flags & side) && !IsDestroyed(vehicle)) left = true;
    });
  }
  lua_pushnumber(L, left ? 1 : 0);
  return 1;
}

int IsDarkLeft(lua_State* L) { return SideLeft(L, VEHICLE_VEYRAL); }
int IsLightLeft(lua_State* L) { return SideLeft(L, VEHICLE_SORNATH); }

// The nearest vehicle of a side to the point: among the first `limit` opponents the later of
// equal distances wins; the player only when strictly nearer.
struct Nearest {
  CPVehicle* vehicle = nullptr;
  float distance = kNoneNearer;
};

int PushNearest(lua_State* L, const Nearest& nearest) {
  if (!nearest.vehicle) return 0;
  luaL_checkstack(L, 5, "nearest");
  VehiclePushVector(L, nearest.vehicle->position);
  PushObject(L, nearest.vehicle, HANDLE_GAME_OBJECT);
  lua_pushnumber(L, nearest.distance);
  return 5;
}

float DistanceTo(const CPVehicle& vehicle, const D3DXVECTOR3& point) {
  const D3DXVECTOR3 d = vehicle.position - point;
  return D3DXVec3Length(&d);
}

void OfferPlayer(Nearest& nearest, std::uint32_t side, const D3DXVECTOR3& point) {
  CPVehicle* player = LevelPlayer();
  if (!player || !(player->flags & side)) return;
  const float d = DistanceTo(*player, point);
  if (d < nearest.distance) nearest = {player, d};
}

int GetNearestSornathPlayer(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  if (!level) return 0;
  const D3DXVECTOR3 point(ArgFloat(L, 1), ArgFloat(L, 2), ArgFloat(L, 3));
  const bool wide = ArgBool(L, 4);
  Nearest nearest;
  ForFirstOpponents(*level, wide ? kWideOpponents : kSideOpponents, [&](CPVehicle& vehicle) {
    const bool qualifies = ((vehicle.flags & VEHICLE_SORNATH) && !IsDestroyed(vehicle)) ||
                           (wide && (vehicle.flags & VEHICLE_TRAFFIC));
    if (!qualifies) return;
    const float d = DistanceTo(vehicle, point);
    if (d <= nearest.distance) nearest = {&vehicle, d};
  });
  OfferPlayer(nearest, VEHICLE_SORNATH, point);
  return PushNearest(L, nearest);
}

int GetNearestVeyralPlayer(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  if (!level) return 0;
  const D3DXVECTOR3 point(ArgFloat(L, 1), ArgFloat(L, 2), ArgFloat(L, 3));
  Nearest nearest;
  ForFirstOpponents(*level, kSideOpponents, [&](CPVehicle& vehicle) {
    if (!(vehicle.flags & VEHICLE_VEYRAL)) return;
    const float d = DistanceTo(vehicle, point);
    if (d <= nearest.distance) nearest = {&vehicle, d};
  });
  OfferPlayer(nearest, VEHICLE_VEYRAL, point);
  return PushNearest(L, nearest);
}

// Veyral-side cars within r of (x, y) are pushed back against their motion.
int CheckIntersection(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  if (!level) return 0;
  const float x = ArgFloat(L, 1);
  const float y = ArgFloat(L, 2);
  const float r = ArgFloat(L, 4);
  auto push = [&](CPVehicle& vehicle) {
    if (!(vehicle.flags & VEHICLE_VEYRAL)) return;
    const float dx = x - vehicle.position.x;
    const float dy = y - vehicle.position.y;
    if (!(dx * dx + dy * dy <= r * r)) return;
    D3DXVECTOR3 u = vehicle.GetVelocity();
    if (D3DXVec3LengthSq(&u) < kStillSquared)
      u = D3DXVECTOR3(0, 0, 0);
    else
      D3DXVec3Normalize(&u, &u);
    vehicle.ApplyImpulse(vehicle.position, -kPushBack * u);
  };
  if (CPVehicle* player = LevelPlayer()) push(*player);
  ForFirstOpponents(*level, kSideOpponents, push);
  return 0;
}

// A world point on the minimap around the player, turned with the chase camera; false when it
// lies outside the shown window. The scaling is left out where the map or window has no size.
struct MinimapDots {
  D3DXMATRIX turn;
  D3DXVECTOR3 player;
  float scale = 1.0f;
  float bottom = 0.0f;

  bool Place(float px, float py, float& screenX, float& screenY) const {
    const D3DXVECTOR3 offset(px - player.x, py - player.y, 0.0f);
    D3DXVECTOR3 v;
    D3DXVec3TransformCoord(&v, &offset, &turn);
    v *= scale;
    if (!(std::sqrt(v.x * v.x + v.y * v.y) < kMinimapRadius)) return false;
    screenX = v.x + kMinimapCentre;
    screenY = bottom + v.y;
    return true;
  }
};

void AddDot(lua_State* L, int& key, float x, float y) {
  lua_pushnumber(L, x);
  lua_rawseti(L, -2, ++key);
  lua_pushnumber(L, y);
  lua_rawseti(L, -2, ++key);
  VehiclePushBool(L, false);
  lua_rawseti(L, -2, ++key);
}

// The opponents' dots (or the ghost's) as screen x, y and false per visible dot, after 3 x their
// count.
int GetAIPositions(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  if (!level) return 0;
  luaL_checkstack(L, 4, "minimap dots");
  const CPVehicle* player = LevelPlayer();
  const CPCamera* camera = level->chaseCamera.Get();
  const CPGameData* data = GetGameData();
  lua_pushnumber(L, 0);
  lua_newtable(L);
  if (!player || !camera) return 2;

  MinimapDots dots;
  D3DXMatrixRotationZ(&dots.turn, -camera->GetHeading() - kQuarterTurn);
  dots.player = player->position;
  dots.bottom = static_cast<float>(SettingScreenHeight) - kMinimapCentre;
  const float extent = std::max(level->mapWidth, level->mapHeight);
  if (const CPMiniMap* map = level->miniMap.Get(); map && extent > 0.0f && map->halfWindow > 0.0f)
    dots.scale = 100.0f / extent / map->halfWindow;

  int key = 0;
  float x = 0.0f, y = 0.0f;
  if (const CPGameObject* ghost = level->ghost.Get()) {
    if (dots.Place(ghost->position.x, ghost->position.y, x, y)) AddDot(L, key, x, y);
  } else if (data) {
    data->aiPositions.ForEach([&](const std::string&, const std::array<float, 2>& at) {
      if (dots.Place(at[0], at[1], x, y)) AddDot(L, key, x, y);
    });
  }
  lua_pushnumber(L, key);
  lua_replace(L, -3);
  return 2;
}

// One result the design never pushed: it reads as nil.
int GetAICount(lua_State* L) {
  lua_pushnil(L);
  return 1;
}

}  // namespace

const luaL_Reg kVehicleScriptFunctions[] = {
    {"GetPlayerPosition", GetPlayerPosition},
    {"GetPlayerSpeed", GetPlayerSpeed},
    {"GetPlayerSlide", GetPlayerSlide},
    {"GetPlayerDirection", GetPlayerDirection},
    {"GetPlayerMass", GetPlayerMass},
    {"GetPlayerDamage", GetPlayerDamage},
    {"IsDead", IsDead},
    {"IsDamageMsg", IsDamageMsg},
    {"IsPlayerMovingBackwards", IsPlayerMovingBackwards},
    {"GetNitro", GetNitro},
    {"IsNitro", IsNitro},
    {"PlayerNitro", PlayerNitro},
    {"PlayerApplyImpulse", PlayerApplyImpulse},
    {"StopPlayerCar", StopPlayerCar},
    {"LockPlayer", LockPlayer},
    {"LockPlayers", LockPlayers},
    {"SetAbilitiesCount", SetAbilitiesCount},
    {"ActivateAbilities", ActivateAbilities},
    {"SetMaxAbilityCount", SetMaxAbilityCount},
    {"GetPlayerMana", GetPlayerMana},
    {"SetPlayerMana", SetPlayerMana},
    {"SetCarParams", SetCarParams},
    {"SetBrake", SetBrake},
    {"SetStop", SetStop},
    {"Spawn", Spawn},
    {"ApplyImpulse", ApplyImpulse},
    {"ThrowPlayer", ThrowPlayer},
    {"DamagePlayer", DamagePlayer},
    {"KillPlayer", KillPlayer},
    {"IsInGloom", IsInGloom},
    {"SetTimeBonus", SetTimeBonus},
    {"ActivateAbilitiesAI", ActivateAbilitiesAI},
    {"SetAbilitiesCountAI", SetAbilitiesCountAI},
    {"GetPlayerSpeedAI", GetPlayerSpeedAI},
    {"GetPlayerDirectionAI", GetPlayerDirectionAI},
    {"PlayerNitroAI", PlayerNitroAI},
    {"GetAIDamage", GetAIDamage},
    {"IsPlayerDead", IsPlayerDead},
    {"IsDarkLeft", IsDarkLeft},
    {"IsLightLeft", IsLightLeft},
    {"GetNearestSornathPlayer", GetNearestSornathPlayer},
    {"GetNearestVeyralPlayer", GetNearestVeyralPlayer},
    {"CheckIntersection", CheckIntersection},
    {"GetAIPositions", GetAIPositions},
    {"GetAICount", GetAICount},
    {nullptr, nullptr},
};
