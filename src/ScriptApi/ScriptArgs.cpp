/*
 * Turns Lua arguments into C++ values and pushes results, reserving stack space before the
 * multi-value pushes.
 */
#include "ScriptApi/ScriptArgs.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "ScriptApi/GameScriptHelpers.h"

float NarrowToFloat(double value) {
  // The range is tested first because casting a double beyond the float range is undefined; NaN
  // fails both tests and passes through the cast.
  if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

std::optional<std::string> ArgText(lua_State* L, int index) {
  int type = lua_type(L, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return std::nullopt;
  std::size_t length = 0;
  // A number is converted in its own stack slot, so afterwards lua_type reports that argument as a
  // string.
  const char* text = lua_tolstring(L, index, &length);
  if (!text) return std::nullopt;
  return std::string(text, length);
}

std::string CheckedText(lua_State* L, int index) {
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, index, &length);
  return std::string(text, length);
}

void PushTime(lua_State* L, float seconds) {
  luaL_checkstack(L, 3, "race time");
  CPRaceTime time = SplitRaceTime(seconds);
  lua_pushnumber(L, time.minutes);
  lua_pushnumber(L, time.seconds);
  lua_pushnumber(L, time.hundredths);
}

void PushZeros(lua_State* L, int count) {
  luaL_checkstack(L, count, "results");
  for (int i = 0; i < count; ++i) lua_pushnumber(L, 0);
}
