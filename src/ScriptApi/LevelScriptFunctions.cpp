// The level and race functions: the scripts create, start, stop and delete the level, set the
// race's rules, read its clocks, laps and records and keep the player's progress counters.

#include <algorithm>
#include <cstdio>
#include <string>

#include "Core/FrameValues.h"
#include "Core/GlobalTimer.h"
#include "Core/Kernel.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Render/ParticlesManager.h"
#include "ScriptApi/GameScriptHelpers.h"
#include "ScriptApi/LevelAccess.h"
#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptArgs.h"

namespace {

constexpr int kMaxTransportCount = 64;
constexpr float kNoBestLap = 100000.0f;
constexpr int kHudLaps = 10;
constexpr int kHudTableSize = 40;
constexpr std::int32_t kVeyralPlayerFlags = 10;
constexpr std::int32_t kSornathPlayerFlags = 9;

CPGameData* Data() { return GetGameData(); }

// The game data's lap state; a bare state without game data reads as a race not yet driven.
const CPRoundState& PlayerRound() {
  static const CPRoundState kNone;
  const CPGameData* data = Data();
  return data ? data->playerRound : kNone;
}

// The lap time at a 0-based index, 0 outside the table.
float LapTime(const CPRoundState& state, long long index) {
  if (index < 0 || index >= static_cast<long long>(state.roundTimes.size())) return 0.0f;
  return state.roundTimes[static_cast<std::size_t>(index)];
}

void PushBool(lua_State* L, bool value) { lua_pushboolean(L, value ? 1 : 0); }

// --- Level lifetime and race control

// A name that is not text (or could not name a file whole) loads nothing and keeps the level.
int InitLevel(lua_State* L) {
  const bool time = lua_gettop(L) > 2 && ArgBool(L, 3);
  const bool single = ArgBool(L, 2);
  std::optional<std::string> name = ArgText(L, 1);
  if (!name || name->find('\0') != std::string::npos) return 0;
  // The old level goes first (its race stopped); nothing taken from it may read as live again.
  RetireLevelHandles();
  ::InitLevel(*name, single, time);
  RememberLevelObjects();
  return 0;
}

int StartLevel(lua_State*) {
  if (CPLevel* level = CurrentLevel()) {
    level->StartRace();
    RememberLevelObjects();
  }
  return 0;
}

int StopLevel(lua_State*) {
  if (CPParticlesManager* particles = CPParticlesManager::Instance) particles->Clear();
  if (CPLevel* level = CurrentLevel()) {
    // The stop lets go of the vehicles and paths; their handles still go with the level.
    RememberLevelObjects();
    level->StopRace();
  }
  return 0;
}

int DeleteLevel(lua_State*) {
  if (!CurrentLevel()) return 0;
  RetireLevelHandles();
  ::DeleteLevel();
  return 0;
}

// The drivers' pool is built from it at the next load: a bounded count keeps that pool sane.
int SetLevelTransportCount(lua_State* L) {
  if (CPGameData* data = Data())
    data->transportCount = std::clamp(ArgInt(L, 1), 0, kMaxTransportCount);
  return 0;
}

int SetUpdateTime(lua_State* L) {
  if (CPLevel* level = CurrentLevel()) level->updateTime = ArgBool(L, 1);
  return 0;
}

int IsRaceStarted(lua_State* L) {
  CPLevel* level = CurrentLevel();
  if (!level) return 0;
  PushBool(L, level->updateTime);
  return 1;
}

int SetReversed(lua_State* L) {
  if (CPLevel* level = CurrentLevel()) level->reversed = ArgBool(L, 1);
  return 0;
}

int SetPlaceToFinish(lua_State* L) {
  if (CPLevel* level = CurrentLevel()) level->placeToFinish = ArgInt(L, 1);
  return 0;
}

int SetLevelStarted(lua_State* L) {
  if (CPGameData* data = Data()) data->levelStarted = ArgBool(L, 1);
  return 0;
}

int IsLevelStarted(lua_State* L) {
  const CPGameData* data = Data();
  PushBool(L, data && data->levelStarted);
  return 1;
}

int IsSingleMode(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  PushBool(L, level && level->singleMode);
  return 1;
}

int IsTimeMode(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  PushBool(L, level && level->timeMode);
  return 1;
}

int SetSingle(lua_State* L) {
  if (CPGameData* data = Data()) data->singleRace = ArgBool(L, 1);
  return 0;
}

int IsSingle(lua_State* L) {
  const CPGameData* data = Data();
  PushBool(L, data && data->singleRace);
  return 1;
}

int SetTimeAttack(lua_State* L) {
  if (CPGameData* data = Data()) data->timeAttack = ArgBool(L, 1);
  return 0;
}

int IsTimeAttack(lua_State* L) {
  const CPGameData* data = Data();
  PushBool(L, data && data->timeAttack);
  return 1;
}

// The flags of the player's vehicle at the next load: player plus Veyral (true) or Sornath side.
int SetPlayerType(lua_State* L) {
  if (CPGameData* data = Data())
    data->playerType = ArgBool(L, 1) ? kVeyralPlayerFlags : kSornathPlayerFlags;
  return 0;
}

// --- Clocks and timers

int ClearTimer(lua_State*) {
  FrameDeltaTime = 0.0f;
  return 0;
}

int StopGlobalTimer(lua_State*) {
  if (CPGlobalTimer* timer = CPGlobalTimer::Instance()) timer->Stop();
  FrameDeltaTime = 0.0f;
  return 0;
}

// Starting the timer restarts its reading and zeroes the step, so a running one is left alone.
int StartGlobalTimer(lua_State*) {
  CPGlobalTimer* timer = CPGlobalTimer::Instance();
  CPKernel* kernel = CPKernel::Instance();
  if (timer && kernel && !timer->running) kernel->AddTask(CPRefPtr<CPKernelTask>(timer));
  return 0;
}

int GetFullTime(lua_State* L) {
  lua_pushnumber(L, GameTime);
  return 1;
}

int SetLevelTime(lua_State* L) {
  CPLevel* level = CurrentLevel();
  if (!level) return 0;
  const CPGameData* data = Data();
  level->levelTime = ArgFloat(L, 1) * (data ? data->timeFactor : 1.0f);
  return 0;
}

int GetCheckpointTime(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  PushTime(L, level ? level->checkpointTimer : 0.0f);
  return 3;
}

int ClearLevelTimers(lua_State*) {
  CPGameData* data = Data();
  if (CurrentLevel() && data) data->levelTimer = 0.0f;
  return 0;
}

int SetRoundTime(lua_State* L) {
  if (CPGameData* data = Data()) data->roundTime = ArgFloat(L, 1);
  return 0;
}

int GetRoundTime(lua_State* L) {
  const CPGameData* data = Data();
  lua_pushnumber(L, data ? data->roundTime : 0.0f);
  return 1;
}

// --- Laps and lap times

int SetNumRounds(lua_State* L) {
  if (CPGameData* data = Data()) data->roundsNumber = ArgInt(L, 1);
  return 0;
}

int GetRoundsNumber(lua_State* L) {
  const CPGameData* data = Data();
  lua_pushnumber(L, data ? data->roundsNumber : 0);
  return 1;
}

int GetCurrentRound(lua_State* L) {
  lua_pushnumber(L, PlayerRound().round);
  return 1;
}

// The running time of the current lap; a lap number outside the table reads as 0.
int GetTime(lua_State* L) {
  const CPRoundState& state = PlayerRound();
  PushTime(L, state.round <= 0 ? 0.0f : LapTime(state, state.round - 1LL));
  return 3;
}

int GetTimeAttack(lua_State* L) {
  PushTime(L, LapTime(PlayerRound(), 0));
  return 3;
}

// The shortest positive time of the laps before the current one.
int GetTimeBest(lua_State* L) {
  const CPRoundState& state = PlayerRound();
  float best = kNoBestLap;
  const long long completed =
      std::min<long long>(state.round - 1LL, static_cast<long long>(state.roundTimes.size()));
  for (long long i = 0; i < completed; ++i) {
    const float time = LapTime(state, i);
    if (time > 0.0f && time < best) best = time;
  }
  PushTime(L, best == kNoBestLap ? 0.0f : best);
  return 3;
}

// The HUD's lap table: 40, then minutes, seconds, hundredths and "driven" of laps 1 to 10.
int UpdateRoundsTime(lua_State* L) {
  const CPRoundState& state = PlayerRound();
  luaL_checkstack(L, 4, "lap table");
  lua_pushnumber(L, kHudTableSize);
  lua_createtable(L, kHudTableSize, 0);
  for (int i = 1; i <= kHudLaps; ++i) {
    const CPRaceTime time = SplitRaceTime(LapTime(state, i - 1));
    lua_pushnumber(L, time.minutes);
    lua_rawseti(L, -2, 4 * i - 3);
    lua_pushnumber(L, time.seconds);
    lua_rawseti(L, -2, 4 * i - 2);
    lua_pushnumber(L, time.hundredths);
    lua_rawseti(L, -2, 4 * i - 1);
    PushBool(L, i <= state.round);
    lua_rawseti(L, -2, 4 * i);
  }
  return 2;
}

// --- Records and best runs

// The rows of record table n as {name, "mm:ss:hh"}, an empty row as {"", ""}; a table number
// outside 1 to 6 gives an empty table.
int GetRecords(lua_State* L) {
  const int table = ArgInt(L, 1);
  luaL_checkstack(L, 4, "records");
  lua_newtable(L);
  const CPGameData* data = Data();
  if (!data) return 1;
  int k = 0;
  for (const CPRecordEntry& row : data->GetRecords(table)) {
    lua_createtable(L, 2, 0);
    if (row.name.empty()) {
      PushText(L, "");
      lua_rawseti(L, -2, 1);
      PushText(L, "");
      lua_rawseti(L, -2, 2);
    } else {
      PushText(L, row.name);
      lua_rawseti(L, -2, 1);
      char text[48];
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", row.minutes, row.seconds, row.hundredths);
      PushText(L, text);
      lua_rawseti(L, -2, 2);
    }
    lua_rawseti(L, -2, ++k);
  }
  return 1;
}

// Offers the player's best lap of the race to record table n; false when it did not enter, the
// table number is outside 1 to 6, or no lap was driven.
int CheckPlayerRecords(lua_State* L) {
  const int table = ArgInt(L, 1);
  CPGameData* data = Data();
  bool entered = false;
  if (data && table >= 1 && table <= kRecordTableCount) {
    if (std::optional<CPRecordEntry> entry = data->PlayerLapRecord())
      entered = data->CheckRecord(table, *entry);
  }
  PushBool(L, entered);
  return 1;
}

int SaveScore(lua_State*) {
  if (const CPGameData* data = Data()) data->SaveScore();
  return 0;
}

// The best run of a level, counted from 0; (0, 0, 0) outside the table.
void PushLevelBest(lua_State* L, long long index) {
  const CPGameData* data = Data();
  const bool known = data && index >= 0 && index < static_cast<long long>(data->levelBests.size());
  PushTime(L, known ? data->levelBests[static_cast<std::size_t>(index)].bestTime : 0.0f);
}

// The current level's best run; only levels 1 to 12 have one.
int GetBestTimeAttack(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  const std::int32_t number = level ? level->levelNumber : 0;
  PushLevelBest(L, number >= 1 && number <= 12 ? number - 1LL : -1LL);
  return 3;
}

int GetBestTimeAttack2(lua_State* L) {
  PushLevelBest(L, ArgInt(L, 1));
  return 3;
}

// --- Progress counters and score

int SetCurrentMission(lua_State* L) {
  if (CPGameData* data = Data()) data->currentMission = ArgInt(L, 1);
  return 0;
}

int GetCurrentMission(lua_State* L) {
  const CPGameData* data = Data();
  lua_pushnumber(L, data ? data->currentMission : 0);
  return 1;
}

int SetNumRacesPassed(lua_State* L) {
  if (CPGameData* data = Data()) data->racesPassed = ArgInt(L, 1);
  return 0;
}

int GetNumRacesPassed(lua_State* L) {
  const CPGameData* data = Data();
  lua_pushnumber(L, data ? data->racesPassed : 0);
  return 1;
}

int SetKills(lua_State* L) {
  if (CPGameData* data = Data()) data->killCount = ArgInt(L, 1);
  return 0;
}

// The score the scripts show is the kill count.
int GetScore(lua_State* L) {
  const CPGameData* data = Data();
  lua_pushnumber(L, data ? data->killCount : 0);
  return 1;
}

int SetPoints(lua_State* L) {
  if (CPGameData* data = Data()) data->points = ArgInt(L, 1);
  return 0;
}

int GetPoints(lua_State* L) {
  const CPGameData* data = Data();
  lua_pushnumber(L, data ? data->points : 0);
  return 1;
}

// The score table of old: these keep their names and change nothing.
int AddScore(lua_State* L) {
  lua_pushnil(L);
  return 1;
}

int IsInTable(lua_State* L) {
  PushBool(L, false);
  return 1;
}

int SetScoreLine(lua_State*) { return 0; }

int GetScoreLine(lua_State* L) {
  luaL_checkstack(L, 2, "score line");
  PushText(L, "");
  lua_pushnumber(L, 0);
  return 2;
}

}  // namespace

