/*
 * Tests the two video players with a fake decoder, a headless sound device and a clock that moves
 * by the seconds passed to Pass. A test sets up the fake video, opens a player, which prepares
 * texture and sound stream, and adds it to the kernel; passes then upload frames until the video
 * ends or the task is stopped. The fake decoder gives a frame a colour that follows from its
 * number, so CheckTexture can tell which frame is on show, and it answers with an empty string
 * when the texture matches.
 */
#include <cstring>

#include "Platform/Sound/SilentPcm.h"
#include "Video/VideoPlayerTestUtil.h"

namespace {

using platform::FakeVideoPixel;
using platform::VideoPixelFormat;

// Sets what the next Open will find; the change is made in the decoder's shared configuration. The
// defaults give 10 frames a second for 3 seconds, so 30 frames. Failure settings such as
// failAtFrame are left as they are.
void SetFakeVideo(platform::FakeVideoDecoder& decoder, std::uint32_t width, std::uint32_t height,
                  double rate = 10.0, double duration = 3.0, bool sound = true) {
  platform::FakeVideoConfig& config = decoder.Config();
  config.width = width;
  config.height = height;
  config.frameRate = rate;
  config.duration = duration;
  // Cleared first so that a sound source from an earlier call does not carry over into a silent
  // video.
  config.audio = nullptr;
  if (sound) config.audio = [] { return std::make_unique<platform_test::SilentPcm>(); };
}

TEST_F(VideoPlayerTest, TextureSizeAndFormatFollowTheVideoAndScreenDepth) {
  struct Case {
    std::uint32_t width, height;
    std::int32_t bpp;
    UINT textureWidth, textureHeight;
    D3DFORMAT format;
  };
  // Powers of two strictly greater than each size, at least 2.
  for (const Case& c :
       {Case{320, 240, 16, 512, 256, D3DFMT_R5G6B5},
        Case{512, 512, 32, 1024, 1024, D3DFMT_X8R8G8B8}, Case{1, 1, 24, 2, 2, D3DFMT_R5G6B5}}) {
    SetFakeVideo(decoder_, c.width, c.height);
    // Must be set before Open, which picks the texture format from it: 32 gives X8R8G8B8, while 16
    // and 24 give R5G6B5.
    SettingScreenBPP = c.bpp;
    ASSERT_EQ(First().Open("clip.avi", false), S_OK) << c.width;
    D3DSURFACE_DESC desc;
    ASSERT_EQ(First().Texture()->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, c.textureWidth);
    EXPECT_EQ(desc.Height, c.textureHeight);
    EXPECT_EQ(desc.Format, c.format);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Usage, 0u);
    EXPECT_EQ(First().Texture()->GetLevelCount(), 1u);
    // The rectangle holds the video's own size, not the larger texture's: 320×240 within 512×256.
    EXPECT_EQ(First().VideoRect().right, static_cast<LONG>(c.width));
    EXPECT_EQ(First().VideoRect().bottom, static_cast<LONG>(c.height));
  }
}

TEST_F(VideoPlayerTest, AnOpenKeepsTheTextureOnlyWhileSizeAndDepthFit) {
  SetFakeVideo(decoder_, 320, 240);
  ASSERT_EQ(First().Open("clip.avi", false), S_OK);
  // Serials are compared, not pointers, because a new texture could be placed at a freed one's
  // address.
  std::uint64_t first = First().Texture()->GetSerial();
  ASSERT_EQ(First().Open("clip.avi", false), S_OK);
  EXPECT_EQ(First().Texture()->GetSerial(), first);
  // 300×200 needs the same 512×256.
  SetFakeVideo(decoder_, 300, 200);
  ASSERT_EQ(First().Open("clip.avi", false), S_OK);
  EXPECT_EQ(First().Texture()->GetSerial(), first);

  // 640 needs a width of 1024, so the 512×256 texture no longer fits.
  SetFakeVideo(decoder_, 640, 240);
  ASSERT_EQ(First().Open("clip.avi", false), S_OK);
  std::uint64_t wider = First().Texture()->GetSerial();
  EXPECT_NE(wider, first);
  // 24 bits makes R5G6B5 like 16, but the depth it was made for differs.
  SettingScreenBPP = 24;
  ASSERT_EQ(First().Open("clip.avi", false), S_OK);
  EXPECT_NE(First().Texture()->GetSerial(), wider);
}

