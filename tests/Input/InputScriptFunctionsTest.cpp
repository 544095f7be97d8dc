/*
 * Runs small Lua chunks against the table of input functions and checks the outcome from both
 * sides: Lua globals, the CNInput object and the files in a temporary tree. Each test gets a fresh
 * Lua state, while the frame values and the file system are shared and so reset afterwards. The
 * functions reach the CNInput without being handed it, so a test decides by constructing one
 * whether they have anything to act on.
 */
#include <gtest/gtest.h>

#include <lua5.1/lua.hpp>

#include "Core/FrameValues.h"
#include "Input/Input.h"
#include "Input/InputScriptFunctions.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/FileSystem/TempDataTree.h"

namespace {

class InputScriptFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No standard libraries are opened, so chunks can use only the language itself and the
    // functions registered here.
    L_ = luaL_newstate();
    for (const luaL_Reg* row = kInputScriptFunctions; row->name; ++row)
      lua_register(L_, row->name, row->func);
  }
  void TearDown() override {
    lua_close(L_);
    ResetFrameValues();
    platform::ResetFileSystemForTests();
  }
  // Runs a chunk; returns its error text, or "" when it ran.
  std::string Run(const char* code) {
    if (luaL_dostring(L_, code) == 0) return "";
    // The message is copied before the pop, since Lua may free the string once it leaves the
    // stack.
    std::string error = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "?";
    lua_pop(L_, 1);
    return error;
  }
  std::string Global(const char* name) {
    lua_getglobal(L_, name);
    std::string value = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "<nil>";
    lua_pop(L_, 1);
    return value;
  }

  lua_State* L_ = nullptr;
  platform::TempDataTree tree_;
};

TEST_F(InputScriptFunctionsTest, TableEndsWithAnEmptyRow) {
  int rows = 0;
  for (const luaL_Reg* row = kInputScriptFunctions; row->name; ++row) ++rows;
  EXPECT_EQ(rows, 7);
}

TEST_F(InputScriptFunctionsTest, WithoutAnInputTaskNothingHappens) {
  FrameDeltaTime = 0.25f;
  EXPECT_EQ(
      Run("SetActions(false) SetAssignKey() SetAction('Fire', 'Space', true) LoadActions('x') "
          "SaveActions() UpdateActions() n, keys, texts = GetActionNames() k = #keys"),
      "");
  // The frame step is zeroed even with no input object.
  EXPECT_EQ(FrameDeltaTime, 0.0f);
  EXPECT_EQ(Global("n"), "0");
  EXPECT_EQ(Global("k"), "0");
  EXPECT_FALSE(tree_.ReadFile("Actions.cfg"));
}

TEST_F(InputScriptFunctionsTest, ScriptsDriveTheTable) {
  ASSERT_TRUE(tree_.WriteFile("Actions.cfg",
                              "fire;Fire;Space;false\r\n"
                              "jump;Jump;J;false\r\n"
                              "fire;Fire;Space;false\r\n"
                              "gear;Gear;3;true\r\n"));
  ASSERT_TRUE(tree_.WriteFile("Data/alt.cfg", "look;Look;L;false\r\n"));
  CNInput input;
  ASSERT_EQ(input.LoadActions(kActionsFileName), S_OK);

  FrameDeltaTime = 0.5f;
  EXPECT_EQ(Run("SetActions(false)"), "");
  EXPECT_FALSE(input.ActionsEnabled());
  EXPECT_EQ(FrameDeltaTime, 0.0f);
  EXPECT_EQ(Run("SetActions(true) SetAssignKey()"), "");
  EXPECT_TRUE(input.ActionsEnabled());
  EXPECT_TRUE(input.AssignMode());

  EXPECT_EQ(Run("n, keys, texts = GetActionNames() all = n "
                "for i = 1, n do all = all .. ':' .. keys[i] .. '=' .. texts[i] end"),
            "");
  // The repeated action is listed twice, and the numbered control gives its number as the key.
  EXPECT_EQ(Global("all"), "4:Space=Fire:J=Jump:Space=Fire:3=Gear");

  // The calls with a nil or absent argument raise no error and change nothing. Jump takes Space,
  // so both fire lines are saved with "undefined key".
  EXPECT_EQ(Run("SetAction('Jump', 'Space', false) SetAction(nil, 'J') SetAction('Jump') "
                "UpdateActions()"),
            "");
  EXPECT_EQ(input.Actions().KeyBinding(57).text, "jump");
  EXPECT_EQ(
      tree_.ReadFile("Actions.cfg"),
      "fire;Fire;undefined key;false\r\njump;Jump;Space;false\r\nfire;Fire;undefined key;false\r\n"
      "gear;Gear;3;true\r\n");

  // Four backslashes here reach the function as one. The last two loads fail quietly and leave the
  // "look" table in place.
  EXPECT_EQ(Run("LoadActions('Data\\\\alt.cfg') LoadActions('missing.cfg') LoadActions()"), "");
  EXPECT_EQ(input.Actions().ActionNames(), std::vector<std::string>{"look"});
  EXPECT_EQ(Run("SaveActions()"), "");
  // Saving writes to Actions.cfg, even though the table came from alt.cfg.
  EXPECT_EQ(tree_.ReadFile("Actions.cfg"), "look;Look;L;false\r\n");
}

}  // namespace
