/*
 * Exercises a tree that splits level objects in space, from its build to its use for drawing, ray
 * hits and sphere queries. The fixture owns the objects and their visuals and keeps a separate
 * list that refers to them; a test adds objects, builds the tree from that list and then queries
 * the root. A fake render link stays installed for the whole test and records what the build hands
 * to the static block.
 */
#include "Game/LevelBranch.h"

#include <gtest/gtest.h>

#include "Core/Settings.h"
#include "Game/LevelRenderLink.h"
#include "Game/LevelTestSupport.h"
#include "Render/Camera.h"
#include "Render/HitQuery.h"

namespace {

using level_test::StubRenderVisual;

// Records what the tree files for drawing.
struct RecordingTarget : CPLevelTreeTarget {
  void AddObjectTree(CPGameObject* object) override { filed.push_back(object->GetName()); }
  std::vector<std::string> filed;
};

struct LevelBranchTest : ::testing::Test {
  LevelBranchTest() {
    ResetSettingVariables();
    SetLevelRenderLink(&link);
  }
  ~LevelBranchTest() override {
    // The tree and the list refer to the objects, so they go first. The link is removed only after
    // all three, so it is still installed while they are torn down.
    root.reset();
    list.clear();
    objects.clear();
    SetLevelRenderLink(nullptr);
    ResetSettingVariables();
  }

  // A static object at the centre with a unit box and a render visual of the material.
  CPGameObject* Add(const std::string& name, D3DXVECTOR3 centre, int material = 1,
                    bool isStatic = true) {
    auto object = std::make_unique<CPGameObject>(name);
    visuals.push_back(std::make_unique<StubRenderVisual>(material, nullptr));
    object->SetVisual(visuals.back().get(), VISUAL_RENDER_OBJECT);
    // The second vector is a half extent: an object centred at x = 10 reaches from 9 to 11.
    object->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)));
    object->collisionBoxes.emplace_back(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    object->castsShadow = false;
    object->SetPosition(centre);
    // Runs after the boxes and position are set, so that the world bounds are derived from them.
    object->UpdateTransform();
    object->isStatic = isStatic;
    list.push_back(object.get());
    objects.push_back(std::move(object));
    return objects.back().get();
  }
  // Builds from the list as it stands now, so a test can narrow the list first. Each call destroys
  // the previous tree, and references to it become invalid.
  CPLevelBranch& Build() {
    root = std::make_unique<CPLevelBranch>();
    root->SetObjects(list);
    root->Build();
    return *root;
  }
  static std::vector<std::string> Names(const CPLevelBranch::ObjectList& objects) {
    std::vector<std::string> names;
    for (const auto& object : objects) names.push_back(object->GetName());
    return names;
  }

  level_test::FakeRenderLink link;
  std::vector<std::unique_ptr<StubRenderVisual>> visuals;
  std::vector<std::unique_ptr<CPGameObject>> objects;
  CPLevelBranch::ObjectList list;
  std::unique_ptr<CPLevelBranch> root;
};

