// A loaded tree handed to the renderer's block, read back from the headless device's draws.
#include <cmath>

#include "Render/RenderObjectTestUtil.h"
#include "Render/Sprite.h"

namespace render_test {
namespace {

// The lamp has one visual for each way of drawing: "glass" has a vertex effect and so is copied,
// "hull" has none and is drawn from the shared mesh, and "glow" is a sprite visible inside a cone.
class RenderObjectFrameTest : public RenderObjectFixture {
 protected:
  RenderObjectFrameTest() {
    WriteEffect("car.fx", PlainEffect());
    WriteEffect("holey.fx", PlainEffect());
    WriteMesh("parts.msh", PlainMeshFile({"glass", "hull"}));
    WriteRdf("lamp.rdf",
             "mesh=parts.msh\n"
             "sprite=glow,0,0,3,1,,1,0,0,0.5\n"
             "[glass]\neffectfile=car.fx\nvertexeffect=fade 100\n"
             "[hull]\neffectfile=car.fx\n"
             "[glow]\neffectfile=holey.fx\n");
    camera.fieldOfView = 1.0f, camera.nearPlane = 1.0f, camera.farPlane = 100.0f;
    camera.up = D3DXVECTOR3(0, 0, 1);
    // The eye stands 10 units from the sprite at (0, 0, 3) and at the same height, turned 0.25
    // radians from the sprite's axis (1, 0, 0). The angle to the axis is therefore half of the 0.5
    // cone, neither full on nor cut off.
    camera.eye = D3DXVECTOR3(10 * std::cos(0.25f), 10 * std::sin(0.25f), 3);
    camera.target = D3DXVECTOR3(0, 0, 3);
    // The fields are set directly, so both flags are raised by hand before Update.
    camera.viewDirty = camera.projectionDirty = true;
    camera.Update();
    CPPerspectiveCamera::Current = &camera;
  }
  // The bytes are taken as CPVertex whatever the draw really used, so callers check the primitive
  // count and the colour before they rely on a match.
  static std::vector<CPVertex> VerticesOf(const platform::gfx::DrawRecord& draw) {
    std::vector<CPVertex> vertices(draw.vertices.size() / sizeof(CPVertex));
    if (!vertices.empty()) std::memcpy(vertices.data(), draw.vertices.data(), draw.vertices.size());
    return vertices;
  }

  CPPerspectiveCamera camera;
};

TEST_F(RenderObjectFrameTest, CopiedInstancedAndSpriteVisualsReachTheDraws) {
  CPRefPtr<CPGameObject> root = Load("lamp.rdf");
  ASSERT_TRUE(root);
  FrameDeltaTime = 1.0f;
  // Cleared after loading, so that the search below sees only what the frame itself records.
  Log()->Clear();
  render->GetRenderBlock()->AddObjectTree(root);
  Frame();

  // The order of the draws is left open. Each visual is recognised by its triangle count and the
  // colour of its first vertex, so the three colours must stay different.
  bool sawGlass = false, sawSprite = false, sawHull = false;
  for (const platform::gfx::DrawRecord& draw : Draws()) {
    const std::vector<CPVertex> vertices = VerticesOf(draw);
    if (draw.primitiveCount == 1 && !vertices.empty() && vertices[0].diffuse == 0x9BFFFFFFu)
      sawGlass = true;  // faded once by one second: 255 - 100
    if (draw.primitiveCount == 2 && vertices.size() >= 4 && vertices[0].diffuse == 0xA5A5A5A5u)
      sawSprite = true;  // a quarter radian inside a half-radian cone: 165
    if (draw.primitiveCount == 1 && !vertices.empty() && vertices[0].diffuse == 0xFFFFFFFFu)
      sawHull = true;  // drawn from the shared mesh
  }
  EXPECT_TRUE(sawGlass);
  EXPECT_TRUE(sawSprite);
  EXPECT_TRUE(sawHull);
}

TEST_F(RenderObjectFrameTest, CopiedTreesDrawTheirOwnVisuals) {
  CPRefPtr<CPGameObject> root = Load("lamp.rdf");
  ASSERT_TRUE(root);
  auto* copy = new CPGameObject(root->name);
  KeepUntilExit(copy);
  copy->CopyFrom(root);
  CPRefPtr<CPGameObject> glass = copy->FindObject("glass");
  CPRefPtr<CPGameObject> hull = copy->FindObject("hull");
  ASSERT_TRUE(glass && hull);
  auto* glassMesh = dynamic_cast<CPRenderObject*>(glass->VisualOfKind(VISUAL_RENDER_OBJECT));
  auto* hullMesh = dynamic_cast<CPRenderObject*>(hull->VisualOfKind(VISUAL_RENDER_OBJECT));
  auto* original =
      dynamic_cast<CPRenderObject*>(root->FindObject("hull")->VisualOfKind(VISUAL_RENDER_OBJECT));
  ASSERT_TRUE(glassMesh && hullMesh && original);
  // A copied visual must point to the node of the copy, or it would be placed by the original's
  // transform.
  EXPECT_EQ(glassMesh->owner, glass.Get());
  EXPECT_EQ(glassMesh->effects.size(), 1u);
  // The mesh is shared between the two trees, but the render object holding it is not.
  EXPECT_EQ(hullMesh->mesh, original->mesh);
  EXPECT_NE(hullMesh, original);
  auto* sprite = dynamic_cast<CPSprite*>(copy->FindObject("glow")->VisualOfKind(VISUAL_SPRITE));
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->owner, copy->FindObject("glow").Get());
  EXPECT_FLOAT_EQ(sprite->cone, 0.5f);
}

}  // namespace
}  // namespace render_test
