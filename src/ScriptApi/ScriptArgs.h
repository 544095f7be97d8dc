#pragma once
// How every game script function reads its arguments and pushes its results. No game function
// touches the stack except through these: they turn every value a script can pass (nil, tables,
// NaN, forged handles, huge strings) into a defined reading.

#include <lua5.1/lua.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Core/RefObject.h"
#include "Script/HandleTable.h"
#include "Script/ScriptFunctions.h"

// A number truncated toward zero and saturated to 32 bits; NaN and non-numbers read as 0.
inline int ArgInt(lua_State* L, int index) { return ReadInt(L, index); }
// A number as the stack holds it; anything that is not a number or a numeric string reads as 0.
inline double ArgNumber(lua_State* L, int index) { return lua_tonumber(L, index); }
// The number narrowed to single precision as engine objects store it: beyond the float range
// becomes an infinity of that sign, NaN stays NaN.
float NarrowToFloat(double value);
inline float ArgFloat(lua_State* L, int index) { return NarrowToFloat(lua_tonumber(L, index)); }
// nil and false are false, every other value is true.
inline bool ArgBool(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }
// Whether the argument reads as a number (a number or a numeric string).
inline bool ArgIsNumber(lua_State* L, int index) { return lua_isnumber(L, index) != 0; }

// A string or a number as text (embedded NULs kept); nothing for any other value.
std::optional<std::string> ArgText(lua_State* L, int index);
// A string or a number as text; any other value raises the library's argument error.
std::string CheckedText(lua_State* L, int index);

// The live object behind a handle argument when it is a T; null for nil, non-userdata, unknown,
// retired or forged ids and objects of another kind. The kind is that of the object itself, not
// the one recorded when its handle was pushed.
template <typename T>
T* ArgObject(lua_State* L, int index) {
  return dynamic_cast<T*>(ReadHandle(L, index, HANDLE_ANY));
}

// Pushes the object's handle; null pushes the null handle.
inline void PushObject(lua_State* L, CPRefObject* object, std::uint32_t kinds) {
  PushHandle(L, object, kinds);
}
// Pushes the handle the object already has; an object whose handle was retired (or never handed
// out) pushes the null handle, so a list that outlives a level cannot bring its objects back.
inline void PushKnownObject(lua_State* L, const CPRefObject* object) {
  PushHandleId(L, CPHandleTable::KnownId(object));
}
inline void PushText(lua_State* L, std::string_view text) {
  lua_pushlstring(L, text.data(), text.size());
}
// Pushes a race time as minutes, seconds and hundredths.
void PushTime(lua_State* L, float seconds);
// Pushes count zeros: the results a function gives when it has nothing to report.
void PushZeros(lua_State* L, int count);
