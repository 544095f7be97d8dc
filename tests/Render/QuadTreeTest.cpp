#include "Render/QuadTree.h"
#include "Render/RenderObjectTestUtil.h"

namespace render_test {
namespace {

class QuadTreeTest : public RenderObjectFixture {
 protected:
  QuadTreeTest() {
    WriteEffect("car.fx", PlainEffect());
    material = materials->GetMaterial(20, "car.fx", {});
    camera.fieldOfView = 1.0f, camera.nearPlane = 1.0f, camera.farPlane = 1000.0f;
    camera.up = D3DXVECTOR3(0, 0, 1);
  }
  ~QuadTreeTest() override { root.reset(); }

  // A small drawable object standing at the point.
  CPRefPtr<CPGameObject> Place(float x, float y) {
    auto* object = Own<CPGameObject>("thing");
    auto* mesh = Own<CPRenderObject>(object);
    mesh->sourceVertices = Triangle();
    mesh->worldVertices = mesh->sourceVertices;
    mesh->indices = {0, 1, 2};
    mesh->SetMaterial(material);
    object->SetVisual(mesh, VISUAL_RENDER_OBJECT);
    object->castsShadow = false;
    object->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)));
    object->SetPosition({x, y, 0});
    object->UpdateTransform();
    return object;
  }
  void Build(const std::vector<CPRefPtr<CPGameObject>>& objects, float half = 100) {
    root = std::make_unique<CPQuadTreeNode>();
    root->SetBounds(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(half, half, 100));
    root->Build(objects, 0);
  }
  void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& target) {
    camera.eye = eye;
    camera.target = target;
    camera.viewDirty = camera.projectionDirty = true;
    camera.Update();
  }
  // How many renderables one collection hands the block.
  std::size_t Collected() {
    CPRenderBlock& block = *render->GetRenderBlock();
    block.EndFrame();
    root->Collect(camera, block);
    std::size_t count = 0;
    for (CPIVBlock* chunk : block.frameChunks) count += chunk->renderables.size();
    block.EndFrame();
    return count;
  }
  std::size_t Leaves(const CPQuadTreeNode& node) const {
    if (!node.children[0]) return 1;
    std::size_t count = 0;
    for (const auto& child : node.children) count += Leaves(*child);
    return count;
  }

  CPRefPtr<CPMaterial> material;
  CPPerspectiveCamera camera;
  std::unique_ptr<CPQuadTreeNode> root;
};

TEST_F(QuadTreeTest, SingleNodeHandsEverythingOverByDistanceAlone) {
  SettingQuadLevels = 0;
  SettingDistance = 200;
  Build({Place(-10, 0), Place(10, 0)});
  EXPECT_EQ(Leaves(*root), 1u);
  // The union of the two boxes is centred on the origin; the camera looks away from it.
  Look({0, 150, 0}, {0, 300, 0});
  EXPECT_EQ(Collected(), 2u);
  Look({0, 200, 0}, {0, 0, 0});  // exactly "distance" away: not drawn
  EXPECT_EQ(Collected(), 0u);
}

TEST_F(QuadTreeTest, TwoLevelsCullLeavesAndKeepObjectsOnSplitLines) {
  SettingQuadLevels = 2;
  SettingDistance = 1000;
  Build({Place(50, 50), Place(-50, -50), Place(0, 25), Place(0, 0), Place(500, 0)});
  EXPECT_EQ(Leaves(*root), 16u);
  Look({0, 0, 300}, {0, 0.1f, 0});  // from above: the whole level in view
  // The object at (500, 0) lies outside the level and is never drawn; those on split lines are.
  EXPECT_EQ(Collected(), 4u);
  Look({0, 0, 300}, {0, 0.1f, 600});  // looking up: no leaf in view
  EXPECT_EQ(Collected(), 0u);
}

TEST_F(QuadTreeTest, LevelsAreClamped) {
  SettingQuadLevels = -3;
  Build({Place(1, 1)});
  EXPECT_EQ(Leaves(*root), 1u);
  SettingQuadLevels = 50;
  Build({Place(1, 1)});
  EXPECT_EQ(Leaves(*root), 1u << (2 * CPQuadTreeNode::kMaxLevels));
}

}  // namespace
}  // namespace render_test
