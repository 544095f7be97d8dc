#include <numbers>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "Core/Log.h"

#include "Render/GameObjectTestUtil.h"

namespace {

using GameObjectTest = GameObjectFixture;

D3DXVECTOR3 Translation(const D3DXMATRIX& m) { return {m._41, m._42, m._43}; }

D3DXQUATERNION AboutY(float degrees) {
  D3DXQUATERNION q;
  D3DXVECTOR3 axis(0, 1, 0);
  D3DXQuaternionRotationAxis(&q, &axis, degrees * std::numbers::pi_v<float> / 180.0f);
  return q;
}

void ExpectNear(const D3DXVECTOR3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(GameObjectTest, NewObjectHasTheDefaults) {
  CPGameObject* object = Make("crate");
  EXPECT_EQ(object->TypeName(), "CPGameObject - crate");
  EXPECT_EQ(object->visualKind, VISUAL_NONE);
  EXPECT_EQ(object->flameType, -1);
  EXPECT_TRUE(object->transformDirty && object->visualChanged && object->isVisible &&
              object->isStatic && object->collides && object->castsShadow);
  EXPECT_FALSE(object->active);
  EXPECT_EQ(object->lineColour, 0xFF4E4E4Eu);
  EXPECT_EQ(object->rotation, D3DXQUATERNION(0, 0, 0, 1));
  EXPECT_TRUE(D3DXMatrixIsIdentity(&object->placementMatrix));
  EXPECT_TRUE(D3DXMatrixIsIdentity(&object->worldMatrix));
  EXPECT_EQ(object->partAnimations.BucketCount(), 193u);
}

TEST_F(GameObjectTest, ChildWorldFollowsTheParent) {
  CPGameObject* root = Make("root");
  CPGameObject* child = MakeChild(root, "child");
  root->SetPosition({1, 0, 0});
  child->SetPosition({0, 2, 0});
  root->UpdateTransform();
  ExpectNear(Translation(child->worldMatrix), 1, 2, 0);
  EXPECT_EQ(child->placementMatrix, root->worldMatrix);
  EXPECT_FALSE(root->transformDirty || child->transformDirty);
  EXPECT_TRUE(root->visualChanged && child->visualChanged);
}

TEST_F(GameObjectTest, LocalMatrixRotatesFirstThenTranslates) {
  CPGameObject* object = Make("object");
  object->SetOrientation(AboutY(90));
  object->SetPosition({1, 0, 0});
  object->UpdateTransform();
  // R_y(90) takes (0, 0, 1) to (1, 0, 0); the translation then adds (1, 0, 0).
  D3DXVECTOR3 point(0, 0, 1), moved;
  D3DXVec3TransformCoord(&moved, &point, &object->worldMatrix);
  ExpectNear(moved, 2, 0, 0);
}

TEST_F(GameObjectTest, CleanParentLeavesADirtyChildAlone) {
  CPGameObject* root = Make("root");
  CPGameObject* child = MakeChild(root, "child");
  root->UpdateTransform();
  child->SetPosition({5, 0, 0});
  EXPECT_FALSE(child->visualChanged);
  root->UpdateTransform();
  EXPECT_TRUE(child->transformDirty);
  ExpectNear(Translation(child->worldMatrix), 0, 0, 0);
  child->UpdateTransform();
  ExpectNear(Translation(child->worldMatrix), 5, 0, 0);
}

TEST_F(GameObjectTest, MovesReachLevelOfDetailVersionsAndThePhysicsButNotChildren) {
  CPGameObject* root = Make("root");
  CPGameObject* child = MakeChild(root, "child");
  CPGameObject* far = Make("far");
  CPGameObject* farther = Make("farther");
  root->AddLOD(root, 0);
  root->AddLOD(far, 50);
  root->AddLOD(nullptr, 80);
  root->AddLOD(farther, 100);
  root->AddLOD(root, 120);  // a repeated self entry must not recurse
  auto* physics = Stub<StubPhysics>();
  root->physicData = physics;

  root->SetPosition({3, 4, 5});
  root->SetOrientation(AboutY(90));
  EXPECT_EQ(far->position, D3DXVECTOR3(3, 4, 5));
  EXPECT_EQ(farther->rotation, AboutY(90));
  EXPECT_EQ(child->position, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(physics->position, D3DXVECTOR3(3, 4, 5));
  EXPECT_EQ(physics->rotation, AboutY(90));

  root->UpdateTransform();
  EXPECT_FALSE(far->transformDirty);
  ExpectNear(Translation(far->worldMatrix), 3, 4, 5);
}

TEST_F(GameObjectTest, BoundsCoverTheSubtree) {
  CPGameObject* root = Make("root");
  CPGameObject* child = MakeChild(root, "child");
  AddCollisionBox(root, {0, 0, 0}, {1, 1, 1});
  AddCollisionBox(child, {0, 0, 0}, {1, 1, 1});
  root->SetBox(CPBox({0, 0, 0}, {1, 1, 1}));
  child->SetBox(CPBox({0, 0, 0}, {2, 2, 2}));
  child->SetPosition({5, 0, 0});
  root->UpdateTransform();
  EXPECT_EQ(root->collisionBounds.minimum, D3DXVECTOR3(-1, -1, -1));
  EXPECT_EQ(root->collisionBounds.maximum, D3DXVECTOR3(6, 1, 1));
  EXPECT_EQ(root->visualBounds.maximum, D3DXVECTOR3(7, 2, 2));
  EXPECT_EQ(root->visualBounds.centre, D3DXVECTOR3(3, 0, 0));
  // The child's collision box moved with it.
  EXPECT_EQ(child->collisionBoxes[0].worldMin, D3DXVECTOR3(4, -1, -1));
}

TEST_F(GameObjectTest, ShadowGrowsOnlyTheVisualBoundsOfShadowCasters) {
  D3DXMatrixScaling(&LevelShadowMatrix, 1, 1, 0);  // straight down onto z = 0
  CPGameObject* caster = Make("caster");
  caster->SetBox(CPBox({0, 0, 0}, {1, 1, 1}));
  caster->SetPosition({0, 0, 10});
  caster->UpdateTransform();
  EXPECT_FLOAT_EQ(caster->visualBounds.minimum.z, 0);
  EXPECT_FLOAT_EQ(caster->visualBounds.centre.z, 5.5f);

  CPGameObject* plain = Make("plain");
  plain->castsShadow = false;
  plain->SetBox(CPBox({0, 0, 0}, {1, 1, 1}));
  plain->SetPosition({0, 0, 10});
  plain->UpdateTransform();
  EXPECT_FLOAT_EQ(plain->visualBounds.minimum.z, 9);
}

TEST_F(GameObjectTest, RenderObjectReceivesTheWorldMatrixOnEachUpdate) {
  CPGameObject* object = Make("object");
  auto* visual = Stub<StubVisual>();
  object->SetVisual(visual, VISUAL_RENDER_OBJECT);
  object->SetPosition({1, 2, 3});
  object->UpdateTransform();
  object->UpdateTransform();  // clean: nothing
  EXPECT_EQ(visual->worldUpdates, 1);
  EXPECT_EQ(visual->world, object->worldMatrix);

  // Another kind, or a null visual, gets nothing and counts as none.
  object->SetVisual(visual, VISUAL_LIGHT);
  object->SetPosition({0, 0, 0});
  object->UpdateTransform();
  EXPECT_EQ(visual->worldUpdates, 1);
  object->SetVisual(nullptr, VISUAL_RENDER_OBJECT);
  EXPECT_EQ(object->visualKind, VISUAL_NONE);
}

TEST_F(GameObjectTest, DirectChildWinsAndEmptyPartEntriesHideGrandchildren) {
  CPGameObject* root = Make("root");
  CPGameObject* a = MakeChild(root, "a");
  CPGameObject* deepX = MakeChild(a, "x");
  CPGameObject* directX = MakeChild(root, "x");
  CPGameObject* deepY = MakeChild(a, "y");
  EXPECT_EQ(root->FindObject("x").Get(), directX);
  EXPECT_EQ(a->FindObject("x").Get(), deepX);
  EXPECT_EQ(root->FindObject("y").Get(), deepY);
  EXPECT_FALSE(root->FindObject("nothing"));

  EXPECT_FALSE(root->GetPart("y"));  // inserts an empty entry
  EXPECT_FALSE(root->FindObject("y"));
  EXPECT_EQ(root->GetPart("a").Get(), a);
}

TEST_F(GameObjectTest, CollectObjectsIsPreOrder) {
  CPGameObject* root = Make("root");
  CPGameObject* a = MakeChild(root, "a");
  CPGameObject* a1 = MakeChild(a, "a1");
  CPGameObject* b = MakeChild(root, "b");
  std::vector<CPRefPtr<CPGameObject>> collected;
  root->CollectObjects(collected);
  ASSERT_EQ(collected.size(), 4u);
  EXPECT_EQ(collected[0].Get(), root);
  EXPECT_EQ(collected[1].Get(), a);
  EXPECT_EQ(collected[2].Get(), a1);
  EXPECT_EQ(collected[3].Get(), b);
}

TEST_F(GameObjectTest, ScriptOwnerIsTheNearestScriptedAncestorElseTheRoot) {
  CPGameObject* root = Make("root");
  CPGameObject* child = MakeChild(root, "child");
  CPGameObject* grandchild = MakeChild(child, "grandchild");
  EXPECT_EQ(grandchild->GetScriptOwner().Get(), root);
  child->SetScript(LoadScript("child"));
  EXPECT_EQ(grandchild->GetScriptOwner().Get(), child);
  EXPECT_EQ(child->GetScriptOwner().Get(), child);
}

TEST_F(GameObjectTest, ScriptMakesTheSubtreeDynamicAndSetStaticReachesOnlyTheVersions) {
  CPGameObject* root = Make("root");
  CPGameObject* child = MakeChild(root, "child");
  CPGameObject* grandchild = MakeChild(child, "grandchild");
  CPGameObject* far = Make("far");
  root->AddLOD(root, 0);
  root->AddLOD(far, 50);

  root->SetScript(nullptr);
  EXPECT_TRUE(root->isStatic);
  CPLuaScript* script = LoadScript("root");
  root->SetScript(script);
  EXPECT_FALSE(root->isStatic || child->isStatic || grandchild->isStatic);
  EXPECT_EQ(root->GetScript().Get(), script);
  EXPECT_FALSE(child->GetScript());

  far->isStatic = false;
  root->SetStatic(true);
  EXPECT_TRUE(root->isStatic && far->isStatic);
  EXPECT_FALSE(child->isStatic);
}

TEST_F(GameObjectTest, OnlyTheIdleAnimationLoops) {
  CPGameObject* object = Make("object");
  auto* idle = Stub<StubAnimation>();
  auto* wave = Stub<StubAnimation>();
  object->AddAnimation("wave", wave);
  EXPECT_FALSE(wave->looping);
  EXPECT_FALSE(object->idleAnimation);
  EXPECT_FALSE(object->isStatic);
  object->AddAnimation("idle", idle);
  EXPECT_TRUE(idle->looping);
  EXPECT_EQ(object->idleAnimation.Get(), idle);
  EXPECT_EQ(object->partAnimations.Size(), 2u);
}

TEST_F(GameObjectTest, PlayAnimationReachesEveryAnimatedVisualOfTheTree) {
  CPGameObject* root = Make("root");
  CPGameObject* child = MakeChild(root, "child");
  CPGameObject* lamp = MakeChild(root, "lamp");
  auto* rootVisual = Stub<StubVisual>();
  auto* childVisual = Stub<StubVisual>();
  auto* lampVisual = Stub<StubVisual>();
  root->SetVisual(rootVisual, VISUAL_ANIMATED_OBJECT);
  child->SetVisual(childVisual, VISUAL_ANIMATED_OBJECT);
  lamp->SetVisual(lampVisual, VISUAL_LIGHT);
  CPAnimationRequest request;
  request.name = "run";
  root->PlayAnimation(request, true);
  EXPECT_EQ(rootVisual->played, std::vector<std::string>{"run!"});
  EXPECT_EQ(childVisual->played, std::vector<std::string>{"run!"});
  EXPECT_TRUE(lampVisual->played.empty());
}

TEST_F(GameObjectTest, AnimationNoticesReachAnAttachedController) {
  CPGameObject* object = Make("enemy");
  object->OnAnimationStopped();  // nothing attached: nothing happens
  StubController controller;
  object->enemyController = &controller;
  object->OnAnimationStopped();
  object->OnAnimationReport();
  EXPECT_EQ(controller.events, (std::vector<std::string>{"stopped", "report"}));
}

TEST_F(GameObjectTest, DestroyingAChildDetachesItAndOrphansItsChildren) {
  CPGameObject* root = Make("root");
  auto middle = std::make_unique<CPGameObject>("middle");
  root->AddChild(middle.get());
  CPGameObject* leaf = MakeChild(middle.get(), "leaf");
  middle.reset();
  EXPECT_TRUE(root->children.empty());
  EXPECT_FALSE(root->FindObject("middle"));
  EXPECT_EQ(leaf->parent, nullptr);
  root->UpdateTransform();
}

TEST_F(GameObjectTest, AddChildMovesAChildAndRefusesCycles) {
  CPGameObject* first = Make("first");
  CPGameObject* second = Make("second");
  CPGameObject* child = MakeChild(first, "child");
  second->AddChild(child);
  EXPECT_TRUE(first->children.empty());
  EXPECT_FALSE(first->FindObject("child"));
  EXPECT_EQ(child->parent, second);

  second->AddChild(second);
  child->AddChild(second);
  second->AddChild(nullptr);
  EXPECT_EQ(second->children.size(), 1u);
  EXPECT_TRUE(child->children.empty());
  EXPECT_EQ(second->parent, nullptr);

  // A second child of the same name takes over the name entry; both stay children.
  CPGameObject* twin = MakeChild(second, "child");
  EXPECT_EQ(second->children.size(), 2u);
  EXPECT_EQ(second->FindObject("child").Get(), twin);
}

std::string NestedOpen(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  return text;
}

std::string NestedWhole(int depth, const std::string& inner = "") {
  std::string text = NestedOpen(depth) + inner;
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

// Collects the log lines while it lives.
struct LogLines {
  LogLines() {
    CPLog::Instance().SetSink([this](int, const std::string& text) { lines.push_back(text); });
  }
  ~LogLines() { CPLog::Instance().Reset(); }
  bool Has(const std::string& part) const {
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;
};

TEST_F(GameObjectTest, LoadDescriptionParsesTheNamedFile) {
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/car.xml", "<car><physics mass=\"1200\"/></car>"));
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/broken.xml", "<car><physics></car>"));
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/bare.xml", "<?xml version=\"1.0\"?><!-- -->"));
  // Nested far deeper than any recursion can take.
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/deep.xml", NestedOpen(100000)));
  CPGameObject* object = Make("car");
  object->descriptionName = "car.xml";
  ASSERT_TRUE(object->LoadDescription());
  const tinyxml2::XMLElement* root = object->GetDescription().RootElement();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->FirstChildElement("physics")->Attribute("mass"), "1200");

