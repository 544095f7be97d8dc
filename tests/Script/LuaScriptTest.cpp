/*
 * Loads Lua chunks into script tasks, runs the kernel for a counted number of passes and checks
 * whether each task is done, still listed or in error. A script runs as a coroutine: Update()
 * gives control back to the kernel and the next pass resumes behind it. The number of passes is
 * therefore part of each expectation. The command queue is tested directly on script objects,
 * without the kernel.
 */
#include "ScriptTestFixture.h"

namespace {

// One row of the table: a chunk and what must hold after each of three passes. Done and listed are
// separate, as a finished script can stay in the kernel's list.
struct Ending {
  const char* label;
  const char* source;
  bool doneAfterPass1;
  bool listedAfterPass2;
  bool listedAfterPass3;
};

class ScriptEndings : public ScriptTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(ScriptEndings, TaskStateAfterEachPass) {
  const Ending& e = GetParam();
  KeepLoopAlive();
  CPLuaScript* script = LoadScript("s", e.source);
  ASSERT_TRUE(kernel->AddTask(script));
  Run(1);
  EXPECT_EQ(script->Done(), e.doneAfterPass1) << e.label;
  Run(1);
  EXPECT_EQ(kernel->IsActive(script), e.listedAfterPass2) << e.label;
  Run(1);
  EXPECT_EQ(kernel->IsActive(script), e.listedAfterPass3) << e.label;
}

// A yielded 7.9 continues just as 7 does, while 8, '7a' or nothing makes the script done. Scripts
// that end normally are still listed after pass 3; those that raise an error or do not compile are
// gone by pass 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptEndings,
    ::testing::Values(
        Ending{"update loop", "while true do Update() end", false, true, true},
        Ending{"yield 7.9", "while true do coroutine.yield(7.9) end", false, true, true},
        Ending{"yield 8", "coroutine.yield(8)", true, true, true},
        Ending{"yield 7a", "coroutine.yield('7a')", true, true, true},
        Ending{"yield nothing", "coroutine.yield()", true, true, true},
        Ending{"return", "local x = 1", true, true, true},
        // Returning 7 reads as "continue", but the finished chunk fails at its next resume.
        Ending{"return 7", "return 7", false, true, false},
        Ending{"runtime error", "error('boom')", true, false, false},
        Ending{"error with a table", "error({code = 1})", true, false, false},
        Ending{"compile error", "this is not lua", true, false, false}));

TEST_F(ScriptTest, ErrorsReachTheLogWithTheScriptsName) {
  CPLuaScript* bad = LoadScript("broken", "x = = 1");
  EXPECT_FALSE(bad->HasChunk());
  EXPECT_NE(log.find("broken"), std::string::npos);
  log.clear();
  CPLuaScript* failing = LoadScript("failing", "Update() error('kaput')");
  kernel->AddTask(failing);
  // Two passes are needed: the first ends at Update(), the second resumes and raises the error.
  Run(2);
  EXPECT_NE(log.find("failing"), std::string::npos);
  EXPECT_NE(log.find("kaput"), std::string::npos);
}

// print writes to the log as the base library joins its values, a value whose __tostring fails
// as "?"; nothing reaches the terminal.
TEST_F(ScriptTest, PrintGoesToTheLog) {
  CPLuaScript* script = LoadScript(
      "printing",
      "local odd = setmetatable({}, {__tostring = function() error('no') end})\n"
      "print('cannot write', 3, nil, true, odd) print()");
  kernel->AddTask(script);
  Run(1);
  // The second newline belongs to the empty print().
  EXPECT_EQ(log, "cannot write\t3\tnil\ttrue\t?\n\n");
}

TEST_F(ScriptTest, MissingFileIsANegativeResultAndChangesNothing) {
  CPLuaScript script;
  EXPECT_LT(script.Load("absent"), 0);
  EXPECT_EQ(script.State(), nullptr);
}

// Three passes bring n to 3. After the stop and the new AddTask the coroutine goes on in its loop
// and reaches 4; a chunk started afresh would give 1.
TEST_F(ScriptTest, RestartedScriptContinuesWhereItYielded) {
  CPLuaScript* script = LoadScript("counter", "n = 0 while true do n = n + 1 Update() end");
  kernel->AddTask(script);
  KeepLoopAlive();
  Run(3);
  script->Stop();
  Run(1);
  EXPECT_FALSE(kernel->IsActive(script));
  ASSERT_TRUE(kernel->AddTask(script));
  Run(1);
  lua_getglobal(script->State(), "n");
  EXPECT_EQ(lua_tonumber(script->State(), -1), 4);
  lua_pop(script->State(), 1);
}

TEST_F(ScriptTest, CollectingGarbageEveryPassKeepsTheCoroutine) {
  CPLuaScript* script =
      LoadScript("gc", "t = {} for i = 1, 100 do t[i] = {} collectgarbage('collect') Update() end");
  kernel->AddTask(script);
  // Each pass ends at one Update(), so 100 passes leave the coroutine inside the last round, and
  // pass 101 finishes it. If nothing in the state referred to the coroutine, the full collections
  // would free it in between.
  Run(100);
  EXPECT_FALSE(script->Done());
  Run(1);
  EXPECT_TRUE(script->Done());
  EXPECT_FALSE(script->stopRequested);
}

TEST_F(ScriptTest, CommandsAreTakenOldestFirst) {
  CPLuaScript script;
  script.PushCommand({"A", {}});
  script.PushCommand({"B", {}});
  // Pushing only queues. A command becomes current through SetNextCommand(), which also clears the
  // current one when the queue is empty.
  EXPECT_EQ(script.CurrentCommand(), nullptr);
  ASSERT_TRUE(script.SetNextCommand());
  EXPECT_EQ(script.CurrentCommand()->name, "A");
  ASSERT_TRUE(script.SetNextCommand());
  script.PushCommand({"C", {}});
  EXPECT_EQ(script.CurrentCommand()->name, "B");
  ASSERT_TRUE(script.SetNextCommand());
  EXPECT_EQ(script.CurrentCommand()->name, "C");
  EXPECT_FALSE(script.SetNextCommand());
  EXPECT_EQ(script.CurrentCommand(), nullptr);
  EXPECT_FALSE(script.SetNextCommand());
}

TEST_F(ScriptTest, TypeNameJoinsTheScriptsName) {
  CPLuaScript script;
  script.SetName("main");
  EXPECT_EQ(script.TypeName(), "CPLuaScript-main");
}

}  // namespace
