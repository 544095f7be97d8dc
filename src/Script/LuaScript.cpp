#include "Script/LuaScript.h"

#include <lua5.1/lua.hpp>

#include <cstdio>
#include <string>

#include "Core/Log.h"
#include "Files/FileReader.h"
#include "Script/HandleTable.h"
#include "Script/ScriptFunctions.h"

namespace {

// A script's print goes to the engine's log, as its errors do: the terminal is the log's alone.
// Only protected calls here, so an error cannot jump over the line being built.
int PrintToLog(lua_State* L) {
  const int count = lua_gettop(L);
  std::string line;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) line += '\t';
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, i);
    std::size_t length = 0;
    const char* text = lua_pcall(L, 1, 1, 0) == 0 ? lua_tolstring(L, -1, &length) : nullptr;
    line.append(text ? text : "?", text ? length : 1);
    lua_pop(L, 1);
  }
  CPLog::Instance().Print(0, "%s", line.c_str());
  return 0;
}

int HostUpdate(lua_State* L) {
  lua_pushnumber(L, kScriptContinueValue);
  return lua_yield(L, 1);
}

int Panic(lua_State* L) {
  const char* text = lua_tostring(L, 1);
  CPLog::Instance().ScriptError(text ? text : "");
  return 0;
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

// True when the first value on the thread's stack reads as a number whose integer part is 7.
bool YieldedContinue(lua_State* thread) {
  if (lua_gettop(thread) < 1 || !lua_isnumber(thread, 1)) return false;
  lua_Number value = lua_tonumber(thread, 1);
  return value >= kScriptContinueValue && value < kScriptContinueValue + 1;
}

// The flow of the game stops with "main": the player must see why even with the log discarded.
constexpr const char* kMainScriptName = "main";

}  // namespace

void CPLuaScript::ReportError(const char* message) const {
  if (!message) message = "";
  CPLog::Instance().Print(0, "script %s: %s", name_.c_str(), message);
  if (name_ == kMainScriptName) {
    std::string text = message;
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "script %s: %s\n", name_.c_str(), text.c_str());
    std::fflush(stderr);
  }
}

CPLuaScript::CPLuaScript() = default;

CPLuaScript::~CPLuaScript() { CloseState(); }

void CPLuaScript::CloseState() {
  if (state_) lua_close(state_);
  state_ = nullptr;
  thread_ = nullptr;
  threadRef_ = -1;
  hasChunk_ = false;
}

bool CPLuaScript::CreateState() {
  state_ = luaL_newstate();
  if (!state_) return false;
  OpenLibrary(state_, luaopen_base, "");
  OpenLibrary(state_, luaopen_io, LUA_IOLIBNAME);
  OpenLibrary(state_, luaopen_os, LUA_OSLIBNAME);
  OpenLibrary(state_, luaopen_string, LUA_STRLIBNAME);
  OpenLibrary(state_, luaopen_math, LUA_MATHLIBNAME);
  OpenLibrary(state_, luaopen_table, LUA_TABLIBNAME);
  lua_atpanic(state_, &Panic);
  lua_register(state_, "Update", &HostUpdate);
  lua_register(state_, "print", &PrintToLog);
  RegisterScriptFunctions(state_);
  thread_ = lua_newthread(state_);
  // The registry keeps the thread alive; the collector may run at any point of the script.
  threadRef_ = luaL_ref(state_, LUA_REGISTRYINDEX);
  return thread_ != nullptr;
}

int CPLuaScript::Load(const std::string& name) {
  name_ = name;
  CPFileReader reader("Data\\Scripts\\" + name + ".lua", false);
  int result = reader.Load();
  if (result < 0) return result;
  source_.assign(reinterpret_cast<const char*>(reader.GetData()), reader.GetSize());
  CloseState();
  finished_ = false;
  if (!CreateState()) return result;
  if (luaL_loadbuffer(thread_, source_.data(), source_.size(), name_.c_str()) != 0) {
    const char* message = lua_tostring(thread_, -1);
    ReportError(message ? message : "does not compile");
    lua_settop(thread_, 0);
    return 0;
  }
  hasChunk_ = true;
  PushHandle(state_, this, HANDLE_SCRIPT);
  lua_setglobal(state_, "globalObject");
  return result;
}

bool CPLuaScript::Start() {
  if (running) return false;
  done_ = false;
  return CPKernelTask::Start();
}

void CPLuaScript::FinishWithError() {
  // Any failure ends the task, whatever the error value was.
  stopRequested = true;
  done_ = true;
  finished_ = true;
}

void CPLuaScript::Update() {
  if (done_ || !thread_) return;
  if (!hasChunk_ || finished_) {
    ReportError("cannot resume dead coroutine");
    FinishWithError();
    return;
  }
  int status = lua_resume(thread_, 0);
  if (status != 0 && status != LUA_YIELD) {
    const char* message =
        lua_type(thread_, -1) == LUA_TSTRING || lua_type(thread_, -1) == LUA_TNUMBER
            ? lua_tostring(thread_, -1)
            : "error object is not a string";
    ReportError(message);
    lua_settop(thread_, 0);
    FinishWithError();
    return;
  }
  done_ = !YieldedContinue(thread_);
  if (status == 0) {
    // The chunk returned. Returning 7 reads as "continue", but a finished coroutine cannot be
    // resumed: the next pass fails it, as resuming a dead coroutine always did.
    finished_ = true;
  }
  lua_settop(thread_, 0);
}

bool CPLuaScript::SetNextCommand() {
  if (hasCurrent_) {
    queue_.pop_back();
    hasCurrent_ = false;
  }
  hasCurrent_ = !queue_.empty();
  return hasCurrent_;
}
