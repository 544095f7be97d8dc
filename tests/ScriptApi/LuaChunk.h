// Lua text run on a test's own state, and the values it gives read back as text.
#pragma once

#include <lua5.1/lua.hpp>

#include <string>

namespace scriptapi_test {

// Runs a chunk; "" when it ran, else the error, taken off the stack.
inline std::string RunChunk(lua_State* L, const std::string& code) {
  if (luaL_dostring(L, code.c_str()) == 0) return "";
  std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
  lua_pop(L, 1);
  return error;
}

// The values of an expression list joined by ",", each shown as `show` (Lua text that reads the
// value as `v`) shows it; "error: ..." when the list does not run.
inline std::string EvalList(lua_State* L, const std::string& expressions,
                            const std::string& show = "tostring(v)") {
  const std::string error = RunChunk(
      L,
      "local r = {n = 0} local function keep(...) r.n = select('#', ...) for i = 1, "
      "r.n do local v = (select(i, ...)) r[i] = " +
          show + " end end keep(" + expressions + ") __result = table.concat(r, ',', 1, r.n)");
  if (!error.empty()) return "error: " + error;
  lua_getglobal(L, "__result");
  std::string value = lua_tostring(L, -1);
  lua_pop(L, 1);
  return value;
}

}  // namespace scriptapi_test
