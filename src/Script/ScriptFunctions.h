#pragma once
// The script functions every script state gets, as data: tables of {name, function} rows in three
// slots registered in order (the core set, then the game's general table, then its rendering
// table). A name registered later replaces an earlier one, so the later table wins.

#include <lua5.1/lua.hpp>

enum class CPScriptTable { Core, General, Rendering };

// Adds a table of rows ended by {nullptr, nullptr} to a slot; tables of one slot register in the
// order they were added. Adding the same table twice has no effect.
void AddScriptFunctions(CPScriptTable slot, const luaL_Reg* rows);
// Sets every registered function as a global of the state.
void RegisterScriptFunctions(lua_State* L);
// Back to the engine's own tables (tests).
void ResetScriptFunctionTables();

// The engine's own rows.
extern const luaL_Reg kCoreScriptFunctions[];  // the core set
extern const luaL_Reg
    kServiceScriptFunctions[];  // timer, script and difficulty functions (general table)

// Argument readers shared by every script function.
// A text that is optional in spirit: nil, tables and other non-strings read as "".
const char* OptionalText(lua_State* L, int index);
// A number truncated toward zero and saturated to 32 bits (plain reads: a missing value is 0).
int ReadInt(lua_State* L, int index);
int SaturateToInt(double value);
