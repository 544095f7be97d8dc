#include "Platform/Clock/Clock.h"

#include <chrono>
#include <ctime>
#include <optional>

namespace platform {
namespace {

class SystemClock : public ClockSource {
 public:
  std::uint64_t Microseconds() override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(since).count());
  }
};

SystemClock g_systemClock;
ClockSource* g_clock = nullptr;
std::optional<SystemTime> g_fixedLocalTime;

}  // namespace

ClockSource& Clock() { return g_clock ? *g_clock : g_systemClock; }
void SetClock(ClockSource* clock) { g_clock = clock; }

SystemTime LocalTime() {
  if (g_fixedLocalTime) return *g_fixedLocalTime;
  SystemTime result;
  timespec now{};
  std::tm parts{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || !::localtime_r(&now.tv_sec, &parts))
    return result;
  result.year = static_cast<std::uint16_t>(parts.tm_year + 1900);
  result.month = static_cast<std::uint16_t>(parts.tm_mon + 1);
  result.dayOfWeek = static_cast<std::uint16_t>(parts.tm_wday);
  result.day = static_cast<std::uint16_t>(parts.tm_mday);
  result.hour = static_cast<std::uint16_t>(parts.tm_hour);
  result.minute = static_cast<std::uint16_t>(parts.tm_min);
  result.second = static_cast<std::uint16_t>(parts.tm_sec);
  result.milliseconds = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
  return result;
}

void SetFixedLocalTime(const SystemTime* time) {
  if (time)
    g_fixedLocalTime = *time;
  else
    g_fixedLocalTime.reset();
}

}  // namespace platform
