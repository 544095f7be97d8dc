/*
 * Supplies time from two sources: a replaceable microsecond counter, and a calendar time that is
 * read from the machine or pinned by the caller. A pinned time either stands still or is moved on
 * by the counter's progress since it was pinned. A clock meant to drive the pinned time has to be
 * installed before SetLocalTimeFollowingClock, which takes its starting reading from the clock
 * then in use.
 */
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
bool g_followClock = false;
std::uint64_t g_followedFrom = 0;

// The fixed time moved on by the clock's microseconds since it was set, in calendar terms.
SystemTime Advanced(const SystemTime& start, std::uint64_t microseconds) {
  std::tm parts{};
  parts.tm_year = start.year - 1900;
  parts.tm_mon = start.month - 1;
  parts.tm_mday = start.day;
  parts.tm_hour = start.hour;
  parts.tm_min = start.minute;
  parts.tm_sec = start.second;
  const std::uint64_t milliseconds = start.milliseconds + microseconds / 1000;
  // timegm and gmtime_r both work in UTC, so no time zone or daylight-saving shift creeps in.
  // Whole seconds carry over: 900 ms plus 250000 microseconds gives 1150, so one second is added
  // here and 150 ms remain.
  const std::time_t seconds = ::timegm(&parts) + static_cast<std::time_t>(milliseconds / 1000);
  SystemTime result;
  if (!::gmtime_r(&seconds, &parts)) return start;
  result.year = static_cast<std::uint16_t>(parts.tm_year + 1900);
  result.month = static_cast<std::uint16_t>(parts.tm_mon + 1);
  // Worked out from the resulting date; start.dayOfWeek is not read.
  result.dayOfWeek = static_cast<std::uint16_t>(parts.tm_wday);
  result.day = static_cast<std::uint16_t>(parts.tm_mday);
  result.hour = static_cast<std::uint16_t>(parts.tm_hour);
  result.minute = static_cast<std::uint16_t>(parts.tm_min);
  result.second = static_cast<std::uint16_t>(parts.tm_sec);
  result.milliseconds = static_cast<std::uint16_t>(milliseconds % 1000);
  return result;
}

}  // namespace

ClockSource& Clock() { return g_clock ? *g_clock : g_systemClock; }
void SetClock(ClockSource* clock) { g_clock = clock; }

SystemTime LocalTime() {
  if (g_fixedLocalTime) {
    if (!g_followClock) return *g_fixedLocalTime;
    return Advanced(*g_fixedLocalTime, Clock().Microseconds() - g_followedFrom);
  }
  SystemTime result;
  timespec now{};
  std::tm parts{};
  // On failure every field stays 0, month and day included.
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
  g_followClock = false;
  if (time)
    g_fixedLocalTime = *time;
  else
    g_fixedLocalTime.reset();
}

void SetLocalTimeFollowingClock(const SystemTime* start) {
  SetFixedLocalTime(start);
  // Has to come after SetFixedLocalTime, which clears the flag.
  g_followClock = start != nullptr;
  g_followedFrom = Clock().Microseconds();
}

}  // namespace platform
