/*
 * Tests game objects joined into trees, and the XML descriptions they load. The first half builds
 * small trees, changes one object and checks what reaches its parent, children, level-of-detail
 * versions, visual and physics; a move shows in world matrices and bounds once UpdateTransform has
 * run. The second half writes description files, loads them through LoadDescription and reads the
 * resulting tree and the log, or hands text straight to CPDescriptionDocument::Parse. The table of
 * constructs there holds what TinyXML 2.6.2 reads, compared through a one-line outline of the
 * parsed tree.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Core/Log.h"

#include "Render/GameObjectTestUtil.h"

namespace {

using GameObjectTest = GameObjectFixture;

// D3DX multiplies row vectors from the left, so the translation stands in the fourth row, not the
// fourth column.
D3DXVECTOR3 Translation(const D3DXMATRIX& m) { return {m._41, m._42, m._43}; }

// D3DX takes the angle in radians: 90 degrees become 90 * pi / 180, about 1.5708. Equal arguments
// give equal results, so tests may compare two of them with ==.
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
  // One call on the root serves the whole tree: the child's own (0, 2, 0) is followed by the
  // parent's (1, 0, 0), which gives (1, 2, 0).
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
  // Translating first would give (1, 0, 1), which the rotation turns into (1, 0, -1), so this
  // point tells the two orders apart.
  ExpectNear(moved, 2, 0, 0);
}

TEST_F(GameObjectTest, CleanParentLeavesADirtyChildAlone) {
  CPGameObject* root = Make("root");
  CPGameObject* child = MakeChild(root, "child");
  root->UpdateTransform();
  child->SetPosition({5, 0, 0});
  // A move alone leaves visualChanged false; it reads true once an update has worked the move into
  // the world matrix.
  EXPECT_FALSE(child->visualChanged);
  // The root is clean, so its update stops there and does not look at its children. A child moved
  // alone therefore keeps its old world matrix until UpdateTransform is called on the child
  // itself, as below.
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
  // The child's position is relative to its parent, so copying the move to it would count the move
  // twice; it follows through the matrices instead.
  EXPECT_EQ(child->position, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(physics->position, D3DXVECTOR3(3, 4, 5));
  EXPECT_EQ(physics->rotation, AboutY(90));

  // The update goes on to the versions, which are no children of the root and would otherwise stay
  // dirty at their old place.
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
  // The root covers x from -1 to 1 and the child, moved by 5, from 4 to 6, so together they cover
  // -1 to 6.
  EXPECT_EQ(root->collisionBounds.maximum, D3DXVECTOR3(6, 1, 1));
  EXPECT_EQ(root->visualBounds.maximum, D3DXVECTOR3(7, 2, 2));
  // The visual boxes reach from -1 to 1 and from 3 to 7 in x, so the union ends at 7 and its
  // centre is (-1 + 7) / 2 = 3.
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
  // The box spans z 9 to 11 and its flattened shadow lies at 0, so the bounds run from 0 to 11
  // with the centre at 5.5.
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
  // The count is still 1: the same pointer marked as VISUAL_LIGHT takes no world matrix, so the
  // kind decides and not the pointer.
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
  // Each level looks among its own names before it goes down, so the root's own x wins although a
  // comes first and holds another x.
  EXPECT_EQ(root->FindObject("x").Get(), directX);
  EXPECT_EQ(a->FindObject("x").Get(), deepX);
  EXPECT_EQ(root->FindObject("y").Get(), deepY);
  EXPECT_FALSE(root->FindObject("nothing"));

  EXPECT_FALSE(root->GetPart("y"));  // inserts an empty entry
  // The empty entry ends the search at the root with a null result, although a still holds a y.
  // Asking GetPart for a name the object lacks thus changes what FindObject returns later.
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
  // With no script anywhere on the way up, the walk ends at the root and returns it, so the caller
  // gets an object and not null.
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
  // The flag goes down all levels, while the script itself stays with the root: the child's
  // GetScript is empty below.
  EXPECT_FALSE(root->isStatic || child->isStatic || grandchild->isStatic);
  EXPECT_EQ(root->GetScript().Get(), script);
  EXPECT_FALSE(child->GetScript());

  // Cleared by hand, so that the true expected below can only come from SetStatic.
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
  // The object was static when made; adding an animation, even one that is not the idle one, makes
  // it dynamic.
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
  // The destructor has to undo both links: the parent's child list and name entry, and the parent
  // pointer of each child, which would otherwise point at freed memory.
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
  // A child has one parent at a time, so joining the second takes it out of the first one's list
  // and names.
  second->AddChild(child);
  EXPECT_TRUE(first->children.empty());
  EXPECT_FALSE(first->FindObject("child"));
  EXPECT_EQ(child->parent, second);

  // An object as its own child, an ancestor as a child and null are each refused. A cycle would
  // give the walks down the tree, such as UpdateTransform, no end.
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
    // The sink keeps a pointer to this object, so an instance must stay where it was made and must
    // not be copied.
    CPLog::Instance().SetSink([this](int, const std::string& text) { lines.push_back(text); });
  }
  // Takes the sink out before the lines are destroyed, or the next log call would write through a
  // dangling pointer. It resets the shared log, so two instances must not overlap.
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
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/broken.xml", "<car>\n<physics></car>"));
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/bare.xml", "<?xml version=\"1.0\"?><!-- -->"));
  // Nested far deeper than any recursion can take.
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/deep.xml", NestedOpen(100000)));
  CPGameObject* object = Make("car");
  object->descriptionName = "car.xml";
  ASSERT_TRUE(object->LoadDescription());
  const CPDescriptionElement* root = object->GetDescription().RootElement();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->FirstChildElement("physics")->Attribute("mass"), "1200");
  EXPECT_EQ(object->GetDescription().Name(), "car.xml");

  LogLines log;
  for (const char* bad : {"broken.xml", "missing.xml", "", "deep.xml", "bare.xml"}) {
    SCOPED_TRACE(bad);
    object->descriptionName = bad;
    EXPECT_FALSE(object->LoadDescription());
    // The first failure must also drop the tree of car.xml, or the object would go on using a
    // description that its name no longer matches.
    EXPECT_EQ(object->GetDescription().RootElement(), nullptr);
  }
  EXPECT_TRUE(log.Has(
      "description deep.xml is nested deeper than the 98 levels a description may have, none is "
      "used"));
  EXPECT_TRUE(log.Has(
      "description broken.xml is not readable XML (Error reading end tag., line 2), none is used"))
      << ::testing::PrintToString(log.lines);
  // A declaration and a comment parse without error, yet leave no element to read, which counts as
  // a failed load of its own.
  EXPECT_TRUE(log.Has("description bare.xml has no element, none is used"));
}

// Whatever markup comes first, a text nested deeper than the bound ends in a refusal with its log
// line and nothing else: the guard does not look at the markup at all.
TEST_F(GameObjectTest, NoMarkupCarriesADeepDescriptionPastTheBound) {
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
      "<b x=1>",
      "<b/>",
      "\xEF\xBB\xBF",
  };
  CPGameObject* object = Make("car");
  object->descriptionName = "deep.xml";
  for (const char* construct : constructs) {
    // The first text never closes its elements, the second closes them all, so a refusal cannot
    // rest on the missing end tags alone.
    for (const std::string& deep : {NestedOpen(60000), NestedWhole(60000)}) {
      SCOPED_TRACE(construct);
      ASSERT_TRUE(tree.WriteFile("Data/Descriptions/deep.xml", std::string(construct) + deep));
      LogLines log;
      EXPECT_FALSE(object->LoadDescription());
      EXPECT_EQ(object->GetDescription().RootElement(), nullptr);
      ASSERT_EQ(log.lines.size(), 1u);
      // Just the start is compared, because a construct may lead to a different reason for the
      // refusal, such as a comment that never ends.
      EXPECT_EQ(log.lines[0].find("description deep.xml "), 0u) << log.lines[0];
    }
  }
}

TEST_F(GameObjectTest, TheDepthBoundLeavesRoomForEveryDescription) {
  // 98 elements nested are kept, 99 refused; the innermost may be empty or hold text.
  CPGameObject* object = Make("car");
  object->descriptionName = "nested.xml";
  for (const char* inner : {"", "<b/>", "text"}) {
    SCOPED_TRACE(inner);
    // The empty element is a level of its own: 97 around it make 98, while text adds none, so
    // there 98 fit. One more then makes 99 in each case.
    const int kept = std::string(inner) == "<b/>" ? 97 : 98;
    ASSERT_TRUE(tree.WriteFile("Data/Descriptions/nested.xml", NestedWhole(kept, inner)));
    EXPECT_TRUE(object->LoadDescription());
    EXPECT_EQ(object->GetDescription().Depth(), 98);
    ASSERT_TRUE(tree.WriteFile("Data/Descriptions/nested.xml", NestedWhole(kept + 1, inner)));
    LogLines log;
    EXPECT_FALSE(object->LoadDescription());
    EXPECT_TRUE(log.Has("nested.xml is nested deeper than the 98 levels"));
  }
  // Many elements side by side are no nesting.
  std::string wide = "<car>";
  // These nest two deep, though their tags number far more than 98, so a plain count of opening
  // brackets must not decide.
  for (int i = 0; i < 20000; ++i) wide += "<a x=\"1\"/>";
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/nested.xml", wide + "</car>"));
  EXPECT_TRUE(object->LoadDescription());
}

// What TinyXML 2.6.2 itself reads from each text, found by running it on the same bytes:
// elements (with their attributes in order) and text in document order; comments, declarations
// and instructions are left out, as no reader looks at them.
std::string Escaped(const char* bytes) {
  // The bytes are read as unsigned. A plain char may be negative, and 0xD2 would then print as
  // FFFFFFD2 and not fit the buffer.
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes); *p; ++p) {
    // The quote and the backslash are escaped as well, so they cannot be taken for the outline's
    // own marks: a quote becomes \x22.
    if (*p < 0x20 || *p >= 0x7F || *p == '"' || *p == '\\') {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", *p);
      out += code;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

// Writes a node's children in order as name(attributes){children}, with text in quotes: a car
// holding a speed element with max 80 and the text hi gives car(){speed(max="80") "hi"}. It calls
// itself for each level, which the depth bound of a parsed document keeps to 98.
std::string Outline(const CPDescriptionNode& parent) {
  std::string out;
  for (const CPDescriptionNode* node = parent.FirstChild(); node; node = node->NextSibling()) {
    std::string part;
    if (const CPDescriptionElement* element = node->ToElement()) {
      part = Escaped(element->Value()) + "(";
      for (const CPDescriptionAttribute* a = element->FirstAttribute(); a; a = a->Next())
        part += (a == element->FirstAttribute() ? "" : " ") + Escaped(a->Name()) + "=\"" +
                Escaped(a->Value()) + "\"";
      part += ")";
      if (element->FirstChild()) part += "{" + Outline(*element) + "}";
    } else if (const CPDescriptionNode* text = node->ToText()) {
      part = "\"" + Escaped(text->Value()) + "\"";
    } else {
      continue;
    }
    out += (out.empty() ? "" : " ") + part;
  }
  return out;
}

std::string OutlineOf(const CPDescriptionDocument& document,
                      CPDescriptionDocument::Outcome outcome) {
  using Outcome = CPDescriptionDocument::Outcome;
  switch (outcome) {
    case Outcome::Read:
      return Outline(*document.Top());
    case Outcome::NotXml:
      return "error: " + document.ErrorText();
    case Outcome::NoElement:
      return "no element";
    default:
      return "refused";
  }
}

struct ReadConstruct {
  const char* construct;
  // A string and not a pointer, since one row holds a zero byte; that row gives its length, 16,
  // because the text would otherwise end at the zero.
  std::string text;
  const char* tinyXml;  // what TinyXML 2.6.2 reads
};

// Expected outlines are raw strings, so \xD2 in them is four characters, as Escaped writes it. A
// character reference depends on the encoding: 1080 is 0x438, which outside UTF-8 is cut to its
// low byte 0x38, the digit 8, and in UTF-8 becomes the bytes D0 B8. A reference to 0 ends the
// text, so C, 0 and z read as C.
const ReadConstruct kReadConstructs[] = {
    // Seven forms a hand-edited description takes.
    {"unquoted value", "<car><speed angle=0.31 max=80/></car>",
     R"(car(){speed(angle="0.31" max="80")})"},
    {"text after the root", "<car><speed angle=\"0.31\"/></car>\nedited by hand",
     R"(car(){speed(angle="0.31")})"},
    {"Ctrl-Z after the root", "<car><speed angle=\"0.31\"/></car>\r\n\x1A",
     R"(car(){speed(angle="0.31")})"},
    {"instruction after the root", "<car><speed angle=\"0.31\"/></car><?editor x?>",
     R"(car(){speed(angle="0.31")})"},
    {"instruction inside an element",
     "<car><physics><?editor x?><speed angle=\"0.31\"/></physics></car>",
     R"(car(){physics(){speed(angle="0.31")}})"},
    {"comment before the declaration",
     "<!-- by hand --><?xml version=\"1.0\"?><car><speed angle=\"0.31\"/></car>",
     R"(car(){speed(angle="0.31")})"},
    {"declaration without its ?", "<?xml version=\"1.0\"><car><speed angle=\"0.31\"/></car>",
     R"(car(){speed(angle="0.31")})"},
    // Entities and references.
    {"unknown entity", "<car name=\"a&foo;b\">x&foo;y</car>", R"(car(name="afoo;b"){"xfoo;y"})"},
    {"bare ampersand", "<car name=\"a & b\">x & y</car>", R"(car(name="a  b"){"x  y"})"},
    {"the five entities", "<car name=\"&amp;&lt;&gt;&quot;&apos;\">&amp;&lt;</car>",
     R"(car(name="&<>\x22'"){"&<"})"},
    {"character references", "<car name=\"&#65;&#x42;&#1080;\">&#x43;&#0;z</car>",
     R"(car(name="AB8"){"C"})"},
    {"reference in a UTF-8 text",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><car name=\"&#1080;\xD0\xB8\"/>",
     R"(car(name="\xD0\xB8\xD0\xB8"))"},
    // Windows-1251 bytes pass through, declared or not, in values, text and names.
    {"cp1251 declared",
     "<?xml version=\"1.0\" encoding=\"windows-1251\"?><car name=\"\xD2\xE5\xED\xFC.tga\">"
     "\xC0\xE1 \xE2</car>",
     R"(car(name="\xD2\xE5\xED\xFC.tga"){"\xC0\xE1 \xE2"})"},
    {"cp1251 undeclared", "<car name=\"\xD2\xE5\xED\xFC\">\xC0\xE1</car>",
     R"(car(name="\xD2\xE5\xED\xFC"){"\xC0\xE1"})"},
    {"cp1251 element name", "<\xEC\xE0\xF8\xE8\xED\xE0 a=\"1\"/>",
     R"(\xEC\xE0\xF8\xE8\xED\xE0(a="1"))"},
    // Line ends: text is condensed, values keep their bytes.
    {"CR LF between and in text",
     "<car>\r\n  <speed angle=\"0.31\"\r\n max=\"1\"/>\r\n two\r\n lines \r\n</car>",
     R"(car(){speed(angle="0.31" max="1") "two lines"})"},
    {"CR LF, CR and tab in values", "<car a=\"x\r\ny\" b=\"p\rq\" c=\"\t1.5 \"/>",
     R"(car(a="x\x0D\x0Ay" b="p\x0Dq" c="\x091.5 "))"},
    // Case and white space.
    {"case kept", "<Car><PHYSICS Angle=\"1\"/></Car>", R"(Car(){PHYSICS(Angle="1")})"},
    {"end tag of another case", "<car></Car>", R"(error: Error reading end tag.)"},
    {"white space", "  <car  a = \"1\"  b='it\"s'  >  two   words  <x/>  y  </car>  ",
     R"(car(a="1" b="it\x22s"){"two words" x() "y"})"},
    {"attributes without space", "<car a=\"1\"b=\"2\"/>", R"(car(a="1" b="2"))"},
    {"character data", "<car><![CDATA[ a  <b> ]]></car>", R"(car(){" a  <b> "})"},
    {"two roots", "<car/><second/>", R"(car() second())"},
    // Refused by TinyXML.
    {"text before the root", "junk<car/>", R"(error: Error document empty.)"},
    {"attribute twice", "<car a=\"1\" a=\"2\"/>", R"(error: Error parsing Element.)"},
    {"attribute without value", "<car a/>", R"(error: Error reading Attributes.)"},
    {"no element", "<?xml version=\"1.0\"?><!-- only -->", R"(no element)"},
    // Nothing after a zero byte counts.
    {"zero byte", std::string("<car/>\0<second/>", 16), R"(car())"},
};

TEST(DescriptionDocumentTest, ReadsEachConstructAsTinyXmlDoes) {
  // The same text with more '<' than the bound allows: the comments
  // after it are read as nothing, or not read at all.
  std::string padding;
  // One more than the bound, so a count of opening brackets alone would be over it and the parser
  // has to measure the real depth.
  for (int i = 0; i <= CPDescriptionDocument::kMaxDepth; ++i) padding += "<!---->";
  for (const ReadConstruct& row : kReadConstructs) {
    SCOPED_TRACE(row.construct);
    CPDescriptionDocument document;
    // The document goes in by reference and Parse has finished before OutlineOf starts, so the
    // outline shows the new tree. The same document is used again below, so a Parse must replace
    // all that the last one left.
    EXPECT_EQ(OutlineOf(document, document.Parse(row.text)), row.tinyXml);
    // Behind a zero byte the padding would not count, so that row would test nothing new.
    if (row.text.find('\0') == std::string::npos) {
      EXPECT_EQ(OutlineOf(document, document.Parse(row.text + padding)), row.tinyXml);
    }
  }
}

// Hostile texts in small forms: each is read as TinyXML reads it or refused, with nothing read
// past the text's end and no recursion.
TEST(DescriptionDocumentTest, HostileTextsAreReadOrRefusedSafely) {
  using Outcome = CPDescriptionDocument::Outcome;
  // In UTF-8 a lead byte takes the '<' after it into the text; what follows nests far too deep.
  for (const char* prefix : {"<?xml version=\"1.0\"?><a>\xC3", "\xEF\xBB\xBF<a>\xC3"}) {
    SCOPED_TRACE(prefix);
    CPDescriptionDocument document;
    // C3 announces a two-byte character, so the first of the 6000 tags is lost to the text; the
    // 5999 left still pass the bound of 98 by far.
    EXPECT_EQ(document.Parse(prefix + NestedOpen(6000)), Outcome::TooDeep);
    EXPECT_EQ(document.RootElement(), nullptr);
  }
  // Inside a quoted value it takes the closing quote, and the value never ends.
  CPDescriptionDocument quoted;
  EXPECT_EQ(quoted.Parse("<?xml version=\"1.0\"?><a v=\"\xC3\"><b>\xC3" + NestedOpen(6000)),
            Outcome::NotXml);
  EXPECT_EQ(quoted.ErrorText(), "Error parsing Element.");

  // A text that ends in a lead byte, in a buffer of exactly its size.
  const std::string ending = "<?xml version=\"1.0\"?><car>x\xE2\n";
  // No zero follows the last byte here, as it would in a std::string, so a parser that relies on a
  // terminator, or on the three bytes that E2 announces, would leave the buffer.
  const auto exact = std::make_unique<char[]>(ending.size());
  std::memcpy(exact.get(), ending.data(), ending.size());
  CPDescriptionDocument ended;
  EXPECT_EQ(ended.Parse(std::string_view(exact.get(), ending.size())), Outcome::NotXml);
  EXPECT_EQ(ended.ErrorText(), "Error reading Element value.");
  // Rows count from 1, so 0 says that this error carries no row.
  EXPECT_EQ(ended.ErrorRow(), 0);

  // Many attributes are kept in order; a duplicate far down the list is refused on its row.
  std::string many = "<a";
  // Each attribute starts a row of its own, so attribute i stands on row i + 2 and the last of the
  // 50000 on row 50001.
  for (int i = 0; i < 50000; ++i)
    many += "\nn" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  CPDescriptionDocument wide;
  ASSERT_EQ(wide.Parse(many + "/>"), Outcome::Read);
  int count = 0;
  for (const CPDescriptionAttribute* a = wide.RootElement()->FirstAttribute(); a; a = a->Next())
    EXPECT_EQ(a->Value(), std::to_string(count++));
  EXPECT_EQ(count, 50000);
  EXPECT_STREQ(wide.RootElement()->Attribute("n49999"), "49999");
  ASSERT_EQ(wide.Parse(many + "\nn49000=\"x\"/>"), Outcome::NotXml);
  EXPECT_EQ(wide.ErrorText(), "Error parsing Element.");
  // The repeated name follows on the next row, 50002. Comparing each new name with all earlier
  // ones would take over a billion comparisons for this text.
  EXPECT_EQ(wide.ErrorRow(), 50002);

  // Bytes past the limit are refused before they are read.
  EXPECT_EQ(wide.Parse(std::string(CPDescriptionDocument::kMaxBytes + 1, ' ')), Outcome::TooLarge);
}

// Past its 16th attribute an element's names are looked up in batches, yet TinyXML stops at the
// first name it has seen before: that duplicate is reported on its row, whatever fault follows it
// in the same tag. Attribute i of "<a" + Attributes(n) stands on row i + 2.
std::string Attributes(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "\nn" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return text;
}

TEST(DescriptionDocumentTest, TheFirstDuplicateNameIsReportedBeforeLaterFaults) {
  // Attribute 21 (row 22) names attribute 6 again; TinyXML reports it on row 22.
  const std::string duplicate = "<a" + Attributes(20) + "\nn5=\"x\"";
  // Attributes(17) fills rows 2 to 18, so the name after it stands on 19 and a second one on 20.
  // The 20 attributes of duplicate fill rows 2 to 21, which puts the repeated n5 on 22 and the
  // later fault behind it.
  struct Case {
    const char* what;
    std::string text;
    int row;
  } const cases[] = {
      {"the 17th names the 16th", "<a" + Attributes(17) + "\nn15=\"x\"/>", 19},
      {"two new names alike", "<a" + Attributes(17) + "\nm=\"1\"\nm=\"2\"/>", 20},
      {"then a name without a value", duplicate + "\nn21/>", 22},
      {"then an unquoted value with a quote", duplicate + "\nb=x\"/>", 22},
      {"then a broken empty tag", duplicate + "\n/x>", 22},
      {"then the end of the text", duplicate + "\n", 22},
      {"then an unclosed value", duplicate + "\nb=\"", 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPDescriptionDocument document;
    ASSERT_EQ(document.Parse(c.text), CPDescriptionDocument::Outcome::NotXml);
    // A batch that is checked too late would let the later fault through, with another message or
    // a row beyond the duplicate's.
    EXPECT_EQ(document.ErrorText(), "Error parsing Element.");
    EXPECT_EQ(document.ErrorRow(), c.row);
  }
  // Without a duplicate the later fault is the one reported, on its own row.
  CPDescriptionDocument document;
  ASSERT_EQ(document.Parse("<a" + Attributes(21) + "\nn21/>"),
            CPDescriptionDocument::Outcome::NotXml);
  EXPECT_EQ(document.ErrorText(), "Error reading Attributes.");
  // The 21 attributes fill rows 2 to 22, so the name without a value stands on 23.
  EXPECT_EQ(document.ErrorRow(), 23);
}

// The text with the most nodes for its size, `<b/>x` repeated, at the size limit: read whole (a
// node for each element and each text), and refused one byte over.
TEST(DescriptionDocumentTest, TheDensestTextAtTheLimitIsReadWhole) {
  // The 11 bytes are the start and end tag of car, 5 and 6, and a unit takes 5. With 8 MiB,
  // 8388608 bytes, that gives 1677719 units with 2 bytes left over.
  const std::size_t units = (CPDescriptionDocument::kMaxBytes - 11) / 5;
  std::string dense;
  for (std::size_t i = 0; i < units; ++i) dense += "<b/>x";
  std::string text = "<car>" + dense + "</car>";
  // Fills the left-over bytes, so the text has exactly kMaxBytes; spaces after the root add no
  // node.
  text.append(CPDescriptionDocument::kMaxBytes - text.size(), ' ');
  CPDescriptionDocument document;
  ASSERT_EQ(document.Parse(text), CPDescriptionDocument::Outcome::Read);
  std::size_t elements = 0, texts = 0;
  const CPDescriptionNode* last = nullptr;
  for (const CPDescriptionNode* node = document.RootElement()->FirstChild(); node;
       node = node->NextSibling()) {
    elements += node->ToElement() && std::strcmp(node->Value(), "b") == 0 && !node->FirstChild();
    texts += node->ToText() && std::strcmp(node->Value(), "x") == 0;
    EXPECT_EQ(node->Parent(), document.RootElement());
    last = node;
  }
  EXPECT_EQ(elements, units);
  EXPECT_EQ(texts, units);
  ASSERT_NE(last, nullptr);
  // The content of car ends in x, so its last child must be a text node; the last piece is the one
  // a reader could drop at the end tag.
  EXPECT_NE(last->ToText(), nullptr);
  EXPECT_EQ(document.Parse(text + " "), CPDescriptionDocument::Outcome::TooLarge);
}

TEST_F(GameObjectTest, ADescriptionThatIsNoReadableFileIsLoggedAndReadOnce) {
  ASSERT_TRUE(tree.MakeFolder("Data/Descriptions/folder.xml"));
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/keep.txt", ""));
  // Nobody writes to this pipe, so a plain blocking open for reading would wait forever and hang
  // the test.
  ASSERT_EQ(::mkfifo(tree.NativePath("Data/Descriptions/pipe.xml").c_str(), 0600), 0);
  // Permissions bind everyone but root.
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/locked.xml", "<car/>"));
  ASSERT_EQ(::chmod(tree.NativePath("Data/Descriptions/locked.xml").c_str(), 0), 0);
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/large.xml",
                             std::string(CPDescriptionDocument::kMaxBytes + 1, ' ')));
  struct Case {
    const char* name;
    const char* line;
  } const cases[] = {
      {"folder.xml", "description folder.xml is a folder, none is used"},
      {"pipe.xml", "description pipe.xml is not a regular file (a pipe or device), none is used"},
      {"locked.xml", "description locked.xml cannot be read, none is used"},
      {"large.xml",
       "description large.xml is larger than the 8 MiB a description may have, none is used"},
  };
  CPGameObject* object = Make("car");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (::geteuid() == 0 && std::string(c.name) == "locked.xml") continue;
    LogLines log;
    object->descriptionName = c.name;
    EXPECT_FALSE(object->LoadDescription());
    EXPECT_EQ(object->GetDescription().RootElement(), nullptr);
    // The name stays, so the enemies' roster does not read it again.
    EXPECT_EQ(object->GetDescription().Name(), c.name);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(c.line), std::string::npos) << log.lines[0];
  }
}

TEST_F(GameObjectTest, ACopyHoldsTheSameDescription) {
  ASSERT_TRUE(
      tree.WriteFile("Data/Descriptions/car.xml",
                     "<car><render><shadow name=\"\xD2\xE5\xED\xFC.tga\"/></render></car>"));
  CPGameObject* object = Make("car");
  object->descriptionName = "car.xml";
  ASSERT_TRUE(object->LoadDescription());
  CPGameObject* copy = Make("copy");
  copy->CopyFrom(object);
  // The read tree never changes, so the copy shares it and keeps it when the source lets go.
  object->descriptionName = "missing.xml";
  // The failed load empties the source alone. If the copy held a bare pointer into the source's
  // document, the tree read below would be gone.
  EXPECT_FALSE(object->LoadDescription());
  const CPDescriptionElement* copied = copy->GetDescription().RootElement();
  ASSERT_NE(copied, nullptr);
  EXPECT_STREQ(copied->FirstChildElement("render")->FirstChildElement("shadow")->Attribute("name"),
               "\xD2\xE5\xED\xFC.tga");
  EXPECT_EQ(copy->GetDescription().Name(), "car.xml");
}

}  // namespace
