// The vehicle's weapons: choosing the current one, aiming it, and firing shots, pellets and
// flames at the weapon's rate while the trigger is held, spending ammunition as fractions of a
// load.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Core/FrameValues.h"
#include "Core/Geometry/GeometryFunctions.h"
#include "Core/Random.h"
#include "Game/Car.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/ParticleSpawnDesc.h"
#include "Game/PhysicData.h"
#include "Game/RaceStep.h"
#include "Game/ShotSpawner.h"
#include "Game/Vehicle.h"
#include "Render/HitQuery.h"
#include "Render/ParticleObject.h"
#include "Script/ScriptManager.h"
#include "Sound/Audio.h"

namespace {

constexpr float kWeaponPi = std::numbers::pi_v<float>;
constexpr float kFlameTick = 0.2f;
constexpr float kBarrelSpin = 10.5f;
constexpr float kLaunchSpeed2 = 289.0f;  // a launch speed of 17
constexpr float kGravity = 9.8f;
constexpr float kFlameSpeed = 14.0f;
constexpr float kFlameReach = 1.0f;
constexpr float kShotgunDrop = -0.2f;

struct CPWeaponKindRow {
  const char* name;
  std::int32_t kind;
};
// Tested in this order; any other name is kind 9.
constexpr CPWeaponKindRow kWeaponKinds[] = {
    {"lgun", 0},  {"ssrlauncher", 3}, {"plasma", 5},      {"lgun2x", 1},
    {"hmgun", 2}, {"shotgun", 6},     {"mgun", 0},        {"mgun2x", 0},
    {"gauss", 7}, {"rlauncher", 4},   {"autoshotgun", 6}, {"firethrower", 8},
};
constexpr std::int32_t kNoWeapon = 9;

float WeaponUnit() { return static_cast<float>(EngineRand()) / static_cast<float>(kEngineRandMax); }

D3DXVECTOR3 Translation(const D3DXMATRIX& m) { return D3DXVECTOR3(m._41, m._42, m._43); }

D3DXVECTOR3 Turned(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

D3DXMATRIX YawPitchRoll(float yaw, float pitch, float roll) {
  D3DXMATRIX m;
  D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
  return m;
}

// The rotation turning (0, 1, 0) onto d; for d along ±y the identity or a half turn.
D3DXMATRIX TurnUpOnto(const D3DXVECTOR3& d) {
  D3DXMATRIX m;
  const D3DXVECTOR3 y(0, 1, 0);
  D3DXVECTOR3 axis;
  D3DXVec3Cross(&axis, &y, &d);
  if (D3DXVec3LengthSq(&axis) < 1e-12f) {
    if (d.y >= 0.0f)
      D3DXMatrixIdentity(&m);
    else
      D3DXMatrixRotationZ(&m, kWeaponPi);
    return m;
  }
  D3DXMatrixRotationAxis(&m, &axis, std::acos(std::clamp(d.y, -1.0f, 1.0f)));
  return m;
}

void SendWeaponCommand(const char* script, const char* command) {
  if (CPScriptManager* scripts = CPScriptManager::Instance())
    scripts->SendCommandByName(script, command, "");
}

void Spawn(const char* type, const D3DXVECTOR3& start, const D3DXVECTOR3& direction, float damage,
           CPGameObject* owner, const float* speed) {
  if (CPShotSpawner* spawner = GetShotSpawner())
    spawner->Spawn(type, &start, &direction, damage, owner, speed);
}

// Restarts the named sound from its beginning, once; an unknown name plays nothing.
void PlayNamedSound(const char* name) {
  CNAudio* audio = GetAudio();
  CPRefPtr<CNSound> sound = audio ? audio->GetSound(name) : CPRefPtr<CNSound>();
  if (!sound) return;
  if (sound->IsPlaying()) {
    sound->Stop();
    sound->Rewind();
  }
  sound->Play(0, 0);
}

}  // namespace

std::int32_t WeaponKindOf(const std::string& name) {
  for (const CPWeaponKindRow& row : kWeaponKinds)
    if (name == row.name) return row.kind;
  return kNoWeapon;
}

void EjectCartridge(CPGameObject* part) {
  if (!part) return;
  CPParticleSpawnDesc cartridge;
  cartridge.typeName = "gilze";
  cartridge.position = Translation(part->worldMatrix);
  const float r = WeaponUnit();
  cartridge.velocity = (4.0f + r) * Turned(D3DXVECTOR3(-1, 0, 2), part->worldMatrix);
  cartridge.acceleration = D3DXVECTOR3(0, 0, -24.8f);
  cartridge.startSize = 0.2f;
  cartridge.lifetime = 1.0f + WeaponUnit();
  SpawnParticle(cartridge);
}

void FlameTouchCallback(CPRefObject* context, CPParticle* particle) {
  auto* vehicle = dynamic_cast<CPVehicle*>(context);
  CPLevel* level = GetLevel();
  if (!vehicle || !particle || !level) return;
  std::vector<CPRefPtr<CPGameObject>>& touched = vehicle->flameTouched;
  touched.clear();
  level->CollectObjectsInSphere(particle->position, particle->size, touched);
  // The flame flies straight: it started where its velocity points back to.
  const D3DXVECTOR3 start = particle->position - particle->velocity * particle->age;
  const D3DXVECTOR3 travel = particle->position - start;
  const float length = D3DXVec3Length(&travel);
  if (length > 0.0f) {
    CPHitQuery query;
    query.start = start;
    query.direction = travel / length;
    query.distance = length;
    query.excludedObject = vehicle;
    if (level->CrossInterfaceRay(query) && query.hitOwner) {
      vehicle->AddFlameTarget(query.hitOwner);
      particle->age = 1000.0f;
    }
  }
  bool any = false;
  for (const CPRefPtr<CPGameObject>& object : touched) {
    if (!object || object.Get() == vehicle) continue;
    vehicle->AddFlameTarget(object);
    any = true;
  }
  touched.clear();
  // The level's own lists hold the player's car but not the opponents: the flame finds those
  // itself, within its reach around its head.
  auto burn = [&](CPVehicle* other) {
    if (!other || other == vehicle) return;
    if (!other->visualBounds.IntersectSphere(particle->position, kFlameReach)) return;
    vehicle->AddFlameTarget(CPRefPtr<CPGameObject>(other));
    any = true;
  };
  for (const CPRefPtr<CPVehicle>& other : level->vehicles) burn(other.Get());
  burn(level->viewVehicle);
  if (any) particle->age = 1000.0f;
}

void CPVehicle::AddFlameTarget(const CPRefPtr<CPGameObject>& object) {
  if (std::find(flameTargets.begin(), flameTargets.end(), object) == flameTargets.end())
    flameTargets.push_back(object);
}

float CPVehicle::WeaponCost() const {
  // A weapon without shots per load or rate is never usable.
  if (weaponInfo.shotsPerLoad <= 0 || weaponInfo.shotsPerSecond <= 0.0f) return INFINITY;
  return static_cast<float>(weaponInfo.projectilesPerShot) /
         static_cast<float>(weaponInfo.shotsPerLoad);
}

void CPVehicle::SelectNextWeapon() { StepWeaponSlot(1); }
void CPVehicle::SelectPreviousWeapon() { StepWeaponSlot(-1); }

void CPVehicle::StepWeaponSlot(std::int32_t step) {
  const std::int32_t old = weaponSlot;
  // A slot outside the three (and -1, none) would index past the set-up: start as from none.
  if (weaponSlot < -1 || weaponSlot > 2) weaponSlot = -1;
  CPGameData* data = GetGameData();
  const auto* weapons = data ? &data->realCarSetup.weapons : nullptr;
  const bool none = !weapons || std::all_of(weapons->begin(), weapons->end(),
                                            [](const std::string& name) { return name.empty(); });
  if (none) {
    weaponSlot = -1;
  } else {
    do {
      weaponSlot += step;
      if (weaponSlot > 2) weaponSlot = 0;
      if (weaponSlot < 0) weaponSlot = 2;
    } while ((*weapons)[static_cast<std::size_t>(weaponSlot)].empty());
  }
  PlayNamedSound(weaponSlot != old ? "change_weapon" : "undo_weapon");
  SelectWeapon();
}

void CPVehicle::SelectWeapon() {
  if (destroyedHandled) return;
  if (weaponPart) weaponPart->SetVisible(false);
  if (weaponSlot < 0 || weaponSlot > 2) {
    weaponPart = nullptr;
    Fire(lastAimPoint, {});
    return;
  }
  CPGameData* data = GetGameData();
  weaponName = data ? data->realCarSetup.weapons[static_cast<std::size_t>(weaponSlot)] : "";
  weaponPart = weaponName.empty() ? CPRefPtr<CPGameObject>() : FindObject(weaponName);
  if (weaponPart) weaponPart->SetVisible(true);
  const CPWeaponInfo* record = data ? data->weaponCatalog.Find(weaponName) : nullptr;
  weaponInfo = record ? *record : CPWeaponInfo{};
  static const char* const kSuffixes[4] = {"", "_01", "_02", "_03"};
  for (std::size_t i = 0; i < flareParts.size(); ++i) {
    flareParts[i] = weaponName.empty() ? CPRefPtr<CPGameObject>()
                                       : FindObject("flare_" + weaponName + kSuffixes[i]);
    if (flareParts[i]) flareParts[i]->SetVisible(false);
  }
  flareIndex = 3;
  weaponKind = WeaponKindOf(weaponName);
  // A loaded slot fires again after another ran dry.
  weaponEmpty = !weaponPart || ammo[static_cast<std::size_t>(weaponSlot)] < WeaponCost();
  Fire(lastAimPoint, {});
}

void CPVehicle::Fire(const D3DXVECTOR3& point, const CPRefPtr<CPGameObject>& target) {
  if (destroyedHandled) return;
  // A switch aims from SelectWeapon and the car's script aims again in the same pass: the pass's
  // step counts once on the weapon's clocks. A stopped race (the pause menu) fires nothing.
  const float frameStep = RaceFrameStep();
  const bool stopped = !(frameStep > 0.0f);
  const float step = fireStepFrame == FrameNumber || stopped ? 0.0f : frameStep;
  fireStepFrame = FrameNumber;
  const bool readyBefore = fireCooldown < 0.0f;
  fireCooldown = std::max(fireCooldown - step, -1.0f);
  lastAimPoint = point;
  if (!weaponPart) return;

  if (weaponKind == 8) {
    flameTickTimer -= step;
    bool ticked = false;
    while (flameTickTimer <= 0.0f) {
      for (const CPRefPtr<CPGameObject>& object : flameTargets) {
        object->Damage(object->position, object->position - position, weaponInfo.damage,
                       CPDamageFlags{});
        object->StartFlame(1.0f);
      }
      flameTickTimer += kFlameTick;
      ticked = true;
    }
    // A flame ends on its first touch: emptied at every call, the set would burn only what a
    // flame touched in the very frame of a tick. It is kept until the next tick instead.
    if (ticked) flameTargets.clear();
  }

  if (weaponKind == 2 && trigger) {
    barrelAngle += step * kBarrelSpin;
    if (CPRefPtr<CPGameObject> barrel = weaponPart->GetPart("stvol")) {
      D3DXQUATERNION spin;
      const D3DXVECTOR3 y(0, 1, 0);
      D3DXQuaternionRotationAxis(&spin, &y, barrelAngle);
      barrel->SetOrientation(spin);
    }
  }

  // Aim.
  D3DXVECTOR3 w;
  D3DXVec3TransformCoord(&w, &weaponPart->position, &worldMatrix);
  const D3DXVECTOR3 forward = Turned(D3DXVECTOR3(0, -1, 0), worldMatrix);
  D3DXVECTOR3 d = point - w;
  const CPPhysicData* targetData = target ? PhysicDataOf(target.Get()) : nullptr;
  const bool targetHasBody = targetData && targetData->rigidBody;
  if (targetHasBody) {
    D3DXVECTOR3 centre;
    D3DXVec3TransformCoord(&centre, &target->box.centre, &target->worldMatrix);
    d.z = centre.z - w.z;
  }
  const float hd = std::sqrt(d.x * d.x + d.y * d.y);
  const float fl = std::sqrt(forward.x * forward.x + forward.y * forward.y);
  // Straight above or below the weapon there is no direction to turn to: the yaw stays.
  if (hd > 0.0f && fl > 0.0f) {
    const float ux = d.x / hd, uy = d.y / hd;
    const float fx = forward.x / fl, fy = forward.y / fl;
    const float s = ux * fy - uy * fx;
    aimYaw = ClampedAcos(ux * fx + uy * fy);
    if (s > 0.0f) aimYaw = -aimYaw;
  }
  const float a = std::min(kGravity * hd / kLaunchSpeed2, 1.0f);
  const float elevation = kWeaponPi / 2.0f - 0.5f * ClampedAsin(a);
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, aimYaw);
  if (weaponKind == 4) {
    D3DXMATRIX raise;
    D3DXMatrixRotationX(&raise, -elevation);
    D3DXMatrixMultiply(&turn, &raise, &turn);
  }
  D3DXQUATERNION q;
  D3DXQuaternionRotationMatrix(&q, &turn);
  weaponPart->SetOrientation(q);
  weaponPart->UpdateTransform();
  if (!targetHasBody) d.z = 0.0f;

