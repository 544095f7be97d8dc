// Runs with ALSOFT_DRIVERS=null: OpenAL Soft mixes in real time without a sound card.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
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

// Without KELVANE_LOG=stderr, OpenAL Soft, which can only print on standard error itself, is
// silenced before its first call; a device opens without a word on the terminal.
TEST(OpenAlSoundDevice, TheLibrarysOwnLogStaysOffTheTerminal) {
  ASSERT_EQ(std::getenv("KELVANE_LOG"), nullptr);
  auto device = platform::CreateOpenAlSoundDevice();
  bool opened = false;
  const std::string printed = platform::CaptureStandardError([&] {
    opened = device->Open({2, 22050, 16});
  });
  ASSERT_TRUE(opened);
  device->Shutdown();
  EXPECT_EQ(printed, "");
  ASSERT_NE(std::getenv("ALSOFT_LOGLEVEL"), nullptr);
  EXPECT_STREQ(std::getenv("ALSOFT_LOGLEVEL"), "0");
}

}  // namespace
