// Renders through OpenAL Soft's wave writer: which channel a 3D sound comes out of, and that slow
// music is mixed.
// ALSOFT_CONF names a configuration file that this test writes before the first OpenAL call.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Platform/Media/FfmpegAudio.h"
#include "Platform/Media/PcmWav.h"
#include "Platform/Sound/OpenAlSoundDevice.h"
#include "Platform/Sound/WaveWriterCapture.h"

namespace {

namespace fs = std::filesystem;

using wavecapture::ChannelLevels;
using wavecapture::MeasureWave;

class WaveWriter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    output_ = wavecapture::ConfigureWaveWriter("wave_writer_out.wav");
    ASSERT_FALSE(output_.empty()) << "ALSOFT_CONF is not set";
  }

  // Plays a looping tone at the position for a while with the start-up listener and measures it.
  ChannelLevels Render(platform::SoundVector position) {
    wavecapture::RemoveWaveOutput(output_);
    auto device = platform::CreateOpenAlSoundDevice();
    EXPECT_TRUE(device->Open({2, 22050, 16}));
    platform::ListenerParams listener;
    listener.top = {0, 0, 1};
    listener.front = {0, -1, 0};
    EXPECT_TRUE(device->SetListener(listener));
    std::vector<std::int16_t> tone(22050);
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 330.0 * i / 22050.0));
    auto id =
        device->CreateBuffer({1, 22050, 16}, static_cast<std::uint32_t>(tone.size() * 2), true);
    EXPECT_NE(id, 0u);
    device->WriteBuffer(id, tone.data(), static_cast<std::uint32_t>(tone.size() * 2));
    platform::Sound3DParams params;
    params.position = position;
    params.minDistance = 3;
    params.maxDistance = 300;
    EXPECT_TRUE(device->Set3DParams(id, params));
    device->Play(id, true);
    wavecapture::WaitForHalfASecond(output_);
    device->Shutdown();
    return MeasureWave(output_);
  }

  // Streams a decoded track, as music plays, until the level is heard or long enough to tell it is
  // not, and measures it.
  ChannelLevels RenderTrack(const std::string& path, double level) {
    wavecapture::RemoveWaveOutput(output_);
    auto device = platform::CreateOpenAlSoundDevice();
    EXPECT_TRUE(device->Open({2, 22050, 16}));
    auto track = platform::OpenFfmpegAudio(path);
    EXPECT_NE(track, nullptr);
    if (!track) return {};
    auto stream = device->CreateStream(std::move(track));
    EXPECT_NE(stream, 0u);
    EXPECT_TRUE(device->PlayStream(stream));
    wavecapture::WaitForLevel(output_, level);
    device->Shutdown();
    return MeasureWave(output_);
  }

  static inline fs::path output_;
};

TEST_F(WaveWriter, SoundOnTheRightIsLouderInTheRightChannel) {
  ChannelLevels right = Render({10, 0, 0});
  EXPECT_GT(right.right, 100.0);
  EXPECT_GT(right.right, right.left * 1.5) << right.left << " " << right.right;

  ChannelLevels left = Render({-10, 0, 0});
  EXPECT_GT(left.left, left.right * 1.5) << left.left << " " << left.right;
}

// Music below telephony's 8,000 Hz is heard, in both ears (music is not placed in the world).
TEST_F(WaveWriter, SlowMusicIsMixedIntoBothChannels) {
  const fs::path path =
      fs::temp_directory_path() / ("kelvane_wave_slow_" + std::to_string(::getpid()) + ".wav");
  for (std::uint32_t rate : {4000u, 5512u, 6000u}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    // A 330 Hz tone that plays on past the longest wait.
    pcmwav::WriteFile(path, pcmwav::ToneWav(rate, 1, 30 * rate, 330.0));
    ChannelLevels heard = RenderTrack(path.string(), 100.0);
    EXPECT_GT(heard.left, 100.0);
    EXPECT_GT(heard.right, 100.0);
  }
  fs::remove(path);
}

}  // namespace
