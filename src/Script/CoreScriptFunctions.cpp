// The core script functions every script state gets.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/TextReader.h"
#include "Script/CoreScriptHooks.h"
#include "Script/HandleTable.h"
#include "Script/LuaScript.h"
#include "Script/ScriptFunctions.h"
#include "Script/ScriptManager.h"

// The one shared set of hooks, built on the first call, so a subsystem can install its own at any
// point of start-up. The script functions look a hook up each time they are called, so one
// installed after a Lua state was made still takes effect there.
CPCoreScriptHooks& CoreScriptHooks() {
  static CPCoreScriptHooks hooks;
  return hooks;
}

// Assigning a fresh struct empties the hooks in place, so references obtained earlier from
// CoreScriptHooks stay valid.
void ResetCoreScriptHooks() { CoreScriptHooks() = CPCoreScriptHooks{}; }

namespace {

// Lua raises errors with longjmp, which skips C++ destructors: every argument read that may raise
// comes before the first C++ object a function builds.

constexpr std::uint32_t kObjectKinds = HANDLE_GAME_OBJECT | HANDLE_INTERFACE;

// Either bit is enough, so a screen registered only as an interface still passes, while a handle
// known only as a script reads as null.
CPRefObject* GameObjectArg(lua_State* L, int index) { return ReadHandle(L, index, kObjectKinds); }
// The cast inside ReadHandleAs is unchecked. It relies on HANDLE_SCRIPT being registered for
// CPLuaScript objects alone.
CPLuaScript* ScriptArg(lua_State* L, int index) {
  return ReadHandleAs<CPLuaScript>(L, index, HANDLE_SCRIPT);
}

// A null object becomes the null handle, a light userdata that Lua counts as true, so a script
// cannot test the result with a plain "if".
void PushObjectOrNull(lua_State* L, CPRefObject* object) {
  PushHandle(L, object, HANDLE_GAME_OBJECT);
}

int GetDeltaTime(lua_State* L) {
  lua_pushnumber(L, FrameDeltaTime);
  return 1;
}

// Registering a handle takes no reference, so a script that wants to keep an object alive takes
// one here and gives it back through Release.
int AddRef(lua_State* L) {
  if (CPRefObject* object = ReadHandle(L, 1, HANDLE_ANY)) object->AddRef();
  return 0;
}

int DumpObjects(lua_State*) { return 0; }

// If this drops the last reference, the object's id is retired with it and later reads of the same
// handle give null.
int Release(lua_State* L) {
  if (CPRefObject* object = ReadHandle(L, 1, HANDLE_ANY)) object->Release();
  return 0;
}

// The three strings are checked before the manager is looked up, so a missing argument raises an
// error even when there is nobody to send to.
int SendCommandByName(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* command = luaL_checkstring(L, 2);
  const char* params = luaL_checkstring(L, 3);
  if (CPScriptManager* manager = GetScriptManager())
    manager->SendCommandByName(name, command, params);
  return 0;
}

int SendCommandByObject(lua_State* L) {
  CPRefObject* object = GameObjectArg(L, 1);
  // A null or retired handle ends the call before the strings are checked, so messaging a
  // destroyed object raises no error, whatever the other arguments are.
  if (!object) return 0;
  const char* command = luaL_checkstring(L, 2);
  const char* params = luaL_checkstring(L, 3);
  CPScriptManager* manager = GetScriptManager();
  auto& hooks = CoreScriptHooks();
  if (!manager || !hooks.scriptOfGameObject) return 0;
  // Commands go to scripts, not to game objects, so the hook maps one to the other. An object
  // without a script gets nothing.
  if (CPLuaScript* script = hooks.scriptOfGameObject(object))
    manager->SendCommandByObject(script, command, params);
  return 0;
}

int SendCommandByCategory(lua_State* L) {
  const char* category = luaL_checkstring(L, 1);
  const char* command = luaL_checkstring(L, 2);
  const char* params = luaL_checkstring(L, 3);
  if (CPScriptManager* manager = GetScriptManager())
    manager->SendCommandByCategory(category, command, params);
  return 0;
}

// Meant to drive a loop: with two commands waiting, successive calls give true, true, false. The
// second and third calls drop the command made current before them. A bad handle gives false,
// which ends such a loop too.
int SetNextCommand(lua_State* L) {
  CPLuaScript* script = ScriptArg(L, 1);
  lua_pushboolean(L, script && script->SetNextCommand());
  return 1;
}

int GetCurrentCommand(lua_State* L) {
  CPLuaScript* script = ScriptArg(L, 1);
  const CPScriptCommand* current = script ? script->CurrentCommand() : nullptr;
  // Returns no value at all, which a script reads as nil. This is also the case before the first
  // SetNextCommand, even with commands waiting.
  if (!current) return 0;
  // Pushing may run a script finalizer that takes the next command and frees this one: push a copy.
  const std::string name = current->name;
  lua_pushlstring(L, name.data(), name.size());
  return 1;
}

int GetCurrentParams(lua_State* L) {
  CPLuaScript* script = ScriptArg(L, 1);
  const CPScriptCommand* current = script ? script->CurrentCommand() : nullptr;
  if (!current || current->params.empty()) return 0;
  // This call may raise, so it must stay ahead of the vector copy, whose destructor the jump would
  // skip.
  luaL_checkstack(L, static_cast<int>(current->params.size()), "too many command parameters");
  // As above: a finalizer run by a push may free the current command.
  const std::vector<std::string> params = current->params;
  for (const auto& p : params) lua_pushlstring(L, p.data(), p.size());
  // Counted from the copy, because the current command may be gone by now.
  return static_cast<int>(params.size());
}

int PointerToString(lua_State* L) {
  // Checked like every handle read: a retired or forged id writes as null.
  CPHandleId id = ReadHandleId(L, 1);
  if (!CPHandleTable::Find(id, HANDLE_ANY)) id = 0;
  // The largest 64-bit value has 20 decimal digits, so it fits with its terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIu64, id);
  lua_pushstring(L, text);
  return 1;
}

// Reverses PointerToString for ids carried in command text. Reading stops at the first character
// that is not a digit: "42,7" gives 42, while "-5" or an empty text gives the null handle. The id
// is not looked up here; that happens when a function reads the handle.
int StringToPointer(lua_State* L) {
  const char* text = luaL_checkstring(L, 1);
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' ||
         *text == '\f')
    ++text;
  CPHandleId id = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Tested before multiplying: an id of at most 2^53 times ten plus nine stays far below 2^64,
    // so the sum cannot wrap around. The last digit may still carry the id past 2^53, but no table
    // entry has such an id, so it reads as null.
    if (id > (CPHandleId{1} << 53)) {
      id = 0;  // beyond any id ever handed out
      break;
    }
    id = id * 10 + static_cast<CPHandleId>(*text - '0');
  }
  PushHandleId(L, id);
  return 1;
}

