// Firing the player's weapons, switching weapon slots, the fire and mine buttons, bonuses dropped
// on the track, explosions, the super weapon and the lightning the scripts fly themselves. Every
// shot starts through the shot spawner with the type's own value, no owner and no shooter speed.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/Random.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/Shot.h"
#include "Game/ShotLink.h"
#include "Game/ShotSpawner.h"
#include "Game/Vehicle.h"
#include "Platform/Clock/Clock.h"
#include "Script/ScriptManager.h"
#include "ScriptApi/GameScriptHelpers.h"
#include "ScriptApi/LevelAccess.h"
#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptApiState.h"
#include "ScriptApi/ScriptArgs.h"

namespace {

// Lua raises errors with longjmp, which skips C++ destructors: checked arguments are read before
// any local that owns memory.

constexpr std::int32_t kFlameThrowerKind = 8;
constexpr std::int32_t kRollRange = 100;
constexpr float kLightningDamage = 10.0f;

// What a lightning projectile is: its side, speed, damage, half-width, texture, effect, layer,
// impact effect and sound.
const char* const kLightningParameters[] = {
    "enemy", "10", "1.5", "1.5", "razlom.dds", "light_nofog.fx", "103", "sparks", "mordek.wav,3d"};

void SpawnShot(const std::string& type, const D3DXVECTOR3& position, const D3DXVECTOR3& direction,
               CPGameObject* owner = nullptr) {
  if (CPShotSpawner* spawner = GetShotSpawner())
    spawner->Spawn(type, &position, &direction, -1.0f, owner, nullptr);
}

D3DXVECTOR3 WeaponArgVector(lua_State* L, int index) {
  return D3DXVECTOR3(ArgFloat(L, index), ArgFloat(L, index + 1), ArgFloat(L, index + 2));
}

// Where a lightning projectile lives: the current level's list, which goes with the level, or,
// without a level, the run-wide one.
std::vector<std::unique_ptr<CPProjectile>>& LightningOwner() {
  CPLevel* level = CurrentLevel();
  return level ? level->scriptProjectiles : LevellessProjectiles();
}

// Deletes the projectile when one of the lists holds it (its handle retires with it).
void DeleteLightning(CPProjectile* projectile) {
  std::vector<std::vector<std::unique_ptr<CPProjectile>>*> lists = {&LevellessProjectiles()};
  if (CPLevel* level = CurrentLevel()) lists.push_back(&level->scriptProjectiles);
  for (auto* list : lists) {
    auto found = std::find_if(list->begin(), list->end(),
                              [&](const auto& owned) { return owned.get() == projectile; });
    if (found == list->end()) continue;
    list->erase(found);
    return;
  }
}

// (x, y, z, target): the player's vehicle aims at the point and fires while the trigger is held.
int SetWeaponPos(lua_State* L) {
  if (CPLevel* level = CurrentLevel())
    level->FireAtPoint(WeaponArgVector(L, 1),
                       CPRefPtr<CPGameObject>(ArgObject<CPGameObject>(L, 4)));
  return 0;
}

// (type, object, x, y, z, ...): the point in the object's frame; the later arguments play no part.
int Shot(lua_State* L) {
  const std::string type = CheckedText(L, 1);
  CPGameObject* object = ArgObject<CPGameObject>(L, 2);
  CPLevel* level = CurrentLevel();
  if (!object || !level || level->raceStopped) return 0;
  const D3DXVECTOR3 local = WeaponArgVector(L, 3);
  D3DXVECTOR3 world;
  D3DXVec3TransformCoord(&world, &local, &object->worldMatrix);
  SpawnShot(type, world, D3DXVECTOR3(0, 0, 0));
  return 0;
}

int Explosion(lua_State* L) {
  if (std::optional<std::string> type = ArgText(L, 1))
    SpawnShot(*type, WeaponArgVector(L, 2), D3DXVECTOR3(0, 0, 0));
  return 0;
}

int DirectionalExplosion(lua_State* L) {
  if (std::optional<std::string> type = ArgText(L, 1))
    SpawnShot(*type, WeaponArgVector(L, 2), WeaponArgVector(L, 5));
  return 0;
}

// (x, y, index): the mission record's chance, then its weighted kinds, decide the bonus.
int SetBonus(lua_State* L) {
  CPGameData* data = GetGameData();
  const int index = ArgInt(L, 3);
  if (!data || index < 0 || index >= static_cast<int>(data->checkpointInfos.size())) return 0;
  const CPMissionInfo& record = data->checkpointInfos[static_cast<std::size_t>(index)];
  const int limit = SaturateToInt(static_cast<float>(record.bonusChance) * data->bonusFactor);
  EngineSrand(platform::Clock().Milliseconds());
  if (EngineRand() % kRollRange > limit) return 0;
  const int roll = EngineRand() % kRollRange;
  for (const CPWeightedName& kind : record.bonusKinds) {
    if (kind.from <= roll && roll < kind.to) {
      // The direction is the position again; the bonus type makes nothing of it.
      const D3DXVECTOR3 at(ArgFloat(L, 1), ArgFloat(L, 2), 0.0f);
      SpawnShot(kind.name, at, at);
      return 0;
    }
  }
  return 0;
}

// One charge of the super weapon, from the player's car when there is one.
int SmartBomb(lua_State*) {
  CPGameData* data = GetGameData();
  if (!data || data->realCarSetup.superWeaponCount <= 0) return 0;
  D3DXVECTOR3 position(0, 0, 0);
  D3DXVECTOR3 direction(0, 0, 0);
  CPVehicle* player = LevelPlayer();
  if (player) {
    position = player->position;
    direction = VehicleForward(player->rotation);
  }
  // Each super weapon sets off the shot type of its own name when there is one, so the shop's
  // choice means something; "super" otherwise. The player's car owns the blast, so it spares
  // the car that set it off.
  const std::string& chosen = data->realCarSetup.superWeapon;
  CPShotSpawner* spawner = GetShotSpawner();
  bool ownType = false;
  if (spawner) {
    const auto pool = spawner->pools.find(chosen);
    ownType = pool != spawner->pools.end() && !pool->second.empty();
  }
  SpawnShot(ownType ? chosen : std::string("super"), position, direction, player);
  data->realCarSetup.superWeaponCount -= 1;
  if (CPScriptManager* scripts = CPScriptManager::Instance())
    scripts->SendCommandByName("gamemenu", "update_game_interface", "");
  return 0;
}

int PlayerShot(lua_State*) { return 0; }

// (vehicle, part): only the part changes; slot, kind and flares stay as they were.
int SetCurrentWeapon(lua_State* L) {
  const std::string part = CheckedText(L, 2);
  if (CPVehicle* vehicle = ArgObject<CPVehicle>(L, 1))
    vehicle->weaponPart = vehicle->FindObject(part);
  return 0;
}

int SetPrevWeapon(lua_State* L) {
  if (CPVehicle* vehicle = ArgObject<CPVehicle>(L, 1)) vehicle->SelectPreviousWeapon();
  return 0;
}

int SetNextWeapon(lua_State* L) {
  if (CPVehicle* vehicle = ArgObject<CPVehicle>(L, 1)) vehicle->SelectNextWeapon();
  return 0;
}

// (vehicle, pressed): an empty or missing weapon cannot be held down; the flame thrower burns at
// once. A press under the pause menu (the clocks stopped) is none: the race would fire it into the
// frozen world, or at the resume. A release always counts.
int SetShot(lua_State* L) {
  CPVehicle* vehicle = ArgObject<CPVehicle>(L, 1);
  if (!vehicle) return 0;
  const bool pressed = ArgBool(L, 2);
  if (pressed && TimeScale == 0.0f) return 0;
  vehicle->trigger = pressed && vehicle->weaponSlot >= 0 && !vehicle->weaponEmpty;
  if (vehicle->trigger && vehicle->weaponKind == kFlameThrowerKind) vehicle->flameTickTimer = 0.0f;
  return 0;
}

int SetMineShot(lua_State* L) {
  CPVehicle* vehicle = ArgObject<CPVehicle>(L, 1);
  if (!vehicle) return 0;
  vehicle->mineTrigger = ArgBool(L, 2) && vehicle->minesReady && !vehicle->mineEmpty;
  return 0;
}

// (type, x, y, z, dx, dy, dz) -> projectile: it moves only when the script flies it.
int StartLighting(lua_State* L) {
  auto projectile = std::make_unique<CPProjectile>(ArgText(L, 1).value_or(std::string()));
  projectile->Init(
      std::vector<std::string>(std::begin(kLightningParameters), std::end(kLightningParameters)));
  projectile->Start(WeaponArgVector(L, 2), WeaponArgVector(L, 5), kLightningDamage, nullptr,
                    nullptr);
  CPProjectile* made = projectile.get();
  LightningOwner().push_back(std::move(projectile));
  PushObject(L, made, HANDLE_GAME_OBJECT);
  return 1;
}

// (projectile) -> status [, hit object]: 1 flying (drawn this frame), 0 hit, -1 over (the
// projectile is deleted) or not a live projectile.
int UpdateTrasser(lua_State* L) {
  CPProjectile* projectile = ArgObject<CPProjectile>(L, 1);
  if (!projectile) {
    lua_pushnumber(L, -1);
    return 1;
  }
  CPRefPtr<CPGameObject> hit;
  const int status = projectile->Fly(hit);
  if (status == 1) ShotLink().DrawShot(*projectile);
  if (status == -1) DeleteLightning(projectile);
  lua_pushnumber(L, status);
  if (!hit) return 1;
  PushObject(L, hit.Get(), HANDLE_GAME_OBJECT);
  return 2;
}

}  // namespace

extern const luaL_Reg kWeaponScriptFunctions[] = {
    {"SetWeaponPos", SetWeaponPos},
    {"Shot", Shot},
    {"Explosion", Explosion},
    {"DirectionalExplosion", DirectionalExplosion},
    {"SetBonus", SetBonus},
    {"SmartBomb", SmartBomb},
    {"PlayerShot", PlayerShot},
    {"SetCurrentWeapon", SetCurrentWeapon},
    {"SetPrevWeapon", SetPrevWeapon},
    {"SetNextWeapon", SetNextWeapon},
    {"SetShot", SetShot},
    {"SetMineShot", SetMineShot},
    {"StartLighting", StartLighting},
    {"UpdateTrasser", UpdateTrasser},
    {nullptr, nullptr},
};
