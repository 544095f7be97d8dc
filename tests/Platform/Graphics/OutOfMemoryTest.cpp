// A game that runs out of memory says so in one line before it ends, on the terminal and in the
// log, whether a texture found no memory or an allocation nothing could refuse failed.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "Platform/PlatformLog.h"

namespace {

// The log's sink prints what it is given, so that the dying child's log shows in its output.
void LogToStandardError() {
  unsetenv("KELVANE_LOG");
  platform::SetPlatformReportSink([](const platform::PlatformReport& report) {
    std::fprintf(stderr, "log: %s\n", report.description.c_str());
  });
}

TEST(OutOfMemoryDeathTest, WantOfMemoryEndsWithOneLineOnTheTerminalAndInTheLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        LogToStandardError();
        platform::EndForWantOfMemory("a texture or buffer of 4096 bytes");
      },
      "^kelvane: out of memory \\(a texture or buffer of 4096 bytes\\); the game ends\n"
      "log: kelvane: out of memory \\(a texture or buffer of 4096 bytes\\); the game ends\n");
}

[[noreturn]] void FailAnAllocation() { throw std::bad_alloc(); }

TEST(OutOfMemoryDeathTest, AnUncaughtFailedAllocationEndsTheSameWay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        LogToStandardError();
        platform::EndForWantOfMemoryOnUncaughtFailure();
        // Out of a noexcept call, as out of the main loop: the death test itself catches no throw.
        []() noexcept { FailAnAllocation(); }();
      },
      "kelvane: out of memory \\(an allocation nothing could refuse\\); the game ends\nlog: ");
}

}  // namespace