int SetPTransformation(lua_State* L) {
  CPRefObject* object = GameObjectArg(L, 1);
  auto& hook = CoreScriptHooks().setTransformation;
  // lua_tonumber gives 0 for a missing or non-numeric argument, so leaving out the angles sets
  // them to 0 instead of keeping the old ones.
  if (object && hook)
    hook(object, static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3)),
         static_cast<float>(lua_tonumber(L, 4)), static_cast<float>(lua_tonumber(L, 5)),
         static_cast<float>(lua_tonumber(L, 6)), static_cast<float>(lua_tonumber(L, 7)));
  return 0;
}

int CheckString(lua_State* L) {
  // Converts a number to a string in place, so CheckString(5) returns the string "5".
  luaL_checkstring(L, 1);
  lua_pushvalue(L, lua_gettop(L));
  return 1;
}

int GetChildObject(lua_State* L) {
  CPRefObject* object = GameObjectArg(L, 1);
  // Checked even when the object is null, and before the hook call builds its std::string.
  const char* name = luaL_checkstring(L, 2);
  auto& hook = CoreScriptHooks().getChildObject;
  PushObjectOrNull(L, object && hook ? hook(object, name) : nullptr);
  return 1;
}

int SetVisible(lua_State* L) {
  CPRefObject* object = GameObjectArg(L, 1);
  // Lua truth applies: only nil and false hide the object, so the number 0 shows it and a missing
  // argument hides it.
  if (object && CoreScriptHooks().setVisible)
    CoreScriptHooks().setVisible(object, lua_toboolean(L, 2) != 0);
  return 0;
}

int SetCollision(lua_State* L) {
  CPRefObject* object = GameObjectArg(L, 1);
  if (object && CoreScriptHooks().setCollision)
    CoreScriptHooks().setCollision(object, lua_toboolean(L, 2) != 0);
  return 0;
}

int SplitString(lua_State* L) {
  const char* text = luaL_checkstring(L, 1);
  const char* separator = luaL_checkstring(L, 2);
  int count = 0;
  bool stackFull = false;
  {
    CPTokenizer tokens(text, separator, true);
    std::string token;
    while (tokens.NextToken(token)) {
      // lua_checkstack reports a full stack through its result, which lets the loop end and the
      // block destroy the tokenizer and token before the error is raised.
      if (!lua_checkstack(L, 1)) {
        stackFull = true;
        break;
      }
      lua_pushlstring(L, token.data(), token.size());
      ++count;
    }
  }
  // Raised only once the tokenizer is gone: the error does not unwind C++ frames.
  if (stackFull) return luaL_error(L, "stack overflow (too many tokens)");
  return count;
}

int LoadRenderObject(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  // Both arguments are read before the keep scope exists, since an error would jump past its
  // destructor. Fractions are cut, so 2.9 becomes 2.
  int layerOffset = SaturateToInt(luaL_checknumber(L, 2));
  auto& hook = CoreScriptHooks().loadRenderObject;
  // A script's objects stay until exit, even when made while a level loads.
  CPKeepScope programOwns(ProgramKeepList());
  PushObjectOrNull(L, hook ? hook(name, layerOffset) : nullptr);
  return 1;
}