TEST_F(VideoPlayerTest, EachPlayerPublishesItsOwnEntry) {
  SetFakeVideo(decoder_, 64, 32);
  // The two players have different Open calls: the first takes a silent flag, the second just the
  // file name.
  ASSERT_EQ(First().Open("clip.avi", true), S_OK);
  ASSERT_EQ(Second().Open("clip.avi"), S_OK);
  // Separate keys and names let both textures be on show at once.
  EXPECT_EQ(published_["video"].texture, First().Texture());
  EXPECT_EQ(published_["video"].name, "VIDEO");
  EXPECT_EQ(published_["video1"].texture, Second().Texture());
  EXPECT_EQ(published_["video1"].name, "VIDEO1");
  EXPECT_NE(First().Texture(), Second().Texture());
  EXPECT_EQ(CPAVIPlayer::Instance, &First());
  EXPECT_EQ(CPAVIPlayer1::Instance, &Second());
  EXPECT_EQ(First().priority, 400);
  EXPECT_EQ(Second().priority, 400);
  EXPECT_EQ(decoder_.Opened().back(), tree_.NativePath("Data/Video/clip.avi"));
}

// The frame shown is the elapsed time multiplied by the rate, rounded down. The steps below add up
// to 0.3, 0.85, 0.86, 0.91 and 1.00 s, so frames 3, 8, 8 and 9, then the end.
TEST_F(VideoPlayerTest, FrameKFillsTheVideoRectangleAtKOverRateAndSlowPassesSkip) {
  SetFakeVideo(decoder_, 20, 10, 10.0, 1.0);
  SettingScreenBPP = 32;
  ASSERT_EQ(First().Open("clip.avi", false), S_OK);
  // Black outside the video from the start, and before the first frame.
  EXPECT_EQ(CheckTexture(First(), 0u), "");
  ASSERT_TRUE(kernel_->AddTask(&First()));

  Pass();
  EXPECT_EQ(CheckTexture(First(), FakeVideoPixel(VideoPixelFormat::X8R8G8B8, 0)), "");
  Pass(0.3);
  EXPECT_EQ(CheckTexture(First(), FakeVideoPixel(VideoPixelFormat::X8R8G8B8, 3)), "");
  // A pass 0.55 s late shows frame 8 at once, and the next pass does not walk through 4..7.
  Pass(0.55);
  EXPECT_EQ(CheckTexture(First(), FakeVideoPixel(VideoPixelFormat::X8R8G8B8, 8)), "");
  Pass(0.01);
  EXPECT_EQ(CheckTexture(First(), FakeVideoPixel(VideoPixelFormat::X8R8G8B8, 8)), "");
  EXPECT_FALSE(First().Ended());

  // Ten frames: at 1.0 s the video is over, the player notes it and leaves the kernel with the
  // last frame in place.
  Pass(0.05);
  EXPECT_EQ(CheckTexture(First(), FakeVideoPixel(VideoPixelFormat::X8R8G8B8, 9)), "");
  EXPECT_FALSE(First().Ended());
  // 0.91 + 0.09 reaches 1.0 s. The end is noted in this pass, and the task leaves the kernel in
  // the following one.
  Pass(0.09);
  EXPECT_TRUE(First().Ended());
  Pass();
  EXPECT_FALSE(InKernel(First()));
  EXPECT_FALSE(First().running);
  EXPECT_EQ(CheckTexture(First(), FakeVideoPixel(VideoPixelFormat::X8R8G8B8, 9)), "");
  EXPECT_EQ(sound_->GetStreamState(First().SoundStream()), platform::StreamState::Stopped);
}

