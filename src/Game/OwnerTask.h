#pragma once
// A level task that runs its owner's Update in each kernel pass. It is kept until exit, since the
// kernel may still list it after the owner is gone; the owner's destructor unhooks it with
// Forget(), after which the task does nothing. CPOwnedTask is the owner's side of that pact.

#include <string>
#include <utility>

#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/KernelTask.h"
#include "Core/RefObject.h"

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

// An owner's race task: made at the first race start, added to the kernel at every start, asked
// to stop at every end, unhooked when the owner goes.
template <typename Owner>
class CPOwnedTask {
 public:
  CPOwnedTask(Owner* owner, std::int32_t priority, std::string typeName)
      : owner_(owner), priority_(priority), typeName_(std::move(typeName)) {}
  CPOwnedTask(const CPOwnedTask&) = delete;
  CPOwnedTask& operator=(const CPOwnedTask&) = delete;
  ~CPOwnedTask() {
    if (!task_) return;
    task_->Stop();
    task_->Forget();
  }

  void Start() {
    if (!task_) {
      task_ = new CPOwnerTask<Owner>(owner_, priority_, typeName_);
      KeepUntilExit(task_.Get());
    }
    if (CPKernel* kernel = CPKernel::Instance()) kernel->AddTask(task_.Get());
  }
  void Stop() {
    if (task_) task_->Stop();
  }

 private:
  Owner* owner_;
  std::int32_t priority_;
  std::string typeName_;
  CPRefPtr<CPOwnerTask<Owner>> task_;
};
