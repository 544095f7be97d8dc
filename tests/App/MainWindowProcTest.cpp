/*
 * Feeds window events to MainWndProc and checks the effects: the global AppActive flag, whether
 * the timer stays active in the kernel, device resets, a posted quit, and commands reaching
 * scripts or the input task. The fixture joins a real kernel to a headless window and a manual
 * clock, so time moves only when a test advances it. Within an iteration the timer yields
 * FrameDeltaTime and a counting task shows whether tasks run. The frame values are globals, so
 * they are reset before and after each test.
 */
#include <gtest/gtest.h>

#include "Core/FrameValues.h"
#include "Core/GlobalTimer.h"
#include "Core/Kernel.h"
#include "Input/Input.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Input/InputDevices.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Window/Window.h"
#include "Script/ScriptManager.h"
#include "app/MainWindowProc.h"

namespace {

using platform::WindowEventType;

// Its count rises with each Update, so an unchanged count after RunIteration means the kernel
// skipped it.
class CountingTask : public CPKernelTask {
 public:
  void Update() override { ++updates; }
  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }
  CP_OBJECT_SIZE(CountingTask)
  std::string TypeName() const override { return "CountingTask"; }
  int updates = 0;
};

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFrameValues();
    kernel_ = std::make_unique<CPKernel>();
    kernel_->SetMainWindow(&window_);
    timer_ = new CPGlobalTimer();
    timer_->priority = CPGlobalTimer::kPriority;
    kernel_->AddTask(timer_);
    probe_ = new CountingTask();
    kernel_->AddTask(probe_);
    state_.window = &window_;
    state_.fullScreen = true;
    // A callable here stands for an existing renderer; the "no renderer" case below clears it.
    state_.resetDevice = [this] { ++resets_; };
  }
  // The kernel goes first, while the tasks it was given by raw pointer still exist; the fixture
  // deletes those itself.
  void TearDown() override {
    kernel_.reset();
    delete probe_;
    delete timer_;
    ResetFrameValues();
  }
  void Send(WindowEventType type) { MainWndProc({type, 0}, state_); }
  bool TimerActive() const { return kernel_->IsActive(timer_); }

  platform::ManualClock clock_;
  // Declared after clock_, so it is built later and destroyed earlier than the clock it refers to.
  platform::ScopedClock useClock_{clock_};
  platform::HeadlessWindowSystem window_;
  std::unique_ptr<CPKernel> kernel_;
  CPGlobalTimer* timer_ = nullptr;
  CountingTask* probe_ = nullptr;
  CPMainWindowState state_;
  int resets_ = 0;
};

TEST_F(MainWindow, MinimisedFullScreenFreezesTasksWithAZeroStepAndRestoreResumes) {
  // The first iteration gives the timer its starting point; the second then measures the 0.02 s
  // step.
  kernel_->RunIteration();
  clock_.AdvanceSeconds(0.02);
  kernel_->RunIteration();
  EXPECT_NEAR(FrameDeltaTime, 0.02f, 1e-5f);

  Send(WindowEventType::Minimised);
  EXPECT_FALSE(AppActive);
  EXPECT_FALSE(TimerActive());
  const int updates = probe_->updates;
  // Five seconds pass while frozen: the step must be 0, not 5, and none of it may show up in the
  // 0.01 s step after the restore.
  clock_.AdvanceSeconds(5.0);
  kernel_->RunIteration();
  EXPECT_EQ(probe_->updates, updates);
  EXPECT_EQ(FrameDeltaTime, 0.0f);

  Send(WindowEventType::Restored);
  EXPECT_EQ(resets_, 1);
  EXPECT_TRUE(AppActive);
  EXPECT_TRUE(TimerActive());
  clock_.AdvanceSeconds(0.01);
  kernel_->RunIteration();
  EXPECT_EQ(probe_->updates, updates + 1);
  // Only the time since the resume counts.
  EXPECT_NEAR(FrameDeltaTime, 0.01f, 1e-5f);
}

// Activation by any means brings the game back, unless the window is minimised.
TEST_F(MainWindow, FocusSwitchesTheFullScreenGameAndAMinimisedWindowStaysFrozen) {
  Send(WindowEventType::FocusLost);
  EXPECT_FALSE(AppActive);
  EXPECT_FALSE(TimerActive());
  Send(WindowEventType::FocusGained);
  EXPECT_TRUE(AppActive);
  EXPECT_TRUE(TimerActive());
  EXPECT_EQ(resets_, 1);

  Send(WindowEventType::Minimised);
  Send(WindowEventType::FocusGained);
  EXPECT_FALSE(AppActive);
  EXPECT_FALSE(TimerActive());
  Send(WindowEventType::Restored);
  EXPECT_TRUE(AppActive);
  EXPECT_TRUE(TimerActive());
}