  LogLines log;
  for (const char* bad : {"broken.xml", "missing.xml", "", "deep.xml", "bare.xml"}) {
    SCOPED_TRACE(bad);
    object->descriptionName = bad;
    EXPECT_FALSE(object->LoadDescription());
    EXPECT_EQ(object->GetDescription().RootElement(), nullptr);
  }
  EXPECT_TRUE(log.Has("description deep.xml is nested too deeply, none is used"));
  EXPECT_TRUE(log.Has("description broken.xml is not readable XML (XML_ERROR_MISMATCHED_ELEMENT"));
  EXPECT_TRUE(log.Has("description bare.xml has no element, none is used"));
}

// The parser counts the depth itself, whatever markup comes first: a construct one reader ends
// where another does not cannot carry a deep text past the bound (a check of its own in front of
// the parser was walked round by the first three).
TEST_F(GameObjectTest, NoMarkupCarriesADeepDescriptionPastTheParsersBound) {
  const char* constructs[] = {
      "<?pi >",
      "<?xml version=\"1.0\">",
      "<?>",
      "<?pi ?>",
      "<?xml version=\"1.0\"?>",
      "<?xml version='1.0' encoding='windows-1251'?>",
      "<!-- -->",
      "<!-- ",
      "<!-- -- > ",
      "<![CDATA[",
      "<![CDATA[ ]]>",
      "<!DOCTYPE a>",
      "<!DOCTYPE a [<!ELEMENT a ANY>]>",
      "<!>",
      "<b x=\"/>\">",
      "<b x='>'>",
      "<b/>",
      "\xEF\xBB\xBF",
  };
  CPGameObject* object = Make("car");
  object->descriptionName = "deep.xml";
  for (const char* construct : constructs) {
    SCOPED_TRACE(construct);
    ASSERT_TRUE(
        tree.WriteFile("Data/Descriptions/deep.xml", std::string(construct) + NestedOpen(60000)));
    LogLines log;
    EXPECT_FALSE(object->LoadDescription());
    EXPECT_EQ(object->GetDescription().RootElement(), nullptr);
    EXPECT_TRUE(log.Has("description deep.xml")) << ::testing::PrintToString(log.lines);
  }
}

