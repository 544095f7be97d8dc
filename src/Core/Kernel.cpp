/*
 * Runs the main loop: each iteration handles at most one window event and then, while the
 * application is active, walks the active tasks once. Tasks enter through AddTask, move between
 * the active and suspended lists, and leave when a pass finds their stop request or when they are
 * destroyed. Insertions and removals adjust the shared cursor, which keeps the walk in place while
 * tasks change the list under it.
 */
#include "Core/Kernel.h"

#include <algorithm>

#include "Core/FrameValues.h"
#include "Platform/Window/Window.h"

CPKernel::CPKernel() = default;

CPKernel::~CPKernel() {
  active_.clear();
  suspended_.clear();
}

bool CPKernel::IsActive(const CPKernelTask* task) const {
  return std::any_of(active_.begin(), active_.end(),
                     [&](const auto& p) { return p.Get() == task; });
}

bool CPKernel::IsSuspended(const CPKernelTask* task) const {
  return std::any_of(suspended_.begin(), suspended_.end(),
                     [&](const auto& p) { return p.Get() == task; });
}

bool CPKernel::AddTask(const CPRefPtr<CPKernelTask>& task) {
  if (!task) return false;
  if (!task->Start()) return false;
  // A task stopped and started again before the kernel removed it keeps its one entry: a second
  // entry would update it twice per pass.
  if (IsActive(task.Get())) return true;
  InsertByPriority(task);
  return true;
}

void CPKernel::InsertByPriority(const CPRefPtr<CPKernelTask>& task) {
  // The strict comparison puts a task after those of equal priority: 20 added to 10, 20, 30 lands
  // at index 2.
  auto at = std::find_if(active_.begin(), active_.end(),
                         [&](const auto& p) { return p->priority > task->priority; });
  std::size_t index = static_cast<std::size_t>(at - active_.begin());
  active_.insert(at, task);
  // The running task has moved up one place and the cursor follows it; otherwise it would be
  // updated again in this pass.
  if (cursor_ != kNoPass && index <= cursor_) ++cursor_;
}

void CPKernel::RemoveActiveAt(std::size_t index) {
  active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(index));
  if (cursor_ == kNoPass) return;
  if (index < cursor_) {
    --cursor_;
  } else if (index == cursor_) {
    // The next task has slid into this slot, so RunPass must not advance past it.
    cursorEntryRemoved_ = true;
  }
}

void CPKernel::SuspendTask(const CPRefPtr<CPKernelTask>& task) {
  if (!task || !IsActive(task.Get())) return;
  // The argument may refer to an entry of active_ itself, so a separate counted copy keeps the
  // task alive through the removal.
  CPRefPtr<CPKernelTask> keep = task;
  keep->Pause();
  for (std::size_t i = active_.size(); i-- > 0;)
    if (active_[i].Get() == keep.Get()) RemoveActiveAt(i);
  suspended_.push_back(keep);
}

void CPKernel::ResumeTask(const CPRefPtr<CPKernelTask>& task) {
  if (!task) return;
  auto it = std::find_if(suspended_.begin(), suspended_.end(),
                         [&](const auto& p) { return p.Get() == task.Get(); });
  if (it == suspended_.end()) return;
  CPRefPtr<CPKernelTask> keep = task;
  keep->Resume();
  suspended_.erase(std::find_if(suspended_.begin(), suspended_.end(),
                                [&](const auto& p) { return p.Get() == keep.Get(); }));
  InsertByPriority(keep);
}

void CPKernel::ForgetTask(const CPKernelTask* task) {
  for (std::size_t i = active_.size(); i-- > 0;)
    if (active_[i].Get() == task) RemoveActiveAt(i);
  std::erase_if(suspended_, [task](const auto& p) { return p.Get() == task; });
}

CPKernelTask::~CPKernelTask() {
  if (CPKernel* kernel = CPKernel::Instance()) kernel->ForgetTask(this);
}

// Only marks the active tasks; the next pass stops and removes them. Suspended tasks are not
// marked.
void CPKernel::KillAllTasks() {
  for (auto& task : active_) task->stopRequested = true;
}

void CPKernel::RunPass() {
  cursor_ = 0;
  while (cursor_ < active_.size()) {
    cursorEntryRemoved_ = false;
    // Not a counted pointer: a task may delete itself (or its owner) in its update.
    CPKernelTask* task = active_[cursor_].Get();
    if (!task->stopRequested) {
      task->Update();
    } else {
      task->Stop();
      // Stop may have changed the list; remove this entry if it is still where the walk is.
      if (!cursorEntryRemoved_ && cursor_ < active_.size() && active_[cursor_].Get() == task)
        RemoveActiveAt(cursor_);
    }
    // If B removes itself from A, B, C at cursor 1, C moves to index 1 and runs next because the
    // cursor stays.
    if (!cursorEntryRemoved_) ++cursor_;
  }
  cursor_ = kNoPass;
  cursorEntryRemoved_ = false;
}

bool CPKernel::RunIteration() {
  if (ended_) return false;
  // Ends the loop after a quit even while the application is inactive, when the check further down
  // is not reached.
  if (active_.empty() && quit_) {
    ended_ = true;
    return false;
  }
  if (!quit_ && window_) {
    platform::WindowEvent event;
    if (window_->PollEvent(event)) {
      if (event.type == platform::WindowEventType::Quit) {
        KillAllTasks();
        quit_ = true;
        if (active_.empty()) {
          ended_ = true;
          return false;
        }
        // Runs regardless of AppActive, so tasks are stopped before the handler receives the quit
        // event.
        RunPass();
      }
      if (eventHandler_) eventHandler_(event);
    }
  }
  if (AppActive) {
    if (active_.empty()) {
      ended_ = true;
      return false;
    }
    RunPass();
  } else {
    // No pass runs to refresh the step, so the last one must not linger for code that reads it
    // meanwhile.
    FrameDeltaTime = 0.0f;
  }
  return true;
}

void CPKernel::RunLoopEndHooks() {
  for (auto& hook : loopEndHooks_)
    if (hook) hook();
}

// The hooks run only from here; a caller that drives RunIteration itself does not trigger them.
int CPKernel::Run() {
  while (RunIteration()) {}
  RunLoopEndHooks();
  return 0;
}
