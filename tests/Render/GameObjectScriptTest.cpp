/*
 * Checks what switching a game object on, switching it off and destroying it do to its script, its
 * animations and its visual. A test attaches a script or a stub, calls the object, then reads the
 * commands the script was sent, asks the kernel what is active or looks at the flags in the stub.
 * Commands name the object by its handle text, so a test compares them with that text or looks the
 * handle up again.
 */
#include "Render/GameObjectTestUtil.h"

namespace {

using GameObjectScriptTest = GameObjectFixture;
using Commands = std::vector<CPScriptCommand>;

std::string IdText(CPGameObject* object) { return HandleToText(object, HANDLE_GAME_OBJECT); }

TEST_F(GameObjectScriptTest, ActivationStartsTheScriptOnceAndSendsTheObjectsHandle) {
  CPGameObject* object = Make("door");
  CPLuaScript* script = LoadScript("door");
  object->SetScript(script);

  object->Activate(200);
  // The second call finds the object active and changes nothing: the priority stays 200, not 300,
  // and no second add_object is sent.
  object->Activate(300);
  EXPECT_TRUE(object->active);
  EXPECT_TRUE(kernel->IsActive(script));
  EXPECT_EQ(script->priority, 200);
  Commands commands = Received(script);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].name, "add_object");
  ASSERT_EQ(commands[0].params.size(), 1u);
  // The text is the handle-table id, which leads back to the object.
  CPHandleId id = std::stoull(commands[0].params[0]);
  EXPECT_EQ(CPHandleTable::Find(id, HANDLE_GAME_OBJECT), object);
}

TEST_F(GameObjectScriptTest, DeactivationTellsTheScriptButLeavesItRunning) {
  CPGameObject* object = Make("door");
  CPLuaScript* script = LoadScript("door");
  object->SetScript(script);
  script->Start();  // already running for another object

  // The object was never activated, so there is no add_object to undo and nothing may be sent,
  // although the script runs.
  object->Deactivate();
  EXPECT_TRUE(Received(script).empty());

  object->Activate(450);
  EXPECT_EQ(script->priority, 450);  // the refused start still takes the priority
  object->Deactivate();
  // Repeating the call must add no second delete_object; the comparison below takes the whole
  // list, so an extra command would fail it.
  object->Deactivate();
  EXPECT_EQ(Received(script),
            (Commands{{"add_object", {IdText(object)}}, {"delete_object", {IdText(object)}}}));
  EXPECT_TRUE(script->running);
  EXPECT_FALSE(object->active);
}

TEST_F(GameObjectScriptTest, ActivationReachesTheChildrenAndTheirScripts) {
  CPGameObject* root = Make("root");
  CPGameObject* child = MakeChild(root, "child");
  CPLuaScript* childScript = LoadScript("child");
  child->SetScript(childScript);
  root->Activate(200);
  EXPECT_TRUE(child->active);
  EXPECT_EQ(Received(childScript), (Commands{{"add_object", {IdText(child)}}}));
  root->Deactivate();
  EXPECT_FALSE(child->active);
  EXPECT_EQ(Received(childScript).back().name, "delete_object");
}

TEST_F(GameObjectScriptTest, DestroyedObjectsHandleReadsAsNull) {
  // Owned by the test itself, so that reset() below picks the moment the destructor runs.
  auto object = std::make_unique<CPGameObject>("crate");
  CPLuaScript* script = LoadScript("crate");
  object->SetScript(script);
  object->Activate(200);
  CPHandleId id = std::stoull(Received(script)[0].params[0]);
  object.reset();
  // The destructor deactivated the object first.
  EXPECT_EQ(Received(script).back(), (CPScriptCommand{"delete_object", {std::to_string(id)}}));
  EXPECT_EQ(CPHandleTable::Find(id, HANDLE_ANY), nullptr);
}

TEST_F(GameObjectScriptTest, ObjectsWithoutScriptGetNoHandle) {
  CPGameObject* object = Make("rock");
  object->Activate(200);
  // With no script to notify, none of these calls may make a handle, or the count below would be
  // above zero.
  object->OnAnimationEnd();
  object->Damage({}, {}, 5, {});
  object->Deactivate();
  EXPECT_EQ(CPHandleTable::LiveCount(), 0u);
}

TEST_F(GameObjectScriptTest, IdleAnimationRunsWhileActive) {
  CPGameObject* object = Make("fan");
  auto* idle = Stub<StubAnimation>();
  auto* other = Stub<StubAnimation>();
  object->AddAnimation("idle", idle);
  object->AddAnimation("spin", other);
  object->Activate(300);
  EXPECT_TRUE(kernel->IsActive(idle));
  EXPECT_EQ(idle->priority, 300);
  EXPECT_FALSE(kernel->IsActive(other));
  object->Deactivate();
  EXPECT_TRUE(idle->stopRequested);
}

TEST_F(GameObjectScriptTest, InvisibleParticleSystemIsNotStartedButIsStopped) {
  CPGameObject* smoke = Make("smoke");
  auto* system = Stub<StubParticleSystem>();
  smoke->SetVisual(system, VISUAL_PARTICLE_SYSTEM);
  smoke->SetVisible(false);
  smoke->Activate(9000);
  EXPECT_FALSE(kernel->IsActive(system));
  // Set by hand because the start was skipped; it shows that Deactivate stops the system without
  // asking whether the object is visible.
  system->running = true;
  smoke->Deactivate();
  EXPECT_TRUE(system->stopRequested);
  EXPECT_FALSE(system->running);

  smoke->SetVisible(true);
  smoke->Activate(9000);
  EXPECT_TRUE(kernel->IsActive(system));
  EXPECT_EQ(system->priority, 9000);
}

TEST_F(GameObjectScriptTest, AnimationEndGoesToTheObjectsOwnScript) {
  CPGameObject* root = Make("root");
  CPGameObject* arm = MakeChild(root, "arm");
  CPLuaScript* script = LoadScript("root");
  root->SetScript(script);
  // Started directly and not through Activate, so no add_object comes before the animation_end
  // expected below.
  script->Start();
  arm->OnAnimationEnd();  // the arm has no script of its own
  EXPECT_TRUE(Received(script).empty());
  root->OnAnimationEnd();
  EXPECT_EQ(Received(script), (Commands{{"animation_end", {IdText(root)}}}));
}

}  // namespace