// In a window, before the renderer exists and once shutdown has begun, activity changes nothing.
TEST_F(MainWindow, ActivityIsIgnoredInAWindowBeforeTheRendererAndDuringShutdown) {
  struct Case {
    const char* name;
    std::function<void(CPMainWindowState&)> arrange;
  };
  const Case cases[] = {
      {"windowed", [](CPMainWindowState& s) { s.fullScreen = false; }},
      {"no renderer", [](CPMainWindowState& s) { s.resetDevice = nullptr; }},
      {"shutting down", [](CPMainWindowState&) { AppShuttingDown = true; }},
  };
  for (const Case& c : cases) {
    // Each case alters a copy, so the next starts again from the full-screen state; the copied
    // callback still counts into this fixture's resets_.
    CPMainWindowState state = state_;
    c.arrange(state);
    // The sequence ends with activating events, so AppActive alone could look right after a freeze
    // and resume; where the callback is kept, a zero reset count rules that out.
    for (WindowEventType type : {WindowEventType::Minimised, WindowEventType::FocusLost,
                                 WindowEventType::Restored, WindowEventType::FocusGained})
      MainWndProc({type, 0}, state);
    EXPECT_TRUE(AppActive) << c.name;
    EXPECT_TRUE(TimerActive()) << c.name;
    EXPECT_EQ(resets_, 0) << c.name;
    // This flag is global, not part of the copied state, so it is cleared by hand.
    AppShuttingDown = false;
  }
}

TEST_F(MainWindow, NoKernelNoEffect) {
  // Minimising then leaves AppActive alone, but Close still queues its one event.
  kernel_.reset();
  Send(WindowEventType::Minimised);
  EXPECT_TRUE(AppActive);
  Send(WindowEventType::Close);
  EXPECT_EQ(window_.Pending(), 1u);
}

TEST_F(MainWindow, CloseAsksToQuit) {
  // Close only queues a Quit event on the window, to be picked up by whoever polls it.
  Send(WindowEventType::Close);
  platform::WindowEvent event;
  ASSERT_TRUE(window_.PollEvent(event));
  EXPECT_EQ(event.type, WindowEventType::Quit);
}

TEST_F(MainWindow, TypedCharactersReachTheRunningInterfaceScriptsAsKey) {
  auto scripts = std::make_unique<CPScriptManager>();
  auto* menu = new CPLuaScript();
  menu->SetName("menu");
  menu->Start();
  auto* other = new CPLuaScript();
  other->SetName("other");
  other->Start();
  scripts->RegisterScript(menu, {"interface"});
  scripts->RegisterScript(other, {"action_listener"});

  MainWndProc({WindowEventType::Character, 'A'}, state_);
  // The code is sent as decimal text: 0xE9 must arrive as 233, not as a negative char value.
  MainWndProc({WindowEventType::Character, 0xE9}, state_);
  std::vector<CPScriptCommand> got = menu->PendingInOrder();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "key");
  EXPECT_EQ(got[0].params, std::vector<std::string>{"65"});
  EXPECT_EQ(got[1].params, std::vector<std::string>{"233"});
  EXPECT_TRUE(other->PendingInOrder().empty());
  // The manager is destroyed before the scripts registered with it, which the test deletes itself.
  scripts.reset();
  delete menu;
  delete other;
}

// What the input task sends when the window goes to the background.
class SentCommands : public CNInputCommandSender {
 public:
  void SendByCategory(const std::string&, const std::string& command,
                      const std::string& params) override {
    sent.push_back(command + " " + params);
  }
  // Keeps the name alone, so "any_key" is recorded without a trailing space.
  void SendByName(const std::string&, const std::string& command, const std::string&) override {
    sent.push_back(command);
  }
  std::vector<std::string> sent;
};

// A key held as the window loses the focus comes up at once, in a window as in full screen, and
// so does a key held as it is minimised.
TEST_F(MainWindow, FocusLossAndMinimiseReleaseHeldKeysInEitherMode) {
  platform::TempDataTree tree;
  ASSERT_TRUE(tree.WriteFile("Actions.cfg", "forward;Accelerate;W;false\r\n"));
  platform::HeadlessInputSystem devices;
  SentCommands commands;
  {
    CNInput input(&devices);
    input.SetCommandSender(&commands);
    ASSERT_TRUE(input.Start());
    constexpr std::uint8_t kW = 17;
    for (bool fullScreen : {false, true}) {
      for (WindowEventType type : {WindowEventType::FocusLost, WindowEventType::Minimised}) {
        state_.fullScreen = fullScreen;
        devices.Keyboard().Press(kW);
        input.Update();
        // Drops what the key press itself sent, so the comparison sees only what the window event
        // causes, with no further Update.
        commands.sent.clear();
        Send(type);
        EXPECT_EQ(commands.sent, (std::vector<std::string>{"key_action forward,0", "any_key"}))
            << fullScreen << " " << static_cast<int>(type);
        // Makes the full-screen game active again and lets the input task see the key up, so the
        // next pass begins with a fresh press.
        Send(WindowEventType::Restored);
        devices.Keyboard().Release(kW);
        input.Update();
      }
    }
  }
  platform::ResetFileSystemForTests();
}

}  // namespace
