/*
 * Checks when a sprite is visible, how its cone fades it, what geometry it writes, and that a
 * light takes its position from its owner. The sprite reads the static current camera and its
 * owner's transform, so the camera and the transform have to be updated before a vertex count is
 * asked for. Asking for the count also settles the fade, which is then read from the sprite's
 * colour.
 */
#include <cmath>

#include "Render/RenderObjectTestUtil.h"
#include "Render/Sprite.h"

namespace render_test {
namespace {

// Holds a sprite of size 1 on an object at the origin and a camera that the tests aim.
class SpriteTest : public RenderObjectFixture {
 protected:
  SpriteTest() {
    owner = Own<CPGameObject>("glow");
    sprite = Own<CPSprite>(1.0f);
    sprite->AttachObject(owner);
    owner->SetVisual(sprite, VISUAL_SPRITE);
    owner->UpdateTransform();
    camera.fieldOfView = 1.0f, camera.nearPlane = 1.0f, camera.farPlane = 100.0f;
    camera.up = D3DXVECTOR3(0, 0, 1);
    // The sprite finds its camera through this static pointer, not through an argument.
    CPPerspectiveCamera::Current = &camera;
  }
  // The camera 10 away across the ground at the angle from +x, 5 up.
  void LookFrom(float angle) {
    camera.eye = D3DXVECTOR3(10 * std::cos(angle), 10 * std::sin(angle), 5);
    camera.target = D3DXVECTOR3(0, 0, 0);
    // The fields are written directly, so both flags are raised by hand before Update.
    camera.viewDirty = camera.projectionDirty = true;
    camera.Update();
  }

  CPPerspectiveCamera camera;
  CPGameObject* owner = nullptr;
  CPSprite* sprite = nullptr;
};

TEST_F(SpriteTest, ConeShowsAndFadesByTheCameraAngle) {
  // A cone of 0 shows the sprite at full level from any angle. A negative cone works the other way
  // round: -0.5 shows it at 2.0, and -0.05 hides it at 0. The angle is measured on the ground:
  // counting the camera's height would make it 0.46 in the first row and the level about 89
  // instead of 255.
  struct Case {
    float cone;
    float angle;
    bool shown;
    std::uint32_t level;
  };
  // Inside a cone c the level is (1 - angle / c x 0.7) x 255: 0.25 of 0.5 gives 165.
  const Case cases[] = {
      {0.5f, 0.0f, true, 255},   {0.5f, 0.25f, true, 165}, {0.5f, 0.6f, false, 0},
      {0.5f, -0.25f, true, 165}, {-0.5f, 2.0f, true, 127}, {-0.05f, 0.0f, false, 0},
      {0.0f, 3.0f, true, 255},
  };
  sprite->axis = D3DXVECTOR3(1, 0, 0);
  for (const Case& c : cases) {
    sprite->cone = c.cone;
    // GetVertexCount writes the faded level into colour, so each row starts again from white.
    sprite->colour = 0xFFFFFFFF;
    LookFrom(c.angle);
    EXPECT_EQ(sprite->GetVertexCount(), c.shown ? 4 : 0) << c.cone << " at " << c.angle;
    EXPECT_EQ(sprite->GetIndexCount(), c.shown ? 6 : 0) << c.cone << " at " << c.angle;
    if (c.shown) {
      // The multiplication copies the level into all four channels: 165 is 0xA5 and gives
      // 0xA5A5A5A5.
      EXPECT_EQ(sprite->colour, c.level * 0x01010101u) << c.cone << " at " << c.angle;
    }
  }
}

TEST_F(SpriteTest, TheConeTurnsWithTheRootOfTheTree) {
  CPGameObject* root = Own<CPGameObject>("car");
  root->AddChild(owner);
  D3DXQUATERNION quarter;
  D3DXVECTOR3 zAxis(0, 0, 1);
  D3DXQuaternionRotationAxis(&quarter, &zAxis, 3.14159265f / 2);
  // A quarter turn about z carries +x to +y. From angle 0 the camera is then 1.57 off the axis,
  // outside the cone of 0.5, and from a quarter turn it is right on it.
  root->SetOrientation(quarter);
  root->UpdateTransform();
  sprite->axis = D3DXVECTOR3(1, 0, 0);  // now facing +y
  sprite->cone = 0.5f;
  LookFrom(0.0f);
  EXPECT_EQ(sprite->GetVertexCount(), 0);
  LookFrom(3.14159265f / 2);
  EXPECT_EQ(sprite->GetVertexCount(), 4);
}

TEST_F(SpriteTest, FillFacesTheCameraWithOffsetIndices) {
  owner->SetPosition({0, 0, 2});
  owner->UpdateTransform();
  LookFrom(0.0f);
  sprite->uvMax[0] = 0.5f;
  CPVertex vertices[4];
  std::uint16_t indices[6];
  // Base 8 is added to each index, so the triangles 0 2 1 and 0 3 2 become 8 10 9 and 8 11 10.
  sprite->FillVertices(vertices, indices, 8, 0);
  EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + 6),
            (std::vector<std::uint16_t>{8, 10, 9, 8, 11, 10}));
  for (const CPVertex& v : vertices) {
    // Every corner lies in the view plane through the sprite, sqrt(2) from it.
    const D3DXVECTOR3 offset(v.x, v.y, v.z - 2);
    const D3DXVECTOR3 toEye = camera.eye - camera.target;
    EXPECT_NEAR(D3DXVec3Dot(&offset, &toEye), 0.0f, 1e-4f);
    // A square with half side 1 has its corners sqrt(2) from the centre.
    EXPECT_NEAR(D3DXVec3Length(&offset), std::sqrt(2.0f), 1e-5f);
    EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
  }
  EXPECT_EQ(vertices[1].u, 0.5f);
  EXPECT_EQ(vertices[2].v, 1.0f);
  EXPECT_FALSE(sprite->visibilityDone);
}

