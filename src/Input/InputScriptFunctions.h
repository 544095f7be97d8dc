#pragma once
// The input functions scripts call: actions on and off, key assignment, rebinding, the controls
// list, and loading and saving "Actions.cfg". Each does nothing while there is no input task.

#include <lua5.1/lua.hpp>

extern const luaL_Reg kInputScriptFunctions[];
