#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Graphics/DrawLogReader.h"
#include "Platform/Graphics/HeadlessGraphics.h"
#include "Render/ParticleTestUtil.h"

namespace {

using namespace particle_test;

class ParticleObjectTest : public ParticleFixture {
 protected:
  CPParticle& Only(const std::string& type) { return Type(type)->particles.front(); }
  // Angle in degrees of a vertex seen from the particle's centre, in the camera's x-y plane.
  static float CornerAngle(const CPVertex& vertex, const D3DXVECTOR3& centre) {
    return std::atan2(vertex.y - centre.y, vertex.x - centre.x) / 0.017453292f;
  }
  static D3DXVECTOR3 At(const CPVertex& vertex) { return {vertex.x, vertex.y, vertex.z}; }
  static float Distance(const CPVertex& a, const CPVertex& b) {
    const D3DXVECTOR3 d = At(a) - At(b);
    return D3DXVec3Length(&d);
  }
};

TEST_F(ParticleObjectTest, AFadingParticleStartsTransparentIsDrawnOnceMoreAfterItsLifeAndGoes) {
  StartWithFiles();
  SpawnOne("smoke", 0.1f, true, {1, 2, 3});
  CPParticleObject& smoke = *Type("smoke");

  // Age 0: 256 × 0.1 / 0.1 keeps 0 in its low byte.
  Rows rows = Fill(smoke);
  EXPECT_EQ(rows.vertices[0].diffuse, 0x00FFFFFFu);
  // A billboard square of half-size 1 about the position, camera axes = world axes.
  EXPECT_EQ(At(rows.vertices[0]), D3DXVECTOR3(0, 1, 3));
  EXPECT_EQ(At(rows.vertices[2]), D3DXVECTOR3(2, 3, 3));
  EXPECT_EQ(rows.indices, (std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2}));
  EXPECT_EQ(rows.vertices[1].u, 1);
  EXPECT_EQ(rows.vertices[3].v, 1);

  FrameDeltaTime = 0.0001f;
  particles->Update();
  EXPECT_EQ(Alpha(Fill(smoke).vertices[0]), 255u);

  // Two more steps of 0.05 s: the age passes the lifetime, the particle is drawn with alpha 0.
  FrameDeltaTime = 0.05f;
  particles->Update();
  particles->Update();
  ASSERT_EQ(smoke.ParticleCount(), 1);
  EXPECT_EQ(Fill(smoke).vertices[0].diffuse, 0x00FFFFFFu);
  particles->Update();
  EXPECT_EQ(smoke.ParticleCount(), 0);
  EXPECT_TRUE(particles->active.empty());
}

TEST_F(ParticleObjectTest, GradientKeysGiveColourAndSize) {
  StartWithFiles();
  SpawnOne("fire", 4);
  CPParticle& flame = Only("fire");
  struct Case {
    float age;
    std::uint32_t colour;
    float halfSize;
  };
  // Keys (1,1,1,1, 0.5) → (0,1,0,0, 2): at a quarter alpha trunc(0.75 × 255) = 191, green and
  // blue 191, half-size 0.5 + 0.25 × 1.5.
  for (const Case& c : {Case{0, 0xFFFFFFFF, 0.5f}, Case{1, 0xBFFFBFBF, 0.875f},
                        Case{4, 0x00FF0000, 2}, Case{5, 0x00FF0000, 2}}) {
    SCOPED_TRACE(c.age);
    flame.age = c.age;
    flame.position = {0, 0, 0};
    const Rows rows = Fill(*Type("fire"));
    EXPECT_EQ(rows.vertices[0].diffuse, c.colour);
    EXPECT_FLOAT_EQ(rows.vertices[1].x - rows.vertices[0].x, 2 * c.halfSize);
  }
  // One key is held over the whole life.
  Type("fire")->gradient.resize(1);
  flame.age = 2;
  EXPECT_EQ(Fill(*Type("fire")).vertices[0].diffuse, 0xFFFFFFFFu);
}

