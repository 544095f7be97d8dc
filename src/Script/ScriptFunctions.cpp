/*
 * Collects tables of script functions and sets them as globals in a Lua state. AddScriptFunctions
 * files a table under a slot; RegisterScriptFunctions then walks core, general and rendering in
 * that order, so a name found twice keeps the later function. A state made before a table was
 * added does not get it. Only pointers to the rows are kept, so the rows must outlive their use.
 */
#include "Script/ScriptFunctions.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <unordered_map>
#include <vector>

namespace {

struct Slots {
  std::vector<const luaL_Reg*> core, general, rendering;
};

Slots MakeDefaultSlots() {
  Slots s;
  s.core.push_back(kCoreScriptFunctions);
  s.general.push_back(kServiceScriptFunctions);
  return s;
}

Slots& TheSlots() {
  static Slots slots = MakeDefaultSlots();
  return slots;
}

std::vector<const luaL_Reg*>& SlotOf(CPScriptTable slot) {
  switch (slot) {
    case CPScriptTable::Core:
      return TheSlots().core;
    case CPScriptTable::General:
      return TheSlots().general;
    case CPScriptTable::Rendering:
      return TheSlots().rendering;
  }
  return TheSlots().general;
}

// One function under two names is one function value, so scripts see the aliases as equal.
// closures: the stack index of a table holding each function's value by slot number.
void RegisterRows(lua_State* L, const std::vector<const luaL_Reg*>& tables, int closures,
                  std::unordered_map<lua_CFunction, int>& slots) {
  for (const luaL_Reg* rows : tables) {
    for (const luaL_Reg* row = rows; row && row->name; ++row) {
      // The size is read before the insertion, so slot numbers run 1, 2, 3 and a repeated function
      // gets its first number back.
      auto [it, isNew] = slots.emplace(row->func, static_cast<int>(slots.size()) + 1);
      if (isNew) {
        lua_pushcfunction(L, row->func);
        lua_pushvalue(L, -1);
        lua_rawseti(L, closures, it->second);
      } else {
        lua_rawgeti(L, closures, it->second);
      }
      lua_setglobal(L, row->name);
    }
  }
}

}  // namespace

void AddScriptFunctions(CPScriptTable slot, const luaL_Reg* rows) {
  auto& tables = SlotOf(slot);
  if (rows && std::find(tables.begin(), tables.end(), rows) == tables.end()) tables.push_back(rows);
}

void RegisterScriptFunctions(lua_State* L) {
  // Room for the closure table, a function and its copy. It may raise, so it precedes the map.
  luaL_checkstack(L, 4, "registering script functions");
  lua_newtable(L);
  int closures = lua_gettop(L);
  std::unordered_map<lua_CFunction, int> slots;
  RegisterRows(L, TheSlots().core, closures, slots);
  RegisterRows(L, TheSlots().general, closures, slots);
  RegisterRows(L, TheSlots().rendering, closures, slots);
  lua_pop(L, 1);
}

void ResetScriptFunctionTables() { TheSlots() = MakeDefaultSlots(); }

const char* OptionalText(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
    // Converts a number in place; the pointer holds only while the value stays on the stack.
    const char* text = lua_tostring(L, index);
    return text ? text : "";
  }
  return "";
}

int SaturateToInt(double value) {
  if (std::isnan(value)) return 0;
  // Converting an out-of-range double to int is undefined, so the limits come first: 3e9 gives
  // INT_MAX.
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);  // truncates toward zero
}

int ReadInt(lua_State* L, int index) { return SaturateToInt(lua_tonumber(L, index)); }
