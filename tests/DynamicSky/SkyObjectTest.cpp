// Sky objects: the orbit frame, the placement on the orbit, texture frames and the alpha.
#include "SkyTestSupport.h"

#include <cmath>

namespace sky_test {
namespace {

constexpr float kObjectDegrees = 0.017453292f;

class SkyObjectTest : public SkyTest {
 protected:
  std::unique_ptr<SkyRenderObject> Object(const D3DXVECTOR3& axis, float distance, float phase) {
    auto object = std::make_unique<SkyRenderObject>();
    object->SetEffectNames("Data\\Effects\\object.fx", "Data\\Effects\\object_add.fx");
    object->SetAxis(axis);
    object->SetDistance(distance);
    object->SetPhase(phase);
    object->AddTexture("Data\\Textures\\sun.tga");
    object->BuildQuad(10);
    object->SetScale(1);
    return object;
  }
  void Draw(SkyRenderObject& object) {
    gfx_.device->BeginScene();
    object.Render(0.25f);
    gfx_.device->EndScene();
  }
};

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = 1e-3f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The frame turns +Z onto the axis; (0, 0, −1) and a zero axis are mended cases.
TEST_F(SkyObjectTest, AxisFrameTurnsZOntoTheAxis) {
  const D3DXVECTOR3 axes[] = {{0, 0, 1}, {1, 0, 0}, {0, 3, 4}, {0, 0, -1}, {0, 0, -2}};
  for (const D3DXVECTOR3& axis : axes) {
    SkyRenderObject object;
    object.SetAxis(axis);
    D3DXVECTOR3 unit, turned;
    D3DXVec3Normalize(&unit, &axis);
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXVec3TransformNormal(&turned, &z, &object.AxisFrame());
    ExpectNear(turned, unit, 1e-5f);
  }
  SkyRenderObject identity;
  identity.SetAxis({0, 0, 1});
  EXPECT_TRUE(D3DXMatrixIsIdentity(&identity.AxisFrame()));
  SkyRenderObject zero;
  zero.SetAxis({0, 0, 0});
  EXPECT_TRUE(D3DXMatrixIsIdentity(&zero.AxisFrame()));
  // (0, 0, −1): a half turn about X.
  SkyRenderObject down;
  down.SetAxis({0, 0, -1});
  D3DXMATRIX halfTurn;
  D3DXMatrixRotationX(&halfTurn, 3.1415927f);
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR((&down.AxisFrame()._11)[i], (&halfTurn._11)[i], 1e-6) << i;
}

// Axis +x: the frame is a quarter turn about Y, the orbit turns (100, 0, 0) to (0, 0, −100) and
// then by π − orbit about x: (0, 0, 100) at orbit 0, (0, 100 sin 30°, 100 cos 30°) at 30°.
TEST_F(SkyObjectTest, OrbitPlacesTheObjectOnItsCircle) {
  auto object = Object({1, 0, 0}, 100, 0);
  EXPECT_EQ(object->Position(), D3DXVECTOR3());  // zero before the first drawing
  Draw(*object);
  ExpectNear(object->Position(), {0, 0, 100});
  object->SetOrbitAngle(30 * kObjectDegrees);
  Draw(*object);
  ExpectNear(object->Position(), {0, 50, 86.60254f});
  // The phase is an offset against the orbit angle.
  auto phased = Object({1, 0, 0}, 100, 30 * kObjectDegrees);
  phased->SetOrbitAngle(60 * kObjectDegrees);
  Draw(*phased);
  ExpectNear(phased->Position(), {0, 50, 86.60254f});
}

// The square faces the origin with its +Y side and sits at its position, scaled.
TEST_F(SkyObjectTest, SquareFacesTheOriginAtItsPosition) {
  for (float orbit : {0.0f, 0.7f, 2.0f}) {
    auto object = Object({1, 0.5f, 0.2f}, 100, 0.3f);
    object->SetOrbitAngle(orbit);
    object->SetScale(2);
    Draw(*object);
    const auto& work = object->WorkVertices();
    ASSERT_EQ(work.size(), 4u);
    D3DXVECTOR3 centre = (work[0].position + work[2].position) * 0.5f;
    ExpectNear(centre, object->Position());
    // Both diagonals are 2 × √2 × 10 × 2 long and perpendicular to the line to the origin.
    D3DXVECTOR3 diagonal = work[2].position - work[0].position;
    EXPECT_NEAR(D3DXVec3Length(&diagonal), 40 * std::sqrt(2.0f), 1e-3);
    EXPECT_NEAR(D3DXVec3Dot(&diagonal, &object->Position()), 0, 1e-1);
  }
}

TEST_F(SkyObjectTest, ObjectOnTheYAxisIsDrawnWithoutTheRoll) {
  // Axis +z with the orbit at a quarter turn: the point (100, 0, 0) goes to (0, ±100, 0).
  auto object = Object({0, 0, 1}, 100, 0);
  object->SetOrbitAngle(3.1415927f / 2);
  Draw(*object);
  EXPECT_NEAR(std::fabs(object->Position().y), 100, 1e-3);
  for (const SkyVertex& v : object->WorkVertices()) EXPECT_TRUE(std::isfinite(v.position.x));
}

TEST_F(SkyObjectTest, QuadStartsOpaqueWithTheSecondEffect) {
  auto object = Object({1, 0, 0}, 100, 0);
  ASSERT_EQ(object->SourceVertices().size(), 4u);
  EXPECT_EQ(object->SourceVertices()[0].diffuse, 0xFF000014u);
  EXPECT_EQ(object->SourceVertices()[1].position, D3DXVECTOR3(10, 0, -10));
  EXPECT_EQ(object->SourceVertices()[2].u0, 1.0f);
  EXPECT_EQ(object->Indices(), (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(object->EffectIndex(), 0);
  EXPECT_NE(object->Effect(), nullptr);
  object->SetAlpha(55);
  for (const SkyVertex& v : object->WorkVertices()) EXPECT_EQ(v.diffuse, 0x37000014u);
  // The alpha survives the drawing.
  Draw(*object);
  EXPECT_EQ(object->WorkVertices()[3].diffuse, 0x37000014u);
}

// Frame 0 is loaded at creation and the first transition already advances.
TEST_F(SkyObjectTest, TextureFramesAdvanceAtEachKeyAndWrap) {
  SkyscapeSpec spec;
  spec.objects.push_back(ObjectSpec{
      {1, 0, 0},
      10,
      100,
      0,
      {"Data\\Textures\\moon1.tga", "Data\\Textures\\moon2.tga", "Data\\Textures\\moon3.tga"}});
  spec.keys[0].objects = {{0, 0, 1, 1}};
  spec.keys[0].duration = 1;
  SameKeys(spec);
  auto sky = LoadSky(spec);
  std::vector<std::int32_t> frames{sky->Objects()[0]->TextureIndex()};
  std::vector<IDirect3DTexture9*> textures{sky->Objects()[0]->Texture()};
  for (int key = 0; key < 3; ++key) {
    Frame(*sky, 0.25f);
    Frame(*sky, 0.25f);  // 2 sky seconds pass the duration of 1
    frames.push_back(sky->Objects()[0]->TextureIndex());
    textures.push_back(sky->Objects()[0]->Texture());
  }
  EXPECT_EQ(frames, (std::vector<std::int32_t>{1, 2, 0, 1}));
  // Frames are kept by name: the same frame comes back as the same texture.
  EXPECT_EQ(textures[0], textures[3]);
  EXPECT_NE(textures[0], textures[1]);
}

// Mend: an object without texture frames draws untextured and never advances.
TEST_F(SkyObjectTest, ObjectWithoutFramesHasNoTexture) {
  SkyRenderObject object;
  object.SetEffectNames("Data\\Effects\\object.fx", "Data\\Effects\\object_add.fx");
  object.BuildQuad(5);
  object.NextTexture();
  EXPECT_EQ(object.TextureIndex(), 0);
  EXPECT_EQ(object.Texture(), nullptr);
  object.SelectEffect(7);
  EXPECT_EQ(object.EffectIndex(), 1);
}

}  // namespace
}  // namespace sky_test
