// The enemy and mission functions: on levels with enemies the scripts load the mission file, read
// its checkpoint records and decide what to spawn and where; the enemy controller and the scripts
// do the spawning.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Core/Random.h"
#include "Game/EnemyController.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "ScriptApi/LevelAccess.h"
#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptArgs.h"

namespace {

// A source is near the player strictly between these distances.
constexpr float kNearFrom = 25.0f;
constexpr float kNearTo = 40.0f;
// Spots for enemies stay this far inside the map's edges.
constexpr float kMapMargin = 20.0f;
// The spot a source gives lies this far from it in x and y.
constexpr float kSourceOffset = 2.0f;
// The square around the player whose perimeter takes new enemies, and twice the reach of the spot
// ahead; the spot ahead draws rand() % (R / 4), so R must be at least 4.
constexpr float kSpotRange = 40.0f;
constexpr float kMovingSpeed = 2.0f;
constexpr int kSpotAttempts = 2;

CPGameData* MissionData() { return GetGameData(); }

void MissionPushBool(lua_State* L, bool value) { lua_pushboolean(L, value ? 1 : 0); }

bool IsNearPlayer(const CPEnemySource& source, const CPVehicle& player) {
  const float dx = source.position[0] - player.position.x;
  const float dy = source.position[1] - player.position.y;
  const float dz = source.position[2] - player.position.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  return d > kNearFrom && d < kNearTo;
}

// The group's sources on the side that are near the player, in the group's order. A missing
// group, or no player, gives none.
std::vector<const CPEnemySource*> NearSources(std::string_view group, bool side) {
  std::vector<const CPEnemySource*> near;
  const CPGameData* data = MissionData();
  const CPVehicle* player = LevelPlayer();
  if (!data || !player) return near;
  if (const std::vector<CPEnemySource>* sources = data->enemySources.Find(group))
    for (const CPEnemySource& source : *sources)
      if (source.side == side && IsNearPlayer(source, *player)) near.push_back(&source);
  return near;
}

// The stage number as the scripting library writes it, so 3 names the group "3".
std::string StageKey(lua_Number stage) {
  char text[64];
  std::snprintf(text, sizeof text, LUA_NUMBER_FMT, stage);
  return text;
}

// --- Mission file

// Without a level the sources stand at the origin; the checkpoint records do not need one.
int LoadMissionInfo(lua_State* L) {
  CPGameData* data = MissionData();
  std::optional<std::string> name = ArgText(L, 1);
  if (!data || !name || name->find('\0') != std::string::npos) return 0;
  CPLevel* level = CurrentLevel();
  data->LoadMissionInfo(*name, level ? &level->sourcePositions : nullptr);
  return 0;
}

int GetCheckPointsCount(lua_State* L) {
  const CPGameData* data = MissionData();
  lua_pushnumber(L, data ? static_cast<lua_Number>(data->checkpointInfos.size()) : 0);
  return 1;
}

// Counting from 0; an index outside the records gives four zeros.
int GetCheckPointInfo(lua_State* L) {
  const CPGameData* data = MissionData();
  const long long index = ArgInt(L, 1);
  if (!data || index < 0 || index >= static_cast<long long>(data->checkpointInfos.size())) {
    PushZeros(L, 4);
    return 4;
  }
  const CPMissionInfo& info = data->checkpointInfos[static_cast<std::size_t>(index)];
  lua_pushnumber(L, info.param1);
  lua_pushnumber(L, info.param2);
  lua_pushnumber(L, info.param3);
  lua_pushnumber(L, info.value);
  return 4;
}

// --- Enemy decisions

// A source of the stage's group near the player picks the type (true and its x, y); otherwise the
// checkpoint's own list does (false, 0, 0). A stage outside the records gives ("", false, 0, 0).
int GetEnemyType(lua_State* L) {
  const std::string key = StageKey(ArgNumber(L, 1));
  const long long stage = ArgInt(L, 1);
  const bool side = ArgBool(L, 2);
  luaL_checkstack(L, 4, "enemy type");
  const std::vector<const CPEnemySource*> candidates = NearSources(key, side);
  if (!candidates.empty()) {
    const unsigned draw = static_cast<unsigned>(EngineRand());
    const CPEnemySource& chosen = *candidates[draw % candidates.size()];
    PushText(L, PickWeightedName(chosen.enemyTypes));
    MissionPushBool(L, true);
    lua_pushnumber(L, chosen.position[0]);
    lua_pushnumber(L, chosen.position[1]);
    return 4;
  }
  const CPGameData* data = MissionData();
  std::string type;
  if (data && stage >= 1 && stage <= static_cast<long long>(data->checkpointInfos.size()))
    type = PickWeightedName(data->checkpointInfos[static_cast<std::size_t>(stage - 1)].enemyTypes);
  PushText(L, type);
  MissionPushBool(L, false);
  PushZeros(L, 2);
  return 4;
}

int IsEnemySourceNear(lua_State* L) {
  const bool side = ArgBool(L, 1);
  std::optional<std::string> group = ArgText(L, 2);
  MissionPushBool(L, group && !NearSources(*group, side).empty());
  return 1;
}

// A candidate spot around the player: ahead of a moving player four times in five, else on the
// perimeter of the square of side R centred on the player.
D3DXVECTOR2 SpotNearPlayer(const CPLevel& level, const CPVehicle& player) {
  constexpr float R = kSpotRange;
  const D3DXVECTOR3& p = player.position;
  if (level.playerSpeed > kMovingSpeed && EngineRand() % 5 != 0) {
    const int k = EngineRand() % static_cast<int>(R / 4);
    const D3DXVECTOR3 local(static_cast<float>(k) - R / 8, -R / 2, 0.0f);
    D3DXMATRIX turn;
    D3DXMatrixRotationQuaternion(&turn, &player.rotation);
    D3DXVECTOR3 v;
    D3DXVec3TransformCoord(&v, &local, &turn);
    D3DXVec3Normalize(&v, &v);
    v *= R / 2;
    return D3DXVECTOR2(p.x + v.x, p.y + v.y);
  }
  const int side = static_cast<int>(R);
  if (EngineRand() % 2 == 1) {
    const float cx = p.x + static_cast<float>(EngineRand() % side) - R / 2;
    const float cy = EngineRand() % 2 == 0 ? p.y + R / 2 : p.y - R / 2;
    return D3DXVECTOR2(cx, cy);
  }
  const float cy = p.y + static_cast<float>(EngineRand() % side) - R / 2;
  const float cx = EngineRand() % 2 == 0 ? p.x + R / 2 : p.x - R / 2;
  return D3DXVECTOR2(cx, cy);
}

// (accepted, x, y): a spot at least 20 units inside the map, at most two tries. A source's spot is
// its point moved by (2, 2) and draws nothing. Without a level, or without a player to place the
// spot near, nothing is accepted.
int GetPositionForEnemy(lua_State* L) {
  const int sourceType = lua_type(L, 3);
  const bool withSource = sourceType == LUA_TSTRING || sourceType == LUA_TNUMBER;
  const float x = ArgFloat(L, 4);
  const float y = ArgFloat(L, 5);
  luaL_checkstack(L, 3, "enemy spot");
  const CPLevel* level = CurrentLevel();
  const CPVehicle* player = LevelPlayer();
  if (!level || (!withSource && !player)) {
    MissionPushBool(L, false);
    PushZeros(L, 2);
    return 3;
  }
  const float hx = level->mapWidth * 0.5f - kMapMargin;
  const float hy = level->mapHeight * 0.5f - kMapMargin;
  bool accepted = false;
  D3DXVECTOR2 spot(0.0f, 0.0f);
  for (int attempt = 0; attempt < kSpotAttempts && !accepted; ++attempt) {
    spot = withSource ? D3DXVECTOR2(x + kSourceOffset, y + kSourceOffset)
                      : SpotNearPlayer(*level, *player);
    accepted = -hx <= spot.x && spot.x <= hx && -hy <= spot.y && spot.y <= hy;
  }
  MissionPushBool(L, accepted);
  lua_pushnumber(L, spot.x);
  lua_pushnumber(L, spot.y);
  return 3;
}

// A name not in the table is added with the empty record; without a table the empty record is
// read and nothing is added.
int GetEnemyData(lua_State* L) {
  const std::string name = CheckedText(L, 1);
  static const CPEnemyDataRecord kEmpty;
  CPEnemyDataTable* table = GetEnemyDataTable();
  const CPEnemyDataRecord& record = table ? table->Lookup(name) : kEmpty;
  luaL_checkstack(L, 5, "enemy data");
  lua_pushnumber(L, record.numberA);
  PushText(L, record.textB);
  lua_pushnumber(L, record.numberB);
  PushText(L, record.textA);
  PushText(L, record.textC);
  return 5;
}

// Kept for the scripts that call it; enemies are added by the enemy controller.
int AddEnemy(lua_State*) { return 0; }

}  // namespace

const luaL_Reg kMissionScriptFunctions[] = {
    {"LoadMissionInfo", LoadMissionInfo},
    {"GetCheckPointsCount", GetCheckPointsCount},
    {"GetCheckPointInfo", GetCheckPointInfo},
    {"GetEnemyType", GetEnemyType},
    {"IsEnemySourceNear", IsEnemySourceNear},
    {"GetPositionForEnemy", GetPositionForEnemy},
    {"GetEnemyData", GetEnemyData},
    {"AddEnemy", AddEnemy},
    {nullptr, nullptr},
};