const luaL_Reg kLevelScriptFunctions[] = {
    {"InitLevel", InitLevel},
    {"StartLevel", StartLevel},
    {"StopLevel", StopLevel},
    {"DeleteLevel", DeleteLevel},
    {"SetLevelTransportCount", SetLevelTransportCount},
    {"SetUpdateTime", SetUpdateTime},
    {"IsRaceStarted", IsRaceStarted},
    {"SetReversed", SetReversed},
    {"SetPlaceToFinish", SetPlaceToFinish},
    {"SetLevelStarted", SetLevelStarted},
    {"IsLevelStarted", IsLevelStarted},
    {"IsSingleMode", IsSingleMode},
    {"IsTimeMode", IsTimeMode},
    {"SetSingle", SetSingle},
    {"IsSingle", IsSingle},
    {"SetTimeAttack", SetTimeAttack},
    {"IsTimeAttack", IsTimeAttack},
    {"SetPlayerType", SetPlayerType},
    {"ClearTimer", ClearTimer},
    {"ClearGlobalTimer", ClearTimer},
    {"StopGlobalTimer", StopGlobalTimer},
    {"StartGlobalTimer", StartGlobalTimer},
    {"GetFullTime", GetFullTime},
    {"SetLevelTime", SetLevelTime},
    {"GetCheckpointTime", GetCheckpointTime},
    {"ClearLevelTimers", ClearLevelTimers},
    {"SetRoundTime", SetRoundTime},
    {"GetRoundTime", GetRoundTime},
    {"SetNumRounds", SetNumRounds},
    {"GetRoundsNumber", GetRoundsNumber},
    {"GetCurrentRound", GetCurrentRound},
    {"GetTime", GetTime},
    {"GetTimeAttack", GetTimeAttack},
    {"GetTimeBest", GetTimeBest},
    {"UpdateRoundsTime", UpdateRoundsTime},
    {"GetRecords", GetRecords},
    {"CheckPlayerRecords", CheckPlayerRecords},
    {"SaveScore", SaveScore},
    {"GetBestTimeAttack", GetBestTimeAttack},
    {"GetBestTimeAttack2", GetBestTimeAttack2},
    {"SetCurrentMission", SetCurrentMission},
    {"SetCurrentRace", SetCurrentMission},
    {"GetCurrentMission", GetCurrentMission},
    {"GetCurrentRace", GetCurrentMission},
    {"SetNumRacesPassed", SetNumRacesPassed},
    {"GetNumRacesPassed", GetNumRacesPassed},
    {"SetKills", SetKills},
    {"GetScore", GetScore},
    {"SetPoints", SetPoints},
    {"GetPoints", GetPoints},
    {"AddScore", AddScore},
    {"IsInTable", IsInTable},
    {"SetScoreLine", SetScoreLine},
    {"GetScoreLine", GetScoreLine},
    {nullptr, nullptr},
};