int DrawDynamicObject(lua_State* L) {
  CPRefObject* object = GameObjectArg(L, 1);
  if (object && CoreScriptHooks().drawDynamicObject) CoreScriptHooks().drawDynamicObject(object);
  return 0;
}

// The listener is a script object (a script passes its "globalObject"); anything else is none.
int SetAnimation(lua_State* L) {
  CPRefObject* object = GameObjectArg(L, 1);
  auto& hook = CoreScriptHooks().setAnimation;
  // These reads substitute defaults instead of raising, as the animation name may already be a
  // live std::string. Missing arguments arrive as an empty name, zeros and a null listener.
  if (object && hook)
    hook(object, OptionalText(L, 2), static_cast<float>(lua_tonumber(L, 3)), ReadInt(L, 4),
         ReadInt(L, 5), ScriptArg(L, 6));
  return 0;
}

int GetParentObject(lua_State* L) {
  CPRefObject* object = GameObjectArg(L, 1);
  auto& hook = CoreScriptHooks().getParentObject;
  PushObjectOrNull(L, object && hook ? hook(object) : nullptr);
  return 1;
}

int ActivateObject(lua_State* L) {
  CPRefObject* object = GameObjectArg(L, 1);
  if (object && CoreScriptHooks().activateObject)
    CoreScriptHooks().activateObject(object, ReadInt(L, 2));
  return 0;
}

int SetFade(lua_State* L) {
  if (CoreScriptHooks().setFade) CoreScriptHooks().setFade(static_cast<float>(lua_tonumber(L, 1)));
  return 0;
}

int LockButton(lua_State* L) {
  // Asks for the interface bit alone, so a handle registered only as a game object reads as null.
  CPRefObject* screen = ReadHandle(L, 1, HANDLE_INTERFACE);
  if (screen && CoreScriptHooks().lockButton)
    CoreScriptHooks().lockButton(screen, OptionalText(L, 2));
  return 0;
}

int UnlockButton(lua_State* L) {
  CPRefObject* screen = ReadHandle(L, 1, HANDLE_INTERFACE);
  if (screen && CoreScriptHooks().unlockButton)
    CoreScriptHooks().unlockButton(screen, OptionalText(L, 2));
  return 0;
}

int KillAllTasks(lua_State*) {
  if (CPKernel* kernel = CPKernel::Instance()) kernel->KillAllTasks();
  return 0;
}

int ToInt(lua_State* L) {
  // Cuts toward zero and limits the range: -2.7 gives -2, "12.9" gives 12, and anything that is
  // not a number gives 0.
  lua_pushnumber(L, ReadInt(L, 1));
  return 1;
}

// Every string or number names a track, the empty one included: loading a track drops the one
// playing, so an empty name stops the music (and reports the missing file). Other values do
// nothing.
int PlayMusic(lua_State* L) {
  // The type has to be tested here, because OptionalText returns the same empty text for nil as
  // for an empty string.
  const int type = lua_type(L, 1);
  if ((type == LUA_TSTRING || type == LUA_TNUMBER) && CoreScriptHooks().playMusic)
    CoreScriptHooks().playMusic(OptionalText(L, 1));
  return 0;
}

}  // namespace

// Also registered as DeactivateInterface by the general table.
int ScriptDeactivateObject(lua_State* L) {
  CPRefObject* object = GameObjectArg(L, 1);
  if (object && CoreScriptHooks().deactivateObject) CoreScriptHooks().deactivateObject(object);
  return 0;
}

// RegisterRows walks the rows until it meets a null name, so the last row must stay last.
const luaL_Reg kCoreScriptFunctions[] = {
    {"GetDeltaTime", GetDeltaTime},
    {"AddRef", AddRef},
    {"DumpObjects", DumpObjects},
    {"Release", Release},
    {"SendCommandByName", SendCommandByName},
    {"SendCommandByObject", SendCommandByObject},
    {"SendCommandByCategory", SendCommandByCategory},
    {"SetNextCommand", SetNextCommand},
    {"GetCurrentCommand", GetCurrentCommand},
    {"GetCurrentParams", GetCurrentParams},
    {"PointerToString", PointerToString},
    {"StringToPointer", StringToPointer},
    {"SetPTransformation", SetPTransformation},
    {"CheckString", CheckString},
    {"GetChildObject", GetChildObject},
    {"SetVisible", SetVisible},
    {"SetCollision", SetCollision},
    {"SplitString", SplitString},
    {"LoadRenderObject", LoadRenderObject},
    {"DrawDynamicObject", DrawDynamicObject},
    {"SetAnimation", SetAnimation},
    {"GetParentObject", GetParentObject},
    {"ActivateObject", ActivateObject},
    {"DeactivateObject", ScriptDeactivateObject},
    {"SetFade", SetFade},
    {"LockButton", LockButton},
    {"UnlockButton", UnlockButton},
    {"KillAllTasks", KillAllTasks},
    {"ToInt", ToInt},
    {"PlayMusic", PlayMusic},
    {nullptr, nullptr},
};
