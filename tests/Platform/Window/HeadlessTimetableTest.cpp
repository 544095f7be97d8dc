/*
 * Loads text timetables into a headless window system and checks which events come out, and at
 * which poll. A test loads the text first, then drains a fixed number of polls and compares the
 * collected pairs of poll number and event.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Window/Window.h"

namespace {

using platform::WindowEvent;
using platform::WindowEventType;

std::vector<std::pair<int, WindowEvent>> Drain(platform::HeadlessWindowSystem& window, int polls) {
  std::vector<std::pair<int, WindowEvent>> seen;
  for (int i = 0; i < polls; ++i) {
    WindowEvent event;
    // The poll count is read after PollEvent, so it names the poll that delivered the event.
    if (window.PollEvent(event)) seen.emplace_back(window.Polls(), event);
  }
  return seen;
}

TEST(HeadlessTimetable, EventsArriveFromTheirPollOneAtATime) {
  platform::HeadlessWindowSystem window;
  ASSERT_TRUE(
      window.LoadTimetable("# typed, then leave\n"
                           "3 text A\xD0\x91\r\n"
                           "2 minimise\n"
                           "\n"
                           "2 sleep 1\n"
                           "4 char 13\n"
                           "9 close\n"));
  auto seen = Drain(window, 10);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].first, 2);
  EXPECT_EQ(seen[0].second.type, WindowEventType::Minimised);
  EXPECT_EQ(seen[1].first, 3);
  EXPECT_EQ(seen[1].second.character, 'A');
  EXPECT_EQ(seen[2].first, 4);  // one event per poll: the second letter waits
  EXPECT_EQ(seen[2].second.character, 0xC1);
  // Due at poll 4, but the second letter took that poll, so it comes at 5 or later.
  EXPECT_EQ(seen[3].second.character, 13);
  EXPECT_EQ(seen[4].first, 9);
  EXPECT_EQ(seen[4].second.type, WindowEventType::Close);
}

TEST(HeadlessTimetable, MalformedLinesAreSkippedAndTheRestRuns) {
  const char* bad[] = {"x close", "1 explode",   "1 char 256", "1 sleep -4",
                       "1",       "1 close now", "-1 quit"};
  for (const char* text : bad) {
    platform::HeadlessWindowSystem window;
    // The good line comes first; a false result reports the bad line without discarding the good
    // one.
    EXPECT_FALSE(window.LoadTimetable(std::string("1 quit\n") + text)) << text;
    auto seen = Drain(window, 3);
    ASSERT_EQ(seen.size(), 1u) << text;
    EXPECT_EQ(seen[0].second.type, WindowEventType::Quit) << text;
  }
}

}  // namespace
