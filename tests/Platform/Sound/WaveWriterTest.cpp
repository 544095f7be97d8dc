// Renders through OpenAL Soft's wave writer and checks which channel a 3D sound comes out of.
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

#include "Platform/Sound/OpenAlSoundDevice.h"

namespace {

namespace fs = std::filesystem;

struct ChannelLevels {
  double left = 0.0;
  double right = 0.0;
};

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// RMS of each channel of a 16-bit stereo WAV file.
ChannelLevels MeasureWave(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  ChannelLevels levels;
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return levels;
  std::uint16_t channels = 0, bits = 0;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    std::uint32_t size = Le32(&bytes[pos + 4]);
    std::size_t body = pos + 8;
    if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
      channels = Le16(&bytes[body + 2]);
      bits = Le16(&bytes[body + 14]);
    } else if (std::memcmp(&bytes[pos], "data", 4) == 0 && channels == 2 && bits == 16) {
      std::size_t end = std::min(bytes.size(), body + std::size_t(size));
      double sumL = 0, sumR = 0;
      std::size_t frames = 0;
      for (std::size_t i = body; i + 4 <= end; i += 4, ++frames) {
        double l = static_cast<std::int16_t>(Le16(&bytes[i]));
        double r = static_cast<std::int16_t>(Le16(&bytes[i + 2]));
        sumL += l * l;
        sumR += r * r;
      }
      if (frames) levels = {std::sqrt(sumL / frames), std::sqrt(sumR / frames)};
      return levels;
    }
    pos = body + size + (size & 1);
  }
  return levels;
}

class WaveWriter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* conf = std::getenv("ALSOFT_CONF");
    ASSERT_NE(conf, nullptr);
    output_ = fs::path(conf).parent_path() / "wave_writer_out.wav";
    std::ofstream out(conf, std::ios::trunc);
    out << "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=22050\nhrtf="
           "false\n"
        << "[wave]\nfile=" << output_.string() << "\n";
  }

  // Plays a looping tone at the position for a while with the start-up listener and measures it.
  ChannelLevels Render(platform::SoundVector position) {
    // The wait below reads the file's size: a file left by the last render would end it at once.
    std::error_code removed;
    fs::remove(output_, removed);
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
    // The writer mixes in real time; wait until it has written about half a second, however
    // slowly a loaded machine lets it run.
    constexpr std::uintmax_t kEnough = 44 + 22050 * 4 / 2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (std::chrono::steady_clock::now() < deadline) {
      std::uintmax_t size = fs::file_size(output_, error);
      if (!error && size >= kEnough) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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

}  // namespace
