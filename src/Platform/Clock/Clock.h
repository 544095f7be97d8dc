#pragma once
// The platform clock: a monotonic microsecond clock and a 32-bit millisecond clock. The engine
// reads time only through Clock(); tests install a ManualClock.

#include <cstdint>

namespace platform {

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual std::uint64_t Microseconds() = 0;
  // Wraps around like the multimedia timer it stands for.
  virtual std::uint32_t Milliseconds() { return static_cast<std::uint32_t>(Microseconds() / 1000); }
};

// The clock in use: the installed one, else the system's monotonic clock.
ClockSource& Clock();
// Installs a clock (not owned); null goes back to the system clock.
void SetClock(ClockSource* clock);

// A clock that moves only when told to.
class ManualClock : public ClockSource {
 public:
  explicit ManualClock(std::uint64_t startMicroseconds = 1'000'000) : now_(startMicroseconds) {}
  std::uint64_t Microseconds() override { return now_; }
  void Advance(std::uint64_t microseconds) { now_ += microseconds; }
  void AdvanceSeconds(double seconds) { now_ += static_cast<std::uint64_t>(seconds * 1e6 + 0.5); }
  void Set(std::uint64_t microseconds) { now_ = microseconds; }

 private:
  std::uint64_t now_;
};

// The wall-clock date and time in the machine's time zone, in the field order of the Windows
// SYSTEMTIME record (day of week 0 = Sunday). Save games store it as it stands.
struct SystemTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t dayOfWeek = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
};

// The fixed time when one is set, else the machine's local time.
SystemTime LocalTime();
// Fixes the local time (copied; tests); null goes back to the machine's time.
void SetFixedLocalTime(const SystemTime* time);
// Local time starts at the instant given (copied) and moves on with Clock() from the moment of
// the call, so runs on a stepped clock read the same dates; null goes back to the machine's time.
void SetLocalTimeFollowingClock(const SystemTime* start);

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(ClockSource& clock) { SetClock(&clock); }
  ~ScopedClock() { SetClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform
