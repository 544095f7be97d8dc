#pragma once
// What a game object needs of its visual: a render object, an animated object, a light, a sprite
// or a particle system. Those classes implement this interface beside their own base, so a
// renderable stays a managed object and a particle system stays a kernel task.

#include <cstdint>
#include <string>

#include "Core/RefObject.h"
#include "Platform/Math/D3DMath.h"
#include "Script/LuaScript.h"

class CPGameObject;
class CPKernelTask;
class CPLightVisual;
class CPMaterial;
class CPRenderable;

// Which class an object's visual is. A missing visual of any kind counts as none.
enum CPVisualKind : std::int32_t {
  VISUAL_RENDER_OBJECT = 0,
  VISUAL_ANIMATED_OBJECT = 1,
  VISUAL_LIGHT = 2,
  VISUAL_SPRITE = 3,
  VISUAL_PARTICLE_SYSTEM = 4,
  VISUAL_NONE = 5,
};

// Starts an animation of an animated object. Scripts' animation "flags" land in loopLimit.
struct CPAnimationRequest {
  std::string name;
  float speed = 1.0f;
  // Passes before the animation stops; 0 or less plays forever.
  std::int32_t loopLimit = 0;
  // Receives "animation_stopped" and "animation_report".
  CPRefPtr<CPLuaScript> listener;
  // Frame whose reaching is reported; -1 for none.
  std::int32_t reportFrame = -1;
  // Seconds added to the game time to give the start time.
  float timeOffset = 0.0f;
};

class CPGameObjectVisual {
 public:
  // The managed object behind the interface; the game object counts its reference through it.
  virtual CPRefObject* VisualObject() = 0;
  virtual void SetVisualOwner(CPGameObject* owner) = 0;
  // A new visual copying this one, owned by newOwner, as a copied game object needs it (a copied
  // particle system is not started; a copied sprite keeps its default colour and texture corners).
  // Null when the visual cannot be copied. The caller keeps the new object alive.
  virtual CPGameObjectVisual* CloneVisual(CPGameObject* newOwner) = 0;
  // The burnt look (render and animated objects).
  virtual void SetVisualMaterial(CPMaterial* material) {}
  // The owner's world matrix after each transform update (render objects).
  virtual void SetVisualWorldMatrix(const D3DXMATRIX& world) {}
  // Animated objects: start the request's animation unless it already plays and restart is false.
  virtual void PlayVisualAnimation(const CPAnimationRequest& request, bool restart) {}
  // Particle systems: the task that runs the system; null for every other visual.
  virtual CPKernelTask* VisualTask() { return nullptr; }
  // What the render block draws (render objects, animated objects, sprites) or lights with.
  virtual CPRenderable* VisualRenderable() { return nullptr; }
  virtual CPLightVisual* VisualLight() { return nullptr; }

 protected:
  ~CPGameObjectVisual() = default;
};

// A counted reference to a visual: the interface for calls, the managed object for the count.
class CPVisualRef {
 public:
  CPVisualRef() = default;
  CPVisualRef(CPGameObjectVisual* visual)
      : visual_(visual), counted_(visual ? visual->VisualObject() : nullptr) {}
  CPGameObjectVisual* Get() const { return visual_; }
  CPGameObjectVisual* operator->() const { return visual_; }
  explicit operator bool() const { return visual_ != nullptr; }

 private:
  CPGameObjectVisual* visual_ = nullptr;
  CPRefPtr<CPRefObject> counted_;
};
