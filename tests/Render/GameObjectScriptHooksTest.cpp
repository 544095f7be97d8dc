/*
 * Checks that the core script functions act on game objects once the game object hooks are
 * installed. Each test runs a small Lua chunk for one kernel iteration, with the object passed in
 * as a textual handle, and then inspects the object, its visual or the commands its script
 * received. Values computed in Lua are read back as globals from the caller's state. The hooks are
 * shared by all scripts, so they are installed before each test and removed after it.
 */
#include "Render/GameObjectScriptHooks.h"
#include "Render/GameObjectTestUtil.h"
#include "Script/CoreScriptHooks.h"
#include "Script/ScriptFunctions.h"

namespace {

class GameObjectScriptHooksTest : public GameObjectFixture {
 protected:
  void SetUp() override { InstallGameObjectScriptHooks(); }
  void TearDown() override {
    // Taken out before the base class tears down, while the fixture's kernel and objects can still
    // be used.
    RemoveGameObjectScriptHooks();
    GameObjectFixture::TearDown();
  }
  // Runs the chunk once, with `obj` bound to the object's handle.
  CPLuaScript* RunWith(CPGameObject* object, const std::string& body) {
    // The handle travels as text inside the chunk, and StringToPointer turns it back into a value
    // the core functions accept.
    std::string id = HandleToText(object, HANDLE_GAME_OBJECT);
    CPLuaScript* script = LoadScript("caller", "obj = StringToPointer('" + id + "')\n" + body);
    kernel->AddTask(script);
    kernel->RunIteration();
    return script;
  }
  static std::string Global(CPLuaScript* script, const char* name) {
    lua_getglobal(script->State(), name);
    const char* text = lua_tostring(script->State(), -1);
    // lua_tostring gives null for nil and other values without a text form. The text belongs to
    // Lua and is valid only while the value is on the stack, so it is copied before the pop.
    std::string value = text ? text : "<nil>";
    lua_pop(script->State(), 1);
    return value;
  }
};

TEST_F(GameObjectScriptHooksTest, ScriptsDriveGameObjectsThroughTheCoreFunctions) {
  CPGameObject* car = Make("car");
  CPGameObject* wheel = MakeChild(car, "wheel");
  auto* body = Stub<StubVisual>();
  car->SetVisual(body, VISUAL_ANIMATED_OBJECT);
  CPLuaScript* carScript = LoadScript("car");
  car->SetScript(carScript);

  // The order counts: the object is active from the first call to the last, and its script's queue
  // checked below must show the commands in this sequence.
  CPLuaScript* caller = RunWith(car, R"(
    ActivateObject(obj, 200.7)
    SetVisible(obj, false)
    SetCollision(obj, false)
    wheel = PointerToString(GetChildObject(obj, "wheel"))
    itself = PointerToString(GetChildObject(obj, "car"))
    none = PointerToString(GetChildObject(obj, "door"))
    parent = PointerToString(GetParentObject(GetChildObject(obj, "wheel")))
    SetPTransformation(obj, 1, 2, 3, 0, 0, 0)
    SendCommandByObject(obj, "hello", "a,b")
    SetAnimation(obj, "run", 2, 3, 4, nil)
    DeactivateObject(obj)
  )");

  EXPECT_EQ(Global(caller, "wheel"), HandleToText(wheel, HANDLE_GAME_OBJECT));
  EXPECT_EQ(Global(caller, "itself"), HandleToText(car, HANDLE_GAME_OBJECT));
  // A name that is not found yields the null handle, written "0", whereas searching for the
  // object's own name yields the object itself.
  EXPECT_EQ(Global(caller, "none"), "0");
  EXPECT_EQ(Global(caller, "parent"), HandleToText(car, HANDLE_GAME_OBJECT));
  EXPECT_FALSE(car->isVisible);
  EXPECT_FALSE(car->collides);
  // The fractional 200.7 is cut to a whole priority, not rounded to 201.
  EXPECT_EQ(carScript->priority, 200);
  EXPECT_FALSE(car->active);
  // The placement moves the whole tree at once.
  EXPECT_EQ(wheel->worldMatrix._41, 1);
  EXPECT_EQ(wheel->worldMatrix._43, 3);
  EXPECT_FALSE(car->transformDirty);
  ASSERT_EQ(body->played, std::vector<std::string>{"run"});
  EXPECT_EQ(body->lastRequest.speed, 2);
  EXPECT_EQ(body->lastRequest.loopLimit, 3);
  EXPECT_EQ(body->lastRequest.reportFrame, 4);

  std::string id = HandleToText(car, HANDLE_GAME_OBJECT);
  // Activation and deactivation each send the object's handle, and the text "a,b" is split at the
  // comma into two arguments.
  EXPECT_EQ(Received(carScript),
            (std::vector<CPScriptCommand>{
                {"add_object", {id}}, {"hello", {"a", "b"}}, {"delete_object", {id}}}));
}

// The listener is the script object a script names with its "globalObject"; a game object or a
// forged handle in that place is no listener.
TEST_F(GameObjectScriptHooksTest, AnimationListenerIsTheScriptObjectPassed) {
  CPGameObject* mill = Make("mill");
  auto* sails = Stub<StubVisual>();
  mill->SetVisual(sails, VISUAL_ANIMATED_OBJECT);
  struct Case {
    const char* listener;
    bool isCaller;
  };
  const Case cases[] = {
      {"globalObject", true}, {"obj", false}, {"StringToPointer('4242')", false}, {"nil", false}};
  for (const Case& c : cases) {
    // Each case runs in a fresh caller script, so a listener left over from the previous case
    // could not pass for the current one.
    CPLuaScript* caller =
        RunWith(mill, std::string("SetAnimation(obj, 'spin', 1, 1, 3, ") + c.listener + ")");
    EXPECT_EQ(sails->lastRequest.listener.Get(), c.isCaller ? caller : nullptr) << c.listener;
  }
}

TEST_F(GameObjectScriptHooksTest, RemovedHooksLeaveObjectsAlone) {
  // TearDown removes the hooks once more, so removal has to tolerate being called twice.
  RemoveGameObjectScriptHooks();
  CPGameObject* lamp = Make("lamp");
  // The functions can still be called from Lua; without the hooks they simply have no effect on
  // the object.
  RunWith(lamp, "SetVisible(obj, false) ActivateObject(obj, 5)");
  EXPECT_TRUE(lamp->isVisible);
  EXPECT_FALSE(lamp->active);
}

}  // namespace
