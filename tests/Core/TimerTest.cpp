/*
 * Drives CPGlobalTimer through kernel passes on a manual clock and reads the global frame values
 * it leaves behind. Each test adds the timer as a task, advances the clock in microseconds, runs
 * an iteration and checks the step, so no real time is involved.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Core/FrameValues.h"
#include "Core/GlobalTimer.h"
#include "Core/Kernel.h"
#include "Platform/Clock/Clock.h"

namespace {

struct IdleTask : CPKernelTask {
  void Update() override {}
  CPTaskType GetTaskType() const override { return TASK_NONE; }
  CP_OBJECT_SIZE(IdleTask)
  std::string TypeName() const override { return "IdleTask"; }
};

// The frame values are globals shared by all tests, hence the reset on both sides. The clock is
// installed before the timer is made and, by member order, removed after the kernel and timer are
// gone.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFrameValues(); }
  void TearDown() override { ResetFrameValues(); }

  platform::ManualClock clock;
  platform::ScopedClock useClock{clock};
  // Tasks outlive the kernel that lists them.
  std::unique_ptr<CPGlobalTimer> timer = std::make_unique<CPGlobalTimer>();
  IdleTask keepsLoopAlive;
  CPKernel kernel;
};

TEST_F(TimerTest, ScaledStepAndGameTime) {
  timer->priority = CPGlobalTimer::kPriority;
  ASSERT_TRUE(kernel.AddTask(timer.get()));
  TimeScale = 0.5f;
  // 40,000 microseconds are 0.04 s, and the scale 0.5 halves them to 0.02.
  clock.Advance(40'000);
  kernel.RunIteration();
  EXPECT_FLOAT_EQ(FrameDeltaTime, 0.02f);
  EXPECT_NEAR(GameTime, 0.02, 1e-7);
  EXPECT_EQ(FrameNumber, 1);
  EXPECT_EQ(CPGlobalTimer::Instance(), timer.get());
}

TEST_F(TimerTest, FirstUpdateMeasuresFromStart) {
  clock.Advance(5'000'000);
  kernel.AddTask(timer.get());
  clock.Advance(10'000);
  kernel.RunIteration();
  EXPECT_FLOAT_EQ(FrameDeltaTime, 0.01f);
}

TEST_F(TimerTest, SecondStartFailsButRebasesAndKeepsCounters) {
  kernel.AddTask(timer.get());
  clock.Advance(10'000);
  kernel.RunIteration();
  clock.Advance(10'000);
  kernel.RunIteration();
  double gameTime = GameTime;
  clock.Advance(500'000);
  // Start reports failure on a running timer but still moves its base time, so the next step is
  // 0.02 s and not 0.52.
  EXPECT_FALSE(timer->Start());
  EXPECT_EQ(FrameDeltaTime, 0.0f);
  EXPECT_EQ(FrameNumber, 2);
  EXPECT_DOUBLE_EQ(GameTime, gameTime);
  clock.Advance(20'000);
  kernel.RunIteration();
  EXPECT_FLOAT_EQ(FrameDeltaTime, 0.02f);
}

TEST_F(TimerTest, SuspensionIsNotCounted) {
  // Leaves the kernel a running task while the timer is suspended.
  kernel.AddTask(&keepsLoopAlive);
  kernel.AddTask(timer.get());
  clock.Advance(10'000);
  kernel.RunIteration();
  kernel.SuspendTask(timer.get());
  clock.AdvanceSeconds(10.0);
  kernel.RunIteration();
  EXPECT_EQ(FrameNumber, 1);
  kernel.ResumeTask(timer.get());
  clock.Advance(16'000);
  kernel.RunIteration();
  EXPECT_FLOAT_EQ(FrameDeltaTime, 0.016f);
  EXPECT_EQ(FrameNumber, 2);
}

TEST_F(TimerTest, StopAndRestartWithinAPassUpdatesOncePerPass) {
  kernel.AddTask(timer.get());
  clock.Advance(10'000);
  kernel.RunIteration();
  timer->Stop();
  // Cleared so that the value checked below must come from the next pass.
  FrameDeltaTime = 0.0f;
  ASSERT_TRUE(kernel.AddTask(timer.get()));
  clock.Advance(30'000);
  kernel.RunIteration();
  EXPECT_FLOAT_EQ(FrameDeltaTime, 0.03f) << "a second update in the pass would read about zero";
  EXPECT_EQ(FrameNumber, 2);
}

TEST_F(TimerTest, FrameSpawnCountClearedEachFrame) {
  kernel.AddTask(timer.get());
  FrameSpawnCount = 40;
  kernel.RunIteration();
  EXPECT_EQ(FrameSpawnCount, 0);
}

}  // namespace
