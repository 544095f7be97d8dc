#pragma once
// A unit of per-frame work run by the kernel.

#include <cstdint>

#include "Core/RefObject.h"

// A task's kind; 1 to 3 are also the script kinds "t_level", "t_interface" and "t_system".
enum CPTaskType : std::int32_t {
  TASK_NONE = 0,
  TASK_LEVEL = 1,
  TASK_INTERFACE = 2,
  TASK_SYSTEM = 3,
};

constexpr std::int32_t kDefaultTaskPriority = 5000;

class CPKernelTask : public CPRefObject {
 public:
  CPKernelTask() = default;
  CPKernelTask(const CPKernelTask&) = default;
  CPKernelTask& operator=(const CPKernelTask&) = default;
  // A task deleted while the kernel still lists it (stopped, waiting for the next pass) is taken
  // off the lists at once.
  ~CPKernelTask() override;

  // Fails when already running; otherwise clears the stop request and runs.
  virtual bool Start() {
    if (running) return false;
    stopRequested = false;
    running = true;
    return true;
  }
  virtual void Pause() {}
  virtual void Update() = 0;
  virtual void Resume() {}
  virtual void Stop() {
    stopRequested = true;
    running = false;
  }
  virtual CPTaskType GetTaskType() const = 0;
  virtual CPRefPtr<CPKernelTask> CloneTask() { return {}; }

  bool running = false;
  bool stopRequested = false;
  std::int32_t priority = kDefaultTaskPriority;
};

// Calls one bound member operation of one object every pass (the race updater).
template <typename Target>
class CPObjUpdater : public CPKernelTask {
 public:
  using Operation = void (Target::*)();
  CPObjUpdater(Target* target, Operation operation) : target_(target), operation_(operation) {}

  void Update() override {
    if (target_ && operation_) (target_->*operation_)();
  }
  CPTaskType GetTaskType() const override { return kind; }
  std::uint32_t ObjectSize() const override { return sizeof(CPObjUpdater); }
  std::string TypeName() const override { return "CPObjUpdater"; }

  CPTaskType kind = TASK_NONE;

 private:
  Target* target_;
  Operation operation_;
};
