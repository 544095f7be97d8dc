// The census: the game functions a script state gets are exactly the listed ones, every function
// of a group that has landed is there, and only the listed aliases share a function.

#include <gtest/gtest.h>

#include <lua5.1/lua.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Script/ScriptFunctions.h"
#include "app/ScriptTables.h"

namespace {

// Groups whose every function must be registered; a group is added here when it lands.
const char* const kLandedGroups[] = {"level",    "system",  "carsetup",    "shop",
                                     "savegame", "actions", "conventions", "interface",
                                     "camera",   "hud",     "vehicle",     "weapon",
                                     "enemy",    "track"};

// Names that are one function. Pairs whose names are not all registered yet are skipped.
const std::vector<std::vector<std::string>> kAliases = {
    {"ClearTimer", "ClearGlobalTimer"},      {"SetCurrentMission", "SetCurrentRace"},
    {"GetCurrentMission", "GetCurrentRace"}, {"StopPlayingMusic", "StopMusic"},
    {"SetBrightness", "DumpAIInfo"},         {"DeactivateInterface", "DeactivateObject"},
};

// Maps a function name to its group, taken from the first two words of a line. A name listed twice
// keeps the later group, so the size of the map is the number of distinct names. A file that
// cannot be opened gives an empty map and no error here, which the callers have to check.
std::map<std::string, std::string> ReadGameFunctionNames() {
  std::map<std::string, std::string> groups;
  const char* root = std::getenv("KELVANE_TEST_SOURCE_DIR");
  std::ifstream file(std::string(root ? root : ".") + "/tests/ScriptApi/game_function_names.txt");
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, group;
    fields >> name >> group;
    groups[name] = group;
  }
  return groups;
}

// Global functions of the state, by name.
std::set<std::string> GlobalFunctions(lua_State* L) {
  std::set<std::string> names;
  lua_pushnil(L);
  while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
    // The key's type is tested before lua_tostring sees it: that call turns a number key into a
    // string in place, which would confuse the next lua_next. The pop then takes the value and
    // leaves the key, from which lua_next goes on.
    if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1)) names.insert(lua_tostring(L, -2));
    lua_pop(L, 1);
  }
  return names;
}

class Census : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tables must be filled before RegisterScriptFunctions puts their functions into the
    // state; TearDown empties them so the next test can fill them afresh.
    RegisterGameScriptTables();
    L = luaL_newstate();
    luaL_openlibs(L);
    RegisterScriptFunctions(L);
  }
  void TearDown() override {
    lua_close(L);
    ResetScriptFunctionTables();
  }
  lua_State* L = nullptr;
};

TEST_F(Census, NamesFileListsEveryGameFunctionOnce) {
  std::map<std::string, std::string> groups = ReadGameFunctionNames();
  EXPECT_EQ(groups.size(), 286u);
  // Spellings the scripts rely on, misspellings included.
  for (const char* name : {"GetHelthBarCoord", "UpdateTrasser", "Pup", "DeactivateInterface"})
    EXPECT_EQ(groups.count(name), 1u) << name;
}

TEST_F(Census, RegisteredGameFunctionsAreListedAndLandedGroupsComplete) {
  std::map<std::string, std::string> groups = ReadGameFunctionNames();
  ASSERT_FALSE(groups.empty());

  std::set<std::string> outside;  // the Lua libraries and the core set
  {
    lua_State* bare = luaL_newstate();
    luaL_openlibs(bare);
    outside = GlobalFunctions(bare);
    lua_close(bare);
  }
  outside.insert("Update");
  for (const luaL_Reg* row = kCoreScriptFunctions; row->name; ++row) outside.insert(row->name);
  // The Lua libraries have no PlayMusic, so finding it shows that the loop over the core rows did
  // add names.
  EXPECT_EQ(outside.count("PlayMusic"), 1u);

  std::set<std::string> registered = GlobalFunctions(L);
  for (const std::string& name : registered)
    if (!outside.count(name)) {
      EXPECT_EQ(groups.count(name), 1u) << name << " is not listed";
    }

  // The loop above rejects a registered name that is not listed; this one looks the other way, for
  // a listed name that is not registered. Groups outside kLandedGroups may still have gaps.
  for (const char* group : kLandedGroups)
    for (const auto& [name, nameGroup] : groups)
      if (nameGroup == group) {
        EXPECT_EQ(registered.count(name), 1u) << name << " is missing";
      }
}

TEST_F(Census, OnlyAliasesShareAFunction) {
  std::set<std::string> libraries;
  {
    lua_State* bare = luaL_newstate();
    luaL_openlibs(bare);
    libraries = GlobalFunctions(bare);
    lua_close(bare);
  }
  std::map<const void*, std::set<std::string>> byFunction;
  for (const std::string& name : GlobalFunctions(L)) {
    if (libraries.count(name)) continue;
    lua_getglobal(L, name.c_str());
    // Lua 5.1 makes a new closure, with its own address, whenever a C function is pushed. Names
    // meet under one key when they hold the same closure value, not merely the same C function.
    byFunction[lua_topointer(L, -1)].insert(name);
    lua_pop(L, 1);
  }
  std::set<std::set<std::string>> allowed;
  for (const auto& names : kAliases) allowed.insert({names.begin(), names.end()});
  // Whole sets are compared, so an allowed pair that gains a third name fails too.
  for (const auto& [function, names] : byFunction) {
    if (names.size() > 1) {
      EXPECT_EQ(allowed.count(names), 1u) << *names.begin() << " shares a function";
    }
  }

  for (const auto& names : kAliases) {
    lua_getglobal(L, names[0].c_str());
    lua_getglobal(L, names[1].c_str());
    // A missing global is pushed as nil, so the pop below removes two values whether or not the
    // pair is registered.
    if (!lua_isnil(L, -1) && !lua_isnil(L, -2)) {
      EXPECT_TRUE(lua_rawequal(L, -1, -2)) << names[0] << " and " << names[1];
    }
    lua_pop(L, 2);
  }
}

}  // namespace
