/*
 * Checks segment hits against collision boxes, damage notification, flames and fire materials on
 * trees of game objects. A CPHitQuery serves as input and output: its distance starts as the
 * segment length and shrinks to the nearest hit, whose object, script owner and box plane are
 * filled in. Most geometry lies along the x axis so that distances can be read off directly. The
 * damage and flame tests use stubs for the controller and the particle prototypes and look at the
 * recorded events, children and kernel tasks.
 */
#include <clocale>
#include <locale>

#include "Render/GameObjectTestUtil.h"

namespace {

class GameObjectHitTest : public GameObjectFixture {
 protected:
  // A segment from the origin along +x, long enough for every box here.
  static CPHitQuery AlongX(float length = 100) {
    CPHitQuery query;
    query.start = D3DXVECTOR3(0, 0, 0);
    query.direction = D3DXVECTOR3(1, 0, 0);
    query.distance = length;
    return query;
  }
  // A unit box whose -x face lies at x = entry.
  static void AddBoxEnteredAt(CPGameObject* object, float entry) {
    // The half size is 1, so the centre goes one unit behind the face: entry 3 gives a box from x
    // = 3 to x = 5.
    AddCollisionBox(object, {entry + 1, 0, 0}, {1, 1, 1});
  }
};

TEST_F(GameObjectHitTest, NearestBoxWinsWhateverTheOrder) {
  for (bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst ? "near box first" : "far box first");
    CPGameObject* object = Make("wall");
    AddBoxEnteredAt(object, nearFirst ? 3 : 5);
    AddBoxEnteredAt(object, nearFirst ? 5 : 3);
    object->UpdateTransform();
    // Taken only after both boxes have been added, so that growing the list cannot invalidate the
    // reference.
    const CPBox& nearBox = object->collisionBoxes[nearFirst ? 0 : 1];

    CPHitQuery query = AlongX();
    EXPECT_TRUE(object->HitTest(query));
    EXPECT_FLOAT_EQ(query.distance, 3);
    EXPECT_EQ(query.hitPlane, nearBox.planes[3]);  // the -x face
    EXPECT_EQ(query.hitObject.Get(), object);
    EXPECT_EQ(query.hitOwner.Get(), object);
  }
}

TEST_F(GameObjectHitTest, ChildHitReportsTheChildAndItsScriptOwner) {
  CPGameObject* root = Make("truck");
  CPGameObject* cab = MakeChild(root, "cab");
  root->SetScript(LoadScript("truck"));
  AddBoxEnteredAt(root, 8);
  AddBoxEnteredAt(cab, 3);
  root->UpdateTransform();
  CPHitQuery query = AlongX();
  EXPECT_TRUE(root->HitTest(query));
  EXPECT_FLOAT_EQ(query.distance, 3);
  EXPECT_EQ(query.hitObject.Get(), cab);
  // The cab has no script of its own, so the owner is the root, which has one, while hitObject
  // still names the part that was struck.
  EXPECT_EQ(query.hitOwner.Get(), root);
}

