#include <gtest/gtest.h>

#include <cmath>

#include "Core/FrameValues.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "Sound/Audio.h"
#include "Sound/SoundCache.h"
#include "Sound/WaveBuilder.h"
#include "Game/ShotTestSupport.h"

namespace {

using shot_test::ProjectileParameters;
using shot_test::RecordingShot;
using shot_test::ShotFixture;

// Rotates through a matrix rather than by quaternion arithmetic, so the quaternion is checked in
// the row-vector convention that D3DX transforms use. TransformNormal leaves translation out.
D3DXVECTOR3 Turned(const D3DXVECTOR3& v, const D3DXQUATERNION& q) {
  D3DXMATRIX m;
  D3DXMatrixRotationQuaternion(&m, &q);
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

// The tolerance holds for each component by itself, not for the distance between the two points.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class ProjectileTest : public ShotFixture {
 protected:
  // Hides the base fixture's Make(name), which MakeTarget still reaches because it is resolved
  // inside ShotFixture. A second call destroys the earlier projectile, so a reference from the
  // first must not be used afterwards.
  CPProjectile& Make(const std::string& speed = "10") {
    projectile = std::make_unique<CPProjectile>("bolt");
    EXPECT_TRUE(projectile->Init(ProjectileParameters(speed)));
    return *projectile;
  }
  std::unique_ptr<CPProjectile> projectile;
};

// The model's forward is -y. Along +y and -y the cross product with forward is zero and gives no
// rotation axis, so a plain normalise there would yield NaN; the half turn to +y needs an axis of
// its own choosing.
TEST(ShotOrientation, TurnsTheModelForwardOntoTheDirectionAndStaysFiniteAlongY) {
  const D3DXVECTOR3 forward(0, -1, 0);
  for (D3DXVECTOR3 direction :
       {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0.6f, -0.8f),
        D3DXVECTOR3(0, -1, 0), D3DXVECTOR3(0, 1, 0)}) {
    SCOPED_TRACE(testing::PrintToString(direction));
    D3DXQUATERNION q = ShotOrientation(direction);
    // An assertion, not an expectation: with a NaN the comparison below would only add noise.
    ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
                std::isfinite(q.w));
    ExpectNear(Turned(forward, q), direction);
  }
  D3DXQUATERNION identity = ShotOrientation(D3DXVECTOR3(0, -1, 0));
  // Compared exactly: forward itself and a zero direction must both give the plain identity, not
  // something close to it.
  EXPECT_EQ(identity, D3DXQUATERNION(0, 0, 0, 1));
  EXPECT_EQ(ShotOrientation(D3DXVECTOR3(0, 0, 0)), D3DXQUATERNION(0, 0, 0, 1));
}

// A plain TEST without the shot fixture, so it has to reset the random state itself. The width is
// the largest angle from the aim in radians, not the full opening of the cone.
TEST(SpreadDirection, StaysInsideItsConeAndHandlesAimAlongY) {
  ResetEngineRandom();
  for (D3DXVECTOR3 aim : {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, -1, 0),
                          D3DXVECTOR3(0, 0.6f, 0.8f)}) {
    SCOPED_TRACE(testing::PrintToString(aim));
    for (int i = 0; i < 50; ++i) {
      D3DXVECTOR3 d = SpreadDirection(aim, 0.4f);
      EXPECT_NEAR(D3DXVec3Length(&d), 1.0f, 1e-5f);
      // Rounding can lift the dot product of two unit vectors just above 1, where acos gives NaN
      // and the comparison fails; min keeps it in range.
      EXPECT_LE(std::acos(std::min(1.0f, D3DXVec3Dot(&d, &aim))), 0.4f + 1e-4f);
    }
  }
  // Width 0 is the aim itself.
  ExpectNear(SpreadDirection(D3DXVECTOR3(0, 0, -1), 0.0f), D3DXVECTOR3(0, 0, -1));
}

