/*
 * Checks that local time tied to a manually stepped clock moves by what the clock advances, and
 * that a fixed local time stays put. For every table row, a fresh clock is installed, local time
 * is set to follow it from the row's start, the clock is advanced, and the result is compared as
 * text. Then the same clock is advanced under a fixed time. The order matters: the clock has to be
 * in place before local time starts following it.
 */
#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"

namespace {

platform::SystemTime At(int year, int month, int day, int hour, int minute, int second,
                        int milliseconds) {
  platform::SystemTime t;
  t.year = static_cast<std::uint16_t>(year);
  t.month = static_cast<std::uint16_t>(month);
  t.day = static_cast<std::uint16_t>(day);
  t.hour = static_cast<std::uint16_t>(hour);
  t.minute = static_cast<std::uint16_t>(minute);
  t.second = static_cast<std::uint16_t>(second);
  t.milliseconds = static_cast<std::uint16_t>(milliseconds);
  return t;
}

std::string Text(const platform::SystemTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", t.year, t.month,
                t.day, t.hour, t.minute, t.second, t.milliseconds, t.dayOfWeek);
  return text;
}

// Local time that follows a stepped clock carries milliseconds into seconds, days, months and
// years, with the day of the week; a fixed time set afterwards stops following.
TEST(LocalTime, FollowsTheClockFromTheStartInstant) {
  struct Case {
    platform::SystemTime start;
    std::uint64_t microseconds;
    const char* expected;
  };
  // The third row carries through every field: 59.900 s plus 200,999 microseconds is 200 whole
  // milliseconds, giving 00:00:00.100 on the first day of 2000, and the remaining 999 microseconds
  // do not show. The fourth crosses into 29 February because 2000 is a leap year.
  const Case cases[] = {
      {At(2000, 1, 1, 12, 0, 0, 0), 0, "2000-01-01 12:00:00.000 dow 6"},
      {At(2000, 1, 1, 12, 0, 0, 0), 25'000 * 3, "2000-01-01 12:00:00.075 dow 6"},
      {At(1999, 12, 31, 23, 59, 59, 900), 200'999, "2000-01-01 00:00:00.100 dow 6"},
      {At(2000, 2, 28, 23, 0, 0, 0), 3'600'000'000ull, "2000-02-29 00:00:00.000 dow 2"},
  };
  for (const Case& c : cases) {
    // The clock starts at a non-zero reading, so a local time that added the raw reading instead
    // of the elapsed time would come out five seconds late.
    platform::ManualClock clock(5'000'000);
    platform::ScopedClock useClock(clock);
    platform::SetLocalTimeFollowingClock(&c.start);
    clock.Advance(c.microseconds);
    EXPECT_EQ(Text(platform::LocalTime()), c.expected);
    platform::SetFixedLocalTime(&c.start);
    clock.Advance(1'000'000);
    EXPECT_EQ(Text(platform::LocalTime()), Text(c.start));
    platform::SetFixedLocalTime(nullptr);
  }
}

}  // namespace
