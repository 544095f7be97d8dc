#pragma once
// One request to the particles manager: which particle type, where it starts, how it moves and
// grows, how long it lives, and what follows or observes it. Callers fill one on the stack and
// hand it to the spawner, which copies what it keeps.

#include <cstdint>
#include <memory>
#include <string>

#include "Core/RefObject.h"
#include "Platform/Math/D3DMath.h"

struct CPParticle;

// Called after each update of the live particle with the descriptor's context object.
using CPParticleCallback = void (*)(CPRefObject* context, CPParticle* particle);

struct CPParticleSpawnDesc {
  CPParticleSpawnDesc() = default;
  // A deep copy: the follow-up chain is copied, the context counted once more.
  CPParticleSpawnDesc(const CPParticleSpawnDesc& other);
  CPParticleSpawnDesc& operator=(const CPParticleSpawnDesc& other);
  CPParticleSpawnDesc(CPParticleSpawnDesc&&) = default;
  CPParticleSpawnDesc& operator=(CPParticleSpawnDesc&&) = default;
  ~CPParticleSpawnDesc();

  std::string typeName;
  // For a spot type, velocity holds the rotation angles about x, y and z in radians.
  D3DXVECTOR3 position{0, 0, 0};
  D3DXVECTOR3 velocity{0, 0, 0};
  D3DXVECTOR3 acceleration{0, 0, 0};
  float startSize = 0.0f;  // half-size
  float sizeRate = 0.0f;   // per second
  float lifetime = 0.0f;   // seconds
  bool fades = false;
  bool streak = false;
  // Emitted once the particle has lived half its lifetime; its position is an offset from the
  // particle's.
  std::unique_ptr<CPParticleSpawnDesc> next;
  CPParticleCallback callback = nullptr;
  CPRefPtr<CPRefObject> callbackContext;
};

// The starting rotation of a new particle of the type, in radians: debris ("derbis") tumbles
// from a random whole degree, every other type starts unrotated. Draws EngineRand() for debris
// only.
float ParticleStartRotation(const std::string& typeName);

// The particles manager as the game world sees it.
class CPParticleSpawner {
 public:
  virtual void Spawn(const CPParticleSpawnDesc& desc) = 0;

 protected:
  ~CPParticleSpawner() = default;
};

// The particles manager registers itself here; null (the reset) drops every request.
void SetParticleSpawner(CPParticleSpawner* spawner);
CPParticleSpawner* GetParticleSpawner();
// Hands the request to the registered spawner; false when none is registered.
bool SpawnParticle(const CPParticleSpawnDesc& desc);
