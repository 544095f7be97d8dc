/*
 * Stands in for a real window with plain fields and one event queue. PollEvent first runs the
 * timetable, if one is loaded, then hands out the front event.
 */
#include "Platform/Window/EventTimetable.h"
#include "Platform/Window/Window.h"

namespace platform {

bool HeadlessWindowSystem::CreateMainWindow(const WindowDesc& desc) {
  if (failNextCreate_) {
    // Cleared on use, so only one creation fails.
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
  ++polls_;
  if (timetable_) {
    timetable_->BeginPoll();
    // Due events go behind those already queued, and several from one poll leave over several
    // calls.
    for (WindowEvent due; timetable_->TakeWindowEvent(due);) queue_.push_back(due);
  }
  if (queue_.empty()) return false;
  event = queue_.front();
  queue_.pop_front();
  return true;
}

void HeadlessWindowSystem::PostQuit() { queue_.push_back({WindowEventType::Quit, 0}); }

bool HeadlessWindowSystem::LoadTimetable(std::string_view text) {
  if (!timetable_) timetable_ = std::make_shared<EventTimetable>();
  return timetable_->Load(text) == 0;
}

}  // namespace platform