TEST_F(LevelBranchTest, ObjectsNoAxisSeparatesStayOneLeaf) {
  Add("a", {5, 5, 5});
  EXPECT_TRUE(Build().IsLeaf());

  Add("b", {5, 5, 5});
  Add("c", {5, 5, 5});
  CPLevelBranch& tree = Build();
  EXPECT_TRUE(tree.IsLeaf());
  EXPECT_EQ(Names(tree.objects), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(LevelBranchTest, OnlyTheSeparatingAxisSplitsAndACentreOnTheSplitGoesBack) {
  // Centres 0, 10 and 5 in y: the split value is 5, which goes back with 0.
  Add("low", {0, 0, 0});
  Add("high", {0, 10, 0});
  Add("middle", {0, 5, 0});
  CPLevelBranch& tree = Build();
  ASSERT_FALSE(tree.IsLeaf());
  EXPECT_EQ(Names(tree.front->objects), std::vector<std::string>{"high"});
  EXPECT_EQ(Names(tree.back->objects), (std::vector<std::string>{"low", "middle"}));
}

// The materials on both sides of each split are counted and added. For {1, 1, 2, 2}, x gives {b,
// d} and {a, c} with two materials each, total 4, and z also gives 4; y gives {c, d} and {a, b}
// with one each, total 2, and wins. With one material everywhere each axis totals 2, so x stays.
TEST_F(LevelBranchTest, TheSplitWithFewestMaterialsWinsAndTiesKeepTheEarlierAxis) {
  struct Case {
    const char* what;
    int materials[4];  // of a (0,0,0), b (10,0,10), c (0,10,10), d (10,10,0)
    std::vector<std::string> front;
  } cases[] = {
      // Fronts: x {b, d}, y {c, d}, z {b, c}.
      {"equal totals keep x", {1, 1, 1, 1}, {"b", "d"}},
      {"y groups the materials", {1, 1, 2, 2}, {"c", "d"}},
      {"z groups them", {1, 2, 2, 1}, {"b", "c"}},
  };
  for (const Case& c : cases) {
    root.reset();
    list.clear();
    objects.clear();
    Add("a", {0, 0, 0}, c.materials[0]);
    Add("b", {10, 0, 10}, c.materials[1]);
    Add("c", {0, 10, 10}, c.materials[2]);
    Add("d", {10, 10, 0}, c.materials[3]);
    CPLevelBranch& tree = Build();
    ASSERT_FALSE(tree.IsLeaf()) << c.what;
    EXPECT_EQ(Names(tree.front->objects), c.front) << c.what;
  }
}

TEST_F(LevelBranchTest, NodesSortByTheStaticFlagAndDeactivateOnlyDynamicObjects) {
  SettingStatic = 1;
  CPGameObject* rock = Add("rock", {0, 0, 0});
  CPGameObject* barrel = Add("barrel", {10, 0, 0}, 1, false);
  // Both start active, so the barrel's change and the rock's lack of one can be seen.
  rock->active = barrel->active = true;
  CPLevelBranch& tree = Build();
  EXPECT_EQ(Names(tree.staticObjects), std::vector<std::string>{"rock"});
  EXPECT_EQ(Names(tree.dynamicObjects), std::vector<std::string>{"barrel"});
  // The root and the rock's leaf each hand the rock to the static block.
  EXPECT_EQ(link.staticTree.size(), 2u);
  tree.DeactivateObjects();
  EXPECT_TRUE(rock->active);
  EXPECT_FALSE(barrel->active);
}

TEST_F(LevelBranchTest, LevelOfDetailFollowsTheCameraDistance) {
  // "distance" 200; entries 1 and 2 switch at 50 and 100.
  CPGameObject* tree = Add("tree", {0, 0, 0});
  CPGameObject* near = Add("tree_lod1", {1000, 1000, 1000});
  CPGameObject* far = Add("tree_lod2", {1000, 1000, 1000});
  // Only the first version goes into the tree; the others are reached through its lodList, and
  // their far-off positions play no part.
  list = {tree};
  tree->lodList = {{tree, 0}, {near, 50}, {far, 100}};
  CPLevelBranch& root = Build();
  CPPerspectiveCamera camera;
  camera.nearPlane = 1;
  camera.farPlane = 10000;
  camera.fieldOfView = 1.5f;
  camera.up = D3DXVECTOR3(0, 0, 1);
  camera.projectionDirty = camera.viewDirty = true;
  // The bands are 0 to 50, 50 to 100 and 100 to 200, so 70 picks the second version and 250 draws
  // nothing.
  struct Case {
    float distance;
    std::vector<std::string> filed;
  } cases[] = {{30, {"tree"}}, {70, {"tree_lod1"}}, {150, {"tree_lod2"}}, {250, {}}};
  for (const Case& c : cases) {
    camera.eye = D3DXVECTOR3(-c.distance, 0, 0);
    camera.target = D3DXVECTOR3(0, 0, 0);
    camera.viewDirty = true;
    camera.Update();
    RecordingTarget target;
    root.Collect(camera, target);
    EXPECT_EQ(target.filed, c.filed) << c.distance;
  }
  // A null version hides the object in its band; a dynamic object is always drawn.
  tree->lodList[1].object = nullptr;
  Add("car", {5, 0, 0}, 1, false);
  list = {tree, objects.back().get()};
  // This replaces the first tree, so the local root must not be used after it.
  CPLevelBranch& second = Build();
  camera.eye = D3DXVECTOR3(-70, 0, 0);
  camera.viewDirty = true;
  camera.Update();
  RecordingTarget target;
  second.Collect(camera, target);
  EXPECT_EQ(target.filed, std::vector<std::string>{"car"});
  // Looking away, nothing is filed.
  camera.target = D3DXVECTOR3(-1000, 0, 0);
  // The eye stays at x = -70 and now faces -x, with both objects behind it.
  camera.viewDirty = true;
  camera.Update();
  RecordingTarget away;
  second.Collect(camera, away);
  EXPECT_TRUE(away.filed.empty());
}

TEST_F(LevelBranchTest, HitTestEndsWithTheNearestHitAcrossLeaves) {
  Add("far", {20, 0, 0});
  Add("near", {10, 0, 0});
  Add("aside", {10, 50, 0});
  CPLevelBranch& tree = Build();
  CPHitQuery query;
  query.start = D3DXVECTOR3(0, 0, 0);
  query.direction = D3DXVECTOR3(1, 0, 0);
  // The distance is the ray's limit going in and the nearest hit coming out: 100 shrinks to 9.
  query.distance = 100;
  EXPECT_TRUE(tree.HitTest(query));
  ASSERT_TRUE(query.hitObject);
  EXPECT_EQ(query.hitObject->GetName(), "near");
  EXPECT_NEAR(query.distance, 9.0f, 1e-4f);  // the near box's face at x = 9

  CPHitQuery miss;
  miss.start = D3DXVECTOR3(0, -100, 50);
  miss.direction = D3DXVECTOR3(1, 0, 0);
  miss.distance = 100;
  EXPECT_FALSE(tree.HitTest(miss));
}

TEST_F(LevelBranchTest, SphereQueryUsesNodeDrawingBoundsThenObjectCollisionBounds) {
  Add("a", {0, 0, 0});
  CPGameObject* b = Add("b", {10, 0, 0});
  // b's collision box reaches far beyond its drawing box.
  b->collisionBoxes[0] = CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 30, 1));
  // The collision box changed after Add had updated the transform, so the world bounds must be
  // refreshed before the build.
  b->transformDirty = true;
  b->UpdateTransform();
  CPLevelBranch& tree = Build();
  CPLevelBranch::ObjectList found;
  tree.CollectInSphere(D3DXVECTOR3(10, 0, 0), 2, found);
  EXPECT_EQ(Names(found), std::vector<std::string>{"b"});
  // Near b's collision box but outside every node's drawing bounds: nothing.
  found.clear();
  // The sphere covers y from 23 to 27, within the collision box that reaches 30, but the drawing
  // boxes end at y = 1 and the nodes are rejected first.
  tree.CollectInSphere(D3DXVECTOR3(10, 25, 0), 2, found);
  EXPECT_TRUE(found.empty());
}

}  // namespace