TEST_F(GameObjectHitTest, PrunedTreesAndShortSegmentsHitNothing) {
  // In the first two cases the child's box at 4 is within reach and the child itself is not
  // excluded, so a miss proves that the whole subtree is skipped with its root. In the third the
  // segment of length 2 ends before the nearest box at 3.
  struct Case {
    const char* what;
    bool rootCollides;
    bool excludeRoot;
    float length;
  } cases[] = {
      {"root does not collide", false, false, 100},
      {"root excluded", true, true, 100},
      {"segment ends before the box", true, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPGameObject* root = Make("root");
    CPGameObject* child = MakeChild(root, "child");
    AddBoxEnteredAt(root, 3);
    AddBoxEnteredAt(child, 4);
    root->collides = c.rootCollides;
    root->UpdateTransform();
    CPHitQuery query = AlongX(c.length);
    query.excludedObject = c.excludeRoot ? root : nullptr;
    EXPECT_FALSE(root->HitTest(query));
    EXPECT_FALSE(query.hitObject);
    // A miss must leave the distance alone, because the same query can go on to be tested against
    // other objects.
    EXPECT_EQ(query.distance, c.length);
  }
}

TEST_F(GameObjectHitTest, ObjectWithoutBoxesIsNeverHitButItsChildrenAre) {
  CPGameObject* root = Make("group");
  CPGameObject* child = MakeChild(root, "post");
  AddBoxEnteredAt(child, 6);
  root->UpdateTransform();
  CPHitQuery query = AlongX();
  EXPECT_TRUE(root->HitTest(query));
  EXPECT_EQ(query.hitObject.Get(), child);
  // Nothing in this tree has a script, and the owner is then the topmost object.
  EXPECT_EQ(query.hitOwner.Get(), root);
}

TEST_F(GameObjectHitTest, DamageTellsTheScriptInTheCLocaleAndTheController) {
  CPGameObject* object = Make("enemy");
  CPLuaScript* script = LoadScript("enemy");
  object->SetScript(script);
  script->Start();
  StubController controller;
  object->enemyController = &controller;

  // This hit must not reach the script, yet the controller still records it, as the first of its
  // two events below shows.
  object->Damage({}, {}, 7, {.quiet = true, .mechanicalOnly = true});
  EXPECT_TRUE(Received(script).empty());

  // A decimal comma in both the C and the C++ locale must not reach the text.
  std::string previousC = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // A locale built with an extra facet has no name, and making it global is not certain to change
  // the C locale, so the two are set separately. The locale object takes ownership of the facet.
  std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  object->Damage({}, {}, 12.5f, {});
  // Making a named locale global also sets the C locale, so the C locale is put back last. Both
  // are restored before the checks.
  std::locale::global(previous);
  std::setlocale(LC_ALL, previousC.c_str());

  // 12.5 is sent with two decimals and a point, "12.50"; a locale-dependent conversion would have
  // produced "12,50".
  EXPECT_EQ(Received(script), (std::vector<CPScriptCommand>{{"damage", {"12.50"}}}));
  EXPECT_EQ(controller.events,
            (std::vector<std::string>{"damage 7 quiet mechanical", "damage 12"}));
}

TEST_F(GameObjectHitTest, FlamesStartOncePerObjectWithAFlameType) {
  StubFlameSource flames(2);
  SetFlameSource(&flames);
  CPGameObject* root = Make("barrel");
  CPGameObject* lid = MakeChild(root, "lid");
  CPGameObject* band = MakeChild(root, "band");
  root->flameType = 0;
  lid->flameType = 1;
  root->SetPosition({4, 0, 0});
  root->UpdateTransform();

  root->StartFlame();
  ASSERT_EQ(root->children.size(), 3u);
  // The lid and the band occupy the first two places, so the new flame is the third child.
  CPGameObject* rootFlame = root->children[2].Get();
  ASSERT_EQ(lid->children.size(), 1u);
  CPGameObject* lidFlame = lid->children[0].Get();
  // The band was given no flame type, so it gets no flame even though its parent burns.
  EXPECT_TRUE(band->children.empty());
  for (auto [flame, prototype] : {std::pair{rootFlame, 0}, std::pair{lidFlame, 1}}) {
    SCOPED_TRACE(prototype);
    EXPECT_EQ(flame->name, "flame");
    EXPECT_EQ(flame->visualKind, VISUAL_PARTICLE_SYSTEM);
    auto* system = static_cast<StubParticleSystem*>(flame->visual.Get());
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->prototype, prototype);
    EXPECT_EQ(system->owner, flame);
    EXPECT_TRUE(kernel->IsActive(system));
    EXPECT_EQ(system->priority, CPGameObject::kFlamePriority);
    EXPECT_FALSE(flame->active);  // flames are never activated
  }
  EXPECT_EQ(rootFlame->placementMatrix, root->worldMatrix);
  // Starting a flame resets the type to -1, meaning none. This is what makes the second StartFlame
  // below add neither children nor tasks.
  EXPECT_EQ(root->flameType, -1);
  EXPECT_EQ(lid->flameType, -1);

  root->StartFlame();
  EXPECT_EQ(root->children.size(), 3u);
  EXPECT_EQ(lid->children.size(), 1u);
  EXPECT_EQ(kernel->ActiveTasks().size(), 2u);
}

TEST_F(GameObjectHitTest, NoFlameWithoutAPrototypeOrAParticlesManager) {
  CPGameObject* object = Make("crate");
  object->flameType = 0;
  object->StartFlame();  // no particles manager
  StubFlameSource flames(1);
  SetFlameSource(&flames);
  // With a single prototype only index 0 exists, so type 5 is out of range and must be ignored.
  object->flameType = 5;
  object->StartFlame(2.0f);
  EXPECT_TRUE(object->children.empty());
  EXPECT_TRUE(kernel->ActiveTasks().empty());
}

TEST_F(GameObjectHitTest, FireMaterialReachesRenderAndAnimatedVisualsBelowAPlainRoot) {
  CPGameObject* root = Make("house");
  CPGameObject* wall = MakeChild(root, "wall");
  CPGameObject* flag = MakeChild(root, "flag");
  CPGameObject* lamp = MakeChild(root, "lamp");
  auto* rootVisual = Stub<StubVisual>();
  auto* wallVisual = Stub<StubVisual>();
  auto* flagVisual = Stub<StubVisual>();
  auto* lampVisual = Stub<StubVisual>();
  root->SetVisual(rootVisual, VISUAL_RENDER_OBJECT);
  wall->SetVisual(wallVisual, VISUAL_RENDER_OBJECT);
  flag->SetVisual(flagVisual, VISUAL_ANIMATED_OBJECT);
  lamp->SetVisual(lampVisual, VISUAL_LIGHT);
  auto* burnt = Stub<CPMaterial>(0, nullptr, nullptr);
  wall->fireMaterial = burnt;
  flag->fireMaterial = burnt;
  lamp->fireMaterial = burnt;

  root->ApplyFireMaterial();
  // The root has no fire material, so its visual is left alone, but the walk still goes on to its
  // children.
  EXPECT_EQ(rootVisual->material, nullptr);
  EXPECT_EQ(wallVisual->material, burnt);
  EXPECT_EQ(flagVisual->material, burnt);
  // The lamp does have a fire material; it is passed over because its visual is a light.
  EXPECT_EQ(lampVisual->material, nullptr);
}

}  // namespace