TEST_F(ParticleObjectTest, TheAtlasStepsThroughEveryFrameOnceOverTheLife) {
  StartWithFiles();
  SpawnOne("fire", 0.25f);  // 8 frames over 0.25 s: one frame per 1/32 s
  const CPParticleObject& fire = *Type("fire");
  FrameDeltaTime = 1.0f / 32;
  for (int frame = 0; frame < 8; ++frame) {
    SCOPED_TRACE(frame);
    const Rows rows = Fill(*Type("fire"));
    EXPECT_FLOAT_EQ(rows.vertices[0].u, fire.frameU[frame]);
    EXPECT_FLOAT_EQ(rows.vertices[0].v, fire.frameV[frame]);
    EXPECT_FLOAT_EQ(rows.vertices[2].u, fire.frameU[frame] + 0.25f);
    EXPECT_FLOAT_EQ(rows.vertices[2].v, fire.frameV[frame] + 0.5f);
    particles->Update();
  }
  // A zero lifetime has no frame rate: frame 0.
  SpawnOne("fire", 0);
  Type("fire")->particles.pop_front();
  EXPECT_FLOAT_EQ(Fill(*Type("fire")).vertices[0].u, 0);
}

TEST_F(ParticleObjectTest, StreaksStretchAlongTheMotionAndCollapseWhenStill) {
  StartWithFiles();
  CPParticleSpawnDesc request;
  request.typeName = "smoke";
  request.lifetime = 10;
  request.startSize = 1;
  request.streak = true;
  request.velocity = {0, 3, 4};
  particles->Spawn(request);
  CPParticle& spark = Only("smoke");
  spark.rotation = 1;  // streaks ignore it

  FrameDeltaTime = 0.05f;
  particles->Update();
  // Moved by (0, 0.15, 0.2); half-size 1, speed 5: the strip is 1 × 5 × 5 long along (0, 0.6, 0.8).
  Rows rows = Fill(*Type("smoke"));
  EXPECT_NEAR(Distance(rows.vertices[3], rows.vertices[0]), 25, 1e-4);
  EXPECT_NEAR(rows.vertices[3].z - rows.vertices[0].z, 20, 1e-4);
  EXPECT_NEAR(Distance(rows.vertices[1], rows.vertices[0]), 2, 1e-5);  // two half-sizes wide
  EXPECT_EQ(rows.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));

  // A velocity that became zero keeps the length from the last full velocity.
  spark.lastVelocity = {0, 3, 4};
  spark.velocity = {0, 0, 0};
  spark.previousPosition = spark.position - D3DXVECTOR3(0, 0, 1);
  rows = Fill(*Type("smoke"));
  EXPECT_NEAR(Distance(rows.vertices[3], rows.vertices[0]), 25, 1e-4);
  // Drawn again without moving: a point.
  rows = Fill(*Type("smoke"));
  for (const CPVertex& corner : rows.vertices) EXPECT_EQ(At(corner), spark.position);
}

TEST_F(ParticleObjectTest, DebrisPiecesTurnByTheirOwnAngles) {
  StartWithFiles();
  SpawnOne("derbis", 1);
  SpawnOne("derbis", 1, false, {5, 0, 0});
  auto piece = Type("derbis")->particles.begin();
  piece->rotation = 30 * 0.017453292f;
  std::next(piece)->rotation = 60 * 0.017453292f;
  const Rows rows = Fill(*Type("derbis"));
  // Corner 1 sits at −45° unturned.
  EXPECT_NEAR(CornerAngle(rows.vertices[1], {0, 0, 0}), -15, 1e-3);
  EXPECT_NEAR(CornerAngle(rows.vertices[5], {5, 0, 0}), 15, 1e-3);
  EXPECT_EQ(rows.indices[6], 4);
}

