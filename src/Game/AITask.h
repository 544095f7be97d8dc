#pragma once
// The AI task: drives the opponents during a race. Created at start-up but added to the kernel
// only when a race starts.

#include "Core/KernelTask.h"
#include "Core/Singleton.h"
#include "Core/TaskPriorities.h"

class AI_Task : public CPKernelTask, public CPSingleton<AI_Task> {
 public:
  static constexpr std::int32_t kRacePriority = taskpriority::kAI;

  AI_Task() = default;
  ~AI_Task() override = default;

  void Update() override {}
  CPTaskType GetTaskType() const override { return TASK_LEVEL; }
  CP_OBJECT_SIZE(AI_Task)
  std::string TypeName() const override { return "AI_Task"; }
};