TEST_F(VideoPlayerTest, R5G6B5FramesFillTheSixteenBitTexture) {
  SetFakeVideo(decoder_, 3, 5, 10.0);
  SettingScreenBPP = 16;
  ASSERT_EQ(First().Open("clip.avi", true), S_OK);
  ASSERT_TRUE(kernel_->AddTask(&First()));
  Pass(0.2);
  EXPECT_EQ(CheckTexture(First(), FakeVideoPixel(VideoPixelFormat::R5G6B5, 2)), "");
}

TEST_F(VideoPlayerTest, StopHaltsPictureAndSoundAndStartGoesOnFromThere) {
  SetFakeVideo(decoder_, 8, 8, 10.0);
  SettingScreenBPP = 32;
  ASSERT_EQ(First().Open("clip.avi", false), S_OK);
  platform::StreamId stream = First().SoundStream();
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(kernel_->AddTask(&First()));
  // Adding the task starts the sound at once, before the first pass.
  EXPECT_EQ(sound_->GetStreamState(stream), platform::StreamState::Playing);
  Pass(0.5);

  // StopVideo calls the task's Stop while it runs; the kernel drops it in its next pass.
  First().Stop();
  EXPECT_EQ(sound_->GetStreamState(stream), platform::StreamState::Stopped);
  Pass(1.0);
  EXPECT_FALSE(InKernel(First()));
  // Time goes on while the task is out of the kernel, and the picture must stay at frame 5.
  Pass(1.0);
  EXPECT_EQ(CheckTexture(First(), FakeVideoPixel(VideoPixelFormat::X8R8G8B8, 5)), "");

  // Started again, the picture continues from 0.5 s, not from where the clock is now.
  ASSERT_TRUE(kernel_->AddTask(&First()));
  // 0.5 + 0.1 gives frame 6. Counting from the clock, 2.6 s would give frame 26, which this
  // 30-frame video also has, so a wrong start would show.
  Pass(0.1);
  EXPECT_EQ(CheckTexture(First(), FakeVideoPixel(VideoPixelFormat::X8R8G8B8, 6)), "");
  EXPECT_EQ(sound_->GetStreamState(stream), platform::StreamState::Playing);
}

TEST_F(VideoPlayerTest, OpeningAgainWhileRunningPlaysTheNewVideoFromItsStart) {
  SetFakeVideo(decoder_, 8, 8, 10.0);
  SettingScreenBPP = 32;
  ASSERT_EQ(First().Open("clip.avi", false), S_OK);
  ASSERT_TRUE(kernel_->AddTask(&First()));
  Pass(0.5);
  // The file has to exist, since opening a missing one fails. Its content does not matter to the
  // fake decoder.
  ASSERT_TRUE(tree_.WriteFile("Data/Video/other.avi", "x"));
  ASSERT_EQ(First().Open("other.avi", false), S_OK);
  // The script function adds the running task again: the kernel keeps its one entry.
  kernel_->AddTask(&First());
  // Frame 2 shows that time restarted with the new open; carried on from the old video it would be
  // frame 7.
  Pass(0.2);
  EXPECT_TRUE(InKernel(First()));
  EXPECT_EQ(CheckTexture(First(), FakeVideoPixel(VideoPixelFormat::X8R8G8B8, 2)), "");
  EXPECT_EQ(sound_->GetStreamState(First().SoundStream()), platform::StreamState::Playing);
  // One stream is left, so the first video's was deleted by the second open.
  EXPECT_EQ(sound_->StreamCount(), 1u);
}

