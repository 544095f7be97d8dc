/*
 * Routes particle requests through one global pointer that is read on each call, so a newly set
 * spawner counts from the next request.
 */
#include "Game/ParticleSpawnDesc.h"

#include "Render/ParticlesManager.h"

namespace {
// Not owned: whoever registers a spawner must reset this before destroying it.
CPParticleSpawner* g_spawner = nullptr;
}  // namespace

void SetParticleSpawner(CPParticleSpawner* spawner) { g_spawner = spawner; }
CPParticleSpawner* GetParticleSpawner() { return g_spawner; }

bool SpawnParticle(const CPParticleSpawnDesc& desc) {
  if (g_spawner) {
    g_spawner->Spawn(desc);
    return true;
  }
  if (CPParticlesManager* particles = CPParticlesManager::Instance) {
    particles->Spawn(desc);
    return true;
  }
  return false;
}
