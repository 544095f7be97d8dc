#include "Game/ParticleSpawnDesc.h"

#include "Core/Random.h"

namespace {
CPParticleSpawner* g_spawner = nullptr;
constexpr float kRadiansPerDegree = 0.017453292f;
}  // namespace

CPParticleSpawnDesc::CPParticleSpawnDesc(const CPParticleSpawnDesc& other)
    : typeName(other.typeName),
      position(other.position),
      velocity(other.velocity),
      acceleration(other.acceleration),
      startSize(other.startSize),
      sizeRate(other.sizeRate),
      lifetime(other.lifetime),
      fades(other.fades),
      streak(other.streak),
      next(other.next ? std::make_unique<CPParticleSpawnDesc>(*other.next) : nullptr),
      callback(other.callback),
      callbackContext(other.callbackContext) {}

CPParticleSpawnDesc& CPParticleSpawnDesc::operator=(const CPParticleSpawnDesc& other) {
  if (this != &other) *this = CPParticleSpawnDesc(other);
  return *this;
}

// A long chain is unlinked in a loop so that destroying it cannot exhaust the stack.
CPParticleSpawnDesc::~CPParticleSpawnDesc() {
  std::unique_ptr<CPParticleSpawnDesc> link = std::move(next);
  while (link) link = std::move(link->next);
}

float ParticleStartRotation(const std::string& typeName) {
  if (typeName != "derbis") return 0.0f;
  return static_cast<float>(EngineRand() % 360) * kRadiansPerDegree;
}

void SetParticleSpawner(CPParticleSpawner* spawner) { g_spawner = spawner; }
CPParticleSpawner* GetParticleSpawner() { return g_spawner; }

bool SpawnParticle(const CPParticleSpawnDesc& desc) {
  if (!g_spawner) return false;
  g_spawner->Spawn(desc);
  return true;
}