TEST_F(ParticleObjectTest, SpotsLieNearTheCameraTargetAndDarkenLate) {
  StartWithFiles();
  camera.target = {100, 0, 0};
  CPParticleSpawnDesc request;
  request.typeName = "scorch";
  request.lifetime = 10;
  request.startSize = 1;
  request.fades = true;
  for (float x : {110.0f, 110.01f, 89.99f}) {
    request.position = {x, 0, 50};  // z is never tested
    particles->Spawn(request);
  }
  request.position = {100, -10, 0};
  particles->Spawn(request);
  CPSpotObject& spots = *static_cast<CPSpotObject*>(Type("scorch"));
  FrameDeltaTime = 1;
  particles->Update();
  ASSERT_EQ(spots.ParticleCount(), 2);
  ASSERT_EQ(spots.quads.size(), 2u);
  EXPECT_EQ(spots.particles.front().position.x, 110);
  // The later quad moved down with its spot; laid 0.03 above its place.
  EXPECT_FLOAT_EQ(spots.quads[1][0].y, -11);
  EXPECT_FLOAT_EQ(spots.quads[1][0].z, 0.03f);

  struct Case {
    float age;
    std::uint32_t colour;
  };
  // White until 60 %; at 80 % g = trunc(2 × 256 ÷ 10 × 2.5) = 128 in all four bytes.
  for (const Case& c : {Case{6, 0xFFFFFFFF}, Case{8, 0x80808080}, Case{10, 0}}) {
    SCOPED_TRACE(c.age);
    for (CPParticle& spot : spots.particles) spot.age = c.age;
    const Rows rows = Fill(spots);
    EXPECT_EQ(rows.vertices[0].diffuse, c.colour);
    EXPECT_EQ(rows.vertices[7].diffuse, c.colour);
  }

  // Without a camera nothing is drawn and spots stay where they are.
  CPPerspectiveCamera::ResetCurrent();
  request.typeName = "smoke";
  request.position = {1, 1, 1};
  particles->Spawn(request);
  particles->Update();
  EXPECT_EQ(spots.ParticleCount(), 2);
  for (const CPVertex& corner : Fill(*Type("smoke")).vertices)
    EXPECT_EQ(At(corner), D3DXVECTOR3(0, 0, 0));
}

TEST_F(ParticleObjectTest, TheCapHoldsAndAFullTypeFitsOnePairOfTheRing) {
  StartWithFiles();
  for (int i = 0; i < 20000; ++i) SpawnOne("smoke", 5, true, {static_cast<float>(i), 0, 0});
  CPParticleObject& smoke = *Type("smoke");
  EXPECT_EQ(smoke.ParticleCount(), kMaxParticlesPerType);
  EXPECT_EQ(particles->active.size(), 1u);

  platform::gfx::testing::HeadlessDevice gfx;
  CPRenderBlock block;
  ASSERT_TRUE(block.Init(gfx.device, false, 2));
  block.AddRenderable(CPRefPtr<CPRenderable>(&smoke));
  ASSERT_TRUE(block.Upload());
  const CPIVBlock& chunk = *block.ChunkOf(smoke.GetMaterial().Get());
  EXPECT_EQ(chunk.vertexCount, 4 * kMaxParticlesPerType);
  EXPECT_EQ(chunk.indexCount, 6 * kMaxParticlesPerType);

  // The last particle's last square, read back from the ring.
  const std::vector<std::uint8_t> vertexBytes = platform::gfx::BufferContents(chunk.vertexBuffer);
  const std::vector<std::uint8_t> indexBytes = platform::gfx::BufferContents(chunk.indexBuffer);
  CPVertex last;
  std::memcpy(&last, vertexBytes.data() + (4 * kMaxParticlesPerType - 2) * sizeof(CPVertex),
              sizeof last);
  EXPECT_EQ(At(last), D3DXVECTOR3(kMaxParticlesPerType - 1 + 1, 1, 0));
  std::uint16_t lastIndex;
  std::memcpy(&lastIndex, indexBytes.data() + (6 * kMaxParticlesPerType - 1) * 2, 2);
  EXPECT_EQ(lastIndex, 4 * kMaxParticlesPerType - 2);
  block.EndFrame();

  particles->SetParticleCap(10);
  particles->Clear();
  for (int i = 0; i < 20; ++i) SpawnOne("smoke", 5);
  EXPECT_EQ(smoke.ParticleCount(), 10);
}

