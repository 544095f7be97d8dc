#pragma once
// A request to spawn one particle. The caller builds it, passes it to the particles manager (which
// only reads it) and destroys it; a chained description travels with the spawned particle and is
// spawned itself when that particle has lived half its lifetime.

#include <string>

#include "Core/RefObject.h"
#include "Platform/Math/D3DMath.h"

struct CPParticle;

// Called after each update of a live particle with the request's context and the particle.
using CPParticleCallback = void (*)(CPRefObject* context, CPParticle* particle);

struct CPParticleSpawnDesc {
  CPParticleSpawnDesc() = default;
  // Deletes the whole chain after it and releases the context.
  ~CPParticleSpawnDesc();
  // The chain is owned; copies go through Assign or CopyChain.
  CPParticleSpawnDesc(const CPParticleSpawnDesc&) = delete;
  CPParticleSpawnDesc& operator=(const CPParticleSpawnDesc&) = delete;

  // Copies the type, vectors, numbers and flags, and gives this a deep copy of the source's chain
  // whose descriptions carry no callback and no context. The own callback and context stay.
  void Assign(const CPParticleSpawnDesc& source);
  // A copy of the chain starting at chain (null for null), without callbacks and contexts.
  static CPParticleSpawnDesc* CopyChain(const CPParticleSpawnDesc* chain);
  // Deletes a chain without recursing through it.
  static void DeleteChain(CPParticleSpawnDesc* chain);

  std::string typeName;
  D3DXVECTOR3 position{0, 0, 0};
  // For a spot type: the rotation angles about X, Y and Z in radians.
  D3DXVECTOR3 velocity{0, 0, 0};
  D3DXVECTOR3 acceleration{0, 0, 0};
  float startSize = 0;  // half-size
  float sizeRate = 0;   // growth of the half-size per second
  float lifetime = 0;   // seconds
  bool fades = false;
  bool streak = false;
  // Owned; spawned at the particle's half-life, its position an offset from the particle.
  CPParticleSpawnDesc* next = nullptr;
  CPParticleCallback callback = nullptr;
  CPRefPtr<CPRefObject> callbackContext;
};
