// Timer, script and difficulty functions of the game's general table that the engine core serves.

#include <cfloat>
#include <cmath>

#include "Core/FrameValues.h"
#include "Core/GlobalTimer.h"
#include "Core/Kernel.h"
#include "Core/Settings.h"
#include "Script/HandleTable.h"
#include "Script/LuaScript.h"
#include "Script/ScriptFunctions.h"

int ScriptDeactivateObject(lua_State* L);

namespace {

int StopGlobalTimer(lua_State*) {
  if (CPGlobalTimer* timer = CPGlobalTimer::Instance()) timer->Stop();
  FrameDeltaTime = 0.0f;
  return 0;
}

int StartGlobalTimer(lua_State*) {
  CPGlobalTimer* timer = CPGlobalTimer::Instance();
  CPKernel* kernel = CPKernel::Instance();
  if (timer && kernel) kernel->AddTask(timer);
  return 0;
}

int ClearTimer(lua_State*) {
  FrameDeltaTime = 0.0f;
  return 0;
}

// 0 pauses the clocks; a negative, infinite or NaN factor would run them backwards or poison every
// frame step, so it keeps the scale there is.
int SetTemp(lua_State* L) {
  double scale = lua_tonumber(L, 1);
  if (std::isfinite(scale) && scale >= 0.0 && scale <= FLT_MAX)
    TimeScale = static_cast<float>(scale);
  return 0;
}

int GetTemp(lua_State* L) {
  lua_pushnumber(L, TimeScale);
  return 1;
}

int StopScript(lua_State* L) {
  if (auto* script = ReadHandleAs<CPLuaScript>(L, 1, HANDLE_SCRIPT)) script->stopRequested = true;
  return 0;
}

int SetDifficulty(lua_State* L) {
  SettingCamSpeed = ReadInt(L, 1);
  return 0;
}

int GetDifficulty(lua_State* L) {
  lua_pushnumber(L, SettingCamSpeed);
  return 1;
}

}  // namespace

const luaL_Reg kServiceScriptFunctions[] = {
    {"StopGlobalTimer", StopGlobalTimer},
    {"StartGlobalTimer", StartGlobalTimer},
    {"ClearTimer", ClearTimer},
    {"ClearGlobalTimer", ClearTimer},
    {"SetTemp", SetTemp},
    {"GetTemp", GetTemp},
    {"StopScript", StopScript},
    {"SetDifficulty", SetDifficulty},
    {"GetDifficulty", GetDifficulty},
    {"DeactivateInterface", ScriptDeactivateObject},
    {nullptr, nullptr},
};
