#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Core/Settings.h"
#include "Render/Camera.h"

namespace {

constexpr float kPi = 3.14159265f;

bool SameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  return std::memcmp(&a, &b, sizeof(D3DXMATRIX)) == 0;
}
bool SamePlanes(const CPPerspectiveCamera& a, const CPPerspectiveCamera& b) {
  return std::memcmp(a.planes, b.planes, sizeof(a.planes)) == 0;
}

// At the origin looking along +Z with +Y up, so the view is the identity: 90 degrees vertically,
// near 1, far 100, on a 640 x 480 screen (aspect 4/3, so x reaches 4/3 z at the sides).
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettingVariables();
    camera.eye = {0, 0, 0};
    camera.target = {0, 0, 1};
    camera.up = {0, 1, 0};
    camera.fieldOfView = kPi / 2;
    camera.nearPlane = 1.0f;
    camera.farPlane = 100.0f;
    camera.viewDirty = camera.projectionDirty = true;
    camera.Update();
  }
  void TearDown() override {
    ResetSettingVariables();
    CPPerspectiveCamera::ResetCurrent();
  }
  bool Visible(D3DXVECTOR3 minimum, D3DXVECTOR3 maximum) {
    return camera.IsBoxVisible(minimum, maximum);
  }
  CPPerspectiveCamera camera;
};

TEST_F(CameraTest, UpdateBuildsTheViewProjectionWithAFloatingPointAspect) {
  EXPECT_TRUE(D3DXMatrixIsIdentity(&camera.view));
  // Perspective FovLH: yScale = cot(fov / 2) = 1, xScale = yScale / aspect = 0.75.
  EXPECT_NEAR(camera.projection._11, 0.75f, 1e-6f);
  EXPECT_NEAR(camera.projection._22, 1.0f, 1e-6f);
  EXPECT_NEAR(camera.projection._33, 100.0f / 99.0f, 1e-6f);
  // The sky's projection differs only in its far plane (1000).
  EXPECT_NEAR(camera.skyProjection._33, 1000.0f / 999.0f, 1e-6f);
  EXPECT_TRUE(SameMatrix(camera.viewProjection, camera.projection));
  EXPECT_FALSE(camera.viewDirty);
  EXPECT_FALSE(camera.projectionDirty);
}

TEST_F(CameraTest, FrustumPlanesPointInward) {
  // A point on the axis between near and far is inside every plane; one outside each face is
  // outside that face's plane only.
  auto value = [&](int plane, D3DXVECTOR3 p) {
    return D3DXPlaneDotCoord(&camera.planes[plane], &p);
  };
  for (int p = 0; p < CPPerspectiveCamera::kPlaneCount; ++p)
    EXPECT_GT(value(p, {0, 0, 50}), 0.0f) << p;
  EXPECT_LT(value(0, {0, 0, 0.5f}), 0.0f);  // near
  EXPECT_LT(value(1, {0, 0, 150}), 0.0f);   // far
  EXPECT_LT(value(2, {-8, 0, 5}), 0.0f);    // left: x < -4/3 z
  EXPECT_LT(value(3, {8, 0, 5}), 0.0f);     // right
  EXPECT_LT(value(4, {0, 6, 5}), 0.0f);     // top: y > z
  EXPECT_LT(value(5, {0, -6, 5}), 0.0f);    // bottom
}

TEST_F(CameraTest, BoxVisibility) {
  struct Case {
    const char* what;
    D3DXVECTOR3 minimum, maximum;
    bool visible;
  };
  const Case cases[] = {
      {"behind the near plane", {-1, -1, -5}, {1, 1, 0.5f}, false},
      {"beyond the far plane", {-1, -1, 101}, {1, 1, 120}, false},
      {"left of the frustum", {-30, -1, 10}, {-20, 1, 12}, false},
      {"above the frustum", {-1, 20, 10}, {1, 30, 12}, false},
      {"inside", {-1, -1, 10}, {1, 1, 12}, true},
      {"straddling the near plane", {-1, -1, -1}, {1, 1, 2}, true},
      {"enclosing the whole frustum", {-500, -500, -500}, {500, 500, 500}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Visible(c.minimum, c.maximum), c.visible) << c.what;
    // The same box as an oriented box tests its eight world corners.
    CPBox box((c.minimum + c.maximum) * 0.5f, (c.maximum - c.minimum) * 0.5f);
    box.Update();
    EXPECT_EQ(camera.IsBoxVisible(box), c.visible) << c.what << " (oriented box)";
  }
}

