// The race frame's listener heard through OpenAL Soft's wave writer: a sound right of the chase
// camera's view comes out louder on the right. ALSOFT_CONF names a configuration file that this
// test writes before the first OpenAL call.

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

#include "Game/Level.h"
#include "Platform/Sound/OpenAlSoundDevice.h"
#include "RaceTestSupport.h"
#include "Sound/Audio.h"
#include "Sound/WaveBuilder.h"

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
    const std::uint32_t size = Le32(&bytes[pos + 4]);
    const std::size_t body = pos + 8;
    if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
      channels = Le16(&bytes[body + 2]);
      bits = Le16(&bytes[body + 14]);
    } else if (std::memcmp(&bytes[pos], "data", 4) == 0 && channels == 2 && bits == 16) {
      const std::size_t end = std::min(bytes.size(), body + std::size_t(size));
      double sumL = 0, sumR = 0;
      std::size_t frames = 0;
      for (std::size_t i = body; i + 4 <= end; i += 4, ++frames) {
        const double l = static_cast<std::int16_t>(Le16(&bytes[i]));
        const double r = static_cast<std::int16_t>(Le16(&bytes[i + 2]));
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

struct RaceWaveTest : race_test::RouteFixture {
  static void SetUpTestSuite() {
    const char* conf = std::getenv("ALSOFT_CONF");
    ASSERT_NE(conf, nullptr);
    output = fs::path(conf).parent_path() / "race_wave_out.wav";
    std::ofstream out(conf, std::ios::trunc);
    out << "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=22050\nhrtf="
           "false\n"
        << "[wave]\nfile=" << output.string() << "\n";
  }

  // The camera 10 units behind the player looking along (cos a, sin a); a looping tone 10 units
  // right of the view, placed after one race frame has set the listener.
  ChannelLevels Render(float a) {
    EXPECT_TRUE(tree.WriteFile("Data/Sounds/tone.wav", ToneWave(1, 22050, 22050)));
    EXPECT_TRUE(tree.WriteFile("Data/Sounds/Sounds.dat", "tone;tone.wav;3d\r\n"));
    // The wait below reads the file's size: a file left by an earlier render would end it at once.
    std::error_code removed;
    fs::remove(output, removed);
    platform::InstallSoundDevice(platform::CreateOpenAlSoundDevice());
    auto audio = std::make_unique<CNAudio>();
    EXPECT_TRUE(SUCCEEDED(audio->Init(nullptr)));
    MakeRoute(100);
    auto* camera = new CPCamera();
    KeepUntilExit(camera);
    level->chaseCamera = camera;
    const D3DXVECTOR3 forward(std::cos(a), std::sin(a), 0);
    player->position = D3DXVECTOR3(0, 0, 0);
    const D3DXVECTOR3 eye = player->position - forward * 10.0f + D3DXVECTOR3(0, 0, 2);
    *camera->GetPerspectiveCamera()->GetEye() = eye;
    FrameDeltaTime = 0.02f;
    level->UpdateRace();

    // The renderer's left-handed view: its first column is the screen's right.
    D3DXMATRIX view;
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &player->position, &up);
    const D3DXVECTOR3 right(view.m[0][0], view.m[1][0], view.m[2][0]);
    CPRefPtr<CNSound> tone = audio->GetSound("tone");
    EXPECT_TRUE(tone);
    if (tone) {
      audio->SetSoundDistances(tone, 3, 300);
      audio->SetSoundPosition(tone, eye + forward * 2.0f + right * 10.0f, D3DXVECTOR3(0, 0, 0));
      tone->Play(0, 1);
    }
    // The writer mixes in real time; wait for about half a second of it.
    constexpr std::uintmax_t kEnough = 44 + 22050 * 4 / 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::uintmax_t size = fs::file_size(output, error);
      if (!error && size >= kEnough) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    tone = nullptr;
    DeleteLevel();
    audio.reset();
    platform::ShutdownSoundDevice();
    return MeasureWave(output);
  }

  static inline fs::path output;
};

TEST_F(RaceWaveTest, ASoundRightOfTheCameraIsLouderInTheRightChannel) {
  for (float a : {0.0f, 2.0f}) {
    const ChannelLevels levels = Render(a);
    EXPECT_GT(levels.right, 100.0) << a;
    EXPECT_GT(levels.right, levels.left * 1.5) << a << ": " << levels.left << " " << levels.right;
  }
}

}  // namespace
