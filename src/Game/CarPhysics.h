#pragma once
// The car physics layer: the task that advances the physics world during a race, and the physics
// description of one game object. Created at start-up, added to the kernel only at race start.

#include <cstdint>
#include <vector>

#include "Core/KernelTask.h"
#include "Core/Singleton.h"
#include "Core/TaskPriorities.h"
#include "Platform/Math/D3DMath.h"

class CPGameObject;
class CPGameObjectVisual;

class CPPhysics : public CPKernelTask, public CPSingleton<CPPhysics> {
 public:
  static constexpr std::int32_t kRacePriority = taskpriority::kPhysics;

  CPPhysics() = default;
  ~CPPhysics() override = default;

  void Update() override {}
  CPTaskType GetTaskType() const override { return TASK_LEVEL; }
  CP_OBJECT_SIZE(CPPhysics)
  std::string TypeName() const override { return "CPPhysics"; }

  // What the level loader asks of the layer. Placeholders until the car physics lands: they do
  // nothing (the ground is flat at height 0), so a level loads without a physics world.
  virtual void AddObject(CPGameObject* object) {}
  virtual void CreateObjectBody(CPGameObject* object, bool active, std::int32_t material) {}
  // Sets the object's car link when it makes a car.
  virtual void CreateCar(CPGameObject* object, bool player) {}
  // The road mesh's triangles; a null visual builds an empty grid.
  virtual void BuildGroundGrid(CPGameObjectVisual* roadVisual) {}
  virtual void CreateWorld(const D3DXVECTOR3& origin, const D3DXVECTOR3& extent,
                           std::int32_t bodies, std::int32_t geometries, std::int32_t contacts) {}
  // Keeps a render object (the terrain's) alive for the world's lifetime.
  virtual void HoldRenderObject(CPGameObjectVisual* visual) {}
  virtual float GetGroundHeight(float x, float y, float z) { return 0.0f; }
  // The car's engine sound volume (CNSound::SetVolume on its engine sound).
  virtual void SetCarEngineVolume(CPRefObject* car, float volume) {}
};

CPPhysics* GetPhysics();

// The divisor that scales every mass read from the data: the setting "weight_div", where 0 or
// less (0 is its default) stands for 1 so that masses stay finite. The setting keeps its value.
float MassDivisor();

enum class CPPrimitiveType : std::int32_t { Box = 0, Cylinder = 1 };

struct CPCollisionPrimitive {
  CPPrimitiveType type = CPPrimitiveType::Box;
  float position[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 1};  // quaternion x, y, z, w
  float sizes[3] = {0, 0, 0};
  float radius = 0;
  float mass = 0;
};

class CPPhysicData : public CPRefObject {
 public:
  explicit CPPhysicData(CPRefObject* owner) : owner_(owner) {}

  // Box inertia with the three sizes; the mass is scaled by MassDivisor().
  void SetMassProperties(float a, float b, float c, float mass);
  void AddBox(const float position[3], const float rotation[4], float s1, float s2, float s3,
              float mass);
  void AddCylinder(const float position[3], const float rotation[4], float radius, float length,
                   float mass);

  const std::vector<CPCollisionPrimitive>& Primitives() const { return primitives_; }
  float Mass() const { return mass_; }
  const float* Sizes() const { return sizes_; }
  CPRefObject* Owner() const { return owner_; }

  CP_OBJECT_SIZE(CPPhysicData)
  std::string TypeName() const override { return "CPPhysicData"; }

 private:
  CPRefObject* owner_;
  std::vector<CPCollisionPrimitive> primitives_;
  float sizes_[3] = {0, 0, 0};
  float mass_ = 0;
  std::int32_t bodyCounters_[2] = {0, 0};
};