TEST_F(GameObjectTest, TheDepthBoundLeavesRoomForEveryDescription) {
  // The parser's own bound (tinyxml2 9): 98 elements nested are kept, 99 refused.
  CPGameObject* object = Make("car");
  object->descriptionName = "nested.xml";
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/nested.xml", NestedWhole(98)));
  EXPECT_TRUE(object->LoadDescription());
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/nested.xml", NestedWhole(99)));
  LogLines log;
  EXPECT_FALSE(object->LoadDescription());
  EXPECT_TRUE(log.Has("nested.xml is nested too deeply"));

  // An instruction that only ends after deep-looking text holds that text as its own: nothing
  // is nested, and the element after it is read.
  ASSERT_TRUE(
      tree.WriteFile("Data/Descriptions/nested.xml",
                     "<?pi >" + NestedOpen(60000) + "?><car><camera distance=\"5\"/></car>"));
  ASSERT_TRUE(object->LoadDescription());
  EXPECT_STREQ(object->GetDescription().RootElement()->Name(), "car");
}

// What the game reads from a description comes through the parser as the file has it.
TEST_F(GameObjectTest, DescriptionValuesKeepTheirBytes) {
  ASSERT_TRUE(
      tree.WriteFile("Data/Descriptions/car.xml",
                     "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                     "<car>\n  <render>\n    <shadow name=\"\xD2\xE5\xED\xFC.tga\" type=\"a &amp; "
                     "b &lt;&#65;&gt;\""
                     " pad=\" 1.5 \" lf='x\r\ny'/>\n  </render>\n  <Camera distance=\"2\"/>\n"
                     "  <enemy type=\"turret\">  two   words  </enemy>\n</car>\n"));
  CPGameObject* object = Make("car");
  object->descriptionName = "car.xml";
  ASSERT_TRUE(object->LoadDescription());
  const tinyxml2::XMLElement* root = object->GetDescription().RootElement();
  ASSERT_NE(root, nullptr);
  const tinyxml2::XMLElement* shadow =
      root->FirstChildElement("render")->FirstChildElement("shadow");
  ASSERT_NE(shadow, nullptr);
  // Windows-1251 bytes pass through unchanged; the five entities and character references are
  // replaced; a value keeps its spaces; a line break in a value is one line feed.
  EXPECT_STREQ(shadow->Attribute("name"), "\xD2\xE5\xED\xFC.tga");
  EXPECT_STREQ(shadow->Attribute("type"), "a & b <A>");
  EXPECT_STREQ(shadow->Attribute("pad"), " 1.5 ");
  EXPECT_STREQ(shadow->Attribute("lf"), "x\ny");
  double pad = 0;
  EXPECT_EQ(shadow->QueryDoubleAttribute("pad", &pad), tinyxml2::XML_SUCCESS);
  EXPECT_EQ(pad, 1.5);
  // Names are matched with their case.
  EXPECT_EQ(root->FirstChildElement("camera"), nullptr);
  EXPECT_NE(root->FirstChildElement("Camera"), nullptr);
  // Text is condensed: runs of white space become one space, the ends are trimmed.
  EXPECT_STREQ(root->FirstChildElement("enemy")->GetText(), "two words");

  // A copy holds the same document.
  CPGameObject* copy = Make("copy");
  copy->CopyFrom(object);
  const tinyxml2::XMLElement* copied = copy->GetDescription().RootElement();
  ASSERT_NE(copied, nullptr);
  EXPECT_STREQ(copied->FirstChildElement("render")->FirstChildElement("shadow")->Attribute("name"),
               "\xD2\xE5\xED\xFC.tga");
}

}  // namespace
