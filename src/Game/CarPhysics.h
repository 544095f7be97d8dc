#pragma once
// The car physics layer: the game's bridge to the physics library. It owns the physics world of
// the current race, builds the bodies of game objects from their physics descriptions, creates
// the physics cars, feeds the library the static ground through a uniform grid, applies the
// crash rules to contacts, advances the world in fixed steps and copies the poses back.
// Created at start-up, added to the kernel only at race start; stopping it destroys the world.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/KernelTask.h"
#include "Core/Singleton.h"
#include "Core/TaskPriorities.h"
#include "Game/GroundGrid.h"
#include "Game/PhysicData.h"
#include "Physics/Physics.h"
#include "Platform/Math/D3DMath.h"
#include "Render/GameObjectVisual.h"

class CPGameObject;
class CPCar;

// What the car physics needs of the race around it. Unregistered, the current level answers for
// the view vehicle and the finish, and the debug lines and contact notices go nowhere.
class CPCarRaceView {
 public:
  // The level's viewVehicle: the car whose wall crashes count and whose distance paces sounds.
  virtual CPGameObject* ViewVehicle() { return nullptr; }
  // The level's finished flag.
  virtual bool RaceFinished() { return false; }
  // The renderer's debug line.
  virtual void AddDebugLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR colour) {}
  // The vehicle's visual heard of a ground contact (point, unit direction to the vehicle,
  // strength 0.008 x the contact speed).
  virtual void OnGroundContact(CPGameObject* vehicle, const D3DXVECTOR3& point,
                               const D3DXVECTOR3& direction, float strength) {}

  virtual ~CPCarRaceView() = default;
};

// Not owned; null goes back to the current level's answers.
void SetCarRaceView(CPCarRaceView* view);
CPCarRaceView& CarRaceView();

// Where the layer's time goes, summed while a profile is set (benchmarks); nothing is measured
// without one.
struct CPPhysicsProfile {
  double simulateSeconds = 0;    // the library's steps, callbacks included
  double terrainSeconds = 0;     // terrain queries, inside the steps
  double controllerSeconds = 0;  // driving steps, inside the steps
  double syncSeconds = 0;
  std::int64_t queries = 0;
  std::int64_t gatheredIndices = 0;
  std::int64_t capHits = 0;  // gathers that stopped before the list would reach 1000
  std::int64_t emptyGathers = 0;
  std::int32_t mostIndices = 0;
};
void SetPhysicsProfile(CPPhysicsProfile* profile);
CPPhysicsProfile* PhysicsProfile();
// Seconds on a monotonic clock, for the profile.
double ProfileSeconds();

// The difficulty: the integer of the setting "cam_speed".
std::int32_t Difficulty();

class CPPhysics : public CPKernelTask, public CPSingleton<CPPhysics> {
 public:
  static constexpr std::int32_t kRacePriority = taskpriority::kPhysics;
  static constexpr float kStep = 1.0f / 60.0f;
  static constexpr float kFirstParkHeight = -1000.0f;

  CPPhysics();
  ~CPPhysics() override;

  CP_OBJECT_SIZE(CPPhysics)
  std::string TypeName() const override { return "CPPhysics"; }
  CPTaskType GetTaskType() const override { return TASK_LEVEL; }
  // Fixed steps of 1/60 s, delayed frees, then the poses back to the objects.
  void Update() override;
  // Destroys the world, then stops.
  void Stop() override;

  // The level loader's calls are virtual so that its tests can record them.

  // --- World
  // A live world is destroyed first; the ground grid built for the new one stays. False when
  // the library could not create one.
  bool CreateWorld();
  // The level loader's form; the capacities are the game's whatever it asks.
  virtual void CreateWorld(const D3DXVECTOR3& origin, const D3DXVECTOR3& extent,
                           std::int32_t bodies, std::int32_t geometries, std::int32_t contacts);
  // Releases the world, its bodies, the ground grid and the held objects; forgets every body and
  // sensor handed out. Nothing without a world.
  void DestroyWorld();
  // Benchmarks only: the capacities of the next CreateWorld (the game's by default).
  void SetWorldCapacities(const PhysCapacities& capacities) { capacities_ = capacities; }

