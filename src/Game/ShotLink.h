#pragma once
// What shots, the shot spawner and the enemy controllers need of the race, the renderer and the
// particles, as one small interface with do-nothing defaults: without it a shot flies, hits
// nothing, draws nothing and emits nothing, so the game world runs headless and before those
// pieces are connected. The owners of those pieces install their own link; tests install fakes.

#include <cstdint>
#include <string>

#include "Core/RefObject.h"
#include "Platform/Math/D3DMath.h"
#include "Render/GameObject.h"
#include "Render/HitQuery.h"

class CPLevel;
class CPShot;

// One particle an effect shot asks for.
struct CPShotParticle {
  std::string typeName;
  D3DXVECTOR3 position;
  D3DXVECTOR3 velocity;
  float startSize = 0.0f;
  float lifetime = 0.0f;
};

class CPShotLink {
 public:
  virtual ~CPShotLink() = default;

  // --- The level's ray queries (a hit shortens query.distance and fills the hit fields)
  // The race's vehicles in order, then the player's vehicle.
  virtual bool HitVehicles(CPLevel& level, CPHitQuery& query) { return false; }
  // The level tree, the player's vehicle and the placed objects.
  virtual bool CrossInterfaceRay(CPLevel& level, CPHitQuery& query) { return false; }

  // --- Renderer
  // Files a flying shot's visual (a projectile's band) with this frame's render block.
  virtual void DrawShot(CPShot& shot) {}
  // A new object tree read from the .rdf description, or null. The caller keeps it.
  virtual CPRefPtr<CPGameObject> LoadModel(const std::string& name) { return {}; }

  // --- Particles
  virtual void SpawnParticle(const CPShotParticle& particle) {}

  // --- Physics: an impulse on the object's rigid body at a world point; nothing without one.
  virtual void ApplyImpulseAtPoint(CPGameObject& object, const D3DXVECTOR3& impulse,
                                   const D3DXVECTOR3& point) {}
};

// The installed link, or a do-nothing one.
CPShotLink& ShotLink();
// Installs a link (not owned); null goes back to the do-nothing one.
void SetShotLink(CPShotLink* link);
