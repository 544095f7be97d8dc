#include "Game/ChaseCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Core/Random.h"
#include "Game/Level.h"
#include "RaceTestSupport.h"

namespace {

constexpr float kCameraPi = std::numbers::pi_v<float>;

// A level in place with a chase camera following the player, whose forward is (cos a, sin a).
struct ChaseCameraTest : race_test::RouteFixture {
  ChaseCameraTest() {
    MakeRoute(40);
    camera = new CPCamera();
    KeepUntilExit(camera);
    level->chaseCamera = camera;
    level->rollingMode = false;
    Follow(0.0f);
  }
  void Follow(float a) { level->followForward = D3DXVECTOR3(std::cos(a), std::sin(a), 0); }
  void Step(float dt) {
    FrameDeltaTime = dt;
    camera->Update();
  }
  const CPPerspectiveCamera& View() const { return *camera->GetPerspectiveCamera(); }
  // The horizontal bearing of the eye seen from the followed point.
  float EyeBearing() const {
    const D3DXVECTOR3 d = View().eye - camera->followPoint;
    return std::atan2(d.y, d.x);
  }

  CPCamera* camera = nullptr;
};

TEST_F(ChaseCameraTest, ALongStepSmoothsAsOneOfATenthOfASecond) {
  camera->currentDistance = 10.0f;
  camera->targetDistance = 20.0f;
  camera->currentFov = 40.0f;
  camera->targetFov = 60.0f;
  Step(0.5f);
  // 2 t = 0.2 of the way.
  EXPECT_NEAR(camera->currentDistance, 12.0f, 1e-5f);
  EXPECT_NEAR(camera->currentFov, 44.0f, 1e-5f);
  EXPECT_NEAR(View().fieldOfView, 44.0f * kCameraPi / 180.0f, 1e-6f);
}

// Behind the car and above it, the eye looks level along the car's forward: the followed point
// sits on the frame's vertical middle line, below its centre, and the world's up is up on the
// screen.
TEST_F(ChaseCameraTest, TheChaseViewStandsUprightWithTheCarBelowTheMiddle) {
  camera->currentDistance = camera->targetDistance = 7.0f;
  camera->followPoint = D3DXVECTOR3(5, 5, 2);
  camera->pitch = 0.3f;  // the demo cars' preset
  for (float bearing : {0.0f, 1.0f, 2.5f, -2.0f}) {
    Follow(bearing);
    camera->smoothYaw = camera->heading = bearing < 0 ? bearing + 2 * kCameraPi : bearing;
    Step(1.0f / 60.0f);
    const D3DXVECTOR3 back = View().eye - camera->followPoint;
    EXPECT_NEAR(back.x * std::sin(bearing) - back.y * std::cos(bearing), 0.0f, 1e-4f) << bearing;
    EXPECT_LT(back.x * std::cos(bearing) + back.y * std::sin(bearing), -6.0f) << bearing;
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &camera->followPoint, &View().viewProjection);
    ASSERT_GT(clip.w, 0.0f) << bearing;
    EXPECT_NEAR(clip.x / clip.w, 0.0f, 1e-4f) << bearing;
    const float followedY = clip.y / clip.w;
    EXPECT_LT(followedY, -0.1f) << bearing;
    // A point straight above the followed one lies straight above it on the frame.
    const D3DXVECTOR3 above = camera->followPoint + D3DXVECTOR3(0, 0, 1);
    D3DXVec3Transform(&clip, &above, &View().viewProjection);
    EXPECT_NEAR(clip.x / clip.w, 0.0f, 1e-4f) << bearing;
    EXPECT_GT(clip.y / clip.w, followedY + 0.05f) << bearing;
  }
}

TEST_F(ChaseCameraTest, TheSmoothedYawTurnsTheShortWayAcrossTheWrap) {
  camera->smoothYaw = 6.2f;
  Follow(0.1f);
  Step(0.1f);
  // Unwrapped to 6.2 - 2 pi, then 0.4 of the way to 0.1.
  const float from = 6.2f - 2 * kCameraPi;
  EXPECT_NEAR(camera->smoothYaw, from + (0.1f - from) * 0.4f, 1e-5f);
}

TEST_F(ChaseCameraTest, SpeedPullsTheEyeInAndBelowHalfTheDistanceItDrops) {
  camera->currentDistance = camera->targetDistance = 8.0f;
  camera->distanceDiv = 10.0f;
  camera->followPoint = D3DXVECTOR3(5, 5, 2);
  camera->pitch = 0.3f;
  camera->vehicleSpeed = 40.0f;
  Step(1.0f / 60.0f);
  const D3DXVECTOR3 at40 = View().eye;
  // 8 - 40 / 10 = 4 = half the distance: the eye is 4 from the followed point.
  const D3DXVECTOR3 offset = at40 - camera->followPoint;
  EXPECT_NEAR(D3DXVec3Length(&offset), 4.0f, 1e-4f);
  camera->vehicleSpeed = 60.0f;
  Step(1.0f / 60.0f);
  // 8 - 6 = 2 below the half distance 4: same reach, 2 lower.
  EXPECT_NEAR(View().eye.x, at40.x, 1e-4f);
  EXPECT_NEAR(View().eye.y, at40.y, 1e-4f);
  EXPECT_NEAR(View().eye.z, at40.z - 2.0f, 1e-4f);
}

