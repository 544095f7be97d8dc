#include "Platform/Window/Window.h"

namespace platform {

bool HeadlessWindowSystem::CreateMainWindow(const WindowDesc& desc) {
  if (failNextCreate_) {
    failNextCreate_ = false;
    return false;
  }
  desc_ = desc;
  hasWindow_ = true;
  ++windowsCreated_;
  return true;
}

void HeadlessWindowSystem::DestroyMainWindow() { hasWindow_ = false; }

bool HeadlessWindowSystem::PollEvent(WindowEvent& event) {
  if (queue_.empty()) return false;
  event = queue_.front();
  queue_.pop_front();
  return true;
}

void HeadlessWindowSystem::PostQuit() { queue_.push_back({WindowEventType::Quit, 0}); }

}  // namespace platform
