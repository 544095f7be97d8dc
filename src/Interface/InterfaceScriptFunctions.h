#pragma once
// The script functions a menu cannot run without (the game's general table) and the core
// functions' hooks that act on screens (LockButton, UnlockButton).

#include <lua5.1/lua.hpp>

extern const luaL_Reg kInterfaceScriptFunctions[];

// Fills the core script hooks for LockButton and UnlockButton; Remove empties them again.
void InstallInterfaceScriptHooks();
void RemoveInterfaceScriptHooks();
