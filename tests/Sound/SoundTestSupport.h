#pragma once
// A temporary data tree with a headless sound device installed, and the program-wide sound state
// put back afterwards.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Settings.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "Sound/Sound.h"

// Hands its call record to the test when the audio manager destroys it.
class ObservedHeadlessDevice : public platform::HeadlessSoundDevice {
 public:
  explicit ObservedHeadlessDevice(std::vector<platform::SoundCall>* finalCalls)
      : finalCalls_(finalCalls) {}
  ~ObservedHeadlessDevice() override {
    if (finalCalls_) *finalCalls_ = Calls();
  }

 private:
  std::vector<platform::SoundCall>* finalCalls_;
};

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettingVariables();
    ResetGlobalSoundVolume();
    auto device = std::make_unique<ObservedHeadlessDevice>(&finalCalls_);
    device_ = device.get();
    platform::InstallSoundDevice(std::move(device));
  }
  void TearDown() override {
    platform::ShutdownSoundDevice();
    ResetSettingVariables();
    ResetGlobalSoundVolume();
  }

  void WriteSound(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(tree_.WriteFile("Data/Sounds/" + name, bytes));
  }

  platform::TempDataTree tree_;
  platform::HeadlessSoundDevice* device_ = nullptr;  // owned by the process-wide slot
  std::vector<platform::SoundCall> finalCalls_;
};