// A shot flies on the race's step (at most 1/20 s), in pieces of at most 1/60 s each tested: at
// every frame rate it reaches exactly 20 units and hits what stands in its way. A tracer of 120
// units a second flies 2 units a piece; one of 7 flies 7/60 a piece, so its range ends inside a
// piece, which is cut short there and still tested (a car with its face at 19.98 is hit).
TEST_F(ProjectileTest, ReachesTwentyUnitsAndHitsOnTheWayAtEveryFrameRate) {
  struct Case {
    const char* speed;
    float step;
    float face;  // the near face of a car ahead (its box 2 units deep)
  };
  // The 0.5 s steps lie above the 1/20 s cap. At speed 120 a capped step is 6 units in three
  // pieces of 2, and the face at 19.5 falls in the piece from 18 to 20. At speed 7 the last piece
  // starts at 171 * 7/60 = 19.95, so the face at 19.98 is met only if the shortened rest is tested
  // too.
  const Case cases[] = {{"120", 1.0f / 60, 9.0f}, {"120", 0.05f, 9.0f},     {"120", 0.5f, 9.0f},
                        {"120", 0.05f, 19.5f},    {"7", 1.0f / 60, 19.98f}, {"7", 0.5f, 19.98f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " units a second, steps of " << c.step);
    FrameDeltaTime = c.step;
    CPRefPtr<CPGameObject> hit;
    CPProjectile& shot = Make(c.speed);
    shot.Start({0, 0, 0}, {1, 0, 0}, -1.0f, nullptr, nullptr);
    // Counts the Fly calls of both loops, hence the higher limit in the second. A shot that never
    // ends fails the test instead of hanging it.
    int frames = 0;
    while (shot.Fly(hit) == 1) ASSERT_LT(++frames, 10000);
    EXPECT_FALSE(hit);
    EXPECT_NEAR(shot.point.x, 20.0f, 1e-4f);

    // The box reaches 1 unit each way from its centre, so the centre goes 1 unit behind the wanted
    // face.
    link.vehicles.push_back(MakeTarget("car", {c.face + 1.0f, 0, 0}));
    // The same shot flies again from its end at 20 units, so Start has to reset both its position
    // and the distance it has covered.
    shot.Start({0, 0, 0}, {1, 0, 0}, -1.0f, nullptr, nullptr);
    int result = 1;
    while ((result = shot.Fly(hit)) == 1) ASSERT_LT(++frames, 20000);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(hit.Get(), link.vehicles.back());
    // The piece that meets the car is not added to the position, so the head stops in front of the
    // face.
    EXPECT_LE(shot.point.x, c.face);
    // The next case begins with a flight that must meet nothing.
    link.vehicles.clear();
  }
}

TEST_F(ProjectileTest, NoFrameTimeNeverMovesNorExpires) {
  CPProjectile& shot = Make("10");
  shot.Start({3, 0, 0}, {1, 0, 0}, -1.0f, nullptr, nullptr);
  FrameDeltaTime = 0.0f;
  for (int frame = 0; frame < 1000; ++frame) ASSERT_TRUE(shot.Update());
  EXPECT_EQ(shot.point, D3DXVECTOR3(3, 0, 0));
}

// The car's box spans x = 0.5 to 2.5, right in the shot's way, yet the very first Fly gives -1 and
// leaves hit empty. The camera is taken away first and the level after it, so each absence is
// tried by itself.
TEST_F(ProjectileTest, WithoutLevelOrCameraTheShotExpiresUntested) {
  CPProjectile& shot = Make("10");
  link.vehicles.push_back(MakeTarget("car", {1.5f, 0, 0}));
  FrameDeltaTime = 0.1f;
  CPRefPtr<CPGameObject> hit;
  shot.Start({0, 0, 0}, {1, 0, 0}, -1.0f, nullptr, nullptr);
  level->chaseCamera = nullptr;
  EXPECT_EQ(shot.Fly(hit), -1);
  level.reset();
  shot.Start({0, 0, 0}, {1, 0, 0}, -1.0f, nullptr, nullptr);
  EXPECT_EQ(shot.Fly(hit), -1);
  EXPECT_FALSE(hit);
}

