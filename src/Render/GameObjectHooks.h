#pragma once
// Neighbours a game object talks to without depending on them: the controller of an animated
// enemy, the physics description of the car physics layer, part animations and the particles
// manager's flame prototypes. Each is optional; a game object without one skips it.

#include <cstdint>

#include "Core/KernelTask.h"
#include "Platform/Math/D3DMath.h"

class CPGameObject;
class CPGameObjectVisual;

// The two flags of a hit, named so that no caller can swap them.
struct CPDamageFlags {
  // No "damage" command to the script.
  bool quiet = false;
  bool mechanicalOnly = false;
};

// Hears the damage and the animation notices of the game object it is attached to.
class CPGameObjectController {
 public:
  virtual void OnAnimationStopped() = 0;
  virtual void OnAnimationReport() = 0;
  virtual void TakeDamage(const D3DXVECTOR3& point, const D3DXVECTOR3& direction, float amount,
                          CPDamageFlags flags) = 0;

 protected:
  ~CPGameObjectController() = default;
};

// A game object's physics description: moved and turned with the object, copied with it.
class CPGameObjectPhysics : public CPRefObject {
 public:
  virtual void SetPos(const D3DXVECTOR3& position) = 0;
  virtual void SetOrientation(const D3DXQUATERNION& rotation) = 0;
  // A new description for newOwner with copies of the body settings and collision primitives,
  // not of the bodies. The caller keeps it alive.
  virtual CPGameObjectPhysics* CloneFor(CPGameObject* newOwner) = 0;
};

// A named animation of a game object's parts, run as a kernel task while the object is active.
class CPObjectAnimation : public CPKernelTask {
 public:
  // A new, stopped animation with this one's keys; the caller sets its target and keeps it alive.
  virtual CPObjectAnimation* CloneAnimation() = 0;

  bool looping = false;
  CPGameObject* target = nullptr;
};

// The particles manager's flame prototypes.
class CPFlameSource {
 public:
  // A new, stopped copy of the prototype (a particle system visual), or null for an index without
  // prototype. The caller keeps it alive.
  virtual CPGameObjectVisual* CloneFlame(std::int32_t index) = 0;

 protected:
  ~CPFlameSource() = default;
};

// The particles manager registers itself here; null (the reset) means no flames.
void SetFlameSource(CPFlameSource* source);
CPFlameSource* GetFlameSource();
