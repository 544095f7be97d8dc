#pragma once
// The fighting of an animated enemy (a creature or a turret placed on a level): the controller
// attached to its game object hears the ends and report frames of its animations and every hit,
// and turns them into melee blows against the player's car, shots at the player, the
// self-destruction of exploding enemies, its health, its death with the reward, kill count, gibs
// and the "enemy_death" report. What it does between those events lives in small states selected
// by number: 1 watch, 2 melee, 3 fire, 4 dying.
//
// Enemy types come from "Data\enemies.txt": a "[type]" heading, then one setting per line, a key
// and its values separated by single spaces:
//   name <text>, health <n>, weapon <kind>, melee_count <n>, gib_height <n>, hit_effect <type>,
//   melee1 / melee2 <report frame> <reach x y z> <push x y z> <push scale> <damage>,
//   fire_frame <n>, muzzle <x y z>, forward <x y z>, reward <n>, gibs <0|1>,
//   sound <event key> <sound name>, invulnerable <0|1>, death_report_off <0|1>,
//   deaths <1|2>.
// A placed object whose description holds <enemy type="..."/> gets a controller at level load.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Core/KernelTask.h"
#include "Core/Singleton.h"
#include "Game/OwnerTask.h"
#include "Game/Shot.h"
#include "Platform/Math/D3DMath.h"
#include "Render/GameObject.h"

class CPEnemyController;
class CPLevel;

// One melee variant, in the enemy's frame before turning.
struct CPMeleeBlow {
  std::int32_t reportFrame = 0;
  D3DXVECTOR3 reach{0, 0, 0};
  D3DXVECTOR3 push{0, 0, 0};
  float pushScale = 0.0f;
  float damage = 0.0f;
};

// Three axes and an origin; the third axis is the facing direction.
struct CPCoordFrame {
  std::array<D3DXVECTOR3, 3> axes{D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1)};
  D3DXVECTOR3 origin{0, 0, 0};
};

// What the controller tells about a new melee blow or another round of fire. Does nothing.
class CPEnemyNotifier {
 public:
  virtual ~CPEnemyNotifier() = default;
  virtual void OnAnimationStarted() {}
  virtual void OnAnimationRepeated() {}
};

// What the enemy does between its animation events.
class CPEnemyState {
 public:
  virtual ~CPEnemyState() = default;
  virtual void Enter(CPEnemyController& enemy) {}
  virtual void Update(CPEnemyController& enemy) {}
};

// The settings a type gives each of its enemies.
struct CPEnemySettings {
  std::string name;
  float health = 100.0f;
  std::string weaponKind;
  std::int32_t meleeCount = 1;
  float gibHeight = 1.0f;
  std::string hitEffect = "oil1";
  std::array<CPMeleeBlow, 2> melee;
  std::int32_t fireFrame = 0;
  D3DXVECTOR3 muzzle{0, 0, 0};
  D3DXVECTOR3 forwardAxis{0, -1, 0};
  std::int32_t reward = 0;
  bool gibs = false;
  std::map<std::string, std::string> sounds;
  bool invulnerable = false;
  bool deathReportOff = false;
  // "death1" only, or "death1" and "death2" at random.
  std::int32_t deathCount = 1;
};

class CPEnemyController : public CPGameObjectController {
 public:
  // Height of the melee ray, absolute.
  static constexpr float kMeleeRayHeight = 1.5f;
  // Watching enemies with a weapon raise it within this distance of the player...
  static constexpr float kWatchRange = 40.0f;
  // ...and fire only within what their shots travel before they expire: a shot from further away
  // cannot land.
  static constexpr float kFireRange = CPProjectile::kRange;

  // With the four states; selects state 1. The owner's enemy-controller member is set.
  CPEnemyController(CPGameObject* owner, const CPEnemySettings& settings);
  virtual ~CPEnemyController();
  CPEnemyController(const CPEnemyController&) = delete;
  CPEnemyController& operator=(const CPEnemyController&) = delete;

