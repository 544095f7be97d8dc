#pragma once
// The task kernel and the main loop.
//
// One pass walks the active list in ascending priority (equal priorities in the order added),
// updating each task or stopping and removing the ones that asked to stop. The walk tolerates any
// change to the list made during an Update: a task inserted behind the current position runs in
// the same pass, one inserted in front waits, and a task removed or suspended meanwhile is neither
// updated twice nor touched after removal.

#include <functional>
#include <vector>

#include "Core/KernelTask.h"
#include "Core/Singleton.h"

namespace platform {
class WindowSystem;
struct WindowEvent;
}  // namespace platform

class CPKernel : public CPSingleton<CPKernel> {
 public:
  using EventHandler = std::function<void(const platform::WindowEvent&)>;

  CPKernel();
  virtual ~CPKernel();

  bool AddTask(const CPRefPtr<CPKernelTask>& task);
  void SuspendTask(const CPRefPtr<CPKernelTask>& task);
  void ResumeTask(const CPRefPtr<CPKernelTask>& task);
  void KillAllTasks();
  // Takes a task off both lists now, without stopping it (a task being destroyed).
  void ForgetTask(const CPKernelTask* task);

  // The main loop; returns 0 when no task is left.
  int Run();
  // One iteration of the main loop; false once the loop has ended.
  bool RunIteration();

  // The window whose events the loop pumps and where they are dispatched.
  void SetMainWindow(platform::WindowSystem* window) { window_ = window; }
  platform::WindowSystem* MainWindow() const { return window_; }
  void SetEventHandler(EventHandler handler) { eventHandler_ = std::move(handler); }

  // Work other subsystems want done once the loop has ended (before Run returns).
  void AddLoopEndHook(std::function<void()> hook) { loopEndHooks_.push_back(std::move(hook)); }

  const std::vector<CPRefPtr<CPKernelTask>>& ActiveTasks() const { return active_; }
  const std::vector<CPRefPtr<CPKernelTask>>& SuspendedTasks() const { return suspended_; }
  bool IsActive(const CPKernelTask* task) const;
  bool IsSuspended(const CPKernelTask* task) const;
  bool QuitRequested() const { return quit_; }

 private:
  void RunPass();
  void InsertByPriority(const CPRefPtr<CPKernelTask>& task);
  void RemoveActiveAt(std::size_t index);
  void RunLoopEndHooks();

  std::vector<CPRefPtr<CPKernelTask>> active_;
  std::vector<CPRefPtr<CPKernelTask>> suspended_;
  platform::WindowSystem* window_ = nullptr;
  EventHandler eventHandler_;
  std::vector<std::function<void()>> loopEndHooks_;
  bool quit_ = false;
  bool ended_ = false;

  // The walk's position while a pass runs; kNoPass outside a pass.
  static constexpr std::size_t kNoPass = static_cast<std::size_t>(-1);
  std::size_t cursor_ = kNoPass;
  bool cursorEntryRemoved_ = false;
};
