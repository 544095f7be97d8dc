// The demo player's car on level1 as the program runs it (the real loader, the game's links, the
// car physics and the race frame in the kernel, on a manual clock): how the chase camera frames
// it, and that it stays on its wheels when the handbrake and full steering meet at speed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "DemoRaceRig.h"
#include "Game/Car.h"
#include "Game/ChaseCamera.h"
#include "Game/Level.h"
#include "Game/Vehicle.h"
#include "Render/Camera.h"

namespace {

class DemoCarDriving : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("KELVANE_TEST_SOURCE_DIR") == nullptr)
      GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    ASSERT_EQ(rig_.copyError, "");
    level_ = InitLevel("level1", false);
    ASSERT_NE(level_, nullptr);
    level_->StartRace();
    level_->updateTime = true;
    rig_.data->levelStarted = true;
    player_ = level_->playerVehicle.Get();
    ASSERT_NE(player_, nullptr);
  }

  void Frame() { rig_.Frame(); }

  // How far the car's roof axis leans from the world's up, in radians.
  float Lean() const {
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &player_->rotation);
    return std::acos(std::clamp(rotation.m[2][2], -1.0f, 1.0f));
  }

  float Speed() const {
    const CPCar* car = dynamic_cast<const CPCar*>(player_->GetCar());
    return car ? car->speed : 0.0f;
  }

  // A point in the main camera's normalised device coordinates: x to the right, y up, both in
  // [-1, 1] on the screen; false behind the eye.
  static bool OnScreen(const D3DXVECTOR3& point, D3DXVECTOR3& device) {
    const CPPerspectiveCamera* camera = CPPerspectiveCamera::Current;
    if (!camera) return false;
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &point, &camera->viewProjection);
    if (!(clip.w > 0.0f)) return false;
    device = D3DXVECTOR3(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
    return true;
  }

  // The car's corners, from its 2 x 4 footprint, its cabin's roof (0.8 over its position) and its
  // wheels (0.82 under it), on the screen: the topmost and the bottommost device y.
  void CarRows(float& top, float& bottom) const {
    D3DXMATRIX world;
    D3DXMatrixRotationQuaternion(&world, &player_->rotation);
    top = -2.0f, bottom = 2.0f;
    for (float x : {-1.0f, 1.0f})
      for (float y : {-2.0f, 2.0f})
        for (float z : {-0.82f, 0.8f}) {
          D3DXVECTOR3 corner(x, y, z), turned, device;
          D3DXVec3TransformNormal(&turned, &corner, &world);
          if (!OnScreen(player_->position + turned, device)) continue;
          top = std::max(top, device.y);
          bottom = std::min(bottom, device.y);
        }
  }

  D3DXVECTOR3 Forward() const {
    D3DXMATRIX world;
    D3DXMatrixRotationQuaternion(&world, &player_->rotation);
    const D3DXVECTOR3 back(0, -1, 0);
    D3DXVECTOR3 forward;
    D3DXVec3TransformNormal(&forward, &back, &world);
    return forward;
  }

  gametest::DemoRaceRig rig_;
  CPLevel* level_ = nullptr;
  CPVehicle* player_ = nullptr;
};

// Driving down the start straight, the car stands centred in the frame's lower third (device y
// below -1/3), whole above the HUD's weapon panel (from row 384 of 480, device y -0.6) and below
// the horizon, and the road 50 units ahead shows above it.
TEST_F(DemoCarDriving, TheChaseViewShowsTheCarInTheLowerThirdAndTheRoadAhead) {
  player_->SetDriveControls(1.0f, 0.0f);
  for (int frame = 0; frame < 120; ++frame) Frame();
  ASSERT_GT(Speed(), 5.0f);
  for (int frame = 0; frame < 60; ++frame) {
    Frame();
    float top = 0, bottom = 0;
    CarRows(top, bottom);
    D3DXVECTOR3 centre;
    ASSERT_TRUE(OnScreen(player_->position, centre));
    EXPECT_LT(centre.y, -1.0f / 3.0f) << "frame " << frame;
    EXPECT_LT(top, -0.2f) << "frame " << frame;
    EXPECT_GT(bottom, -0.62f) << "frame " << frame;
    D3DXVECTOR3 ahead = player_->position + Forward() * 50.0f, device;
    ahead.z = 0.0f;
    ASSERT_TRUE(OnScreen(ahead, device));
    EXPECT_GT(device.y, top) << "frame " << frame;
    EXPECT_LT(device.y, 0.1f) << "frame " << frame;
    EXPECT_LT(std::fabs(device.x), 0.5f) << "frame " << frame;
  }
}

