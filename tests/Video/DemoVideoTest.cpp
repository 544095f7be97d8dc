// The demo tree's video on the real decoder (ffmpeg) with its sound through OpenAL Soft
// (ALSOFT_DRIVERS=null): what `make run` shows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Core/FrameValues.h"
#include "Core/Kernel.h"
#include "Core/Settings.h"
#include "Platform/Clock/Clock.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/Graphics/DrawLogReader.h"
#include "Platform/Sound/OpenAlSoundDevice.h"
#include "VideoGen.h"
#include "Video/AVIPlayer.h"

namespace {

namespace fs = std::filesystem;

// Without the variable the path is the working directory, so both tests then find demo/ only when
// run from the source root.
std::string SourceDir() {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  return source ? source : ".";
}

std::vector<char> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Stays in the kernel after the player leaves, since a kernel without tasks ends its loop.
class IdleTask : public CPKernelTask {
 public:
  void Update() override {}
  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }
  CP_OBJECT_SIZE(IdleTask)
  std::string TypeName() const override { return "IdleTask"; }
};

TEST(DemoVideo, IsTheGeneratorsOutputByteForByte) {
  // tools/videogen/demo_videos.txt describes the generator's defaults.
  fs::path made =
      fs::temp_directory_path() / ("kelvane_demo_" + std::to_string(::getpid()) + ".avi");
  // The process id in the file name keeps parallel runs from overwriting each other's video.
  std::string error;
  ASSERT_TRUE(videogen::WritePatternVideo(made.string(), videogen::PatternVideo{}, &error))
      << error;
  std::vector<char> committed = ReadAll(fs::path(SourceDir()) / "demo/Data/Video/demo.avi");
  std::vector<char> again = ReadAll(made);
  fs::remove(made);
  // ReadAll returns an empty vector for a file it cannot open, so without this check two missing
  // files would compare equal.
  ASSERT_FALSE(committed.empty());
  EXPECT_TRUE(committed == again) << "rebuild demo/Data/Video with tools/videogen";
}

TEST(DemoVideo, PlaysThroughThePlayerWithItsSound) {
  ResetSettingVariables();
  ResetFrameValues();
  AppActive = true;
  SettingScreenBPP = 32;
  platform::SetDataRoot(SourceDir() + "/demo");
  platform::InstallSoundDevice(platform::CreateOpenAlSoundDevice());
  platform::SoundDevice* sound = platform::GetSoundDevice();
  ASSERT_NE(sound, nullptr);
  ASSERT_TRUE(sound->Open({2, 22050, 16}));
  platform::ManualClock clock;
  platform::ScopedClock useClock(clock);
  platform::gfx::testing::HeadlessDevice gfx;
  ASSERT_EQ(gfx.result, D3D_OK);
  // Declared outside the block below so that it outlives the players, which only get a raw pointer
  // to it through the connection.
  std::unique_ptr<platform::VideoDecoder> decoder = platform::CreateFfmpegVideoDecoder(true);
  {
    CPVideoConnections connections;
    connections.decoder = [&decoder] { return decoder.get(); };
    connections.device = [&gfx] { return gfx.device; };
    CPVideoPlayers players(connections);
    CPAVIPlayer& player = players.First();
    IdleTask idle;
    // Declared after the tasks it is given, so it is destroyed before them.
    CPKernel kernel;
    kernel.AddTask(&idle);

    ASSERT_EQ(player.Open("demo.avi", false), S_OK);
    EXPECT_EQ(player.VideoRect().right, 320);
    EXPECT_EQ(player.VideoRect().bottom, 240);
    // The texture sides are powers of two that hold the 320 by 240 picture: 320 needs 512 and 240
    // needs 256.
    EXPECT_EQ(player.TextureWidth(), 512u);
    EXPECT_EQ(player.TextureHeight(), 256u);
    ASSERT_NE(player.SoundStream(), 0u);
    ASSERT_TRUE(kernel.AddTask(&player));
    EXPECT_EQ(sound->GetStreamState(player.SoundStream()), platform::StreamState::Playing);
    kernel.RunIteration();

    // Frame 0's first bar is white: x 20 of the texture, within the JPEG's rounding.
    D3DLOCKED_RECT locked;
    ASSERT_EQ(player.Texture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Pitch counts bytes, so the step to row 120, half way down the picture, is made on a byte
    // pointer before the cast to 32-bit pixels.
    std::uint32_t pixel = static_cast<const std::uint32_t*>(static_cast<const void*>(
        static_cast<const std::uint8_t*>(locked.pBits) + 120 * locked.Pitch))[20];
    // Column 400 of row 0 lies right of the 320-pixel picture but inside the 512-pixel texture, in
    // the part the video must leave at zero.
    std::uint32_t outside = static_cast<const std::uint32_t*>(locked.pBits)[400];
    player.Texture()->UnlockRect(0);
    for (int shift : {0, 8, 16}) EXPECT_GE((pixel >> shift) & 0xFF, 240u);
    EXPECT_EQ(outside, 0u);

    // 75 frames at 25 a second: still playing at 2.96 s, over at 3 s.
    int passes = 0;
    // A step is 40,000 microseconds, one frame at 25 a second, so 75 steps make 3 s. The limit of
    // 200 ends the loop if the player never finishes.
    while (!player.Ended() && passes < 200) {
      clock.Advance(40'000);
      kernel.RunIteration();
      ++passes;
    }
    EXPECT_EQ(passes, 75);
    // The player gets one more pass after its end before the test expects it to be out of the
    // kernel.
    kernel.RunIteration();
    EXPECT_FALSE(kernel.IsActive(&player));
    EXPECT_NE(sound->GetStreamState(player.SoundStream()), platform::StreamState::Playing);
  }
  // Comes after the block, so the player and its sound stream are gone before the device is; the
  // borrowed sound pointer must not be used from here on.
  platform::ShutdownSoundDevice();
  platform::ResetFileSystemForTests();
  ResetSettingVariables();
  ResetFrameValues();
}

}  // namespace
