#pragma once
// The game script functions: the engine operations the game's Lua scripts call by name, as
// {name, function} tables ending with {nullptr, nullptr}, one per theme, for the general slot of
// the script function registration (Script/ScriptFunctions.h).

#include <lua5.1/lua.hpp>

namespace platform {
class LinkOpener;
}

// The level's lifetime, the race's rules, clocks, laps, records and progress counters.
extern const luaL_Reg kLevelScriptFunctions[];
// Named sounds, music, settings, the clock, files and links.
extern const luaL_Reg kSystemScriptFunctions[];
// The car set-up of the shop, its commit and presets, and the live tuning of the player's car.
extern const luaL_Reg kCarSetupScriptFunctions[];
// The shop's catalogues, money, profiles, difficulty and the bonus list.
extern const luaL_Reg kShopScriptFunctions[];
// The six save slots.
extern const luaL_Reg kSaveGameScriptFunctions[];
// Screens: windows, texts, edit boxes, cursor and focus; screen rays, visibility, image sizes and
// the loading screen.
extern const luaL_Reg kGameInterfaceScriptFunctions[];
// The chase camera, scene objects, renderer effects and the two video players.
extern const luaL_Reg kCameraScriptFunctions[];
// The player's and the opponents' cars: state, impulses, locks, damage, sides and minimap dots.
extern const luaL_Reg kVehicleScriptFunctions[];
// The race HUD, the race standings and the cameras' fields of view.
extern const luaL_Reg kRaceHudScriptFunctions[];
// Firing, weapon slots, the fire and mine buttons, bonuses, explosions, the super weapon and
// script-flown lightning.
extern const luaL_Reg kWeaponScriptFunctions[];
// The mission file's checkpoint records and the enemy decisions: types, sources, spots, data.
extern const luaL_Reg kMissionScriptFunctions[];
// The checkpoint marker and the minimap's arrow, the level's size, the race path and the sun.
extern const luaL_Reg kTrackScriptFunctions[];

// The opener GoURL and GoURLlink hand documents and links to; null opens nothing. The program
// sets it at start-up and clears it at shutdown; the opener must outlive its use.
void SetScriptLinkOpener(platform::LinkOpener* opener);
platform::LinkOpener* ScriptLinkOpener();

// The tuning selection of Pup and Pdown: 0 to 18, 0 at start.
int TuningIndex();
// Deletes what scripts made and the engine keeps for them: the level in play and the lightning
// started outside any level. They hold the managers' materials, sounds and bodies, so the program
// calls this before those managers go.
void DeleteScriptMadeObjects();
// Back to the starting state: no link opener, tuning index 0, no level objects noted, no
// level-less lightning, no path cursor kept (tests).
void ResetScriptApiState();
