#include <cmath>

#include "Render/Material.h"
#include "Render/ParticleTestUtil.h"

namespace {

using namespace particle_test;

class ParticleSystemTest : public ParticleFixture {
 protected:
  // A system kept like the ones game objects make, its clock started.
  CPParticleSystem* System(const std::vector<std::string>& names, CPGameObject* owner = nullptr) {
    auto* system = new CPParticleSystem(owner, names);
    KeepUntilExit(system);
    system->Start();
    return system;
  }
  // The 1-based update numbers at which the type gained particles, over `updates` frames.
  std::vector<int> EmittingUpdates(CPParticleSystem& system, const std::string& type, int updates) {
    std::vector<int> emitting;
    for (int update = 1; update <= updates; ++update) {
      const std::int32_t before = Type(type)->ParticleCount();
      system.Update();
      if (Type(type)->ParticleCount() > before) emitting.push_back(update);
    }
    return emitting;
  }
  static float TiltDegrees(const D3DXVECTOR3& velocity) {
    return std::acos(std::clamp(velocity.z / D3DXVec3Length(&velocity), -1.0f, 1.0f)) /
           0.017453292f;
  }
};

TEST_F(ParticleSystemTest, EmitsWhenTheAccumulatorPassesTheInterval) {
  StartWithFiles();
  CPParticleSystem& system = *System({"puff"});
  system.interval = 1.0f / 32;
  FrameDeltaTime = 1.0f / 64;
  // 1/64, 2/64 (not past), 3/64 → emit, then every second frame.
  EXPECT_EQ(EmittingUpdates(system, "smoke", 8), (std::vector<int>{3, 5, 7}));
  EXPECT_FLOAT_EQ(system.age, 0.125f);  // exactly the frames' sum

  // A frame that holds several intervals emits several times, capped; the backlog is dropped.
  system.interval = 0.0001f;
  FrameDeltaTime = 0.05f;
  const std::int32_t before = Type("smoke")->ParticleCount();
  system.Update();
  EXPECT_EQ(Type("smoke")->ParticleCount() - before, CPParticleSystem::kMaxEmissionsPerUpdate);
  EXPECT_LE(system.accumulator, system.interval);
}

TEST_F(ParticleSystemTest, AFrameLongerThanTheWorldsStepEmitsAsOneOfTheWorldsStep) {
  StartWithFiles();
  // A burning's interval, 0.04 s; every emission is a blow to the owner, so it counts the
  // world's time: 20 frames of at most 0.05 s.
  auto emissions = [this](float frame) {
    CPParticleSystem& system = *System({"puff"});
    system.interval = 0.04f;
    FrameDeltaTime = frame;
    const std::int32_t before = Type("smoke")->ParticleCount();
    for (int i = 0; i < 20; ++i) system.Update();
    return Type("smoke")->ParticleCount() - before;
  };
  // 1 s over intervals of 0.04 s: 24 or 25 as the float steps fall.
  const std::int32_t atTheStep = emissions(0.05f);
  EXPECT_GE(atTheStep, 24);
  EXPECT_LE(atTheStep, 25);
  for (float frame : {0.1f, 0.5f, 1000.0f}) EXPECT_EQ(emissions(frame), atTheStep) << frame;
  // A shorter frame counts its own time: 0.5 s, 12 emissions.
  EXPECT_EQ(emissions(0.025f), 12);
}

TEST_F(ParticleSystemTest, ALimitedLifeEmitsDamagesBurnsItsOwnerAndStops) {
  StartWithFiles();
  CPGameObject* barrel = Make("barrel");
  CPLuaScript* script = LoadScript("barrel");
  barrel->SetScript(script);
  script->Start();
  StubVisual* look = Stub<StubVisual>();
  barrel->SetVisual(look, VISUAL_RENDER_OBJECT);
  CPMaterial burnt(30, CPRefPtr<CPEffect>(), CPRefPtr<CPTextureBlock>());
  barrel->fireMaterial = &burnt;
  CPGameObject* flame = MakeChild(barrel, "flame");

  CPParticleSystem& system = *System({"puff"}, flame);
  system.lifetime = 0.125f;
  system.interval = 1.0f / 32;
  system.damagePerEmission = 0;
  FrameDeltaTime = 1.0f / 64;
  std::vector<int> emitting;
  for (int update = 1; update <= 10; ++update) {
    const std::int32_t before = Type("smoke")->ParticleCount();
    system.Update();
    if (Type("smoke")->ParticleCount() > before) emitting.push_back(update);
    if (update == 2) {
      EXPECT_EQ(look->material, nullptr);
    }
    if (update == 3) {
      EXPECT_EQ(look->material, &burnt);  // half of 4/32 s reached inside the loop
    }
    if (update == 8) {
      EXPECT_TRUE(system.running);
    }
  }
  // Ages inside the loop 2/32, 3/32, 4/32, 5/32: the last passes the lifetime and stops the
  // system.
  EXPECT_EQ(emitting, (std::vector<int>{3, 5, 7, 9}));
  EXPECT_FALSE(system.running);
  EXPECT_TRUE(system.stopRequested);
  // Every emission reached the script owner, harmless ones too.
  EXPECT_EQ(Received(script), std::vector<CPScriptCommand>(4, {"damage", {"0.00"}}));
  barrel->fireMaterial = nullptr;
}

TEST_F(ParticleSystemTest, BoundlessIntervalsAndNarrowConesNeitherHangNorFault) {
  WriteFiles(kParticlesDat, kSpotsDat, "narrow smoke 1 1 0 1 2 1 0 0 1 0 0 0 0 0 0\n", "");
  ASSERT_TRUE(particles->Start());
  CPParticleSystem& system = *System({"narrow"});
  FrameDeltaTime = 1;
  for (float interval : {0.0f, -1.0f, NAN}) {
    system.interval = interval;
    system.Update();
  }
  EXPECT_EQ(Type("smoke")->ParticleCount(), 0);

  system.interval = 0.05f;
  system.Update();
  ASSERT_GT(Type("smoke")->ParticleCount(), 0);
  // Spread 1 has no whole degree to tilt by: straight along the axis.
  for (const CPParticle& puff : Type("smoke")->particles)
    EXPECT_EQ(puff.velocity, D3DXVECTOR3(0, 0, 2));
}

TEST_F(ParticleSystemTest, DirectionsFollowTheConeTheAxisAndTheOwner) {
  WriteFiles(kParticlesDat, kSpotsDat,
             std::string(kEmittersDat) +
                 "doubled smoke 1 1 0 1 3 0 0 0 2 0 0 0 0 0 0\n"
                 "negative smoke 1 1 0 1 1 -90 0 0 1 0 0 0 0 0 0\n"
                 "flat smoke 1 1 0 1 1 0 0 0 0 0 0 0 0 0 0\n",
             "");
  ASSERT_TRUE(particles->Start());

  // The manager's description is normalised in place by the first system taking it.
  CPParticleSystem& doubled = *System({"doubled", "flat"});
  EXPECT_EQ(particles->emitters.at("doubled").direction, D3DXVECTOR3(0, 0, 1));
  EXPECT_EQ(doubled.emitters[0].direction, D3DXVECTOR3(0, 0, 1));
  EXPECT_EQ(doubled.emitters[1].direction, D3DXVECTOR3(0, 0, 0));  // zero stays zero

  // Spread 0: exactly along the axis, at the owner's place for the first of a chain only.
  CPGameObject* owner = Make("gun");
  D3DXMatrixTranslation(&owner->worldMatrix, 5, 6, 7);
  CPParticleSystem& aimed = *System({"sparks"}, owner);
  std::unique_ptr<CPParticleSpawnDesc> first(aimed.BuildSpawnDesc(aimed.emitters[0], true));
  std::unique_ptr<CPParticleSpawnDesc> later(aimed.BuildSpawnDesc(aimed.emitters[0], false));
  EXPECT_EQ(first->position, D3DXVECTOR3(5, 6, 7));
  EXPECT_EQ(later->position, D3DXVECTOR3(0, 0, 0));
  // +Z turned onto +X, speed 5, acceleration untouched.
  EXPECT_NEAR(first->velocity.x, 5, 1e-5);
  EXPECT_NEAR(first->velocity.y, 0, 1e-5);
  EXPECT_NEAR(first->velocity.z, 0, 1e-5);
  EXPECT_EQ(first->acceleration, D3DXVECTOR3(0, 0, -9.8f));
  EXPECT_EQ(first->typeName, "fire");
  EXPECT_FALSE(first->streak);

  // The owner's rotation turns the velocity: a quarter turn about Z takes +X to +Y.
  D3DXMatrixRotationZ(&owner->worldMatrix, 1.5707964f);
  std::unique_ptr<CPParticleSpawnDesc> turned(aimed.BuildSpawnDesc(aimed.emitters[0], true));
  EXPECT_NEAR(turned->velocity.y, 5, 1e-5);

  // Spread 90 (and -90 alike) tilts by whole degrees from 0 to 44.
  CPParticleSystem& cones = *System({"cone", "negative"});
  float largest = 0;
  for (int i = 0; i < 200; ++i)
    for (const CPEmitterDesc& emitter : cones.emitters) {
      std::unique_ptr<CPParticleSpawnDesc> request(cones.BuildSpawnDesc(emitter, true));
      const float tilt = TiltDegrees(request->velocity);
      EXPECT_NEAR(tilt, std::round(tilt), 0.01f);
      EXPECT_LE(tilt, 44.01f);
      largest = std::max(largest, tilt);
    }
  EXPECT_GT(largest, 40);
}

TEST_F(ParticleSystemTest, ChainsSpawnTheFirstNowAndCarryTheRestNested) {
  WriteFiles(kParticlesDat, kSpotsDat,
             "a smoke 0.125 1 0 1 0 0 0 0 1 0 0 0 0 0 0\n"
             "b fire 1 1 0 1 0 0 0 0 1 0 0 0 0 0 0\n"
             "c derbis 1 1 0 1 0 0 0 0 1 0 0 0 0 0 0\n",
             "");
  ASSERT_TRUE(particles->Start());
  CPGameObject* owner = Make("chimney");
  D3DXMatrixTranslation(&owner->worldMatrix, 1, 2, 3);
  // A name the file lacks is kept in names, left out of the emitters, and so in a clone.
  CPParticleSystem& system = *System({"a", "missing", "b", "c"}, owner);
  CPRefPtr<CPKernelTask> cloneTask = system.CloneTask();
  KeepUntilExit(cloneTask.Get());
  auto& clone = static_cast<CPParticleSystem&>(*cloneTask);
  EXPECT_EQ(clone.names, system.names);
  EXPECT_EQ(clone.emitters.size(), 3u);
  EXPECT_EQ(clone.owner, owner);
  EXPECT_FALSE(clone.running);

  system.interval = 1.0f / 32;
  FrameDeltaTime = 0.0375f;
  system.Update();
  ASSERT_EQ(Type("smoke")->ParticleCount(), 1);
  EXPECT_EQ(Type("fire")->ParticleCount(), 0);
  const CPParticle& head = Type("smoke")->particles.front();
  EXPECT_EQ(head.position, D3DXVECTOR3(1, 2, 3));
  ASSERT_NE(head.next, nullptr);
  EXPECT_EQ(head.next->typeName, "fire");
  EXPECT_EQ(head.next->position, D3DXVECTOR3(0, 0, 0));  // an offset from the particle
  ASSERT_NE(head.next->next, nullptr);
  EXPECT_EQ(head.next->next->typeName, "derbis");
  EXPECT_EQ(head.next->next->next, nullptr);

  // Past half of its 4/32 s the smoke spawns the fire at its position, carrying the debris.
  FrameDeltaTime = 1.0f / 32;
  // Ages before each step 0, 1/32, 2/32, 3/32: only the 4th is past half of 4/32 s.
  for (int i = 0; i < 4; ++i) particles->Update();
  ASSERT_EQ(Type("fire")->ParticleCount(), 1);
  EXPECT_EQ(Type("smoke")->particles.front().next, nullptr);
  EXPECT_EQ(Type("fire")->particles.front().position, D3DXVECTOR3(1, 2, 3));
  ASSERT_NE(Type("fire")->particles.front().next, nullptr);
  EXPECT_EQ(Type("fire")->particles.front().next->typeName, "derbis");
}

TEST_F(ParticleSystemTest, AnObjectSetOnFireBurnsDamagesItsScriptAndTheFlameExpires) {
  StartWithFiles();
  CPGameObject* barrel = Make("barrel");
  CPLuaScript* script = LoadScript("barrel");
  barrel->SetScript(script);
  script->Start();
  D3DXMatrixTranslation(&barrel->worldMatrix, 4, 0, 0);
  barrel->position = {4, 0, 0};
  barrel->flameType = 0;

  barrel->StartFlame();
  ASSERT_EQ(barrel->children.size(), 1u);
  CPGameObject* flame = barrel->children[0].Get();
  EXPECT_EQ(flame->name, "flame");
  auto* system = static_cast<CPParticleSystem*>(flame->VisualOfKind(VISUAL_PARTICLE_SYSTEM));
  ASSERT_NE(system, nullptr);
  EXPECT_NE(system, particles->flames[0].Get());
  EXPECT_EQ(system->owner, flame);
  EXPECT_TRUE(system->running);
  EXPECT_EQ(system->priority, CPGameObject::kFlamePriority);
  EXPECT_TRUE(kernel->IsActive(system));
  EXPECT_EQ(barrel->flameType, -1);

  // Interval 0.1 over a life of 5 s, frames of 0.05 s, 2 damage per emission.
  FrameDeltaTime = 0.05f;
  int updates = 0;
  while (system->running && updates < 200) {
    system->Update();
    particles->Update();
    ++updates;
  }
  EXPECT_FALSE(system->running);
  // The age inside the loop passes 5 s at the 50th or 51st emission, as float steps of 0.1 fall,
  // and an emission comes every second frame: the 100th to the 103rd frame.
  EXPECT_GE(updates, 100);
  EXPECT_LE(updates, 103);
  const std::vector<CPScriptCommand> received = Received(script);
  EXPECT_GE(received.size(), 49u);
  for (const CPScriptCommand& command : received)
    EXPECT_EQ(command, (CPScriptCommand{"damage", {"2.00"}}));
  // The smoke rose from the barrel's place.
  EXPECT_TRUE(Type("smoke")->hasParticles);

  // A copied object gets its own, unstarted system.
  CPGameObject* copy = Make("copy");
  copy->CopyFrom(flame);
  auto* copied = static_cast<CPParticleSystem*>(copy->VisualOfKind(VISUAL_PARTICLE_SYSTEM));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, system);
  EXPECT_EQ(copied->owner, copy);
  EXPECT_FALSE(copied->running);
  EXPECT_EQ(copied->names, system->names);
}

}  // namespace
