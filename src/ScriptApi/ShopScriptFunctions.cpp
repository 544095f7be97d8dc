// The shop's catalogues, money, profiles, difficulty and the bonus list, all kept by the game data.

#include <cmath>
#include <cstdio>
#include <tuple>

#include "Core/Settings.h"
#include "Game/GameData.h"
#include "Game/Vehicle.h"
#include "Script/ScriptManager.h"
#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptArgs.h"

namespace {

// The program keeps a game data for the whole run; without one (a bare script state) every
// function reads as an empty game: no items, no money, empty names.
CPGameData* ShopData() { return GetGameData(); }

// Name key text, price, the kind's numbers, text key text, unlocking mission; nothing for a name
// the catalogue lacks (the lookup inserts nothing).
template <typename Record>
int PushItemInfo(lua_State* L, CPItemCatalog<Record> CPGameData::*catalog) {
  CPGameData* data = ShopData();
  std::optional<std::string> name = ArgText(L, 1);
  // The member pointer picks the catalogue, so one body serves every item kind; a missing game
  // data or an unreadable name ends like an unknown item, with no results.
  const Record* found = data && name ? (data->*catalog).Find(*name) : nullptr;
  if (!found) return 0;
  const Record record = *found;  // GetText below may grow the string table, not the catalogue
  // Four values are common to all kinds: name, price, text and mission. The tuple adds the kind's
  // own, so a record with two numbers returns 6 values.
  const int count = 4 + static_cast<int>(std::tuple_size_v<decltype(record.Numbers())>);
  luaL_checkstack(L, count, "item info");
  PushText(L, data->GetText(record.nameKey));
  lua_pushnumber(L, record.price);
  // The comma fold pushes the numbers left to right, so the order inside Numbers() is the order in
  // which scripts receive them.
  std::apply([L](const auto&... number) { (lua_pushnumber(L, number), ...); }, record.Numbers());
  PushText(L, data->GetText(record.textKey));
  lua_pushnumber(L, record.unlockMission);
  return count;
}

// These wrappers only choose the catalogue; the record type is deduced from the member pointer,
// and with it the number of results.
int GetWeaponInfo(lua_State* L) { return PushItemInfo(L, &CPGameData::weaponCatalog); }
int GetMineInfo(lua_State* L) { return PushItemInfo(L, &CPGameData::mineCatalog); }
int GetSuperWeaponInfo(lua_State* L) { return PushItemInfo(L, &CPGameData::superWeaponCatalog); }
int GetBumperInfo(lua_State* L) { return PushItemInfo(L, &CPGameData::bumperCatalog); }
int GetEquipmentInfo(lua_State* L) { return PushItemInfo(L, &CPGameData::equipmentCatalog); }
int GetArmorInfo(lua_State* L) { return PushItemInfo(L, &CPGameData::armorCatalog); }
int GetEngineInfo(lua_State* L) { return PushItemInfo(L, &CPGameData::engineCatalog); }

// The count and the table of the catalogue's unlocked names, in shop order, less those the
// installed test leaves out. The table is built at the top of the stack, whatever was passed.
template <typename Record, typename Installed>
int PushShopNames(lua_State* L, CPItemCatalog<Record> CPGameData::*catalog, Installed isInstalled) {
  // Pointers into the catalogue's own entries, valid because nothing below changes the shop list
  // before the names are pushed.
  std::vector<const std::string*> names;
  if (const CPGameData* data = ShopData()) {
    // In difficult mode the current mission no longer matters and everything up to 15 is offered.
    // Otherwise an item with unlockMission 4 is missing at mission 3 and appears at mission 4.
    const std::int32_t limit = data->difficultMode ? 15 : data->currentMission;
    // Installed items are judged by carSetup, the set-up being edited, not by realCarSetup, which
    // the race HUD reads.
    for (const CPShopEntry<Record>& entry : (data->*catalog).shopList)
      if (entry.record.unlockMission <= limit && !isInstalled(data->carSetup, entry.name))
        names.push_back(&entry.name);
  }
  // Room for the count, the table and the one name being stored; without game data the script
  // still gets 0 and an empty table.
  luaL_checkstack(L, 3, "shop names");
  lua_pushnumber(L, static_cast<lua_Number>(names.size()));
  lua_createtable(L, static_cast<int>(names.size()), 0);
  int index = 0;
  for (const std::string* name : names) {
    PushText(L, *name);
    // The store pops the name and leaves the table on top for the next round. The index is raised
    // first, so the names fill 1 to the count as Lua arrays expect.
    lua_rawseti(L, -2, ++index);
  }
  return 2;
}

int GetWeaponNames(lua_State* L) {
  return PushShopNames(L, &CPGameData::weaponCatalog,
                       [](const CPCarSetup& setup, const std::string& name) {
                         // A weapon fitted in one slot is left out for the others too, since the
                         // list is not made per slot.
                         for (const std::string& weapon : setup.weapons)
                           if (weapon == name) return true;
                         return false;
                       });
}
int GetMineNames(lua_State* L) {
  return PushShopNames(
      L, &CPGameData::mineCatalog,
      [](const CPCarSetup& setup, const std::string& name) { return name == setup.mine; });
}
int GetSuperWeaponNames(lua_State* L) {
  // A full rack offers none, whatever their names.
  return PushShopNames(
      L, &CPGameData::superWeaponCatalog,
      [](const CPCarSetup& setup, const std::string&) { return setup.superWeaponCount >= 3; });
}
int GetBumperNames(lua_State* L) {
  return PushShopNames(
      L, &CPGameData::bumperCatalog,
      [](const CPCarSetup& setup, const std::string& name) { return name == setup.bumper; });
}
int GetEquipmentNames(lua_State* L) {
  return PushShopNames(L, &CPGameData::equipmentCatalog,
                       [](const CPCarSetup& setup, const std::string& name) {
                         // Either of the two equipment places counts as installed.
                         return name == setup.equipment[0] || name == setup.equipment[1];
                       });
}
int GetArmorNames(lua_State* L) {
  return PushShopNames(
      L, &CPGameData::armorCatalog,
      [](const CPCarSetup& setup, const std::string& name) { return name == setup.armor; });
}
int GetEngineNames(lua_State* L) {
  return PushShopNames(
      L, &CPGameData::engineCatalog,
      [](const CPCarSetup& setup, const std::string& name) { return name == setup.engine; });
}

// Searches the shop list by exact, case-sensitive name. Unlock missions and installed items play
// no part, so a name can be valid here and still be absent from the lists PushShopNames gives.
template <typename Record>
bool ListHolds(const CPItemCatalog<Record>& catalog, const std::string& name) {
  for (const CPShopEntry<Record>& entry : catalog.shopList)
    if (entry.name == name) return true;
  return false;
}

int IsValidGameDataName(lua_State* L) {
  std::optional<std::string> name = ArgText(L, 1);
  const CPGameData* data = ShopData();
  // The catalogues are tried in turn until one holds the name; an argument that is neither string
  // nor number gives false instead of an error.
  bool valid = data && name &&
               (ListHolds(data->weaponCatalog, *name) || ListHolds(data->mineCatalog, *name) ||
                ListHolds(data->superWeaponCatalog, *name) ||
                ListHolds(data->bumperCatalog, *name) || ListHolds(data->equipmentCatalog, *name) ||
                ListHolds(data->armorCatalog, *name) || ListHolds(data->engineCatalog, *name));
  lua_pushboolean(L, valid);
  return 1;
}

// A money that is not finite would be saved and shown as "nan"; it changes nothing.
int SetMoney(lua_State* L) {
  // Narrowing happens before the finite test, so 1e39, finite as a Lua number, becomes infinity
  // and is refused. A missing or non-numeric argument reads as 0 and does set the money to 0.
  float amount = ArgFloat(L, 1);
  CPGameData* data = ShopData();
  if (!data || !std::isfinite(amount)) return 0;
  // Stored before the command goes out, so a handler that calls GetMoney reads the new amount.
  data->money = amount;
  // The longest finite float needs 44 bytes here: a sign, 39 digits, the point, two decimals and
  // the terminator.
  char text[64];
  // The menu receives the amount as text with two decimals, so 1234.5 is sent as "1234.50".
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(data->money));
  if (CPScriptManager* manager = GetScriptManager())
    manager->SendCommandByName("gamemenu", "change_money", text);
  return 0;
}