  // --- Ground
  // Builds the ground grid; a world that already exists is destroyed first.
  void BuildGroundGrid(const CPGroundMesh& mesh);
  // The road's visual when it lends its mesh (CPGroundMeshSource); otherwise an empty grid.
  virtual void BuildGroundGrid(CPGameObjectVisual* roadVisual);
  float GetGroundHeight(const D3DXVECTOR3& point) const;
  virtual float GetGroundHeight(float x, float y, float z);
  virtual void HoldRenderObject(CPGameObjectVisual* visual);

  // --- Bodies
  // Builds the body of an object with a physics description at its pose; the object becomes the
  // body's client data.
  virtual void CreateObjectBody(CPGameObject* object, bool active, std::int32_t materialId);
  void CreateBody(CPPhysicData* data, const D3DXVECTOR3& position, const D3DXQUATERNION& rotation,
                  bool active, std::int32_t materialId);
  // Parks the body far below the level, switched off, and frees it on the third Update.
  void RemoveBody(CPPhysicData* data);
  // The objects whose poses are copied back after each step (objects with a description only).
  virtual void AddObject(CPGameObject* object);
  void RemoveObject(CPGameObject* object);

  // --- Cars
  // A new car for the vehicle in its car link, set up on its body, with its sounds: the plain
  // names for a vehicle with flag 4, otherwise the model's own with the plain ones as fallback.
  CPCar* CreateCar(CPGameObject* vehicle, bool isPlayer, const std::string& modelName,
                   std::uint32_t vehicleFlags);
  virtual void CreateCar(CPGameObject* vehicle, bool isPlayer);
  void SetCarControls(CPGameObject* vehicle, float throttle, float steering);
  virtual void SetCarEngineVolume(CPRefObject* car, float volume);

  // --- Library callbacks (userData is the layer)
  static void OnContact(PhysContactInfo* info, void* userData);
  static void QueryTerrain(const PhysVec* boxMin, const PhysVec* boxMax, std::int32_t** indices,
                           PhysTerrainTriangle** triangles, PhysVec** vertices,
                           std::int32_t* indexCount, std::int32_t* triangleCount,
                           PhysBodyBase* body, void* userData);

  // --- State
  PhysSimulator* Simulator() const { return simulator_; }
  const CPGroundGrid& Grid() const { return grid_; }
  float Accumulator() const { return accumulator_; }
  float ParkHeight() const { return parkHeight_; }
  std::size_t DelayedFreeCount() const { return delayedFrees_.size(); }
  const std::vector<CPRefPtr<CPGameObject>>& ActiveObjects() const { return activeSet_; }
  // What the last Simulate returned: the number of calls since the world was made.
  std::int32_t SimulatedFrames() const { return simulatedFrames_; }

  // Registries the world's end walks; descriptions and cars leave on destruction.
  void Register(CPPhysicData* data);
  void Unregister(CPPhysicData* data);
  void Register(CPCar* car);
  void Unregister(CPCar* car);

 private:
  struct CPDelayedFree {
    PhysRigidBody* rigidBody = nullptr;
    PhysAnimatedBody* animatedBody = nullptr;
    std::int32_t countdown = 0;
  };

  void SyncObjects();
  // Destroys the simulator and forgets what lived in it; the ground grid stays.
  void ReleaseSimulator();
  void OnContact(const PhysContactInfo& info);

  PhysSimulator* simulator_ = nullptr;
  PhysCapacities capacities_ = kPhysGameCapacities;
  float accumulator_ = 0.0f;
  std::vector<CPRefPtr<CPGameObject>> activeSet_;
  // Not counted: counts keep nothing alive here, and nothing reads the list.
  std::vector<CPGameObjectVisual*> heldObjects_;
  std::vector<CPDelayedFree> delayedFrees_;
  float parkHeight_ = kFirstParkHeight;
  CPGroundGrid grid_;
  std::vector<CPPhysicData*> descriptions_;
  std::vector<CPCar*> cars_;
  std::int32_t simulatedFrames_ = 0;
};

CPPhysics* GetPhysics();