TEST_F(ProjectileTest, HitOnTheFirstStepSpawnsTheImpactReportsAndDamagesTheVehicle) {
  // The parameter list names "impact" as the type to spawn on a hit, so the spawner needs a
  // template of that name before the shot flies.
  AddRecorder("impact");
  CPGameObject* car = MakeTarget("car", {2.5f, 0, 0});  // -x face at x = 1.5
  CPLuaScript* script = LoadScript("car");
  car->SetScript(script);
  script->Start();
  link.vehicles.push_back(car);
  CPProjectile& shot = Make("120");
  shot.Start({0.5f, 0, 0}, {1, 0, 0}, 12.5f, nullptr, nullptr);
  FrameDeltaTime = 0.05f;  // the first 2-unit piece crosses the face

  CPRefPtr<CPGameObject> hit;
  EXPECT_EQ(shot.Fly(hit), 0);
  EXPECT_EQ(hit.Get(), car);
  EXPECT_EQ(shot.point, D3DXVECTOR3(0.5f, 0, 0));  // the head did not move
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].second.position, D3DXVECTOR3(0.5f, 0, 0));
  // The impact points along the normal of the box plane that was struck. It is read from the box
  // itself so that the comparison can be exact.
  EXPECT_EQ(started[0].second.direction,
            D3DXVECTOR3(car->collisionBoxes[0].planes[3].a, car->collisionBoxes[0].planes[3].b,
                        car->collisionBoxes[0].planes[3].c));
  // The impact starts with -1, not with the projectile's 12.5.
  EXPECT_EQ(started[0].second.value, -1.0f);

  EXPECT_FALSE(shot.Update());  // hits again, now through Update: the car's script hears of it
  // One command although the shot struck twice: Fly spawns the impact, and only Update passes the
  // damage on, written with two decimals.
  EXPECT_EQ(Received(script), (std::vector<CPScriptCommand>{{"damage", {"12.50"}}}));
}

// The owner handed to Start is the gun, a child of the car, so the shot must spare the whole car
// the gun belongs to and not just the gun.
TEST_F(ProjectileTest, TheShootersOwnCarIsNeverHit) {
  CPGameObject* car = MakeTarget("car", {0, 0, 0});
  CPGameObject* gun = MakeChild(car, "weapon");
  car->UpdateTransform();
  link.vehicles.push_back(car);
  CPProjectile& shot = Make("10");
  shot.Start({0, 0, 0}, {1, 0, 0}, -1.0f, gun, nullptr);  // the muzzle inside its own box
  FrameDeltaTime = 0.1f;
  CPRefPtr<CPGameObject> hit;
  EXPECT_EQ(shot.Fly(hit), 1);
  EXPECT_FALSE(hit);
}

// A negative value asks for the type's own damage, 5 in the default list. Zero is a real value and
// must not fall back to it.
TEST_F(ProjectileTest, DamageIsTheTypesUnlessTheStartGivesOne) {
  CPProjectile& shot = Make();
  shot.Start({0, 0, 0}, {1, 0, 0}, -1.0f, nullptr, nullptr);
  EXPECT_EQ(shot.damage, 5.0f);
  shot.Start({0, 0, 0}, {1, 0, 0}, 10.0f, nullptr, nullptr);
  EXPECT_EQ(shot.damage, 10.0f);
  shot.Start({0, 0, 0}, {1, 0, 0}, 0.0f, nullptr, nullptr);
  EXPECT_EQ(shot.damage, 0.0f);
}

TEST_F(ProjectileTest, ParametersAreReadAndShortListsRefused) {
  CPProjectile shot("bolt");
  std::vector<std::string> parameters = ProjectileParameters();
  parameters.pop_back();
  EXPECT_FALSE(shot.Init(parameters));
  CPProjectile& read = Make("12.5");
  EXPECT_FALSE(read.friendly);
  EXPECT_EQ(read.flightSpeed, 12.5f);
  EXPECT_EQ(read.halfWidth, 0.5f);
  EXPECT_EQ(read.materialLayer, 40);
  EXPECT_EQ(read.impactType, "impact");
  // Two triangles share the diagonal 0-2. Corners 0 and 3 lie at the start of the path with u = 0,
  // corners 1 and 2 at the head with u = 1, and v runs across the width.
  EXPECT_EQ(read.band.indices, (std::array<std::uint16_t, 6>{0, 1, 2, 0, 2, 3}));
  float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(read.band.vertices[i].u, u[i]) << i;
    EXPECT_EQ(read.band.vertices[i].v, v[i]) << i;
  }
  CPProjectile mine("bolt");
  std::vector<std::string> friendlyParameters = ProjectileParameters();
  friendlyParameters[0] = "player";
  ASSERT_TRUE(mine.Init(friendlyParameters));
  EXPECT_TRUE(mine.friendly);
}