TEST_F(VideoPlayerTest, SoundGoesToAStreamAtTheSoundVolumeUnlessSilent) {
  SetFakeVideo(decoder_, 8, 8);
  SettingSoundVolume = 0.5f;
  ASSERT_EQ(First().Open("clip.avi", false), S_OK);
  // (1 - 0.5)^4 × -7000 = -437.5, truncated.
  auto volumes = sound_->CallsNamed("SetStreamVolume");
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].id, First().SoundStream());
  EXPECT_EQ(volumes[0].args[0], -437.0);
  // Open prepares the stream but does not run it; that happens when the task is added to the
  // kernel.
  EXPECT_EQ(sound_->GetStreamState(First().SoundStream()), platform::StreamState::Stopped);

  // Out of range volumes are clamped first: 2 is full volume.
  SettingSoundVolume = 2.0f;
  ASSERT_EQ(Second().Open("clip.avi"), S_OK);
  EXPECT_EQ(sound_->CallsNamed("SetStreamVolume").back().args[0], 0.0);

  // Opening again deletes the old stream; a silent open makes none.
  sound_->ClearCalls();
  // Silent is asked for here although the video has sound, so neither a new stream nor the old one
  // may remain for this player.
  ASSERT_EQ(First().Open("clip.avi", true), S_OK);
  EXPECT_TRUE(First().Silent());
  EXPECT_EQ(First().SoundStream(), 0u);
  EXPECT_TRUE(sound_->CallsNamed("CreateStream").empty());
  EXPECT_EQ(sound_->StreamCount(), 1u);  // the second player's

  // A video without sound plays silently without complaint.
  SetFakeVideo(decoder_, 8, 8, 10.0, 3.0, false);
  ASSERT_EQ(Second().Open("clip.avi"), S_OK);
  EXPECT_EQ(Second().SoundStream(), 0u);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(VideoPlayerTest, AFailedOpenReportsKeepsThePublishedTextureAndEndsAtOnce) {
  SetFakeVideo(decoder_, 32, 32);
  ASSERT_EQ(First().Open("clip.avi", false), S_OK);
  IDirect3DTexture9* shown = First().Texture();
  // The count of publications so far. It must still be 1 after the failures below, which shows
  // that a failed open does not publish.
  ASSERT_EQ(published_["video"].times, 1);

  // One way for Open to fail. The arrange step runs after the common state has been restored, so
  // it has to change just what its own case needs.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* file;
  };
  const std::vector<Case> cases = {
      {"missing file", [] {}, "missing.avi"},
      {"a folder", [this] { tree_.MakeFolder("Data/Video/folder.avi"); }, "folder.avi"},
      {"decoder refuses", [this] { decoder_.Config().failOpens = 1; }, "clip.avi"},
      // 8192 needs a texture of 16384, above the device's 8192.
      {"too wide for a texture", [this] { SetFakeVideo(decoder_, 8192, 16); }, "clip.avi"},
      {"zero frame rate", [this] { SetFakeVideo(decoder_, 32, 32, 0.0); }, "clip.avi"},
      {"texture creation fails",
       [this] {
         // The size must differ from the 32×32 opened before: that video's 64×64 texture would be
         // reused and no creation would be attempted. 64×64 needs 128×128.
         SetFakeVideo(decoder_, 64, 64);
         platform::gfx::FailNext(platform::gfx::GraphicsOp::CreateTexture);
       },
       "clip.avi"},
      {"no renderer device", [this] { noDevice_ = true; }, "clip.avi"},
      {"no decoder service", [this] { decoderInUse_ = nullptr; }, "clip.avi"},
  };
  for (const Case& c : cases) {
    // Undoes what the previous case changed, so that a failure comes from the present case.
    SetFakeVideo(decoder_, 32, 32);
    noDevice_ = false;
    decoderInUse_ = &decoder_;
    reports_.clear();
    c.arrange();
    EXPECT_TRUE(FAILED(First().Open(c.file, false))) << c.what;
    EXPECT_TRUE(Reported("DXError if Render\\PAVIPlayer on line")) << c.what;
    EXPECT_EQ(published_["video"].times, 1) << c.what;
    // The earlier texture stays on show while the player itself counts as not open, and its old
    // sound stream is gone.
    EXPECT_EQ(First().Texture(), shown) << c.what;
    EXPECT_FALSE(First().IsOpen()) << c.what;
    EXPECT_EQ(sound_->StreamCount(), 0u) << c.what;

    // The script function adds the player all the same; it ends in its first pass.
    ASSERT_TRUE(kernel_->AddTask(&First())) << c.what;
    // The first pass marks the player as ended and the second takes it out of the kernel, the same
    // two steps as at a normal end.
    Pass(0.1);
    EXPECT_TRUE(First().Ended()) << c.what;
    Pass();
    EXPECT_FALSE(InKernel(First())) << c.what;
  }
  // The second player must report under its own name, which tells the two apart in the log.
  reports_.clear();
  EXPECT_TRUE(FAILED(Second().Open("missing.avi")));
  EXPECT_TRUE(Reported("DXError if Render\\PAVIPlayer1 on line"));
}

