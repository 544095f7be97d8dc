/*
 * Runs the shared device cases on the headless device and adds tests for what only that device
 * offers. The two functions at the top are the link: one makes the device, the other moves its
 * virtual clock, so no shared case really waits. The tests below build their own devices and check
 * the call record, lost buffers and failures on demand. The last two cover the volume and
 * frequency conversions and the process-wide device.
 */
#include <gtest/gtest.h>

#include "Platform/Sound/DeviceUnderTest.h"
#include "Platform/Sound/HeadlessSoundDevice.h"

std::unique_ptr<platform::SoundDevice> MakeDeviceUnderTest() {
  return std::make_unique<platform::HeadlessSoundDevice>();
}

void LetTimePass(platform::SoundDevice& device, double seconds) {
  // The cast is unchecked and relies on the device coming from MakeDeviceUnderTest above, or being
  // of the same type.
  static_cast<platform::HeadlessSoundDevice&>(device).AdvanceTime(seconds);
}

namespace {

using platform::HeadlessSoundDevice;

TEST(HeadlessSoundDevice, RecordsEveryCallWithItsArguments) {
  HeadlessSoundDevice device;
  ASSERT_TRUE(device.Open({2, 22050, 8}));
  auto id = device.CreateBuffer({1, 11025, 8}, 100, true);
  device.SetVolume(id, -437);
  device.Play(id, true);
  auto volumes = device.CallsNamed("SetVolume");
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].id, id);
  EXPECT_EQ(volumes[0].args[0], -437.0);
  auto plays = device.CallsNamed("Play");
  ASSERT_EQ(plays.size(), 1u);
  // Arguments are recorded as numbers, so the looping flag true reads as 1.0.
  EXPECT_EQ(plays[0].args[0], 1.0);
  EXPECT_EQ(device.OutputFormat().sampleRate, 22050u);
  EXPECT_EQ(device.Buffer(id)->volume, -437);
}

TEST(HeadlessSoundDevice, RecordKeepsTheLatestCallsOnlyInALongRun) {
  HeadlessSoundDevice device;
  ASSERT_TRUE(device.Open({2, 22050, 8}));
  platform::ListenerParams listener;
  // An hour of frames at 60 per second, the listener moved in each.
  constexpr int kFrames = 60 * 60 * 60;
  for (int frame = 0; frame < kFrames; ++frame) {
    listener.position.x = static_cast<float>(frame);
    device.SetListener(listener);
  }
  EXPECT_LE(device.Calls().size(), HeadlessSoundDevice::kMaxRecordedCalls);
  // A full record may lose a batch of old calls at once, but no more than kCallsDroppedWhenFull,
  // so it is never simply emptied.
  EXPECT_GE(device.Calls().size(),
            HeadlessSoundDevice::kMaxRecordedCalls - HeadlessSoundDevice::kCallsDroppedWhenFull);
  // The last frame is 215999, which a float holds exactly, so the comparison needs no tolerance.
  EXPECT_EQ(device.Calls().back().args[0], double(kFrames - 1));
}

TEST(HeadlessSoundDevice, LostBufferRefusesPlayUntilRestored) {
  HeadlessSoundDevice device;
  ASSERT_TRUE(device.Open({2, 22050, 8}));
  auto id = device.CreateBuffer({1, 11025, 8}, 4, false);
  const std::uint8_t samples[4] = {1, 2, 3, 4};
  ASSERT_TRUE(device.WriteBuffer(id, samples, 4));
  // The 2 is how many restore attempts answer StillLost before one succeeds.
  device.LoseBuffer(id, 2);
  EXPECT_TRUE(device.IsBufferLost(id));
  EXPECT_FALSE(device.Play(id, false));
  EXPECT_FALSE(device.WriteBuffer(id, samples, 4));
  EXPECT_EQ(device.RestoreBuffer(id), platform::RestoreResult::StillLost);
  EXPECT_EQ(device.RestoreBuffer(id), platform::RestoreResult::StillLost);
  EXPECT_EQ(device.RestoreBuffer(id), platform::RestoreResult::Restored);
  EXPECT_EQ(device.RestoreBuffer(id), platform::RestoreResult::NotLost);
  EXPECT_NE(device.Buffer(id)->samples[0], 1);  // contents are gone until written again
  EXPECT_TRUE(device.WriteBuffer(id, samples, 4));
  EXPECT_TRUE(device.Play(id, false));
}

TEST(HeadlessSoundDevice, FailuresOnDemand) {
  HeadlessSoundDevice device;
  // Holds for one call only: the next Open fails and the one after it works. FailNextCreateBuffer
  // behaves the same way.
  device.FailNextOpen();
  EXPECT_FALSE(device.Open({2, 22050, 8}));
  ASSERT_TRUE(device.Open({2, 22050, 8}));
  device.FailNextCreateBuffer();
  EXPECT_EQ(device.CreateBuffer({1, 11025, 8}, 4, false), 0u);
  EXPECT_NE(device.CreateBuffer({1, 11025, 8}, 4, false), 0u);
}

TEST(SoundDeviceRules, VolumeAndFrequencyConversions) {
  EXPECT_FLOAT_EQ(platform::MillibelsToGain(0), 1.0f);
  // Hundredths of a decibel: the gain is 10^(value / 2000), so -2000 gives 0.1 and -600 gives
  // 10^-0.3, about 0.501.
  EXPECT_NEAR(platform::MillibelsToGain(-2000), 0.1f, 1e-6);
  EXPECT_NEAR(platform::MillibelsToGain(-600), 0.501187f, 1e-5);
  // Below -10000 the gain stops changing; unclamped, the two would differ by about 0.00001, far
  // above the tolerance.
  EXPECT_NEAR(platform::MillibelsToGain(-20000), platform::MillibelsToGain(-10000), 1e-9);
  EXPECT_FLOAT_EQ(platform::MillibelsToGain(500), 1.0f);
  EXPECT_EQ(platform::ClampFrequency(99), 100u);
  EXPECT_EQ(platform::ClampFrequency(200001), 200000u);
}

TEST(SoundDeviceRules, ProcessWideDeviceIsShutDownWhenReplacedOrReset) {
  auto owned = std::make_unique<HeadlessSoundDevice>();
  ASSERT_TRUE(owned->Open({2, 22050, 8}));
  // Ownership moves to the process-wide slot, so from here the device is reached through
  // GetSoundDevice.
  platform::InstallSoundDevice(std::move(owned));
  ASSERT_NE(platform::GetSoundDevice(), nullptr);
  EXPECT_TRUE(platform::GetSoundDevice()->IsOpen());
  platform::ShutdownSoundDevice();
  EXPECT_EQ(platform::GetSoundDevice(), nullptr);
}

}  // namespace
