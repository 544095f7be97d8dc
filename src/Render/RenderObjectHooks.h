#pragma once
// Neighbours the render-object loader hands work to without depending on them: the car physics
// layer's physics descriptions of mesh nodes and the particles manager's systems. Unfilled, nodes
// get no physics description and "psystem" entries no system.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Render/GameObjectHooks.h"
#include "Render/GameObjectVisual.h"

// A mesh node's physics description, as the car physics layer keeps it.
class CPPhysicDescription : public CPGameObjectPhysics {
 public:
  virtual void SetMassProperties(float s1, float s2, float s3, float mass) = 0;
  virtual void AddBox(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation, float s1,
                      float s2, float s3, float mass) = 0;
  virtual void AddCylinder(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation,
                           float radius, float length, float mass) = 0;
};

// A new description for the object, kept alive by the caller; null for none.
using CPPhysicDataFactory = std::function<CPPhysicDescription*(CPGameObject* owner)>;
// A new particle system visual for the object, running the named types and emitting at the
// interval; null for none. Kept alive by the caller.
using CPParticleSystemFactory = std::function<CPGameObjectVisual*(
    CPGameObject* owner, const std::vector<std::string>& typeNames, float emitInterval)>;

// An empty function (the reset) leaves the hook unfilled.
void SetPhysicDataFactory(CPPhysicDataFactory factory);
void SetParticleSystemFactory(CPParticleSystemFactory factory);
const CPPhysicDataFactory& GetPhysicDataFactory();
const CPParticleSystemFactory& GetParticleSystemFactory();
