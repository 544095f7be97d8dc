/*
 * Drives interface screens from Lua, the way a game script does. The fixture registers the script
 * functions in a fresh Lua state, installs the hooks that let the core functions act on screens,
 * and writes a menu with two buttons. Tests run snippets through Run and then inspect the C++
 * screen behind the Lua handle. Globals set by one snippet remain visible to the next, because a
 * test keeps one state throughout.
 */
#include <gtest/gtest.h>

#include <lua5.1/lua.hpp>

#include "Interface/InterfaceScriptFunctions.h"
#include "InterfaceTestUtil.h"
#include "Render/GameObjectScriptHooks.h"
#include "Script/CoreScriptHooks.h"
#include "Script/ScriptFunctions.h"
#include "ScriptApi/ScriptApi.h"

using namespace interface_test;

namespace {

class ScreenFunctions : public InterfaceFixture {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    // The function table has to be filled before RegisterScriptFunctions puts the functions into
    // the state.
    AddScriptFunctions(CPScriptTable::Rendering, kGameInterfaceScriptFunctions);
    RegisterScriptFunctions(L);
    InstallGameObjectScriptHooks();
    InstallInterfaceScriptHooks();
    // Each button needs three lines, one per look. "a" covers the origin and "b" lies 20 units
    // below it, so the pointer at (0, 0) hits only "a".
    WriteScreen("menu",
                "menu\nt.tga,64,64\n0\nbutton\na 0,0,10,10,0,0,1,1\na 0,0,10,10,0,0,1,1\n"
                "a 0,0,10,10,0,0,1,1\nbutton\nb 0,20,10,10,0,0,1,1\nb 0,0,10,10,0,0,1,1\n"
                "b 0,0,10,10,0,0,1,1\n");
    menuScript = Script("menu", false);
  }
  // Screens created by a test are still alive here; the base fixture deletes them in its
  // destructor, after the Lua state is closed.
  void TearDown() override {
    RemoveInterfaceScriptHooks();
    RemoveGameObjectScriptHooks();
    lua_close(L);
    ResetScriptFunctionTables();
  }
  // Returns an empty string on success and the error message otherwise. The message is popped so
  // that the stack stays balanced, and "?" stands in for an error value that is not text.
  std::string Run(const char* code) {
    if (luaL_dostring(L, code) == 0) return "";
    std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_pop(L, 1);
    return error;
  }
  CPInterface* Only() {
    EXPECT_EQ(CPInterface::AllInterfaces.size(), 1u);
    return CPInterface::AllInterfaces.empty() ? nullptr : CPInterface::AllInterfaces[0];
  }
  std::string Hovered() {
    CPInterface* screen = Only();
    return screen && screen->hoveredElement ? screen->hoveredElement->name : "";
  }

  lua_State* L = nullptr;
  CPLuaScript* menuScript = nullptr;
};

TEST_F(ScreenFunctions, AMenuIsCreatedActivatedDrawnAndSteered) {
  ASSERT_EQ(Run("s = CreateInterface('menu', 2.9) ActivateInterface(s) UpdateInterface(s)"), "");
  CPInterface* screen = Only();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->batch->material->layer, 202);  // the order truncated
  EXPECT_TRUE(screen->screenActive);
  EXPECT_TRUE(screen->active);  // the script object was started with it

  // Activation replayed the pointer (0, 0), which lies on "a".
  EXPECT_EQ(Hovered(), "a");
  ASSERT_EQ(Run("IMenuRight()"), "");
  EXPECT_EQ(Hovered(), "b");
  // Navigation wraps round: from "b" the steps go to "a", "b" and back to "a".
  ASSERT_EQ(Run("IMenuRight() IMenuRight() IMenuLeft()"), "");
  EXPECT_EQ(Hovered(), "a");
  ASSERT_EQ(Run("IMenuLeft()"), "");
  EXPECT_EQ(Hovered(), "b");

  // The core functions that wait for screens act on them through the same handle.
  ASSERT_EQ(Run("LockButton(s, 'b')"), "");
  // Locking the hovered button also drops the hover, so no inactive element stays selected.
  EXPECT_EQ(Hovered(), "");
  EXPECT_FALSE(screen->FindElement("b")->active);
  ASSERT_EQ(Run("UnlockButton(s, 'b') UnlockButton(s, 'none') LockButton(s, 'none')"), "");
  EXPECT_TRUE(screen->FindElement("b")->active);
  ASSERT_EQ(Run("DeactivateObject(s)"), "");
  EXPECT_FALSE(screen->screenActive);
  ASSERT_EQ(Run("ActivateObject(s, 450)"), "");
  EXPECT_TRUE(screen->screenActive);
}

TEST_F(ScreenFunctions, BadHandlesAndMissingFilesAreHarmless) {
  ASSERT_EQ(Run("s = CreateInterface('absent', 0)"), "");
  EXPECT_EQ(CPInterface::AllInterfaces.size(), 1u);
  // Wrong handle types are ignored without a Lua error, and CreateInterface without arguments
  // still makes a screen, which is why the count rises to two.
  EXPECT_EQ(Run("ActivateInterface(nil) UpdateInterface(42) ActivateInterface({}) "
                "LockButton(nil, 'a') CreateInterface()"),
            "");
  EXPECT_EQ(CPInterface::AllInterfaces.size(), 2u);
  // A deleted screen's handle reads as null.
  ASSERT_EQ(Run("gone = CreateInterface('menu', 0)"), "");
  delete CPInterface::AllInterfaces.back();
  EXPECT_EQ(Run("ActivateInterface(gone) UpdateInterface(gone) LockButton(gone, 'a')"), "");
}

}  // namespace
