/*
 * Covers the script manager: reading the script list, looking scripts up by name or category, and
 * carrying commands to their queues. A command string is split into parameters when sent, and the
 * script takes commands one by one with SetNextCommand. Some tests use bare script objects and
 * inspect the queue; others run a real Lua loop that reads it. Only running scripts receive sent
 * commands, while the farewell "release_all" goes to stopped ones too.
 */
#include "ScriptTestFixture.h"

#include "Script/PlayerNotice.h"

#include <lua5.1/lua.hpp>

namespace {

using Commands = std::vector<CPScriptCommand>;

// Registers a script without a chunk, enough to collect commands. Start() marks it as running
// without a kernel; with running = false it is registered but receives nothing until something
// starts it.
CPRefPtr<CPLuaScript> Listener(CPScriptManager& manager, const std::string& name,
                               const std::vector<std::string>& categories, bool running = true) {
  auto* script = new CPLuaScript();
  KeepUntilExit(script);
  script->SetName(name);
  if (running) script->Start();
  manager.RegisterScript(script, categories);
  return script;
}

TEST_F(ScriptTest, ListLinesGiveNamesKindsAndCategories) {
  // A line holds a name, a kind and any number of categories. Comment lines, CRLF endings and
  // quotes around the name are accepted.
  ASSERT_TRUE(tree.WriteFile("Data/Scripts/list.dat",
                             "// the script list\r\n"
                             "Menu t_interface Interface HUD\r\n"
                             "level T_LEVEL\r\n"
                             "\"main\" t_system Main\r\n"));
  WriteScript("menu", "Update()");
  WriteScript("level", "Update()");
  WriteScript("main", "Update()");
  ASSERT_TRUE(manager->LoadList());
  // The loader stores names in lower case but the lookup compares exactly, so "Menu" finds
  // nothing.
  EXPECT_FALSE(manager->GetScript("Menu"));
  ASSERT_TRUE(manager->GetScript("menu"));
  EXPECT_EQ(manager->GetScript("menu")->GetTaskType(), TASK_INTERFACE);
  // The level kind is valid but has no task type of its own.
  EXPECT_EQ(manager->GetScript("level")->GetTaskType(), TASK_NONE);
  EXPECT_EQ(manager->GetScript("main")->GetTaskType(), TASK_SYSTEM);
  ASSERT_NE(manager->Category("interface"), nullptr);
  ASSERT_NE(manager->Category("hud"), nullptr);
  EXPECT_EQ(manager->Category("hud")->front().Get(), manager->GetScript("menu").Get());
  EXPECT_EQ(manager->Category("main")->size(), 1u);
}

TEST_F(ScriptTest, MissingScriptFileStopsTheListThere) {
  ASSERT_TRUE(tree.WriteFile("Data/Scripts/list.dat",
                             "a t_system\nb t_system\nc t_system\nd t_system\ne t_system\n"));
  // "d" has no file. Scripts before it stay loaded; "e" is not reached although its file exists,
  // so the order of lines in the list matters.
  for (const char* name : {"a", "b", "c", "e"}) WriteScript(name, "Update()");
  EXPECT_FALSE(manager->LoadList());
  EXPECT_TRUE(manager->GetScript("c"));
  EXPECT_FALSE(manager->GetScript("d"));
  EXPECT_FALSE(manager->GetScript("e"));
}

TEST_F(ScriptTest, DuplicateListLinesBothLoadAndTheLaterOwnsTheName) {
  // The lines differ only in case, so they mean the same name and the same category. Each still
  // creates its own script, and the category keeps them in list order.
  ASSERT_TRUE(tree.WriteFile("Data/Scripts/list.dat", "jeep t_level level\nJeep t_level Level\n"));
  WriteScript("jeep", "Update()");
  ASSERT_TRUE(manager->LoadList());
  const auto* level = manager->Category("level");
  ASSERT_NE(level, nullptr);
  ASSERT_EQ(level->size(), 2u);
  EXPECT_NE((*level)[0].Get(), (*level)[1].Get());
  EXPECT_EQ(manager->GetScript("jeep").Get(), (*level)[1].Get());
}

TEST_F(ScriptTest, MissingListLoadsNothing) { EXPECT_FALSE(manager->LoadList()); }

TEST_F(ScriptTest, DuplicateNamesKeepTheLaterInTheMapAndBothInCategories) {
  auto first = Listener(*manager, "jeep", {"level"});
  auto second = Listener(*manager, "jeep", {"level"});
  EXPECT_EQ(manager->GetScript("jeep").Get(), second.Get());
  // A category reaches both scripts, including the first, which can no longer be found by name.
  manager->SendCommandByCategory("level", "go", "");
  EXPECT_EQ(first->PendingInOrder(), (Commands{{"go", {}}}));
  EXPECT_EQ(second->PendingInOrder(), (Commands{{"go", {}}}));
}

// All three ways of sending feed one queue, so the order of the calls is kept. Commands to a
// stopped script, an unknown name or a null pointer are dropped without an error.
TEST_F(ScriptTest, CommandsArriveInSendingOrderAcrossSenders) {
  auto main = Listener(*manager, "main", {"interface"});
  auto idle = Listener(*manager, "idle", {"interface"}, false);
  manager->SendCommandByName("main", "one", "1");
  // Blanks around the parameters are trimmed and quotes protect a comma, which gives a, b and
  // "c,d". An empty string means no parameters, not one empty one.
  manager->SendCommandByCategory("interface", "two", "a , b ,\"c,d\"");
  manager->SendCommandByObject(main, "three", "");
  manager->SendCommandByName("idle", "lost", "");
  manager->SendCommandByName("nobody", "lost", "");
  manager->SendCommandByObject(CPRefPtr<CPLuaScript>(), "lost", "");
  EXPECT_EQ(main->PendingInOrder(),
            (Commands{{"one", {"1"}}, {"two", {"a", "b", "c,d"}}, {"three", {}}}));
  EXPECT_TRUE(idle->Commands().empty());
}

TEST_F(ScriptTest, SuspendedMembersOfACategoryGetNothing) {
  auto a = Listener(*manager, "a", {"action_listener"}, false);
  auto b = Listener(*manager, "b", {"action_listener"}, false);
  // Neither was started by Listener; adding them to the kernel does that. Suspending "b" then
  // shuts it out while "a" still receives.
  ASSERT_TRUE(kernel->AddTask(a));
  ASSERT_TRUE(kernel->AddTask(b));
  kernel->SuspendTask(b);
  manager->SendCommandByCategory("action_listener", "key_action", "fire,1");
  EXPECT_EQ(a->Commands().size(), 1u);
  EXPECT_TRUE(b->Commands().empty());
}

TEST_F(ScriptTest, DestructionPostsReleaseAllToEveryScript) {
  auto running = Listener(*manager, "r", {});
  auto stopped = Listener(*manager, "s", {}, false);
  // The scripts outlive the manager, so their queues can be read afterwards. The global pointer
  // must be cleared as well, or later senders would reach a dead manager.
  manager.reset();
  EXPECT_EQ(GetScriptManager(), nullptr);
  EXPECT_EQ(running->PendingInOrder(), (Commands{{"release_all", {}}}));
  EXPECT_EQ(stopped->PendingInOrder(), (Commands{{"release_all", {}}}));
}

// Lua guarantees a C function only 20 free stack slots. Returning 100 parameters or 500 tokens
// works only if the functions ask for more room first.
TEST_F(ScriptTest, HundredParametersReachTheScript) {
  std::string params;
  for (int i = 0; i < 100; ++i) params += (i ? "," : "") + std::to_string(i);
  CPLuaScript* script = LoadScript("many", R"(
    while not SetNextCommand(globalObject) do Update() end
    count = select('#', GetCurrentParams(globalObject))
    last = select(100, GetCurrentParams(globalObject))
    tokens = select('#', SplitString(string.rep('x;', 500), ';'))
  )");
  kernel->AddTask(script);
  manager->RegisterScript(script, {});
  manager->SendCommandByName("many", "bulk", params);
  Run(2);
  lua_State* L = script->State();
  lua_getglobal(L, "count");
  lua_getglobal(L, "last");
  lua_getglobal(L, "tokens");
  EXPECT_EQ(lua_tonumber(L, -3), 100);
  // The parameters count from 0, so the hundredth is "99".
  EXPECT_STREQ(lua_tostring(L, -2), "99");
  EXPECT_EQ(lua_tonumber(L, -1), 500);
  lua_pop(L, 3);
  EXPECT_FALSE(script->stopRequested);
}

TEST_F(ScriptTest, ScriptLoopReadsCommandsWithTheCoreFunctions) {
  // The usual shape of a script: empty the queue, then give up the pass with Update(). Both
  // commands are queued before the run, so one pass handles them.
  CPLuaScript* script = LoadScript("main", R"(
    seen = ''
    while true do
      while SetNextCommand(globalObject) do
        seen = seen .. GetCurrentCommand(globalObject) .. '(' .. table.concat({GetCurrentParams(globalObject)}, '|') .. ')'
      end
      Update()
    end
  )");
  kernel->AddTask(script);
  manager->RegisterScript(script, {"interface"});
  manager->SendCommandByName("main", "key", "65");
  manager->SendCommandByCategory("interface", "key_assign", "\"Numpad ,\",false");
  Run(1);
  lua_getglobal(script->State(), "seen");
  EXPECT_STREQ(lua_tostring(script->State(), -1), "key(65)key_assign(Numpad ,|false)");
  lua_pop(script->State(), 1);
}

TEST_F(ScriptTest, FinalizerTakingTheNextCommandWhileOneIsReadLeavesTheReadIntact) {
  // A finalizer may run inside any allocation of a push and take the next command meanwhile.
  CPLuaScript* script = LoadScript("gc", R"(
    collectgarbage('setpause', 1)
    collectgarbage('setstepmul', 1000)
    bad = 0
    while SetNextCommand(globalObject) do
      getmetatable(newproxy(true)).__gc = function() SetNextCommand(globalObject) end
      for i = 1, 10 do
        local name = GetCurrentCommand(globalObject)
        local first = GetCurrentParams(globalObject)
        if name and not string.find(name, '^command_number_%d+$') then bad = bad + 1 end
        if first and first ~= 'first_parameter_of_the_command' then bad = bad + 1 end
      end
    end
  )");
  kernel->AddTask(script);
  manager->RegisterScript(script, {});
  for (int i = 0; i < 300; ++i)
    manager->SendCommandByName("gc", "command_number_" + std::to_string(i),
                               "first_parameter_of_the_command,second_parameter_of_the_command");
  Run(1);
  lua_getglobal(script->State(), "bad");
  EXPECT_EQ(lua_tonumber(script->State(), -1), 0);
  lua_pop(script->State(), 1);
  EXPECT_FALSE(script->stopRequested) << log;
}

}  // namespace

