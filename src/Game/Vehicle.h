#pragma once
// The game object of every car in a race: the player's car and each opponent. The level loader
// creates one per car, copies the model's parts into it, lets the car physics layer attach a body
// and a car, and loads its blob shadow. It holds the driver's inputs, its weapon, bonus, gloom and
// damage state, and reads and drives its CPCar directly; the race frame steps and draws it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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
class CPCar;
class CPGameData;
class CPLine;
struct CPCarSetup;

// The engine a car has when its set-up names none (or one the catalogue lacks): the car's own
// handling, and its heat rising over 20 s of throttle and falling over 10 s without.
CPEngineInfo StockEngine();

class CPVehicle : public CPGameObject, private CPGameObjectController {
 public:
  CPVehicle();
  ~CPVehicle() override;

  void SetFlags(std::uint32_t value) { flags = value; }
  void SetModelName(const std::string& text) { modelName = text; }

  // --- The car (null before CPPhysics::CreateCar; every operation is safe without one)
  CPCar* GetCar() const;
  CPRefPtr<CPCar> GetCarRef() const;
  // The car's engine sound volume.
  void SetEngineVolume(float volume);
  // Clears the destroyed and dead marks and loads the blob shadow "shadow.rdf" on layer 120,
  // without physics or script, static and not instanced. The object is kept until exit.
  void LoadShadow();

  // The car's state; a vehicle without a car stands still with a full nitro reserve.
  float GetSpeed() const;
  D3DXVECTOR3 GetVelocity() const;
  // The four floats the motion blur reads: the car's velocity with its fourth float.
  D3DXVECTOR4 GetOrientation() const;
  float GetNitroReserve() const;
  void SetNitroReserve(float reserve);

  // --- Driver inputs
  void SetBrake(bool on);
  void SetStop(bool on);
  void SetDriveControls(float throttleInput, float steeringInput);
  void LockControls(bool lock);
  void SetNitro(float boost);
  // The arguments are accepted for the script function and not used.
  void BlockThrottle(float, float);
  // At a world point, on the vehicle's rigid body; nothing without one.
  void ApplyImpulse(const D3DXVECTOR3& point, const D3DXVECTOR3& impulse);
  // The body stops (force, torque, angular momentum and velocity zero) and falls again.
  void RestartBody();

  // --- The bought set-up
  // Fills the engine and mine records and the armour, bumper and equipment values from the
  // set-up's items in the game data's catalogues (an empty or unknown item keeps the stock
  // value), and sets the car's speeds and accelerations by the engine. Once, after the car exists.
  void ApplyCarSetup(const CPCarSetup& setup, const CPGameData& data);
  // Drops a mine behind the car when the mine button is held and one is left and due.
  void DropMines(float dt);

  // --- Per frame
  // One race step (update, drive, respawn, contacts).
  void Update(float dt);
  // Puts a stuck, falling, tilted or groundless vehicle back on the track; force always does.
  void Respawn(bool force);
  // Frustum test, the vehicle's tree and, near the camera, its shadow; the view vehicle's
  // respawn fade.
  void DrawShadow(CPCamera* camera);

  // --- Weapons
  // Makes the slot in weaponSlot current and turns it toward the last aim point.
  void SelectWeapon();
  // The next (previous) slot of the committed set-up that holds a weapon, wrapping over the
  // three slots; -1 when none does. "change_weapon" sounds when the slot changed, else
  // "undo_weapon"; then the slot is made current.
  void SelectNextWeapon();
  void SelectPreviousWeapon();
  // Aims at the point (at the height of a target with a body) and, with the trigger held and the
  // weapon ready, fires one shot, burst or flame from the next muzzle flare.
  void Fire(const D3DXVECTOR3& point, const CPRefPtr<CPGameObject>& target);
  // Into flameTargets unless it is there.
  void AddFlameTarget(const CPRefPtr<CPGameObject>& object);
  // The share of a load one shot spends; infinite for a weapon without load or rate.
  float WeaponCost() const;
  // The contact step alone, as the vehicle's update runs it last.
  void OnContactForTests() { OnContact(); }
  // Debris and dust, cut to the frame's debris budget.
  void SpawnDebris(const D3DXVECTOR3& origin, const D3DXVECTOR3& baseVelocity, std::int32_t count);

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
  // 1/60 s steps of the drift under way.
  std::int64_t driftSteps = 0;
  D3DXVECTOR3 lastAimPoint;
  std::array<float, 3> ammo{1.0f, 1.0f, 1.0f};
  CPWeaponInfo weaponInfo;
  CPMineInfo mineInfo;
  bool mineTrigger = false;
  bool minesReady = false;
  bool trigger = false;
  std::int32_t weaponKind = 9;
  float fireCooldown = -1.0f;
  // The FrameNumber whose step the fire countdown took last.
  std::int32_t fireStepFrame = -1;
  CPEngineInfo engineInfo;
  float health = 100000.0f;
  // Objects touched by the flames since the last Fire, each once.
  std::vector<CPRefPtr<CPGameObject>> flameTargets;
  // What one flame particle touches, kept between calls for its capacity only (a flame looks
  // every 1/60 s of its flight); empty outside the call.
  std::vector<CPRefPtr<CPGameObject>> flameTouched;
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

  // What the set-up adds (stock values without it).
  float armorShare = 0.0f;      // share of every hit the armour takes
  float bumperShare = 0.0f;     // share of a hit from ahead the bumper takes as well
  float repairRate = 0.0f;      // damage repaired per second
  float nitroDrainRate = 5.0f;  // reserve spent per second of boost
  std::int32_t minesLeft = 0;
  float mineCooldown = 0.0f;
  // The car's last place between the road's edges and the race path's line nearest to it: a
  // respawn puts the car back there.
  CPLine* roadLine = nullptr;
  D3DXVECTOR3 roadPlace{0, 0, 0};
  bool roadPlaceKnown = false;

 private:
  void UpdateRoadLine();
  void UpdateNitroAndRepair(float dt);
  // The share of a hit at the point that the armour and, from ahead, the bumper take.
  float AbsorbedShare(const D3DXVECTOR3& point) const;
  void UpdateArrowsAndDrift(float dt);
  // One step of SelectNextWeapon (+1) or SelectPreviousWeapon (-1).
  void StepWeaponSlot(std::int32_t step);
  void UpdateGloom(float dt);
  // The weapon's last yaw, kept while the aim point is straight above or below it.
  float aimYaw = 0.0f;
  // Bonuses, traps and pickups the vehicle touches.
  void OnContact();
  void RepelFromHalo(CPGameObject& halo);
  // Hits (shots, flames, the enemy controller) raise damage, so a car can be destroyed.
  void OnAnimationStopped() override {}
  void OnAnimationReport() override {}
  void TakeDamage(const D3DXVECTOR3& point, const D3DXVECTOR3& direction, float amount,
                  CPDamageFlags flags) override;
};

struct CPParticle;
// The kind of a weapon by its name: 0 .. 8, or 9 for a name the game does not know.
std::int32_t WeaponKindOf(const std::string& name);
// One cartridge case from the weapon part.
void EjectCartridge(CPGameObject* part);
// The flames' particle callback: what a flame touches is burnt at the vehicle's next Fire.
void FlameTouchCallback(CPRefObject* vehicle, CPParticle* particle);
class CPBounds;
// Whether a bonus object's pickup box touches the vehicle's bounds.
bool BonusBoxesTouch(CPGameObject& object, const CPBounds& vehicle);