// A paused race (time scale 0) starts its slow orbit of the car from the race's own view,
// whatever time the race had run before: the first paused frame shows what the last race frame
// showed.
TEST_F(DemoCarDriving, APauseOrbitsFromTheRaceView) {
  player_->SetDriveControls(1.0f, 0.0f);
  for (int frame = 0; frame < 600; ++frame) Frame();
  const CPPerspectiveCamera* camera = CPPerspectiveCamera::Current;
  ASSERT_NE(camera, nullptr);
  const D3DXVECTOR3 eye = camera->eye;
  TimeScale = 0.0f;
  Frame();
  D3DXVECTOR3 moved = camera->eye - eye;
  EXPECT_LT(D3DXVec3Length(&moved), 0.2f);
  TimeScale = 1.0f;
}

// The steering the demo's "jeep" script gives a held key: the angle the car's description tells
// it in "set_car_params".
float KeySteering(const std::vector<CPRefPtr<CPLuaScript>>& listeners) {
  for (const CPRefPtr<CPLuaScript>& listener : listeners)
    if (listener->Name() == "jeep")
      for (const CPScriptCommand& command : listener->PendingInOrder())
        if (command.name == "set_car_params" && !command.params.empty())
          return static_cast<float>(std::atof(command.params[0].c_str()));
  return 1.0f;
}

// Full throttle to an ordinary speed, then the handbrake with a steering key held, each way: the
// car slides round on its wheels, and the chase camera, which banks with the car's steering
// (half its yaw animation, which heads for twice the steering), stays within a quarter turn's
// third of level.
TEST_F(DemoCarDriving, HandbrakeAndFullSteeringAtSpeedKeepTheCarAndTheViewUpright) {
  const float full = KeySteering(rig_.listeners);
  EXPECT_GT(full, 0.2f);
  EXPECT_LE(full, 0.5f);
  const CPPerspectiveCamera* camera = CPPerspectiveCamera::Current;
  ASSERT_NE(camera, nullptr);
  for (float steering : {full, -full}) {
    SCOPED_TRACE(steering);
    player_->SetDriveControls(1.0f, 0.0f);
    player_->SetBrake(false);
    float speed = 0;
    for (int frame = 0; frame < 600 && speed < 25.0f; ++frame) {
      Frame();
      speed = Speed();
    }
    EXPECT_GE(speed, 20.0f);
    player_->SetDriveControls(1.0f, steering);
    player_->SetBrake(true);
    float lean = 0, bank = 0;
    for (int frame = 0; frame < 180; ++frame) {
      Frame();
      lean = std::max(lean, Lean());
      D3DXVECTOR3 up;
      D3DXVec3Normalize(&up, &camera->up);
      bank = std::max(bank, std::acos(std::clamp(up.z, -1.0f, 1.0f)));
    }
    EXPECT_LT(lean, 0.4f) << "the car leaned " << lean << " rad from upright";
    EXPECT_LT(bank, 0.5f) << "the view banked " << bank << " rad";
    player_->SetBrake(false);
    player_->SetDriveControls(0.0f, 0.0f);
    for (int frame = 0; frame < 120; ++frame) Frame();
    EXPECT_LT(Lean(), 0.3f);
  }
}

}  // namespace