TEST(CameraPlanes, ACornerExactlyOnAPlaneCountsAsOutside) {
  // Hand-made planes: the cube 0 <= x, y, z <= 10 (normals inward, not normalised).
  CPPerspectiveCamera camera;
  const D3DXPLANE cube[6] = {{0, 0, 2, 0},   {0, 0, -2, 20}, {2, 0, 0, 0},
                             {-2, 0, 0, 20}, {0, -2, 0, 20}, {0, 2, 0, 0}};
  std::memcpy(camera.planes, cube, sizeof cube);
  // Touching the face x = 0 from outside: the nearest corners give exactly 0.
  EXPECT_FALSE(camera.IsBoxVisible({-3, 2, 2}, {0, 4, 4}));
  EXPECT_TRUE(camera.IsBoxVisible({-3, 2, 2}, {0.001f, 4, 4}));
  EXPECT_FALSE(camera.IsBoxVisible({2, 2, 10}, {4, 4, 12}));
  const D3DXVECTOR3 corners[8] = {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {2, 2, 1},
                                  {1, 1, 2}, {2, 1, 2}, {1, 2, 2}, {2, 2, 2}};
  EXPECT_TRUE(camera.AreCornersVisible(corners));
}

TEST_F(CameraTest, UpdateWithoutDirtyFlagsChangesNothing) {
  const CPPerspectiveCamera before = camera;
  camera.eye = {5, 5, 5};
  camera.farPlane = 7.0f;
  camera.Update();
  EXPECT_TRUE(SameMatrix(camera.view, before.view));
  EXPECT_TRUE(SameMatrix(camera.projection, before.projection));
  EXPECT_TRUE(SameMatrix(camera.viewProjectionInverse, before.viewProjectionInverse));
  EXPECT_TRUE(SamePlanes(camera, before));
}

TEST_F(CameraTest, AFarOnlyChangeRebuildsProjectionsAndPlanesButNotViews) {
  const CPPerspectiveCamera before = camera;
  camera.farPlane = 50.0f;
  camera.projectionDirty = true;
  camera.Update();
  EXPECT_TRUE(SameMatrix(camera.view, before.view));
  EXPECT_TRUE(SameMatrix(camera.skyView, before.skyView));
  EXPECT_FALSE(SameMatrix(camera.projection, before.projection));
  // The sky projection is rebuilt too, and its far plane stays at 1000.
  EXPECT_TRUE(SameMatrix(camera.skyProjection, before.skyProjection));
  EXPECT_FALSE(SamePlanes(camera, before));
  EXPECT_FALSE(Visible({-1, -1, 60}, {1, 1, 70}));
}

TEST_F(CameraTest, MovingWithoutTurningKeepsTheSkyViewProjection) {
  const CPPerspectiveCamera before = camera;
  camera.eye = {10, -3, 7};
  camera.target = {10, -3, 8};
  camera.viewDirty = true;
  camera.Update();
  EXPECT_FALSE(SameMatrix(camera.view, before.view));
  EXPECT_TRUE(SameMatrix(camera.skyViewProjection, before.skyViewProjection));
  // The view inverse carries the eye in its translation row.
  EXPECT_NEAR(camera.viewInverse._41, 10.0f, 1e-5f);
  EXPECT_NEAR(camera.viewInverse._42, -3.0f, 1e-5f);
  EXPECT_NEAR(camera.viewInverse._43, 7.0f, 1e-5f);
  EXPECT_TRUE(Visible({9, -4, 17}, {11, -2, 19}));
  EXPECT_FALSE(Visible({-1, -1, 10}, {1, 1, 12}));
}

TEST_F(CameraTest, TheAspectFollowsTheScreenSettings) {
  SettingScreenWidth = 1024;
  SettingScreenHeight = 512;
  camera.projectionDirty = true;
  camera.Update();
  EXPECT_NEAR(camera.projection._11, 0.5f, 1e-6f);
}

TEST(BaseCamera, StartsWithIdentityAndTakesItsViewAsGiven) {
  CPBaseCamera camera;
  EXPECT_TRUE(D3DXMatrixIsIdentity(&camera.view));
  EXPECT_TRUE(D3DXMatrixIsIdentity(&camera.projection));
  D3DXMATRIX ortho;
  D3DXMatrixOrthoOffCenterLH(&ortho, 0, 1024, 768, 0, 0, 1);
  camera.SetView(ortho);
  EXPECT_TRUE(SameMatrix(camera.view, ortho));
  EXPECT_TRUE(D3DXMatrixIsIdentity(&camera.projection));
  EXPECT_EQ(CPPerspectiveCamera::Current, nullptr);
}

}  // namespace
