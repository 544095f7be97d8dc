// The six save slots of the profiles.

#include "Game/GameData.h"
#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptArgs.h"

namespace {

int SaveGame(lua_State*) {
  if (CPGameData* data = GetGameData()) data->SaveGame();
  return 0;
}

// Names other than "save0.sav" to "save5.sav" (a path, "..\x") are refused by the game data.
int LoadGame(lua_State* L) {
  CPGameData* data = GetGameData();
  std::optional<std::string> name = ArgText(L, 1);
  if (data && name) data->LoadGame(*name);
  return 0;
}

int DeleteSave(lua_State* L) {
  CPGameData* data = GetGameData();
  std::optional<std::string> name = ArgText(L, 1);
  if (data && name) data->DeleteSave(*name);
  return 0;
}

// The slot count and the profile name of each slot, "" for a free one.
int GetSaves(lua_State* L) {
  std::array<std::string, kSaveSlotCount> names;
  if (CPGameData* data = GetGameData()) names = data->GetSaves();
  luaL_checkstack(L, 3, "save slots");
  lua_pushnumber(L, kSaveSlotCount);
  lua_createtable(L, kSaveSlotCount, 0);
  for (int slot = 0; slot < kSaveSlotCount; ++slot) {
    PushText(L, names[static_cast<std::size_t>(slot)]);
    lua_rawseti(L, -2, slot + 1);
  }
  return 2;
}

}  // namespace

const luaL_Reg kSaveGameScriptFunctions[] = {
    {"SaveGame", SaveGame}, {"LoadGame", LoadGame}, {"DeleteSave", DeleteSave},
    {"GetSaves", GetSaves}, {nullptr, nullptr},
};