TEST_F(ParticleObjectTest, CallbacksSeeTheLiveParticleAndMaySpawnDuringTheWalk) {
  StartWithFiles();
  struct Counter : CPRefObject {
    CP_OBJECT_SIZE(Counter)
    std::string TypeName() const override { return "Counter"; }
    int calls = 0;
  } counter;
  CPParticleSpawnDesc request;
  request.typeName = "smoke";
  request.lifetime = 10;
  request.callbackContext = &counter;
  request.callback = [](CPRefObject* context, CPParticle* particle) {
    auto* count = static_cast<Counter*>(context);
    ++count->calls;
    // A trail: each call of the first particle spawns a plain one into the type being walked.
    if (count->calls == 1) {
      CPParticleSpawnDesc trail;
      trail.typeName = "smoke";
      trail.lifetime = 10;
      trail.position = particle->position;
      CPParticlesManager::Instance->Spawn(trail);
      trail.typeName = "fire";
      CPParticlesManager::Instance->Spawn(trail);
    }
  };
  particles->Spawn(request);
  FrameDeltaTime = 1.0f / 64;
  particles->Update();
  EXPECT_EQ(counter.calls, 1);
  // Both were reached in the same pass: aged once, and the new type made active behind.
  ASSERT_EQ(Type("smoke")->ParticleCount(), 2);
  EXPECT_FLOAT_EQ(Type("smoke")->particles.back().age, 1.0f / 64);
  EXPECT_FLOAT_EQ(Type("fire")->particles.back().age, 1.0f / 64);
  EXPECT_EQ(particles->active.size(), 2u);
  particles->Clear();  // lets go of the context before it goes
}

// Where a particle that looks for targets (a flame) looked from: how far it got, how often it
// looked and the longest flight between two looks.
struct FlightLog : CPRefObject {
  CP_OBJECT_SIZE(FlightLog)
  std::string TypeName() const override { return "FlightLog"; }
  float reach = 0;
  float longestGap = 0;
  int looks = 0;
};

TEST_F(ParticleObjectTest, AParticleThatLooksForTargetsLooksAlongItsFlightAsAt60AtEveryFrameRate) {
  StartWithFiles();
  // A flame's flight: 14 units a second along x for 0.8 s.
  auto fly = [this](float frame) {
    FlightLog log;
    CPParticleSpawnDesc request;
    request.typeName = "smoke";
    request.lifetime = 0.8f;
    request.velocity = {14, 0, 0};
    request.callbackContext = &log;
    request.callback = [](CPRefObject* context, CPParticle* particle) {
      auto* seen = static_cast<FlightLog*>(context);
      seen->longestGap = std::max(seen->longestGap, particle->position.x - seen->reach);
      seen->reach = particle->position.x;
      ++seen->looks;
    };
    particles->Spawn(request);
    FrameDeltaTime = frame;
    for (int i = 0; i < 1000 && Type("smoke")->ParticleCount() > 0; ++i) particles->Update();
    EXPECT_EQ(Type("smoke")->ParticleCount(), 0) << frame;
    return log;
  };
  const FlightLog at60 = fly(1.0f / 60);
  // A look every 1/60 s until the age passes 0.8 s: about 49 looks, 49 × 14 / 60 units out.
  EXPECT_NEAR(at60.reach, 49 * 14.0f / 60, 14.0f / 60 + 1e-3f);
  // Longer frames are a world step of at most 0.05 s, flown in pieces of 1/60 s: the same looks,
  // none farther apart, and no farther out. A 0.5 s frame once looked from 7 and 14 units only.
  const float piece = 14.0f / 60 + 1e-3f;
  for (float frame : {1.0f / 30, 0.05f, 0.1f, 0.5f, 1000.0f}) {
    SCOPED_TRACE(frame);
    const FlightLog log = fly(frame);
    EXPECT_NEAR(log.looks, at60.looks, 1);
    EXPECT_NEAR(log.reach, at60.reach, piece);
    EXPECT_LE(log.longestGap, piece);
  }
}

}  // namespace
