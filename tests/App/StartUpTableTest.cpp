// The start-up table: a subsystem is one row, made, run and deleted where the row says.

#include <gtest/gtest.h>

#include <algorithm>

#include "Core/FrameValues.h"
#include "Core/Kernel.h"
#include "Core/Settings.h"
#include "Core/TaskPriorities.h"
#include "Files/PackArchive.h"
#include "Platform/Dialogs/Dialogs.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Window/Window.h"
#include "app/Application.h"
#include "App/RecordingSubsystems.h"

namespace {

using Steps = std::vector<std::string>;

class ProbeTask : public CPKernelTask {
 public:
  explicit ProbeTask(Steps& steps) : steps_(steps) {}
  void Update() override { steps_.push_back("probe runs"); }
  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }
  CP_OBJECT_SIZE(ProbeTask)
  std::string TypeName() const override { return "CPProbe"; }

 private:
  Steps& steps_;
};

struct ProbeManager {
  explicit ProbeManager(Steps& steps) : steps_(steps) { steps_.push_back("create CPProbe"); }
  ~ProbeManager() { steps_.push_back("delete CPProbe"); }
  Steps& steps_;
};

std::size_t IndexOf(const Steps& steps, const std::string& step) {
  return static_cast<std::size_t>(std::find(steps.begin(), steps.end(), step) - steps.begin());
}

class StartUpTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFrameValues();
    ResetSettingVariables();
    ResetApplicationGlobals();
    CPPackArchive::ResetAll();
  }
  void TearDown() override {
    ResetFrameValues();
    ResetSettingVariables();
    ResetApplicationGlobals();
  }
  platform::TempDataTree tree_;
};

// A row added between the particles manager and the AI task, with a task at 300 and its deletion
// between the video players and the animation cache: nothing else is edited.
TEST_F(StartUpTable, AMadeUpRowIsMadeRunsAtItsPriorityAndIsDeletedAtItsTurn) {
  Steps steps;
  auto note = [&steps](const std::string& text) { steps.push_back(text); };
  bool sawKernelAndWindow = false;
  ProbeTask task(steps);  // outlives the kernel; the application only lets go of it
  CPSubsystemRow probe;
  probe.name = "CPProbe";
  probe.made = CPMadeWhen::WithWindow;
  probe.loading = 50;
  probe.priority = 300;
  probe.deleteTurn = shutdownturn::kAfterTasks + 55;
  probe.make = [&](CPStartContext& context) {
    sawKernelAndWindow =
        context.Find<CPKernel>("CPKernel") != nullptr && context.window->HasMainWindow();
    CPSubsystem made = CPSubsystem::Owning(std::make_shared<ProbeManager>(steps));
    made.task = &task;
    return made;
  };

  platform::HeadlessWindowSystem window;
  ASSERT_TRUE(window.LoadTimetable("2 close\n"));
  platform::HeadlessDialogSystem dialogs(platform::kLauncherWindowed);
  apptest::CPRecordingOptions options;
  options.note = note;
  CPAppEnvironment env;
  env.window = &window;
  env.dialogs = &dialogs;
  env.factories = apptest::RecordingFactories(options);
  env.trace = note;
  auto particles = std::find_if(env.table.begin(), env.table.end(), [](const CPSubsystemRow& r) {
    return r.name == "CPParticlesManager";
  });
  ASSERT_NE(particles, env.table.end());
  env.table.insert(particles + 1, probe);
  {
    CPApplication application(env);
    application.Run();
  }

  EXPECT_TRUE(sawKernelAndWindow);
  // Made after the loading screen's 45 and its own 50, before the AI task's 60.
  EXPECT_LT(IndexOf(steps, "loading 45"), IndexOf(steps, "loading 50"));
  EXPECT_EQ(IndexOf(steps, "loading 50") + 1, IndexOf(steps, "create CPProbe"));
  EXPECT_LT(IndexOf(steps, "create CPProbe"), IndexOf(steps, "loading 60"));
  // 300 sits between "main" (20) and the particles manager (9000).
  EXPECT_NE(std::find(steps.begin(), steps.end(),
                      "first pass CPGlobalTimer CPMusic CNInput CPProbe CPParticlesManager "
                      "CPRender"),
            steps.end())
      << ::testing::PrintToString(steps);
  EXPECT_LT(IndexOf(steps, "probe runs"), IndexOf(steps, "loop ended"));
  // Deleted at turn 255: after the video players (250), before the animation cache (280).
  EXPECT_EQ(IndexOf(steps, "delete CPAVIPlayer") + 1, IndexOf(steps, "delete CPProbe"));
  EXPECT_EQ(IndexOf(steps, "delete CPProbe") + 1, IndexOf(steps, "delete CPAnimationCache"));
}

// "Exit" in the launcher: what was made before it is deleted in the shutdown's order.
TEST_F(StartUpTable, LauncherExitDeletesInTheShutdownOrder) {
  Steps deletions;
  apptest::CPRecordingOptions options;
  options.note = [&deletions](const std::string& text) {
    if (text.rfind("delete", 0) == 0) deletions.push_back(text);
  };
  platform::HeadlessWindowSystem window;
  platform::HeadlessDialogSystem dialogs(platform::kLauncherExit);
  CPAppEnvironment env;
  env.window = &window;
  env.dialogs = &dialogs;
  env.factories = apptest::RecordingFactories(options);
  {
    CPApplication application(env);
    application.Run();
  }
  EXPECT_EQ(deletions,
            (Steps{"delete CPRenderObjectLoader", "delete CPAVIPlayer", "delete CPAnimationCache",
                   "delete CPMaterialManager", "delete CNAudio"}));
  EXPECT_EQ(window.WindowsCreated(), 0);
}

}  // namespace
