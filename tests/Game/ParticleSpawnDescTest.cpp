// The particle spawn descriptor: copies that own their follow-up chain, the debris rotation and
// the spawner hook.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Core/Random.h"
#include "Game/ParticleSpawnDesc.h"

namespace {

struct Context : CPRefObject {
  CP_OBJECT_SIZE(Context)
  std::string TypeName() const override { return "Context"; }
};

void Touch(CPRefObject*, CPParticle*) {}

TEST(ParticleSpawnDesc, StartsEmptyAndCopiesItsWholeFollowUpChain) {
  CPParticleSpawnDesc empty;
  EXPECT_TRUE(empty.typeName.empty());
  EXPECT_EQ(empty.position, D3DXVECTOR3(0, 0, 0));
  EXPECT_FLOAT_EQ(empty.lifetime, 0.0f);
  EXPECT_FALSE(empty.fades || empty.streak);
  EXPECT_EQ(empty.next, nullptr);
  EXPECT_EQ(empty.callback, nullptr);
  EXPECT_EQ(empty.callbackContext.Get(), nullptr);

  Context context;
  CPParticleSpawnDesc spark;
  spark.typeName = "spark";
  spark.lifetime = 2.0f;
  spark.callback = &Touch;
  spark.callbackContext = &context;
  spark.next = std::make_unique<CPParticleSpawnDesc>();
  spark.next->typeName = "smoke";
  spark.next->position = D3DXVECTOR3(0, 0, 1);
  spark.next->next = std::make_unique<CPParticleSpawnDesc>();
  spark.next->next->typeName = "ash";

  CPParticleSpawnDesc copy(spark);
  spark = CPParticleSpawnDesc();  // the original goes; the copy keeps its own chain
  ASSERT_NE(copy.next, nullptr);
  EXPECT_EQ(copy.next->typeName, "smoke");
  ASSERT_NE(copy.next->next, nullptr);
  EXPECT_EQ(copy.next->next->typeName, "ash");
  EXPECT_EQ(copy.callbackContext.Get(), &context);
  EXPECT_EQ(copy.callback, &Touch);
}

TEST(ParticleSpawnDesc, ALongChainIsCopiedAndDestroyedWithoutRecursion) {
  auto head = std::make_unique<CPParticleSpawnDesc>();
  CPParticleSpawnDesc* tail = head.get();
  for (int i = 0; i < 200000; ++i) {
    tail->next = std::make_unique<CPParticleSpawnDesc>();
    tail = tail->next.get();
  }
  CPParticleSpawnDesc copy(*head);
  head.reset();
  int length = 0;
  for (const CPParticleSpawnDesc* link = &copy; link; link = link->next.get()) ++length;
  EXPECT_EQ(length, 200001);
}

TEST(ParticleSpawnDesc, DebrisStartsAtARandomWholeDegreeAndNothingElseIsTurned) {
  ResetEngineRandom();
  std::set<int> degrees;
  for (int i = 0; i < 500; ++i) {
    const float radians = ParticleStartRotation("derbis");
    const float degree = radians / 0.017453292f;
    EXPECT_NEAR(degree, std::round(degree), 1e-3f);
    EXPECT_GE(degree, -0.001f);
    EXPECT_LT(degree, 359.5f);
    degrees.insert(static_cast<int>(std::lround(degree)));
  }
  EXPECT_GT(degrees.size(), 200u);
  // The draw is (rand() mod 360) for debris only: another type leaves the sequence alone.
  EngineSrand(4);
  const int draw = EngineRand();
  EngineSrand(4);
  EXPECT_FLOAT_EQ(ParticleStartRotation("spark"), 0.0f);
  EXPECT_FLOAT_EQ(ParticleStartRotation("Derbis"), 0.0f);
  EXPECT_FLOAT_EQ(ParticleStartRotation("derbis"), static_cast<float>(draw % 360) * 0.017453292f);
  ResetEngineRandom();
}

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
