#pragma once
// The timer task: runs first in every pass and publishes the scaled frame step.

#include <cstdint>

#include "Core/KernelTask.h"
#include "Core/Singleton.h"
#include "Core/TaskPriorities.h"

class CPGlobalTimer : public CPKernelTask, public CPSingleton<CPGlobalTimer> {
 public:
  static constexpr std::int32_t kPriority = taskpriority::kTimer;

  bool Start() override;
  void Update() override;
  void Resume() override;
  // The next step counts from now: what ran since this pass began (a level load, say) counts on
  // no clock.
  void MeasureFromNow();
  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }
  CP_OBJECT_SIZE(CPGlobalTimer)
  std::string TypeName() const override { return "CPGlobalTimer"; }

 private:
  std::uint64_t lastReading_ = 0;
  bool startedOnce_ = false;
};
