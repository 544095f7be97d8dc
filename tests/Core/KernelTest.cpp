/*
 * Drives the kernel's task loop one iteration at a time and compares the order of task callbacks
 * with an expected trace. Trace tasks append to a shared list on update, stop, pause and resume,
 * and an optional callback lets a task change the kernel's lists in the middle of a pass. A
 * headless window supplies events and the quit request. The fixture owns the tasks, because the
 * kernel's references do not delete them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/Kernel.h"
#include "Platform/Window/Window.h"

namespace {

std::vector<std::string> g_trace;

// Records its callbacks by name. The name is written before onUpdate runs, so whatever the
// callback triggers appears after it in the trace. Stop also calls the base class, which does the
// actual stopping, while Pause and Resume only record.
struct TraceTask : CPKernelTask {
  TraceTask(std::string name, int prio) : name(std::move(name)) { priority = prio; }
  void Update() override {
    g_trace.push_back(name);
    if (onUpdate) onUpdate();
  }
  void Stop() override {
    g_trace.push_back("stop " + name);
    CPKernelTask::Stop();
  }
  void Pause() override { g_trace.push_back("pause " + name); }
  void Resume() override { g_trace.push_back("resume " + name); }
  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }
  CP_OBJECT_SIZE(TraceTask)
  std::string TypeName() const override { return "TraceTask"; }
  std::string name;
  std::function<void()> onUpdate;
};

class KernelTest : public ::testing::Test {
 protected:
  // The frame values are globals such as AppActive and FrameDeltaTime, so they are reset before
  // and after each test.
  void SetUp() override {
    ResetFrameValues();
    g_trace.clear();
    kernel = std::make_unique<CPKernel>();
    kernel->SetMainWindow(&window);
  }
  void TearDown() override {
    // The kernel goes first, while the tasks it refers to still exist.
    kernel.reset();
    ResetFrameValues();
  }
  TraceTask* Make(const std::string& name, int prio) {
    tasks.push_back(std::make_unique<TraceTask>(name, prio));
    return tasks.back().get();
  }
  // Runs one iteration and returns just its trace. Entries from before the call, such as a Stop
  // made by the test itself, are cleared first.
  std::vector<std::string> Pass() {
    g_trace.clear();
    kernel->RunIteration();
    return g_trace;
  }

  platform::HeadlessWindowSystem window;
  std::vector<std::unique_ptr<TraceTask>> tasks;  // owners of the tasks (declared before kernel)
  std::unique_ptr<CPKernel> kernel;
};

using Trace = std::vector<std::string>;

TEST_F(KernelTest, AscendingPriorityEqualOnesInAddOrder) {
  for (auto [n, p] : {std::pair{"a20", 20}, {"b10", 10}, {"c20", 20}, {"d5", 5}})
    ASSERT_TRUE(kernel->AddTask(Make(n, p)));
  // "a20" and "c20" share priority 20, so the one added first runs first.
  EXPECT_EQ(Pass(), (Trace{"d5", "b10", "a20", "c20"}));
  EXPECT_EQ(CPKernel::Instance(), kernel.get());
}

TEST_F(KernelTest, InsertionBehindRunsThisPassInFrontWaits) {
  TraceTask* front = Make("front", 1);
  TraceTask* behind = Make("behind", 100);
  TraceTask* adder = Make("adder", 50);
  adder->onUpdate = [&] {
    kernel->AddTask(front);
    kernel->AddTask(behind);
    adder->onUpdate = nullptr;
  };
  kernel->AddTask(adder);
  // The walk stands at priority 50 when both are added. Priority 100 still lies ahead and runs in
  // this pass; priority 1 is already behind and waits for the next one.
  EXPECT_EQ(Pass(), (Trace{"adder", "behind"}));
  EXPECT_EQ(Pass(), (Trace{"front", "adder", "behind"}));
}

TEST_F(KernelTest, SelfStopIsUpdatedNoMoreAndRemovedNextPass) {
  TraceTask* quitter = Make("q", 10);
  quitter->onUpdate = [&] { quitter->Stop(); };
  kernel->AddTask(quitter);
  kernel->AddTask(Make("other", 20));
  // The stopped task stays in the list for the rest of this pass.
  EXPECT_EQ(Pass(), (Trace{"q", "stop q", "other"}));
  // The second "stop q" comes from the kernel, which calls Stop again as it takes the task out
  // instead of updating it. A task's Stop must therefore bear being called twice.
  EXPECT_EQ(Pass(), (Trace{"stop q", "other"}));
  EXPECT_FALSE(kernel->IsActive(quitter));
  EXPECT_EQ(Pass(), (Trace{"other"}));
}

TEST_F(KernelTest, RemovalDuringAnotherTasksUpdateIsSafe) {
  TraceTask* a = Make("a", 10);
  TraceTask* b = Make("b", 20);
  TraceTask* c = Make("c", 30);
  // b suspends itself and the task before it; c must still run exactly once.
  b->onUpdate = [&] {
    kernel->SuspendTask(b);
    kernel->SuspendTask(a);
  };
  for (auto* t : {a, b, c}) kernel->AddTask(t);
  // Two entries at or before the walk's position vanish during b's update, yet c is neither
  // skipped nor run twice.
  EXPECT_EQ(Pass(), (Trace{"a", "b", "pause b", "pause a", "c"}));
  EXPECT_EQ(Pass(), (Trace{"c"}));
  // Suspending the task that follows skips it in this pass.
  b->onUpdate = nullptr;
  g_trace.clear();
  kernel->ResumeTask(a);
  a->onUpdate = [&] { kernel->SuspendTask(c); };
  EXPECT_EQ(g_trace, (Trace{"resume a"}));
  // b is still suspended from the first part, so it does not appear; c is paused by a before its
  // turn comes.
  EXPECT_EQ(Pass(), (Trace{"a", "pause c"}));
}

TEST_F(KernelTest, AddingARunningTaskFails) {
  TraceTask* t = Make("t", 10);
  EXPECT_TRUE(kernel->AddTask(t));
  EXPECT_FALSE(kernel->AddTask(t));
  // A null task is refused in the same way as one that is already running.
  EXPECT_FALSE(kernel->AddTask(CPRefPtr<CPKernelTask>()));
  EXPECT_EQ(kernel->ActiveTasks().size(), 1u);
}

TEST_F(KernelTest, StopThenStartInOnePassKeepsOneEntry) {
  TraceTask* timer = Make("timer", 10);
  TraceTask* script = Make("script", 20);
  script->onUpdate = [&] {
    timer->Stop();
    // Unlike adding a running task, adding one whose stop is pending succeeds: the request is
    // withdrawn and the existing entry is used again. The next pass therefore updates the timer
    // once and does not remove it.
    EXPECT_TRUE(kernel->AddTask(timer));
    script->onUpdate = nullptr;
  };
  kernel->AddTask(timer);
  kernel->AddTask(script);
  EXPECT_EQ(Pass(), (Trace{"timer", "script", "stop timer"}));
  EXPECT_FALSE(timer->stopRequested);
  EXPECT_EQ(kernel->ActiveTasks().size(), 2u);
  EXPECT_EQ(Pass(), (Trace{"timer", "script"}));
}

TEST_F(KernelTest, ResumeInsertsByPriorityWithoutStart) {
  TraceTask* timer = Make("timer", 10);
  kernel->AddTask(timer);
  kernel->AddTask(Make("x", 5));
  kernel->SuspendTask(timer);
  EXPECT_TRUE(kernel->IsSuspended(timer));
  // Suspension leaves the running flag set, so a suspended task still counts as started.
  EXPECT_TRUE(timer->running);
  kernel->SuspendTask(timer);  // not active: nothing
  kernel->ResumeTask(timer);
  kernel->ResumeTask(timer);  // not suspended: nothing
  EXPECT_EQ(g_trace, (Trace{"pause timer", "resume timer"}));
  // The resumed timer with priority 10 goes behind "x" with priority 5, although it was added
  // first.
  EXPECT_EQ(Pass(), (Trace{"x", "timer"}));
}

TEST_F(KernelTest, InactiveApplicationRunsNothingAndZeroesTheStep) {
  kernel->AddTask(Make("t", 10));
  AppActive = false;
  FrameDeltaTime = 0.5f;
  EXPECT_EQ(Pass(), Trace{});
  // The step of 0.5 is cleared, so no stale frame time remains while the application is inactive.
  EXPECT_EQ(FrameDeltaTime, 0.0f);
  AppActive = true;
  EXPECT_EQ(Pass(), Trace{"t"});
}

TEST_F(KernelTest, QuitStopsActiveTasksEvenWhileInactiveAndLeavesSuspended) {
  TraceTask* a = Make("a", 10);
  TraceTask* s = Make("s", 20);
  kernel->AddTask(a);
  kernel->AddTask(s);
  kernel->SuspendTask(s);
  AppActive = false;
  window.PostQuit();
  // The quit request is handled although AppActive is false. The active task gets its Stop and
  // leaves the list in this same iteration, without an update.
  EXPECT_EQ(Pass(), (Trace{"stop a"}));
  EXPECT_TRUE(kernel->ActiveTasks().empty());
  EXPECT_TRUE(kernel->IsSuspended(s));
  EXPECT_FALSE(s->stopRequested);
  // The active list is empty now, so the loop reports its end even though a suspended task
  // remains.
  EXPECT_FALSE(kernel->RunIteration());
}

TEST_F(KernelTest, QuitWithEmptyListEndsWithoutAPass) {
  window.PostQuit();
  EXPECT_FALSE(kernel->RunIteration());
}

TEST_F(KernelTest, OneEventPerIterationDispatchedToTheHandler) {
  std::vector<platform::WindowEventType> seen;
  kernel->SetEventHandler([&](const platform::WindowEvent& e) { seen.push_back(e.type); });
  kernel->AddTask(Make("t", 10));
  window.Push(platform::WindowEventType::FocusLost);
  window.Push(platform::WindowEventType::FocusGained);
  kernel->RunIteration();
  // Of the two queued events one reaches the handler in this iteration and the other stays in the
  // window's queue.
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(window.Pending(), 1u);
}

TEST_F(KernelTest, RunEndsAfterKillAllAndRunsLoopEndHooks) {
  TraceTask* t = Make("t", 10);
  int passes = 0;
  t->onUpdate = [&] {
    // KillAllTasks is called from inside the third update. Run then ends without a fourth one, so
    // the count stays 3.
    if (++passes == 3) kernel->KillAllTasks();
  };
  kernel->AddTask(t);
  bool hookRan = false;
  kernel->AddLoopEndHook([&] { hookRan = true; });
  EXPECT_EQ(kernel->Run(), 0);
  EXPECT_EQ(passes, 3);
  EXPECT_TRUE(hookRan);
  EXPECT_FALSE(t->running);
}

// An owner deleting its tasks (a level going) must not leave the kernel holding them: a stopped
// task waiting for removal, an active one behind or ahead of the walk, a suspended one.
TEST_F(KernelTest, DeletedTasksLeaveTheListsAtOnce) {
  auto* waiting = new TraceTask("waiting", 5);
  auto* before = new TraceTask("before", 10);
  auto* after = new TraceTask("after", 30);
  auto* suspended = new TraceTask("suspended", 40);
  TraceTask* owner = Make("owner", 20);
  for (TraceTask* t : {waiting, before, after, suspended}) kernel->AddTask(t);
  kernel->AddTask(owner);
  kernel->SuspendTask(suspended);
  // This Stop's own trace entry is cleared by Pass; the "stop waiting" expected below comes from
  // the kernel removing the task.
  waiting->Stop();
  owner->onUpdate = [&] {
    for (TraceTask* t : {waiting, before, after, suspended}) delete t;
    owner->onUpdate = nullptr;
  };
  // "after" is deleted before the walk reaches it and so never appears. "before" had its turn
  // ahead of the owner.
  EXPECT_EQ(Pass(), (Trace{"stop waiting", "before", "owner"}));
  EXPECT_EQ(Pass(), (Trace{"owner"}));
  EXPECT_EQ(kernel->ActiveTasks().size(), 1u);
  EXPECT_TRUE(kernel->SuspendedTasks().empty());
}

// A level deleted by its own race updater deletes that updater in the middle of its update.
struct SelfDeletingTask : CPKernelTask {
  // The object is gone when this returns, so the kernel must not touch the task after its Update
  // without knowing that it still exists.
  void Update() override { delete this; }
  CPTaskType GetTaskType() const override { return TASK_LEVEL; }
  CP_OBJECT_SIZE(SelfDeletingTask)
  std::string TypeName() const override { return "SelfDeletingTask"; }
};

TEST_F(KernelTest, ATaskDeletingItselfInItsUpdateLeavesThePassGoingOn) {
  auto* self = new SelfDeletingTask;
  self->priority = 10;
  kernel->AddTask(self);
  kernel->AddTask(Make("after", 20));
  // The deleted task writes no trace itself; "after" shows that the walk found its next entry.
  EXPECT_EQ(Pass(), (Trace{"after"}));
  EXPECT_EQ(kernel->ActiveTasks().size(), 1u);
}

TEST_F(KernelTest, DestructionReleasesWithoutDeletingAndClearsInstance) {
  TraceTask* t = Make("t", 10);
  kernel->AddTask(t);
  kernel.reset();
  EXPECT_EQ(CPKernel::Instance(), nullptr);
  // The kernel's reference is released with it, but the task belongs to the fixture and can still
  // be read.
  EXPECT_EQ(t->RefCount(), 0);
  EXPECT_EQ(t->name, "t");
}

}  // namespace
