#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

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
  ++polls_;
  while (!timetable_.empty() && timetable_.front().poll <= polls_) {
    const Timed& due = timetable_.front();
    if (due.sleepMilliseconds >= 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(due.sleepMilliseconds));
    else
      queue_.push_back(due.event);
    timetable_.pop_front();
  }
  if (queue_.empty()) return false;
  event = queue_.front();
  queue_.pop_front();
  return true;
}

void HeadlessWindowSystem::PostQuit() { queue_.push_back({WindowEventType::Quit, 0}); }

namespace {

bool ReadNumber(std::string_view text, int& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

struct NamedEvent {
  std::string_view name;
  WindowEventType type;
};
constexpr NamedEvent kNamedEvents[] = {
    {"close", WindowEventType::Close},          {"quit", WindowEventType::Quit},
    {"minimise", WindowEventType::Minimised},   {"restore", WindowEventType::Restored},
    {"focus-lost", WindowEventType::FocusLost}, {"focus-gained", WindowEventType::FocusGained},
};

}  // namespace

bool HeadlessWindowSystem::LoadTimetable(std::string_view text) {
  std::deque<Timed> parsed;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    Timed timed;
    if (!ReadNumber(line.substr(0, space), timed.poll)) return false;
    std::string_view rest = line.substr(space + 1);
    std::size_t argAt = rest.find(' ');
    std::string_view name = rest.substr(0, argAt);
    std::string_view arg =
        argAt == std::string_view::npos ? std::string_view() : rest.substr(argAt + 1);

    bool known = false;
    for (const NamedEvent& named : kNamedEvents) {
      if (name == named.name && arg.empty()) {
        timed.event.type = named.type;
        parsed.push_back(timed);
        known = true;
      }
    }
    if (known) continue;
    if (name == "sleep") {
      if (!ReadNumber(arg, timed.sleepMilliseconds)) return false;
      parsed.push_back(timed);
    } else if (name == "char") {
      int code = 0;
      if (!ReadNumber(arg, code) || code > 255) return false;
      timed.event = {WindowEventType::Character, static_cast<std::uint8_t>(code)};
      parsed.push_back(timed);
    } else if (name == "text") {
      for (char c : Utf8ToCp1251(std::string(arg))) {
        timed.event = {WindowEventType::Character, static_cast<std::uint8_t>(c)};
        parsed.push_back(timed);
      }
    } else {
      return false;
    }
  }
  // Stable by poll, so lines may come in any order and same-poll events keep theirs.
  std::stable_sort(parsed.begin(), parsed.end(),
                   [](const Timed& a, const Timed& b) { return a.poll < b.poll; });
  timetable_.insert(timetable_.end(), parsed.begin(), parsed.end());
  std::stable_sort(timetable_.begin(), timetable_.end(),
                   [](const Timed& a, const Timed& b) { return a.poll < b.poll; });
  return true;
}

}  // namespace platform