int GetMoney(lua_State* L) {
  CPGameData* data = ShopData();
  lua_pushnumber(L, data ? data->money : 0.0f);
  return 1;
}

int InitPlayer(lua_State*) {
  if (CPGameData* data = ShopData()) data->LoadPlayer();
  return 0;
}

int NewPlayer(lua_State* L) {
  std::optional<std::string> name = ArgText(L, 1);
  CPGameData* data = ShopData();
  if (!data || !name) return 0;
  // The name must be in place before the profile is saved; the save call takes no name of its own.
  data->playerName = *name;
  data->SaveNewProfile();
  return 0;
}

int SetPlayerName(lua_State* L) {
  CPGameData* data = ShopData();
  std::optional<std::string> name = ArgText(L, 1);
  // Only the name in memory changes; unlike NewPlayer, nothing is saved here.
  if (data && name) data->playerName = *name;
  return 0;
}

// With an argument, the model name of that vehicle ("" for anything that is not one).
int GetPlayerName(lua_State* L) {
  // The argument count decides, not the value, so GetPlayerName(nil) gives "" and not the player's
  // name.
  if (lua_gettop(L) >= 1) {
    const CPVehicle* vehicle = ArgObject<CPVehicle>(L, 1);
    PushText(L, vehicle ? vehicle->modelName : std::string());
    return 1;
  }
  CPGameData* data = ShopData();
  PushText(L, data ? data->playerName : std::string());
  return 1;
}

int SetProfileName(lua_State* L) {
  CPGameData* data = ShopData();
  std::optional<std::string> name = ArgText(L, 1);
  // More than an assignment: the name goes to ResetForLoad, so calling this is not a plain
  // counterpart of GetProfileName.
  if (data && name) data->ResetForLoad(*name);
  return 0;
}