// Despite its name, bandNormal lies in the band: it is the unit vector at right angles to both the
// path and the line to the eye, and the corners sit half a width (0.5) to either side along it.
TEST_F(ProjectileTest, BandFacesTheEyeAcrossThePath) {
  CPProjectile& shot = Make("10");
  *level->chaseCamera->GetPerspectiveCamera()->GetEye() = D3DXVECTOR3(2, -3, 7);
  shot.Start({0, 0, 0}, {0.6f, 0.8f, 0}, -1.0f, nullptr, nullptr);
  FrameDeltaTime = 0.2f;
  CPRefPtr<CPGameObject> hit;
  ASSERT_EQ(shot.Fly(hit), 1);
  ASSERT_EQ(shot.Fly(hit), 1);
  const D3DXVECTOR3 path = shot.point - shot.startPoint;
  const D3DXVECTOR3 toEye = D3DXVECTOR3(2, -3, 7) - shot.startPoint;
  const D3DXVECTOR3& n = shot.bandNormal;
  EXPECT_NEAR(D3DXVec3Length(&n), 1.0f, 1e-5f);
  EXPECT_NEAR(D3DXVec3Dot(&n, &path), 0.0f, 1e-5f);
  EXPECT_NEAR(D3DXVec3Dot(&n, &toEye), 0.0f, 1e-5f);
  ExpectNear(shot.band.vertices[0].position, shot.startPoint + n * 0.5f);
  ExpectNear(shot.band.vertices[1].position, shot.point + n * 0.5f);
  ExpectNear(shot.band.vertices[2].position, shot.point - n * 0.5f);
  ExpectNear(shot.band.vertices[3].position, shot.startPoint - n * 0.5f);

  // Seen straight along its path the band has no plane: it keeps the last one.
  *level->chaseCamera->GetPerspectiveCamera()->GetEye() = D3DXVECTOR3(6, 8, 0);
  // n refers to the shot's own field, so the old value must be copied before the next Fly. The eye
  // at (6, 8, 0) is 10 times the direction (0.6, 0.8, 0), which makes the cross product zero.
  D3DXVECTOR3 before = n;
  ASSERT_EQ(shot.Fly(hit), 1);
  EXPECT_EQ(shot.bandNormal, before);
}

TEST_F(ProjectileTest, CopyHasItsOwnBandAndSharesTheSound) {
  CPProjectile& shot = Make("10");
  std::unique_ptr<CPShot> copy = shot.Clone();
  // Clone returns the base type; the cast shows that the copy is still a projectile.
  auto* projectileCopy = dynamic_cast<CPProjectile*>(copy.get());
  ASSERT_NE(projectileCopy, nullptr);
  EXPECT_EQ(projectileCopy->GetTypeName(), "bolt");
  EXPECT_EQ(projectileCopy->flightSpeed, 10.0f);
  EXPECT_EQ(projectileCopy->sound, shot.sound);
  EXPECT_NE(&projectileCopy->band, &shot.band);
}

class ShotSoundTest : public ShotFixture {
 protected:
  void SetUp() override {
    ShotFixture::SetUp();
    platform::InstallSoundDevice(std::make_unique<platform::HeadlessSoundDevice>());
    audio = std::make_unique<CNAudio>();
    ASSERT_TRUE(SUCCEEDED(audio->Init(nullptr)));
    ASSERT_TRUE(tree.WriteFile("Data/Sounds/mordek.wav",
                               WaveBuilder().Fmt(1, 1, 22050, 16).Data({0, 0, 0, 0}).Build()));
  }
  // Goes down in reverse: the cached sounds before the audio object, and that before the device it
  // was initialised on.
  void TearDown() override {
    cache.reset();
    audio.reset();
    platform::ShutdownSoundDevice();
    ShotFixture::TearDown();
  }
  std::unique_ptr<CNSoundCache> cache = std::make_unique<CNSoundCache>();
  std::unique_ptr<CNAudio> audio;
};

