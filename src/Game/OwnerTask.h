#pragma once
// A level task that runs its owner's Update in each kernel pass. It is kept until exit, since the
// kernel may still list it after the owner is gone; the owner's destructor unhooks it with
// Forget(), after which the task does nothing.

#include <string>
#include <utility>

#include "Core/KernelTask.h"

template <typename Owner>
class CPOwnerTask : public CPKernelTask {
 public:
  CPOwnerTask(Owner* owner, std::int32_t taskPriority, std::string typeName)
      : owner_(owner), typeName_(std::move(typeName)) {
    priority = taskPriority;
  }
  void Update() override {
    if (owner_) owner_->Update();
  }
  void Forget() { owner_ = nullptr; }
  CPTaskType GetTaskType() const override { return TASK_LEVEL; }
  CP_OBJECT_SIZE(CPOwnerTask)
  std::string TypeName() const override { return typeName_; }

 private:
  Owner* owner_;
  std::string typeName_;
};
