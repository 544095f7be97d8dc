// The game world's particle requests: a registered spawner takes them, without one they are dropped.
#include <gtest/gtest.h>

#include "Game/ParticleSpawnDesc.h"

namespace {

TEST(ParticleSpawnDesc, RequestsWithoutASpawnerAreDropped) {
  CPParticleSpawnDesc dust;
  dust.typeName = "pil_";
  EXPECT_FALSE(SpawnParticle(dust));
  struct Counter : CPParticleSpawner {
    void Spawn(const CPParticleSpawnDesc& desc) override { names += desc.typeName; }
    std::string names;
  } counter;
  SetParticleSpawner(&counter);
  EXPECT_TRUE(SpawnParticle(dust));
  SetParticleSpawner(nullptr);
  EXPECT_EQ(counter.names, "pil_");
}

}  // namespace