TEST_F(VideoPlayerTest, ADecodeFailureEndsThePlayCleanly) {
  SetFakeVideo(decoder_, 16, 16, 10.0);
  SettingScreenBPP = 32;
  // Frame 4 is due from 0.4 s. The pass at 0.35 s still shows frame 3, and the one at 0.45 s meets
  // the failure.
  decoder_.Config().failAtFrame = 4;
  ASSERT_EQ(Second().Open("clip.avi"), S_OK);
  ASSERT_TRUE(kernel_->AddTask(&Second()));
  Pass(0.35);
  EXPECT_EQ(CheckTexture(Second(), FakeVideoPixel(VideoPixelFormat::X8R8G8B8, 3)), "");
  Pass(0.1);
  EXPECT_TRUE(Second().Ended());
  EXPECT_TRUE(Reported("Render\\PAVIPlayer1"));
  Pass();
  EXPECT_FALSE(InKernel(Second()));
  EXPECT_EQ(sound_->GetStreamState(Second().SoundStream()), platform::StreamState::Stopped);
  // The last good frame stays.
  EXPECT_EQ(CheckTexture(Second(), FakeVideoPixel(VideoPixelFormat::X8R8G8B8, 3)), "");
}

TEST_F(VideoPlayerTest, StartingAgainAfterTheEndPlaysFromTheBeginning) {
  SetFakeVideo(decoder_, 4, 4, 10.0, 0.5);
  SettingScreenBPP = 32;
  ASSERT_EQ(First().Open("clip.avi", false), S_OK);
  ASSERT_TRUE(kernel_->AddTask(&First()));
  // The video lasts 0.5 s, so this pass is beyond its end, and the next one removes the task.
  Pass(0.6);
  Pass();
  ASSERT_FALSE(InKernel(First()));
  ASSERT_TRUE(First().Ended());
  // Adding an ended player clears the ended state and rewinds picture and sound. After 0.1 s frame
  // 1 is due, and the stream has been rewound once, not created anew.
  ASSERT_TRUE(kernel_->AddTask(&First()));
  EXPECT_FALSE(First().Ended());
  Pass(0.1);
  EXPECT_EQ(CheckTexture(First(), FakeVideoPixel(VideoPixelFormat::X8R8G8B8, 1)), "");
  EXPECT_EQ(sound_->Stream(First().SoundStream())->rewinds, 1);
}

TEST_F(VideoPlayerTest, DeletingThePlayersClearsTheirInstances) {
  SetFakeVideo(decoder_, 8, 8);
  ASSERT_EQ(First().Open("clip.avi", false), S_OK);
  ASSERT_EQ(sound_->StreamCount(), 1u);
  // The kernel goes before the players, since it still refers to tasks that they own.
  kernel_.reset();
  players_.reset();
  EXPECT_EQ(CPAVIPlayer::Instance, nullptr);
  EXPECT_EQ(CPAVIPlayer1::Instance, nullptr);
  // Destroying a player also deletes its sound stream; the device itself is still running here.
  EXPECT_EQ(sound_->StreamCount(), 0u);
}

}  // namespace
