// The car's driving step on a scripted sensor fixture: the test writes each wheel's sensor hit,
// runs one step and reads the force and torque the car handed to its controller.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CarPhysicsTestSupport.h"
#include "Game/GameData.h"
#include "Game/ParticleSpawnDesc.h"
#include "Physics/PhysBody.h"

namespace {

using car_test::CarWorldFixture;
constexpr float kDt = 1.0f / 60.0f;

struct RecordingSpawner : CPParticleSpawner {
  void Spawn(const CPParticleSpawnDesc& desc) override {
    spawned.push_back(std::make_unique<CPParticleSpawnDesc>());
    spawned.back()->Assign(desc);
  }
  std::vector<std::unique_ptr<CPParticleSpawnDesc>> spawned;
};

// A car at (0, 0, 1), level and still, over no ground: only the scripted hits touch it.
class CarStepTest : public CarWorldFixture {
 protected:
  void SetUp() override {
    CarWorldFixture::SetUp();
    MakeWorld(car_test::GroundMeshData{});
    car = AddCar(MakeVehicle("car", {0, 0, 1}), false);
    ASSERT_TRUE(car->HasControl());
    body = DataOf(car->Owner())->rigidBody;
  }
  void TearDown() override {
    SetParticleSpawner(nullptr);
    CarWorldFixture::TearDown();
  }

  // Wheel i touches at the point below its sensor with the given normal and depth.
  void Hit(int i, float depth, D3DXVECTOR3 normal = {0, 0, 1}) {
    auto* sensor = static_cast<physics_internal::PhysSensor*>(car->Sensor(i));
    sensor->hitDepth = depth;
    sensor->hitNormal = PhysVec{normal.x, normal.y, normal.z, 0};
    const D3DXVECTOR3& anchor = car_test::kWheelAnchors[i];
    sensor->hitPoint = PhysVec{anchor.x, anchor.y, 0, 0};
  }
  void Step() { car->OnControllerStep(car->Controller(), kDt); }
  D3DXVECTOR3 Force() const {
    const PhysVec f = static_cast<physics_internal::PhysController*>(car->Controller())->force;
    return D3DXVECTOR3(f.x, f.y, f.z);
  }
  D3DXVECTOR3 Torque() const {
    const PhysVec t = static_cast<physics_internal::PhysController*>(car->Controller())->torque;
    return D3DXVECTOR3(t.x, t.y, t.z);
  }
  void Move(const D3DXVECTOR3& v) { body->SetVelocity(PhysVec{v.x, v.y, v.z, 0}); }