// Garbage left in each registered state is gone after one call; a script without a state is
// passed over.
TEST_F(ScriptTest, CollectAllGarbageEmptiesEveryRegisteredState) {
  ASSERT_TRUE(tree.WriteFile("Data/Scripts/list.dat", "a t_system\nb t_level\n"));
  WriteScript("a", "Update()");
  WriteScript("b", "Update()");
  ASSERT_TRUE(manager->LoadList());
  Listener(*manager, "stateless", {"level"}, /*running=*/false);
  std::vector<lua_State*> states;
  for (const char* name : {"a", "b"}) {
    lua_State* state = manager->GetScript(name)->State();
    ASSERT_NE(state, nullptr);
    // With the collector stopped, the tables stay as garbage until the manager collects them;
    // otherwise Lua might free them before the first count.
    lua_gc(state, LUA_GCSTOP, 0);
    ASSERT_EQ(luaL_dostring(state, "local t = {} for i = 1, 20000 do t[i] = {i} end"), 0);
    states.push_back(state);
  }
  std::vector<int> before;
  for (lua_State* state : states) before.push_back(lua_gc(state, LUA_GCCOUNT, 0));
  manager->CollectAllGarbage();
  // Twenty thousand small tables are well over a megabyte; the bare state is a few dozen KiB.
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_GT(before[i], 1000);
    EXPECT_LT(lua_gc(states[i], LUA_GCCOUNT, 0), 200);
  }
}

