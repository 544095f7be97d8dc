#pragma once
// The physics description of one game object: its collision primitives, its mass properties,
// once the world exists its body in the physics library, and the buffer in which the terrain
// query gathers the ground triangles near that body.

#include <cstdint>
#include <vector>

#include "Physics/Physics.h"
#include "Platform/Math/D3DMath.h"
#include "Render/GameObjectHooks.h"
#include "Render/RenderObjectHooks.h"

class CPGameObject;

// The divisor that scales every mass read from the data: the setting "weight_div", where 0 or
// less (0 is its default) stands for 1 so that masses stay finite. The setting keeps its value.
float MassDivisor();

enum class CPPrimitiveType : std::int32_t { Box = 0, Cylinder = 1 };

struct CPPhysicPrimitive {
  CPPrimitiveType type = CPPrimitiveType::Box;
  PhysGeometry* geometry = nullptr;  // set when the body is built
  D3DXVECTOR3 position{0, 0, 0};
  D3DXQUATERNION rotation{0, 0, 0, 1};
  float sizes[3] = {0, 0, 0};  // a cylinder's height is sizes[1]
  float diameter = 0;
  float mass = 0;  // divided by MassDivisor(); not used for the body
};

// The ground triangles gathered for the body: ordinals into the ground grid's triangle array,
// followed by their count. The shadow projection reads the two as they stand.
struct CPTerrainGather {
  std::int32_t indices[1000] = {};
  std::int32_t count = 0;
};

// The render-object loader fills it through the description interface.
class CPPhysicData : public CPPhysicDescription {
 public:
  explicit CPPhysicData(CPGameObject* owner);
  ~CPPhysicData() override;

  CP_OBJECT_SIZE(CPPhysicData)
  std::string TypeName() const override { return "CPPhysicData"; }

  // Box inertia from the sizes; the mass is divided by MassDivisor().
  void SetMassProperties(float a, float b, float c, float mass) override;
  void AddBox(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation, float size1, float size2,
              float size3, float mass) override;
  void AddCylinder(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation, float diameter,
                   float height, float mass) override;

  // Mass, inertia and pose of the rigid body from the description and the owner; nothing without
  // a rigid body. A mass of 0 or less keeps the library's mass 1.
  void SetupBody();
  // Hands the body to the car physics layer, which parks it and frees it three updates later.
  void RemoveFromWorld();

  // The body follows the object: the animated body when there is one, else the rigid body.
  void SetPos(const D3DXVECTOR3& position) override;
  void SetOrientation(const D3DXQUATERNION& rotation) override;
  CPGameObjectPhysics* CloneFor(CPGameObject* newOwner) override;

  // The world is gone: forget the bodies and geometries without touching them.
  void ForgetBodies();

  CPGameObject* Owner() const { return owner_; }
  const std::vector<CPPhysicPrimitive>& Primitives() const { return primitives_; }
  std::vector<CPPhysicPrimitive>& Primitives() { return primitives_; }
  float Mass() const { return mass_; }
  const float* Sizes() const { return sizes_; }

  PhysRigidBody* rigidBody = nullptr;
  PhysAnimatedBody* animatedBody = nullptr;
  bool active = false;
  bool particle = false;
  std::int32_t inertiaKind = 0;  // 0: box
  // Whether the terrain query has run for the body since it was built.
  bool terrainQueried = false;
  CPTerrainGather terrain;

 private:
  CPGameObject* owner_;
  std::vector<CPPhysicPrimitive> primitives_;
  float sizes_[3] = {0, 0, 0};
  float mass_ = 0;
};

// The description's physics data as a CPPhysicData; null for none or another kind.
CPPhysicData* PhysicDataOf(const CPGameObject* object);

// A unit quaternion: a zero or non-finite one reads as the identity.
D3DXQUATERNION NormalisedRotation(const D3DXQUATERNION& q);
