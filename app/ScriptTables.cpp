/*
 * Hands the game's C++ script functions to the script layer, walking one constant list that pairs
 * each function array with the script table it extends.
 */
#include "app/ScriptTables.h"

#include "Input/InputScriptFunctions.h"
#include "Script/ScriptFunctions.h"
#include "ScriptApi/ScriptApi.h"
#include "Sound/SoundScriptFunctions.h"

namespace {

struct ScriptTableRow {
  CPScriptTable slot;
  // No length is kept beside the pointer, so the array itself must mark its end, by Lua's
  // convention with a null entry.
  const luaL_Reg* rows;
};

// Later rows win for equal names.
const ScriptTableRow kGameScriptTables[] = {
    {CPScriptTable::General, kInputScriptFunctions},
    {CPScriptTable::General, kSoundScriptFunctions},
    {CPScriptTable::General, kLevelScriptFunctions},
    {CPScriptTable::General, kSystemScriptFunctions},
    {CPScriptTable::General, kCarSetupScriptFunctions},
    {CPScriptTable::General, kShopScriptFunctions},
    {CPScriptTable::General, kSaveGameScriptFunctions},
    {CPScriptTable::General, kVehicleScriptFunctions},
    {CPScriptTable::General, kWeaponScriptFunctions},
    {CPScriptTable::General, kMissionScriptFunctions},
    {CPScriptTable::General, kTrackScriptFunctions},
    {CPScriptTable::Rendering, kGameInterfaceScriptFunctions},
    {CPScriptTable::Rendering, kCameraScriptFunctions},
    {CPScriptTable::Rendering, kRaceHudScriptFunctions},
};

}  // namespace

// Goes strictly in list order, so moving a row can change which function scripts reach under a
// shared name.
void RegisterGameScriptTables() {
  for (const auto& table : kGameScriptTables) AddScriptFunctions(table.slot, table.rows);
}
