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
#include "Platform/Sound/WaveWriterCapture.h"
#include "RaceTestSupport.h"
#include "Sound/Audio.h"
#include "Sound/WaveBuilder.h"

namespace {

namespace fs = std::filesystem;

using wavecapture::ChannelLevels;
using wavecapture::MeasureWave;

struct RaceWaveTest : race_test::RouteFixture {
  static void SetUpTestSuite() {
    output = wavecapture::ConfigureWaveWriter("race_wave_out.wav");
    ASSERT_FALSE(output.empty()) << "ALSOFT_CONF is not set";
  }

  // The camera 10 units behind the player looking along (cos a, sin a); a looping tone 10 units
  // right of the view, placed after one race frame has set the listener.
  ChannelLevels Render(float a) {
    EXPECT_TRUE(tree.WriteFile("Data/Sounds/tone.wav", ToneWave(1, 22050, 22050)));
    EXPECT_TRUE(tree.WriteFile("Data/Sounds/Sounds.dat", "tone;tone.wav;3d\r\n"));
    wavecapture::RemoveWaveOutput(output);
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
    wavecapture::WaitForHalfASecond(output);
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