// The text before the comma is the name and the text after it the mode, 3D if left out. "none"
// loads nothing and ignores its mode, while a missing file keeps its name and mode, has no sound
// and still lets Init succeed.
TEST_F(ShotSoundTest, LastParameterNamesTheSoundAndHowItPlays) {
  struct Case {
    const char* parameter;
    const char* name;
    bool loaded;
    bool flat;
  } cases[] = {
      {"mordek.wav,3d", "mordek.wav", true, false},
      {"mordek.wav,2d", "mordek.wav", true, true},
      {"mordek.wav", "mordek.wav", true, false},
      {"none", "none", false, false},
      {"none,2d", "none", false, false},
      {"missing.wav,2d", "missing.wav", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    CPProjectile shot("bolt");
    ASSERT_TRUE(shot.Init(ProjectileParameters("10", c.parameter)));
    EXPECT_EQ(shot.soundName, c.name);
    EXPECT_EQ(shot.sound != nullptr, c.loaded);
    EXPECT_EQ(shot.sound2D, c.flat);
    if (shot.sound) {
      EXPECT_EQ(shot.sound->Is3D(), !c.flat);
    }
  }
}

TEST_F(ShotSoundTest, StartPlaysTheSoundOnceFromTheTopStampedWithTheFrame) {
  CPProjectile shot("bolt");
  ASSERT_TRUE(shot.Init(ProjectileParameters("10", "mordek.wav,3d")));
  ASSERT_TRUE(shot.sound);
  // Set before Start, which copies the current frame number into the sound.
  FrameNumber = 42;
  shot.Start({1, 2, 3}, {1, 0, 0}, -1.0f, nullptr, nullptr);
  EXPECT_EQ(shot.sound->frameStamp, 42);
  EXPECT_TRUE(shot.sound->IsPlaying());
}

class EffectShotTest : public ShotFixture {};

TEST_F(EffectShotTest, EmitsItsParticlesAroundTheDirectionOnceAndIsOverAtItsFirstUpdate) {
  CPEffectShot effect("sparks");
  // In order: particle type, count, speed, size and lifetime, as the checks below show.
  ASSERT_TRUE(effect.Init({"spark", "6", "4", "0.3", "0.8"}));
  // Refused lists leave the type as it was.
  EXPECT_FALSE(effect.Init({"spark", "6", "4", "0.3"}));
  EXPECT_FALSE(effect.Init({"spark", "100000000", "4", "0.3", "0.8"}));
  EXPECT_FALSE(effect.Init({"spark", "-1", "4", "0.3", "0.8"}));
  // The velocity must come out 4 long, the speed of the list, whatever the length of the
  // direction.
  effect.Start({1, 1, 1}, {0, 0, -5}, -1.0f, nullptr, nullptr);  // scaled directions count by way
  ASSERT_EQ(link.particles.size(), 6u);
  for (const CPShotParticle& particle : link.particles) {
    EXPECT_EQ(particle.typeName, "spark");
    EXPECT_EQ(particle.position, D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(particle.startSize, 0.3f);
    EXPECT_EQ(particle.lifetime, 0.8f);
    EXPECT_NEAR(D3DXVec3Length(&particle.velocity), 4.0f, 1e-4f);
    EXPECT_LT(particle.velocity.z, 0.0f);
  }
  EXPECT_FALSE(effect.Update());
  EXPECT_EQ(link.particles.size(), 6u);
}

TEST_F(EffectShotTest, BonusShotPutsItsModelOnTheTrackAndIntoTheBonusList) {
  // The shot fixture leaves gameData empty, so a test that needs the bonus list creates it before
  // Start.
  gameData = std::make_unique<CPGameData>();
  CPBonusShot bonus("medkit");
  ASSERT_TRUE(bonus.Init({"bonus_remont.rdf"}));
  bonus.Start({5, 6, 0}, {5, 6, 0}, -1.0f, nullptr, nullptr);
  EXPECT_EQ(link.loadedModels, std::vector<std::string>{"bonus_remont.rdf"});
  ASSERT_EQ(gameData->bonusList.size(), 1u);
  auto* model = static_cast<CPGameObject*>(gameData->bonusList[0].object);
  EXPECT_EQ(model->position, D3DXVECTOR3(5, 6, 0));
  EXPECT_TRUE(model->active);
  EXPECT_FALSE(bonus.Update());
}

// Dropped on a level, the model is the level's: deleting the level takes it off the bonus list
// before deleting it (ASan sees any later touch).
TEST_F(EffectShotTest, ABonusDroppedOnALevelGoesWithTheLevel) {
  gameData = std::make_unique<CPGameData>();
  // Hides the fixture's level of the same name. It is held by a raw pointer because DeleteLevel
  // destroys it; a smart pointer here would delete it a second time.
  auto* level = new CPLevel();
  CPBonusShot bonus("medkit");
  ASSERT_TRUE(bonus.Init({"bonus_remont.rdf"}));
  bonus.Start({5, 6, 0}, {5, 6, 0}, -1.0f, nullptr, nullptr);
  ASSERT_EQ(gameData->bonusList.size(), 1u);
  EXPECT_TRUE(level->OwnedObjects().Holds(gameData->bonusList[0].object));
  DeleteLevel();
  EXPECT_TRUE(gameData->bonusList.empty());
}

}  // namespace
