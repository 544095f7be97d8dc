/*
 * Calls the engine functions that scripts see from small Lua chunks, then reads the results back
 * from the chunk's globals or from hooks that the test installed. Objects cross into Lua as
 * handles, and text ids convert to and from them through the handle table. The tests cover what
 * scripts may get wrong: dead or mistyped handles, missing arguments and numbers out of range.
 * Hooks must be set before the chunk runs, and TearDown resets them.
 */
#include "ScriptTestFixture.h"

#include "Core/GlobalTimer.h"
#include "Platform/Clock/Clock.h"
#include "Script/CoreScriptHooks.h"

namespace {

// The smallest object that can have a game object handle; the tests need only its identity.
struct Thing : CPRefObject {
  CP_OBJECT_SIZE(Thing)
  std::string TypeName() const override { return "Thing"; }
};

// Runs a chunk in a fresh script object once and returns it for inspection of its globals.
class FunctionTest : public ScriptTest {
 protected:
  // With passes = 0 the script is only added to the kernel and the test drives the loop itself.
  CPLuaScript* RunChunk(const std::string& text, int passes = 1) {
    CPLuaScript* script = LoadScript("t" + std::to_string(owned.size()), text);
    kernel->AddTask(script);
    Run(passes);
    return script;
  }
  // An unset or non-numeric global reads as 0, so an expected 0 does not prove that the chunk got
  // as far as setting it.
  double Number(CPLuaScript* s, const char* name) {
    lua_getglobal(s->State(), name);
    double v = lua_tonumber(s->State(), -1);
    lua_pop(s->State(), 1);
    return v;
  }
  // Lua gives no string for nil or a boolean, which reads here as "<nil>"; chunks therefore wrap
  // booleans in tostring(). The text is copied before the pop, after which Lua may free it.
  std::string Text(CPLuaScript* s, const char* name) {
    lua_getglobal(s->State(), name);
    const char* v = lua_tostring(s->State(), -1);
    std::string out = v ? v : "<nil>";
    lua_pop(s->State(), 1);
    return out;
  }
  void TearDown() override {
    // The hooks capture local variables of the test by reference, and those are gone by now.
    ResetCoreScriptHooks();
    ScriptTest::TearDown();
  }
};

TEST_F(FunctionTest, HandleRoundTripUsesIdsNotAddresses) {
  auto thing = std::make_unique<Thing>();
  // The address must not fit in 32 bits, so a handle that squeezed a pointer into such a number
  // could not pass.
  ASSERT_GT(reinterpret_cast<std::uintptr_t>(thing.get()), std::uintptr_t{1} << 32);
  std::string id = std::to_string(CPHandleTable::IdOf(thing.get(), HANDLE_GAME_OBJECT));
  CPRefObject* seen = nullptr;
  CoreScriptHooks().setVisible = [&](CPRefObject* o, bool) { seen = o; };
  // Spaces before the id and text after it are ignored, so "  <id>tail" still finds the object.
  // 'x12' does not start with a digit and gives the null handle, which prints as "0".
  CPLuaScript* s = RunChunk("h = StringToPointer('  " + id + R"(tail')
    SetVisible(h, true)
    back = PointerToString(StringToPointer(PointerToString(h)))
    none = PointerToString(StringToPointer('x12'))
    self = PointerToString(globalObject)
  )");
  EXPECT_EQ(seen, thing.get());
  EXPECT_EQ(Text(s, "back"), id);
  EXPECT_EQ(Text(s, "none"), "0");
  EXPECT_NE(Text(s, "self"), "0");
}

TEST_F(FunctionTest, ForgedStaleAndWrongKindHandlesReadAsNull) {
  int visibleCalls = 0;
  CoreScriptHooks().setVisible = [&](CPRefObject*, bool) { ++visibleCalls; };
  auto thing = std::make_unique<Thing>();
  std::string live = std::to_string(CPHandleTable::IdOf(thing.get(), HANDLE_GAME_OBJECT));
  auto doomed = std::make_unique<Thing>();
  std::string stale = std::to_string(CPHandleTable::IdOf(doomed.get(), HANDLE_GAME_OBJECT));
  doomed.reset();  // destroying retires its handle
  // Only the first call has a live game object. The others pass a destroyed one, an invented id, a
  // script, nil and a table; the last gives a game object where a script is expected. None may
  // reach the hook or stop the chunk, hence one visible call.
  RunChunk("SetVisible(StringToPointer('" + live +
           "'), true)"
           "SetVisible(StringToPointer('" +
           stale +
           "'), true)"
           "SetVisible(StringToPointer('987654321'), true)"
           "SetVisible(globalObject, true)"
           "SetVisible(nil, true) SetVisible({}, true)"
           "AddRef(StringToPointer('" +
           stale +
           "')) Release(StringToPointer('424242'))"
           "SetNextCommand(StringToPointer('" +
           live + "'))");
  EXPECT_EQ(visibleCalls, 1);
  CPLuaScript* s = RunChunk("stale = PointerToString(StringToPointer('" + stale +
                            "')) forged = PointerToString(StringToPointer('987654321'))");
  EXPECT_EQ(Text(s, "stale"), "0");
  EXPECT_EQ(Text(s, "forged"), "0");
  // Even a search for any kind finds nothing, so the id is retired altogether and not merely
  // refused for its kind.
  EXPECT_EQ(CPHandleTable::Find(std::stoull(stale), HANDLE_ANY), nullptr);
}

TEST_F(FunctionTest, NumbersTextsAndOptionalArguments) {
  std::string played;
  CoreScriptHooks().playMusic = [&](const std::string& f) { played += f + ";"; };
  FrameDeltaTime = 0.25f;
  // ToInt cuts towards zero, -2.7 to -2 and 3.99 to 3, and holds 1e12 at the limits of a 32-bit
  // int. PlayMusic passes over nil and a table, whereas CheckString raises an error on a table,
  // which pcall catches so that the script runs on.
  CPLuaScript* s = RunChunk(R"(
    a = ToInt(-2.7) b = ToInt(3.99) c = ToInt(1e12) d = ToInt(-1e12)
    dt = GetDeltaTime()
    n = select('#', SplitString('', ','))
    cs = CheckString(12)
    ok = tostring(pcall(CheckString, {}))
    PlayMusic(nil) PlayMusic({}) PlayMusic('track.ogg')
    cur = select('#', GetCurrentCommand(globalObject))
  )");
  EXPECT_EQ(Number(s, "a"), -2);
  EXPECT_EQ(Number(s, "b"), 3);
  EXPECT_EQ(Number(s, "c"), 2147483647);
  EXPECT_EQ(Number(s, "d"), -2147483648.0);
  EXPECT_EQ(Number(s, "dt"), 0.25);
  EXPECT_EQ(Number(s, "n"), 0);
  EXPECT_EQ(Text(s, "cs"), "12");
  EXPECT_EQ(Text(s, "ok"), "false");
  EXPECT_EQ(played, "track.ogg;");
  EXPECT_EQ(Number(s, "cur"), 0);
  EXPECT_FALSE(s->stopRequested);
}

TEST_F(FunctionTest, RequiredArgumentMissingStopsTheScript) {
  // Texts longer than a short string's inline room: an error raised after copying one would leak
  // it.
  const std::string longText = "'a text longer than any inline string buffer'";
  // The object is valid but has no script, so that call cannot succeed by finding a receiver.
  CoreScriptHooks().scriptOfGameObject = [](CPRefObject*) { return nullptr; };
  auto thing = std::make_unique<Thing>();
  const std::string object = "StringToPointer('" +
                             std::to_string(CPHandleTable::IdOf(thing.get(), HANDLE_GAME_OBJECT)) +
                             "')";
  // The last call asks for 9000 results, more than the 8000 stack slots Lua 5.1 grants C functions
  // by default. It has to end as a script error like the missing arguments, not overrun the stack.
  for (const std::string& call : std::vector<std::string>{
           "SendCommandByName('main')",
           "SendCommandByName(" + longText + ", " + longText + ")",
           "SendCommandByCategory(" + longText + ", " + longText + ", {})",
           "SendCommandByObject(" + object + ", " + longText + ")",
           "LoadRenderObject(" + longText + ")",
           "SplitString(string.rep('token;', 9000), ';')",
       }) {
    CPLuaScript* s = RunChunk(call);
    EXPECT_TRUE(s->stopRequested) << call;
  }
}

TEST_F(FunctionTest, TimerScriptAndDifficultyServices) {
  platform::ManualClock clock;
  // Declared after the clock it installs, so it is undone before that clock is destroyed.
  platform::ScopedClock use(clock);
  auto timer = std::make_unique<CPGlobalTimer>();
  timer->priority = CPGlobalTimer::kPriority;
  kernel->AddTask(timer.get());
  CPLuaScript* victim = LoadScript("victim", "while true do Update() end");
  kernel->AddTask(victim);
  CPHandleTable::IdOf(victim, HANDLE_SCRIPT);
  std::string victimId = std::to_string(CPHandleTable::IdOf(victim, HANDLE_SCRIPT));
  // SetDifficulty keeps the whole part, 2.9 becoming 2. The comparison of names needs one shared
  // function value, because Lua 5.1 treats two separate pushes of the same C function as
  // different.
  CPLuaScript* s = RunChunk(R"(
    SetTemp(0.5) temp = GetTemp()
    StopGlobalTimer() StartGlobalTimer()
    StopScript(StringToPointer(')" +
                            victimId + R"('))
    SetDifficulty(2.9) diff = GetDifficulty()
    same = tostring((ClearTimer == ClearGlobalTimer) and (DeactivateObject == DeactivateInterface))
    Update()
  )");
  EXPECT_EQ(Number(s, "temp"), 0.5);
  EXPECT_EQ(Number(s, "diff"), 2);
  EXPECT_EQ(Text(s, "same"), "true");
  clock.Advance(20'000);
  Run(1);
  EXPECT_FLOAT_EQ(FrameDeltaTime, 0.01f) << "the restarted timer runs once per pass";
  EXPECT_FALSE(kernel->IsActive(victim));
  // The timer is local to this test while the kernel belongs to the fixture, so the kernel goes
  // first and is not left with a destroyed task.
  kernel.reset();
}

TEST_F(FunctionTest, KillAllTasksEndsTheMainLoop) {
  KeepLoopAlive();
  // The chunk loops without end, so only KillAllTasks can finish it. The limit of 5 below keeps a
  // failure from hanging the test.
  RunChunk("KillAllTasks() while true do Update() end", 0);
  int passes = 0;
  while (kernel->RunIteration() && passes < 5) ++passes;
  EXPECT_LE(passes, 2) << "the loop ends after the current or the next pass";
  EXPECT_TRUE(kernel->ActiveTasks().empty());
}

// Two functions under one name that answer differently, so the result shows which table a script
// got.
const luaL_Reg kFirstTable[] = {{"Shared",
                                 [](lua_State* L) {
                                   lua_pushstring(L, "first");
                                   return 1;
                                 }},
                                {nullptr, nullptr}};
const luaL_Reg kLaterTable[] = {{"Shared",
                                 [](lua_State* L) {
                                   lua_pushstring(L, "later");
                                   return 1;
                                 }},
                                {nullptr, nullptr}};

TEST_F(FunctionTest, LaterTableWinsForEqualNames) {
  // The winner is added first on purpose: the rank of the table decides, not the order of these
  // calls.
  AddScriptFunctions(CPScriptTable::Rendering, kLaterTable);
  AddScriptFunctions(CPScriptTable::General, kFirstTable);
  CPLuaScript* s = RunChunk("who = Shared()");
  EXPECT_EQ(Text(s, "who"), "later");
}

}  // namespace
