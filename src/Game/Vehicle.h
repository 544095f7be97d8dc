#pragma once
// The game object of every car in a race: the player's car and each opponent. The level loader
// creates one per car, copies the model's parts into it, lets the car physics layer attach a body
// and a car, and loads its blob shadow. The per-frame behaviour (update, weapons, contacts) is
// added by the vehicle's own update; this is the object and the operations the loader uses.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "Game/ItemCatalog.h"
#include "Render/GameObject.h"

// Bits of CPVehicle::flags.
enum CPVehicleFlags : std::uint32_t {
  VEHICLE_SORNATH = 1,
  VEHICLE_VEYRAL = 2,
  VEHICLE_TRAFFIC = 4,
  VEHICLE_PLAYER = 8,
};

class CPCamera;

// What the race reads and writes of a vehicle's physics car. The car physics layer installs the
// real one; without it every car stands still with a full nitro reserve.
class CPVehicleCarLink {
 public:
  virtual ~CPVehicleCarLink() = default;
  virtual float Speed(CPRefObject* car) { return 0.0f; }
  // The car's velocity; its first three components are the motion in world units per second.
  virtual D3DXVECTOR4 Velocity(CPRefObject* car) { return D3DXVECTOR4(0, 0, 0, 0); }
  virtual float NitroReserve(CPRefObject* car) { return 100.0f; }
  virtual void SetNitroReserve(CPRefObject* car, float reserve) {}
  // The object's physics body stops (force, torque, angular momentum and velocity zero) and
  // falls under gravity again.
  virtual void RestartBody(CPGameObject* object) {}
};

// The installed link, or the do-nothing one.
CPVehicleCarLink& VehicleCarLink();
// Installs a link (not owned); null goes back to the do-nothing one.
void SetVehicleCarLink(CPVehicleCarLink* link);

class CPVehicle : public CPGameObject {
 public:
  CPVehicle();
  ~CPVehicle() override;

  void SetFlags(std::uint32_t value) { flags = value; }
  void SetModelName(const std::string& text) { modelName = text; }
  // The car the physics layer attached (null before CPPhysics::CreateCar).
  CPRefObject* GetCar() const { return car.Get(); }
  // The car's engine sound volume; nothing without a car.
  void SetEngineVolume(float volume);
  // Clears the destroyed and dead marks and loads the blob shadow "shadow.rdf" on layer 120,
  // without physics or script, static and not instanced. The object is kept until exit.
  void LoadShadow();

  // The car's state; a vehicle without a car stands still (orientation all zero) with a full
  // nitro reserve.
  float GetSpeed() const;
  D3DXVECTOR3 GetVelocity() const;
  // The four floats the motion blur reads: the car's velocity.
  D3DXVECTOR4 GetOrientation() const;
  float GetNitroReserve() const;
  void SetNitroReserve(float reserve);

  // Steps the race frame calls; the vehicle's own update, shadow and weapons fill them in.
  void Update(float dt) {}
  void DrawShadow(CPCamera* camera) {}
  void Fire(const D3DXVECTOR3& point, const CPRefPtr<CPGameObject>& target) {}

  D3DXVECTOR3 previousPosition;
  CPRefPtr<CPGameObject> shadow;
  float respawnCooldown = 0.0f;
  bool fadeInActive = false;
  bool fadeOutActive = false;
  float fadeTime = 0.0f;
  float flameTickTimer = 0.0f;
  float barrelAngle = 0.0f;
  float steering = 0.0f;
  float throttle = 0.0f;
  std::int32_t weaponSlot = 0;
  std::string weaponName;
  bool weaponEmpty = false;
  bool mineEmpty = false;
  float engineHeat = 0.0f;
  CPRefPtr<CPGameObject> weaponPart;
  std::array<CPRefPtr<CPGameObject>, 4> flareParts;
  std::int32_t flareIndex = 3;
  float driftTime = 0.0f;
  D3DXVECTOR3 lastAimPoint;
  std::array<float, 3> ammo{1.0f, 1.0f, 1.0f};
  CPWeaponInfo weaponInfo;
  CPMineInfo mineInfo;
  bool mineTrigger = false;
  bool minesReady = false;
  bool trigger = false;
  std::int32_t weaponKind = 0;
  float fireCooldown = 0.0f;
  CPEngineInfo engineInfo;
  float health = 100000.0f;
  // Objects touched by the flames since the last shot; not counted.
  std::unordered_set<CPRefObject*> flameTargets;
  bool deadSent = false;
  bool controlsLocked = false;
  bool throttleBlocked = false;
  bool timedRelease = false;
  float releaseTimer = 0.0f;
  std::int32_t abilityCount = 0;
  float deathTimer = 0.0f;
  bool deathReported = false;
  std::int32_t pushCount = 0;
  double lastPushTime = 0.0;
  float pushDirection[2] = {0.0f, 0.0f};
  double lastHaloTime = 0.0;
  std::string modelName;
  float gloomEffectTime = 0.0f;
  bool gloomEffectOn = false;
  std::uint32_t flags = 0;
  float damage = 0.0f;
  float smokeTimer = 0.0f;
  bool inGloom = false;
  float gloomTime = 0.0f;
  bool slowed = false;
  float slowTime = 0.0f;
  float unlockedTime = 0.0f;
  bool playerDriven = false;
  std::int32_t descriptionMin = 0;
  std::int32_t descriptionMax = 0;
  bool destroyedHandled = false;
};