namespace {

// A failure the player must hear of reaches the log and the script "main", the name whole even
// with a comma in it; other scripts hear nothing.
TEST_F(ScriptTest, PlayerNoticesGoToTheLogAndToMain) {
  std::vector<std::string> logged;
  // The sink refers to a local vector, so the log is reset before the test returns.
  CPLog::Instance().SetSink([&](int, const std::string& text) { logged.push_back(text); });
  CPRefPtr<CPLuaScript> main = Listener(*manager, "main", {"main"});
  CPRefPtr<CPLuaScript> other = Listener(*manager, "menu", {"interface"});
  TellPlayerWriteFailed("Data\\Saves\\save0.sav");
  // The name is passed as one parameter and not as a command string, which would split it into
  // "level" and "9".
  TellPlayerLevelNotLoaded("level,9");
  // Takes a copy of the queue. The checks on both queues come before the manager is destroyed,
  // because that adds "release_all" to them.
  std::vector<CPScriptCommand> got = main->PendingInOrder();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "write_failed");
  EXPECT_EQ(got[0].params, std::vector<std::string>{"Data\\Saves\\save0.sav"});
  EXPECT_EQ(got[1].name, "level_not_loaded");
  EXPECT_EQ(got[1].params, std::vector<std::string>{"level,9"});
  EXPECT_TRUE(other->PendingInOrder().empty());
  EXPECT_EQ(logged, (std::vector<std::string>{"Data\\Saves\\save0.sav could not be written\n",
                                              "Level level,9 could not be loaded\n"}));
  // Without a script manager only the log hears of it.
  manager.reset();
  TellPlayerWriteFailed("config.cfg");
  EXPECT_EQ(logged.back(), "config.cfg could not be written\n");
  CPLog::Instance().Reset();
}

}  // namespace
