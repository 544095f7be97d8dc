#include "Input/InputScriptFunctions.h"

#include <string>
#include <utility>
#include <vector>

#include "Core/FrameValues.h"
#include "Input/Input.h"

namespace {

// A string argument, or null when it is missing or not text.
const char* TextArgument(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER
             ? lua_tostring(L, index)
             : nullptr;
}

int SetActions(lua_State* L) {
  bool on = lua_toboolean(L, 1) != 0;
  if (CNInput* input = CNInput::Instance()) input->SetActionsEnabled(on);
  FrameDeltaTime = 0.0f;
  return 0;
}

int SetAssignKey(lua_State*) {
  if (CNInput* input = CNInput::Instance()) input->SetAssignMode(true);
  return 0;
}

// (display text, key name, flag): the flag is read and has no use.
int SetAction(lua_State* L) {
  const char* displayText = TextArgument(L, 1);
  const char* keyName = TextArgument(L, 2);
  lua_toboolean(L, 3);
  CNInput* input = CNInput::Instance();
  if (input && displayText && keyName) input->SetAction(displayText, keyName);
  return 0;
}

// The controls list: the number of actions, then their key fields and display texts, in the
// order of the action list.
int GetActionNames(lua_State* L) {
  luaL_checkstack(L, 6, "GetActionNames");
  CNInput* input = CNInput::Instance();
  if (!input) {
    lua_pushnumber(L, 0);
    lua_newtable(L);
    lua_newtable(L);
    return 3;
  }
  // Copies first: a script's collector may run inside a push and change the bindings.
  const CNActionTable& actions = input->Actions();
  std::vector<std::pair<std::string, std::string>> rows;
  rows.reserve(actions.ActionNames().size());
  for (const std::string& name : actions.ActionNames()) {
    const SPKeyBinding* entry = actions.FindAction(name);
    rows.emplace_back(entry ? entry->key : std::string(), entry ? entry->text : std::string());
  }
  lua_pushnumber(L, static_cast<lua_Number>(rows.size()));
  lua_createtable(L, static_cast<int>(rows.size()), 0);
  int keys = lua_gettop(L);
  lua_createtable(L, static_cast<int>(rows.size()), 0);
  int texts = lua_gettop(L);
  int index = 1;
  for (const auto& [key, text] : rows) {
    lua_pushlstring(L, key.data(), key.size());
    lua_rawseti(L, keys, index);
    lua_pushlstring(L, text.data(), text.size());
    lua_rawseti(L, texts, index);
    ++index;
  }
  return 3;
}

int LoadActions(lua_State* L) {
  const char* path = TextArgument(L, 1);
  CNInput* input = CNInput::Instance();
  if (input && path) input->LoadActions(path);
  return 0;
}

int SaveActions(lua_State*) {
  if (CNInput* input = CNInput::Instance()) input->SaveActions();
  return 0;
}

int UpdateActions(lua_State*) {
  if (CNInput* input = CNInput::Instance()) input->UpdateActions();
  return 0;
}

}  // namespace

const luaL_Reg kInputScriptFunctions[] = {
    {"SetActions", SetActions},       {"SetAssignKey", SetAssignKey},
    {"SetAction", SetAction},         {"GetActionNames", GetActionNames},
    {"LoadActions", LoadActions},     {"SaveActions", SaveActions},
    {"UpdateActions", UpdateActions}, {nullptr, nullptr},
};