  if (weaponEmpty || !trigger || fireCooldown >= 0.0f || stopped) return;
  const std::size_t slot = static_cast<std::size_t>(std::clamp(weaponSlot, 0, 2));
  const float cost = WeaponCost();
  const float v = ammo[slot];
  if (v >= cost) {
    CPGameObject* shown = nullptr;
    if (CPGameObject* old = flareParts[static_cast<std::size_t>(flareIndex)].Get())
      old->SetVisible(false);
    flareIndex = (flareIndex + 1) % 4;
    shown = flareParts[static_cast<std::size_t>(flareIndex)].Get();
    if (shown) shown->SetVisible(true);
    const D3DXVECTOR3 start = shown ? Translation(shown->worldMatrix) : w;
    if (D3DXVec3LengthSq(&d) > 0.0f) D3DXVec3Normalize(&d, &d);
    const float damageValue = weaponInfo.damage;
    CPGameObject* owner = weaponPart.Get();
    CPCar* physicsCar = GetCar();
    const float* speed = physicsCar ? &physicsCar->speed : nullptr;
    const D3DXVECTOR3 up(0, 1, 0);
    bool fired = true;
    switch (weaponKind) {
      case 0:
      case 1:
        Spawn("trasser11", start, d, damageValue, owner, speed);
        EjectCartridge(owner);
        break;
      case 7:
        Spawn("gauss1", start, d, damageValue, owner, speed);
        break;
      case 3:
        Spawn("srocket1", start, d, damageValue, owner, speed);
        break;
      case 2: {
        const D3DXMATRIX onto = TurnUpOnto(d);
        const float r1 = WeaponUnit(), r2 = WeaponUnit();
        const D3DXVECTOR3 spread =
            Turned(Turned(up, YawPitchRoll(2.0f * kWeaponPi * r1, 0.0f, 0.1f * r2)), onto);
        Spawn("trasser12", start, spread, damageValue, owner, speed);
        EjectCartridge(owner);
        break;
      }
      case 6: {
        d.z = kShotgunDrop;
        const D3DXMATRIX onto = TurnUpOnto(d);
        for (std::int32_t i = 0; i < weaponInfo.projectilesPerShot; ++i) {
          const float r1 = WeaponUnit(), r2 = WeaponUnit();
          const D3DXVECTOR3 pellet =
              Turned(Turned(up, YawPitchRoll(2.0f * kWeaponPi * r1, 0.0f, 0.4f * r2)), onto);
          Spawn("trasser13", start, pellet, damageValue, owner, speed);
          EjectCartridge(owner);
        }
        break;
      }
      case 4:
        Spawn("rocket1", start, D3DXVECTOR3(d.x, d.y, elevation), damageValue, owner, speed);
        break;
      case 5:
        // From the flare along the aim, as every other shot: from the world origin it would
        // never reach what the car aims at.
        Spawn("plazma", start, d, damageValue, shown ? shown : owner, speed);
        break;
      case 8: {
        const float r1 = WeaponUnit(), r2 = WeaponUnit(), r3 = WeaponUnit();
        CPParticleSpawnDesc flame;
        flame.typeName = "firethrower";
        flame.position = start;
        flame.velocity = kFlameSpeed * Turned(d, YawPitchRoll(0.2f * r1 - 0.1f, 0.2f * r2 - 0.1f,
                                                              0.2f * r3 - 0.1f));
        flame.lifetime = 0.8f + 0.3f * WeaponUnit();
        flame.callback = FlameTouchCallback;
        flame.callbackContext = CPRefPtr<CPRefObject>(this);
        SpawnParticle(flame);
        break;
      }
      default:
        fired = false;
        break;
    }
    if (fired) {
      // The time this frame ran past the weapon's readiness counts toward the next shot, so a
      // held weapon keeps its rate at any frame rate. A weapon that stood ready (or whose rate
      // is above the frame rate) takes one shot a frame: the wait owes it nothing.
      const float overshoot = readyBefore ? 0.0f : -fireCooldown;
      fireCooldown = 1.0f / weaponInfo.shotsPerSecond - overshoot;
      ammo[slot] = v - cost;
    }
  }
  if (!(v - cost >= cost)) weaponEmpty = true;
  SendWeaponCommand("gamemenu", "update_game_interface");
}
