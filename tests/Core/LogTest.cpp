/*
 * Checks the exact text the log hands to its sink for device errors, script errors and formatted
 * prints, and what null arguments produce.
 */
#include <gtest/gtest.h>

#include "Core/Log.h"

namespace {

TEST(Log, FormatsReportsForTheSink) {
  std::vector<std::string> seen;
  CPLog::Instance().SetSink([&](int, const std::string& text) { seen.push_back(text); });
  CPLog::Instance().DXError("Render\\PRender", 120, "D3DERR_DEVICELOST",
                            "The device has been lost.");
  CPLog::Instance().ScriptError("main.lua:3: boom");
  CPLog::Instance().Print(0, "%dx%dx%d", 800, 600, 32);
  // The sink refers to a local vector, so it is removed before the test returns. The next Print no
  // longer reaches it, which leaves three entries.
  CPLog::Instance().Reset();
  CPLog::Instance().Print(0, "discarded");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(
      seen[0],
      "DXError if Render\\PRender on line 120\nD3DERR_DEVICELOST\nThe device has been lost.\n");
  EXPECT_EQ(seen[1], "\nScript Error!\nmain.lua:3: boom\n");
  EXPECT_EQ(seen[2], "800x600x32");
}

TEST(Log, NullArgumentsAreHarmless) {
  std::string last;
  CPLog::Instance().SetSink([&](int, const std::string& text) { last = text; });
  // A null message is treated as empty text, so the frame around it is still written.
  CPLog::Instance().ScriptError(nullptr);
  EXPECT_EQ(last, "\nScript Error!\n\n");
  CPLog::Instance().Print(0, nullptr);
  CPLog::Instance().Reset();
}

}  // namespace