TEST_F(SpriteTest, WithoutACameraNothingIsDrawn) {
  CPPerspectiveCamera::ResetCurrent();
  EXPECT_EQ(sprite->GetVertexCount(), 0);
  std::uint16_t index = 0xBEEF;
  // The null vertex pointer and the marker in index show that nothing is written.
  sprite->FillVertices(nullptr, &index, 0, 0);
  EXPECT_EQ(index, 0xBEEF);
}

TEST_F(SpriteTest, CameraStraightAboveSeesTheSpriteOnItsAxis) {
  sprite->axis = D3DXVECTOR3(1, 0, 0);
  sprite->cone = 0.3f;
  camera.eye = D3DXVECTOR3(0, 0, 10);
  camera.target = D3DXVECTOR3(0, 0, 0);
  // The view runs along z here, so the fixture's z-up vector would be parallel to it and give no
  // valid view matrix.
  camera.up = D3DXVECTOR3(0, 1, 0);
  camera.viewDirty = camera.projectionDirty = true;
  camera.Update();
  // Straight above, the ground distance is zero and has no direction. This counts as angle 0, so
  // even a narrow cone shows the sprite unfaded.
  EXPECT_EQ(sprite->GetVertexCount(), 4);
  EXPECT_EQ(sprite->colour, 0xFFFFFFFFu);
}

TEST_F(SpriteTest, LightReportsItsObjectsCurrentPosition) {
  CPGameObject* lampObject = Own<CPGameObject>("lamp");
  auto* light = Own<CPLight>();
  light->owner = lampObject;
  light->lightRecord.Range = 30;
  lampObject->SetPosition({1, 2, 3});
  lampObject->UpdateTransform();
  EXPECT_EQ(light->GetLight().Position.y, 2.0f);
  lampObject->SetPosition({4, 5, 6});
  lampObject->UpdateTransform();
  // Asked again after the move: the position is the owner's new one, while the range stays as set
  // in lightRecord.
  const D3DLIGHT9& record = light->GetLight();
  EXPECT_EQ(record.Position.x, 4.0f);
  EXPECT_EQ(record.Range, 30.0f);
}

}  // namespace
}  // namespace render_test