  CPCar* car = nullptr;
  PhysRigidBody* body = nullptr;
};

TEST_F(CarStepTest, SteeringShrinksWithSpeedAndTurnsBackInAFastFullSlide) {
  struct Case {
    const char* what;
    float speed;
    bool brake;
    float slidingBefore;
    float spin;  // angular momentum about z
    float angle;
    bool player = true;
  };
  // At speed 20 without sliding k = 1 - 0.025 * 20 = 0.5, so 0.7 steers 0.35 rad.
  const Case cases[] = {
      {"reduced by speed", 20, false, 0, 0, 0.35f},
      {"a tenth from speed 36", 50, false, 0, 0, 0.07f},
      {"full slide, fast spin: reversed", 20, true, 0, 5, -0.7f},
      {"full slide, slow spin: not reversed", 20, true, 0, 3, 0.7f},
      {"partial slide: neither reduced nor reversed", 20, false, 0.5f, 5, 0.7f},
      // A computer car brakes for bends: reversed, it would steer itself off the road.
      {"computer car, full slide, fast spin: not reversed", 20, true, 0, 5, 0.7f, false},
  };
  for (const Case& c : cases) {
    car->playerControlled = c.player;
    car->steering = 0.7f;
    car->sliding = c.slidingBefore;
    car->SetBrakeLights(c.brake);
    Move({0, -c.speed, 0});
    body->SetAngularMomentum(PhysVec{0, 0, c.spin, 0});
    Step();
    EXPECT_NEAR(car->steerDirection.x, std::sin(c.angle), 1e-5f) << c.what;
    EXPECT_NEAR(car->steerDirection.y, std::cos(c.angle), 1e-5f) << c.what;
    EXPECT_FLOAT_EQ(car->speed, c.speed) << c.what;
  }
}

TEST_F(CarStepTest, OnlyTheThrottlesSignDrivesAndSlopesAddToTheBackWheels) {
  struct Case {
    const char* what;
    int wheel;
    float engineForce;
    float slope;  // the ground's angle about x
    float drive;  // the force along the drive direction
  };
  const float kAngle = 0.2f;
  const Case cases[] = {
      {"front, a fifth of the throttle", 0, 20, 0, 100},
      {"front, full throttle", 0, 100, 0, 100},
      {"front, reverse", 1, -30, 0, -100},
      {"front on a slope: no boost", 0, 100, kAngle, 100},
      {"back, flat", 2, 100, 0, 100},
      {"back on a 0.2 rad slope: twice", 3, 100, kAngle, 200},
      {"back, no throttle", 2, 0, kAngle, 0},
  };
  for (const Case& c : cases) {
    car->engineForce = c.engineForce;
    const D3DXVECTOR3 n(0, -std::sin(c.slope), std::cos(c.slope));
    Hit(c.wheel, 0.5f, n);
    Step();
    Hit(c.wheel, 0.0f);
    const float k = c.wheel < 2 ? 140.0f : 150.0f;
    const D3DXVECTOR3 spring = n * (0.5f * k);
    // Front wheels drive along -steerDirection = -y; back wheels along the ground, forward.
    const D3DXVECTOR3 e = c.wheel < 2 ? D3DXVECTOR3(0, -1, 0)
                                      : D3DXVECTOR3(0, -std::cos(c.slope), -std::sin(c.slope));
    const D3DXVECTOR3 drive = Force() - spring;
    EXPECT_NEAR(D3DXVec3Dot(&drive, &e), c.drive, 1e-3f) << c.what;
    EXPECT_NEAR(drive.x, 0.0f, 1e-4f) << c.what;
  }
}

// Without a top speed only the long-axis drag (0.5 v) would hold back four wheels of drive.
TEST_F(CarStepTest, NoDriveBeyondTheTopSpeedInTheDrivenDirection) {
  struct Case {
    const char* what;
    float forward;  // speed along the car's forward -y
    float engineForce;
    float drive;  // the front wheel's drive along -y
  };
  // The defaults: 30 forwards, 15 backwards.
  const Case cases[] = {
      {"just below the top speed", 29.9f, 100, 100},
      {"at the top speed", 30, 100, 0},
      {"reversing just below its top speed", -14.9f, -30, -100},
      {"reversing at its top speed", -15, -30, 0},
      {"reversing while going forwards fast", 40, -30, -100},
  };
  for (const Case& c : cases) {
    car->engineForce = c.engineForce;
    Move({0, -c.forward, 0});
    Hit(0, 0.5f);
    Step();
    Hit(0, 0.0f);
    // Less the spring (0.5 x 140 up) and the drag, 0.5 x forward backwards.
    const D3DXVECTOR3 drive = Force() - D3DXVECTOR3(0, 0.5f * c.forward, 70.0f);
    EXPECT_NEAR(-drive.y, c.drive, 1e-3f) << c.what;
  }
}

TEST_F(CarStepTest, AirborneCarsFeelOnlyTheDragTheBoostAndTheStopDrag) {
  Move({0, -10, 0});
  car->engineForce = 100;
  Step();
  // -0.5 (v . r1) r1 with v . r1 = -10.
  EXPECT_NEAR(Force().y, 5.0f, 1e-4f);
  EXPECT_NEAR(Force().x, 0.0f, 1e-6f);
  EXPECT_NEAR(Force().z, 0.0f, 1e-6f);
  const D3DXVECTOR3 torque = Torque();
  EXPECT_FLOAT_EQ(D3DXVec3Length(&torque), 0.0f);
  EXPECT_TRUE(car->bikeShown);

  // Nitro: the boost pose pushes along -r1 with 80 accelFront boostInput dt.
  car->boostInput = 1.0f;
  Step();
  EXPECT_TRUE(car->boostPose);
  EXPECT_NEAR(Force().y, 5.0f - 80.0f * 100.0f * kDt, 1e-3f);

  // The stop pose: lean rises, the other pose part shows, drag grows from 0 toward 2 (v . r1).
  car->boostInput = 0.0f;
  car->lean = 0.0f;
  car->SetStopLights(true);
  Step();
  EXPECT_TRUE(car->stopPose);
  EXPECT_FALSE(car->bikeShown);
  EXPECT_FALSE(car->Owner()->FindObject("bike")->isVisible);
  EXPECT_TRUE(car->Owner()->FindObject("bike01")->isVisible);
  const float standDrag = 0.1f * kDt * (2.0f * -10.0f);
  EXPECT_NEAR(car->standDrag, standDrag, 1e-6f);
  EXPECT_NEAR(Force().y, 5.0f - standDrag, 1e-4f);
}

TEST_F(CarStepTest, BrakingFreezesTheBackWheelsAndTakesThePlayersBackGrip) {
  struct Case {
    bool player;
    float grip;
  };
  // Default slide 0.9: the player's back wheels keep a tenth of 240.
  for (const Case& c : {Case{true, -24.0f}, Case{false, -240.0f}}) {
    car->playerControlled = c.player;
    car->engineForce = 0;
    car->SetBrakeLights(true);
    car->wheelSpin[0] = car->wheelSpin[2] = 0.0f;
    Move({1, 0, 0});
    Hit(2, 0.5f);
    Step();
    Hit(2, 0.0f);
    EXPECT_NEAR(Force().x, c.grip, 1e-3f) << c.player;
    EXPECT_FLOAT_EQ(car->wheelSpin[2], 0.0f);
    car->SetBrakeLights(false);
  }
  // Released: the back wheel spins with the ground under it.
  Move({0, -6, 0});
  Hit(2, 0.5f);
  Step();
  EXPECT_NEAR(car->wheelSpin[2], kDt * 6.0f / (0.5f * 0.5f), 1e-4f);
}

TEST_F(CarStepTest, ACrashStopsTheEngineOrFadesItAtDifficultyThree) {
  struct Case {
    std::int32_t difficulty;
    float engineAfter;
    float drive;
  };
  const Case cases[] = {{2, 0.0f, 0.0f}, {3, 100.0f * (1.0f - kDt), -100.0f}};
  for (const Case& c : cases) {
    SettingCamSpeed = c.difficulty;
    car->OnCrash(true);
    car->engineForce = 100.0f;
    Move({1, 0, 0});
    Hit(0, 0.5f);
    Step();
    EXPECT_FLOAT_EQ(car->engineForce, c.engineAfter) << c.difficulty;
    EXPECT_NEAR(Force().y, c.drive, 1e-3f) << c.difficulty;
    // Suspension and grip stay.
    EXPECT_NEAR(Force().z, 70.0f, 1e-3f) << c.difficulty;
    EXPECT_NEAR(Force().x, -100.0f, 1e-3f) << c.difficulty;
    EXPECT_FLOAT_EQ(car->crashTimer, kDt);
    car->OnCrash(false);
  }
}

TEST_F(CarStepTest, SoundsAreDrivenOnTheFirstStepOfAFrameOnly) {
  CPGameData gameData;
  Move({0, -20, 0});
  FrameDeltaTime = 0.1f;
  FrameNumber = 5;
  Step();
  EXPECT_FLOAT_EQ(car->enginePitch, 0.0f) << "no sounds before the level starts";
  gameData.levelStarted = true;
  Step();
  // p = 0.25 * 20 + 0.5 = 5.5, smoothed by the frame's step: 5.5 * 0.1 * 5.
  EXPECT_FLOAT_EQ(car->enginePitch, 2.75f);
  EXPECT_EQ(car->soundFrame, 5);
  Step();
  EXPECT_FLOAT_EQ(car->enginePitch, 2.75f);
  FrameNumber = 6;
  Step();
  EXPECT_FLOAT_EQ(car->enginePitch, 2.75f + (5.5f - 2.75f) * 0.5f);
}

TEST_F(CarStepTest, DustRisesBehindTheFourthWheelWithinTheFramesBudget) {
  RecordingSpawner spawner;
  SetParticleSpawner(&spawner);
  struct Case {
    const char* what;
    int wheel;
    std::int32_t dust;
    std::int32_t spawnedBefore;
    bool spawns;
  };
  const Case cases[] = {{"wheel 3", 3, 1, 0, true},
                        {"wheel 2 raises none", 2, 1, 0, false},
                        {"dust off", 3, 0, 0, false},
                        {"budget spent", 3, 1, 40, false}};
  for (const Case& c : cases) {
    spawner.spawned.clear();
    SettingDust = c.dust;
    FrameSpawnCount = c.spawnedBefore;
    car->SetBrakeLights(true);  // sliding
    Move({0, -10, 0});
    Hit(c.wheel, 0.5f);
    Step();
    Hit(c.wheel, 0.0f);
    ASSERT_EQ(spawner.spawned.size(), c.spawns ? 1u : 0u) << c.what;
    if (!c.spawns) continue;
    const CPParticleSpawnDesc& puff = *spawner.spawned[0];
    EXPECT_EQ(puff.typeName, "pil_");
    // At "w2_" (0.9, 1.4) of the car at height 1, lowered by 0.2.
    EXPECT_NEAR(puff.position.x, 0.9f, 1e-5f);
    EXPECT_NEAR(puff.position.y, 1.4f, 1e-5f);
    EXPECT_NEAR(puff.position.z, 0.8f, 1e-5f);
    EXPECT_GE(puff.startSize, 0.4f);
    EXPECT_LE(puff.startSize, 0.6f);
    EXPECT_FLOAT_EQ(puff.sizeRate, 0.15f);
    EXPECT_FLOAT_EQ(puff.lifetime, 1.0f);
    EXPECT_FLOAT_EQ(puff.acceleration.z, 0.5f);
    EXPECT_TRUE(puff.fades);
    EXPECT_EQ(FrameSpawnCount, 1);
    // The next puff waits until the wheel has moved about its own size.
    Hit(c.wheel, 0.5f);
    Step();
    Hit(c.wheel, 0.0f);
    EXPECT_EQ(spawner.spawned.size(), 1u);
  }
}

}  // namespace

namespace {

TEST_F(CarStepTest, DebugLinesRunFromEachTouchingSensorToItsHit) {
  struct Lines : CPCarRaceView {
    void AddDebugLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR colour) override {
      drawn.push_back({from, to});
      colours.push_back(colour);
    }
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> drawn;
    std::vector<D3DCOLOR> colours;
  } lines;
  SetCarRaceView(&lines);
  Hit(1, 0.5f);
  Step();
  EXPECT_TRUE(lines.drawn.empty()) << "off unless the description asks";
  car->debugLines = true;
  Step();
  ASSERT_EQ(lines.drawn.size(), 1u);
  EXPECT_EQ(lines.colours[0], 0xFFFF00FFu);
  // From the sensor's start (the wheel anchor at sensor height 0) in world space to the hit.
  EXPECT_NEAR(lines.drawn[0].first.x, -0.9f, 1e-5f);
  EXPECT_NEAR(lines.drawn[0].first.z, 1.0f, 1e-5f);
  EXPECT_NEAR(lines.drawn[0].second.z, 0.0f, 1e-5f);
}

}  // namespace