  // Nothing when the animation already has the name and restart is false.
  void PlayAnimation(const std::string& animationName, bool report, bool restart,
                     std::int32_t reportFrame);
  void OnAnimationStopped() override;
  void OnAnimationReport() override;
  void TakeDamage(const D3DXVECTOR3& point, const D3DXVECTOR3& direction, float amount,
                  CPDamageFlags flags) override;
  // stateTime 0; a number without a state selects one that does nothing.
  void SelectState(std::int32_t number);
  // One frame of the current state.
  void Update();

  CPEnemyNotifier defaultNotifier;
  CPEnemyNotifier* notifier = &defaultNotifier;
  CPEnemyState* currentState = nullptr;
  std::int32_t currentStateNumber = 0;
  float stateTime = 0.0f;
  std::map<std::int32_t, std::unique_ptr<CPEnemyState>> states;
  CPCoordFrame frame;
  CPGameObject* owner;
  D3DXVECTOR3 forwardAxis{0, -1, 0};
  float health = 100.0f;
  std::string weaponKind;
  std::int32_t meleeCount = 1;
  float gibHeight = 1.0f;
  CPAnimationRequest animation;
  std::string hitEffect;
  bool hitFlag = false;
  std::string nextMelee;
  std::array<CPMeleeBlow, 2> melee;
  std::int32_t fireFrame = 0;
  D3DXVECTOR3 muzzle{0, 0, 0};
  std::int32_t deathState = 1;
  std::int32_t firing = 0;
  bool invulnerable = false;
  bool gibs = false;
  std::string name;
  std::map<std::string, std::string> sounds;
  bool busy = false;
  std::int32_t reward = 0;
  std::int32_t rocketCount = 0;
  bool dead = false;
  bool deathReportOff = false;
  bool deathReported = false;

 private:
  void MeleeBlowLands(std::int32_t blow, const D3DXMATRIX& turn, const D3DXVECTOR3& toPlayer);
  void Fire(const D3DXMATRIX& turn, const D3DXVECTOR3& playerPosition);
  void ReportDeath();
  void BurstIntoGibs();
  void PlaySound(const std::string& key);

  CPEnemyState idleState_;
};

// The enemy types of "Data\enemies.txt" and the controllers of the current level, updated by a
// level task while a race runs.
class CPEnemyRoster : public CPSingleton<CPEnemyRoster> {
 public:
  // After the race updater and before the shots.
  static constexpr std::int32_t kTaskPriority = 540;

  // Reads "Data\enemies.txt" (no types when it is missing).
  CPEnemyRoster();
  virtual ~CPEnemyRoster();

  // Adds the file's types; a setting with a wrong value count is skipped with a log line.
  std::int32_t LoadTypes(std::string_view path);
  const CPEnemySettings* FindType(const std::string& type) const;
  // A controller for every placed object of the level whose description names a known type.
  std::int32_t AttachToLevel(CPLevel& level);
  CPEnemyController* Attach(CPGameObject* object, const CPEnemySettings& settings);
  // Every controller's state, once.
  void Update();
  void StartRace();
  // Stops the task and takes the controllers off their objects.
  void StopRace();

  std::map<std::string, CPEnemySettings> types;
  std::vector<std::unique_ptr<CPEnemyController>> controllers;

 private:
  CPOwnedTask<CPEnemyRoster> task_;
};

// One record of the enemy-data table the scripts read through GetEnemyData.
struct CPEnemyDataRecord {
  float numberA = 0.0f;
  float numberB = 0.0f;
  std::string textA;
  std::string textB;
  std::string textC;
};

// The enemy-data table, read from "Data\enemydata.txt": one record a line,
// "name;numberA;numberB;textA;textB;textC". Empty when the file is missing; a line without six
// fields or with a field that is not a number where one belongs is skipped with a log line.
class CPEnemyDataTable : public CPSingleton<CPEnemyDataTable> {
 public:
  CPEnemyDataTable();
  virtual ~CPEnemyDataTable() = default;

  // Adds the file's records (a name read again replaces the earlier record); returns how many.
  std::int32_t Load(std::string_view path);
  // The record of the name; a name not in the table gets the empty record.
  CPEnemyDataRecord& Lookup(const std::string& name) { return records[name]; }

  std::map<std::string, CPEnemyDataRecord> records;
};

CPEnemyDataTable* GetEnemyDataTable();
