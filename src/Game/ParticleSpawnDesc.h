#pragma once
// How the game world asks for particles: the request record is the particles manager's
// (Render/ParticleSpawnDesc.h); a spawner registered here takes the requests instead of the
// manager (tests record them).

#include "Render/ParticleSpawnDesc.h"

// The particles manager as the game world sees it.
class CPParticleSpawner {
 public:
  virtual void Spawn(const CPParticleSpawnDesc& desc) = 0;

 protected:
  ~CPParticleSpawner() = default;
};

// Null (the reset) hands requests to the running particles manager.
void SetParticleSpawner(CPParticleSpawner* spawner);
CPParticleSpawner* GetParticleSpawner();
// Hands the request to the registered spawner, else to the particles manager; false when there is
// neither.
bool SpawnParticle(const CPParticleSpawnDesc& desc);