// The orbit starts from the race's view when the pause begins, not from where the race's
// wall-clock timer (37 s into the race here) would put it.
TEST_F(ChaseCameraTest, APausedGameOrbitsTheCarWithTheWallClockFromTheRaceView) {
  camera->currentDistance = camera->targetDistance = 8.0f;
  camera->pitch = 0.3f;
  level->realTimer = 37.0f;
  Step(0.1f);
  const float running = EyeBearing();
  TimeScale = 0.0f;
  Step(0.0f);  // the scaled frame step is 0 while paused
  const float before = EyeBearing();
  EXPECT_NEAR(before, running, 1e-4f);
  level->realTimer = 38.0f;
  Step(0.0f);
  float turned = EyeBearing() - before;
  if (turned < -kCameraPi) turned += 2 * kCameraPi;
  EXPECT_NEAR(turned, 1.0f, 1e-4f);
  // Running again, the view is the race's; the next pause starts from it once more.
  TimeScale = 1.0f;
  Step(0.0f);
  EXPECT_NEAR(EyeBearing(), running, 1e-4f);
  level->realTimer = 50.0f;
  TimeScale = 0.0f;
  Step(0.0f);
  EXPECT_NEAR(EyeBearing(), running, 1e-4f);
}

TEST_F(ChaseCameraTest, AfterTheFinishTheCameraSwingsToThreeQuartersFromTheTrack) {
  level->finished = true;
  level->trackAngle = 0.5f;
  Step(1.0f / 60.0f);
  EXPECT_NEAR(camera->GetHeading(), 0.5f + 3 * kCameraPi / 4, 1e-6f);
}

TEST_F(ChaseCameraTest, WithoutAFieldOfViewTheProjectionUsesTheLevelsAndStaysFinite) {
  Step(1.0f / 60.0f);
  EXPECT_EQ(camera->currentFov, 0.0f);
  EXPECT_NEAR(View().fieldOfView, 50.0f * kCameraPi / 180.0f, 1e-6f);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite((&View().projection._11)[i])) << i;
  camera->SetFOV(70.0f);
  EXPECT_NEAR(View().fieldOfView, 70.0f * kCameraPi / 180.0f, 1e-6f);
}

TEST_F(ChaseCameraTest, ZeroDivisorsAndAVerticalForwardKeepTheViewFinite) {
  camera->currentDistance = camera->targetDistance = 6.0f;
  camera->angleDiv = camera->distanceDiv = 0.0f;
  camera->vehicleSpeed = 30.0f;
  Follow(1.0f);
  Step(0.1f);
  const float heading = camera->GetHeading();
  level->followForward = D3DXVECTOR3(0, 0, 1);
  Step(0.1f);
  EXPECT_NEAR(camera->GetHeading(), heading, 1e-6f);
  for (float v : {View().eye.x, View().eye.y, View().eye.z, View().target.x, View().up.z})
    EXPECT_TRUE(std::isfinite(v));
}

// Through the race frame.
TEST_F(ChaseCameraTest, TheRaceFrameFeedsThePresetAngleAsStoredAndTheSideViewOnlyThroughSetView) {
  level->currentCameraAngle = 0.3f;  // the demo cars' "angle", used as radians
  FrameDeltaTime = 1.0f / 60.0f;
  level->UpdateRace();
  EXPECT_EQ(camera->pitch, 0.3f);

  level->SetCameraMode(2);
  level->camera3Distance = 5.0f;
  level->camera3Height = 2.0f;
  level->UpdateRace();
  // Player unrotated: forward (0, -1, 0), up z; the eye a unit beyond the target.
  const D3DXVECTOR3 p = player->position;
  EXPECT_NEAR(View().target.y, p.y - 5.0f, 1e-5f);
  EXPECT_NEAR(View().eye.y, p.y - 6.0f, 1e-5f);
  EXPECT_NEAR(View().eye.z, p.z + 2.0f, 1e-5f);
  // Smoothing inputs do not move the side view; only a new SetView does.
  camera->currentDistance = 50.0f;
  camera->Update();
  EXPECT_NEAR(View().eye.y, p.y - 6.0f, 1e-5f);
  camera->SetView(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(0, 0, 1));
  camera->Update();
  EXPECT_EQ(View().eye, D3DXVECTOR3(1, 1, 1));
}

TEST_F(ChaseCameraTest, TheRollingCameraDrawsOnlyAfterEachOneAndAHalfSeconds) {
  level->rollingMode = true;
  ResetEngineRandom();
  FrameDeltaTime = 0.5f;
  for (int i = 0; i < 3; ++i) level->UpdateRace();
  // No draw yet at 1.5 s: the next number is the sequence's first.
  const int next = EngineRand();
  ResetEngineRandom();
  EXPECT_EQ(next, EngineRand());
  ResetEngineRandom();
  level->rollingTimer = 1.5f;
  level->UpdateRace();
  EXPECT_EQ(level->rollingTimer, 0.0f);
}

}  // namespace
