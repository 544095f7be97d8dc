#include "Game/ParticleSpawnDesc.h"

#include "Core/Random.h"

namespace {
CPParticleSpawner* g_spawner = nullptr;
constexpr float kRadiansPerDegree = 0.017453292f;
}  // namespace

namespace {
void CopyFields(CPParticleSpawnDesc& to, const CPParticleSpawnDesc& from) {
  to.typeName = from.typeName;
  to.position = from.position;
  to.velocity = from.velocity;
  to.acceleration = from.acceleration;
  to.startSize = from.startSize;
  to.sizeRate = from.sizeRate;
  to.lifetime = from.lifetime;
  to.fades = from.fades;
  to.streak = from.streak;
  to.callback = from.callback;
  to.callbackContext = from.callbackContext;
}
}  // namespace

// The chain is copied link by link, so no length of it can exhaust the stack.
CPParticleSpawnDesc::CPParticleSpawnDesc(const CPParticleSpawnDesc& other) {
  CopyFields(*this, other);
  CPParticleSpawnDesc* to = this;
  for (const CPParticleSpawnDesc* from = other.next.get(); from; from = from->next.get()) {
    to->next = std::make_unique<CPParticleSpawnDesc>();
    CopyFields(*to->next, *from);
    to = to->next.get();
  }
}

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