int GetProfileName(lua_State* L) {
  CPGameData* data = ShopData();
  PushText(L, data ? data->profileName : std::string());
  return 1;
}

int SetDifficult(lua_State* L) {
  // Lua truth applies: only nil, false or no argument switch the mode off, and the number 0
  // switches it on.
  bool on = ArgBool(L, 1);
  if (CPGameData* data = ShopData()) {
    // The flag is set before the difficulty is loaded, so the load sees the new mode. The same
    // flag lifts the mission limit in PushShopNames.
    data->difficultMode = on;
    data->LoadDifficulty();
  }
  return 0;
}

int GetDifficult(lua_State* L) {
  CPGameData* data = ShopData();
  // A number, not a boolean: since 0 is true in a Lua condition, scripts have to compare the
  // result with 1.
  lua_pushnumber(L, data && data->difficultMode ? 1 : 0);
  return 1;
}

int ClearGameData(lua_State*) {
  if (CPGameData* data = ShopData()) data->Clear();
  return 0;
}

int AddBonus(lua_State* L) {
  CPGameData* data = ShopData();
  // Any kind of engine object is accepted; a null or retired handle makes the call do nothing.
  CPRefObject* object = ArgObject<CPRefObject>(L, 1);
  // A missing or non-numeric second argument is stored as 0.
  if (data && object) data->AddBonus(object, ArgInt(L, 2));
  return 0;
}

int EraseBonus(lua_State* L) {
  CPGameData* data = ShopData();
  CPRefObject* object = ArgObject<CPRefObject>(L, 1);
  if (data && object) data->EraseBonus(object);
  return 0;
}

int GetBonusesCount(lua_State* L) {
  CPGameData* data = ShopData();
  // Entries whose objects are gone are counted too, so the number matches the length of
  // GetBonusList's table.
  lua_pushnumber(L, data ? static_cast<lua_Number>(data->bonusList.size()) : 0);
  return 1;
}

int ClearBonuses(lua_State*) {
  if (CPGameData* data = ShopData()) data->ClearBonuses();
  return 0;
}

// {handle, number} per entry, in list order; an entry whose object's handle was retired (the object
// deleted) shows the null handle.
int GetBonusList(lua_State* L) {
  CPGameData* data = ShopData();
  // The loop walks a copy of the list; without game data the script gets an empty table, not nil.
  const std::vector<CPBonusEntry> entries = data ? data->bonusList : std::vector<CPBonusEntry>();
  luaL_checkstack(L, 4, "bonus list");
  lua_createtable(L, static_cast<int>(entries.size()), 0);
  int index = 0;
  for (const CPBonusEntry& entry : entries) {
    lua_createtable(L, 2, 0);
    PushKnownObject(L, entry.Live());
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, entry.number);
    lua_rawseti(L, -2, 2);
    // With both fields stored, the pair is on top and the outer table below it, so -2 now means
    // the outer table, while in the two stores above it meant the pair.
    lua_rawseti(L, -2, ++index);
  }
  return 1;
}

}  // namespace

// The functions above have internal linkage and are reached through this table, so a new one needs
// a row before the closing null pair. The extern declaration in ScriptApi.h gives this const array
// external linkage; without that include it would be local to this source.
const luaL_Reg kShopScriptFunctions[] = {
    {"GetWeaponInfo", GetWeaponInfo},
    {"GetMineInfo", GetMineInfo},
    {"GetSuperWeaponInfo", GetSuperWeaponInfo},
    {"GetBumperInfo", GetBumperInfo},
    {"GetEquipmentInfo", GetEquipmentInfo},
    {"GetArmorInfo", GetArmorInfo},
    {"GetEngineInfo", GetEngineInfo},
    {"GetWeaponNames", GetWeaponNames},
    {"GetMineNames", GetMineNames},
    {"GetSuperWeaponNames", GetSuperWeaponNames},
    {"GetBumperNames", GetBumperNames},
    {"GetEquipmentNames", GetEquipmentNames},
    {"GetArmorNames", GetArmorNames},
    {"GetEngineNames", GetEngineNames},
    {"IsValidGameDataName", IsValidGameDataName},
    {"SetMoney", SetMoney},
    {"GetMoney", GetMoney},
    {"InitPlayer", InitPlayer},
    {"NewPlayer", NewPlayer},
    {"SetPlayerName", SetPlayerName},
    {"GetPlayerName", GetPlayerName},
    {"SetProfileName", SetProfileName},
    {"GetProfileName", GetProfileName},
    {"SetDifficult", SetDifficult},
    {"GetDifficult", GetDifficult},
    {"ClearGameData", ClearGameData},
    {"AddBonus", AddBonus},
    {"EraseBonus", EraseBonus},
    {"GetBonusesCount", GetBonusesCount},
    {"ClearBonuses", ClearBonuses},
    {"GetBonusList", GetBonusList},
    {nullptr, nullptr},
};
