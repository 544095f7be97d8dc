// Runs with ALSOFT_DRIVERS=null: OpenAL Soft mixes in real time without a sound card. Its log
// level is raised (ALSOFT_LOGLEVEL=3) so that every device it opens has something to say.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/PlatformLog.h"
#include "Platform/Sound/DeviceUnderTest.h"
#include "Platform/Sound/OpenAlSoundDevice.h"

std::unique_ptr<platform::SoundDevice> MakeDeviceUnderTest() {
  return platform::CreateOpenAlSoundDevice();
}

void LetTimePass(platform::SoundDevice&, double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

namespace {

TEST(OpenAlSoundDevice, ManySoundsEachKeepASource) {
  auto device = platform::CreateOpenAlSoundDevice();
  ASSERT_TRUE(device->Open({2, 22050, 16}));
  std::vector<platform::SoundBufferId> ids;
  for (int i = 0; i < 600; ++i) ids.push_back(device->CreateBuffer({1, 22050, 8}, 64, i % 2 == 0));
  for (auto id : ids) EXPECT_NE(id, 0u);
  device->Shutdown();
}

}  // namespace

namespace {

// What OpenAL Soft logs while a device opens reaches the platform's reports, a line each, and
// nothing of it the terminal.
TEST(OpenAlSoundDevice, TheLibrarysLogGoesToTheReports) {
  std::vector<std::string> reports;
  platform::SetPlatformReportSink(
      [&](const platform::PlatformReport& report) { reports.push_back(report.description); });
  auto device = platform::CreateOpenAlSoundDevice();
  bool opened = false;
  const std::string printed = platform::CaptureStandardError([&] {
    opened = device->Open({2, 22050, 16});
  });
  ASSERT_TRUE(opened);
  device->Shutdown();
  platform::SetPlatformReportSink(nullptr);
  EXPECT_EQ(printed, "");
  ASSERT_FALSE(reports.empty());
  for (const std::string& line : reports) {
    EXPECT_EQ(line.rfind("OpenAL: ", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }
}

}  // namespace
