// The Direct-Sound semantics every backend keeps; compiled into the headless and OpenAL tests.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Platform/Sound/DeviceUnderTest.h"

namespace {

using platform::PcmFormat;
using platform::SoundBufferId;

// Each test gets a device of its own, opened as 16-bit stereo at 22050 Hz before the body and shut
// down after it. The tests reach the device through the SoundDevice interface and pass time
// through LetTimePass, so the same cases hold on a virtual and on a real clock.
class DeviceSemantics : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = MakeDeviceUnderTest();
    ASSERT_TRUE(device_->Open({2, 22050, 16}));
  }
  // Also runs after a test that shut the device down itself, so Shutdown has to bear a second
  // call.
  void TearDown() override { device_->Shutdown(); }

  // A mono 16-bit tone of the given length at 22050 Hz.
  SoundBufferId MakeTone(double seconds, bool positional = false) {
    PcmFormat f{1, 22050, 16};
    // The fraction is cut off, leaving whole frames: 0.1 s gives 2205 frames, which is 4410 bytes
    // at two bytes a frame.
    std::uint32_t frames = static_cast<std::uint32_t>(seconds * f.sampleRate);
    std::vector<std::int16_t> samples(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
      samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / f.sampleRate));
    SoundBufferId id = device_->CreateBuffer(f, frames * 2, positional);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(device_->WriteBuffer(id, samples.data(), frames * 2));
    return id;
  }

  // Lets time pass in small steps until the condition holds (real mixers may lag under load).
  template <typename Condition>
  bool WaitFor(Condition condition, double maxSeconds = 5.0) {
    // Adds up the time asked for, not the time measured, so the default is about 100 steps. The
    // condition is tested before each step, and one that already holds costs no time.
    for (double waited = 0.0; waited < maxSeconds; waited += 0.05) {
      if (condition()) return true;
      LetTimePass(*device_, 0.05);
    }
    // One last look, or a change during the final step would be missed.
    return condition();
  }

  std::unique_ptr<platform::SoundDevice> device_;
};

TEST_F(DeviceSemantics, StopKeepsThePositionAndPlayContinues) {
  SoundBufferId id = MakeTone(2.0);
  EXPECT_FALSE(device_->IsPlaying(id));
  ASSERT_TRUE(device_->Play(id, false));
  EXPECT_TRUE(device_->IsPlaying(id));
  // A real mixer may start late; stopping while the cursor is still at 0 would leave nothing to
  // tell a kept position from a lost one.
  EXPECT_TRUE(WaitFor([&] { return device_->PlayCursor(id) > 0; }));
  device_->Stop(id);
  EXPECT_FALSE(device_->IsPlaying(id));
  std::uint32_t stoppedAt = device_->PlayCursor(id);
  EXPECT_GT(stoppedAt, 0u);
  LetTimePass(*device_, 0.1);
  EXPECT_EQ(device_->PlayCursor(id), stoppedAt);
  ASSERT_TRUE(device_->Play(id, false));
  // Equality is allowed because no virtual time has passed since Play. A restart would show as 0,
  // which is below stoppedAt.
  EXPECT_GE(device_->PlayCursor(id), stoppedAt);
}

TEST_F(DeviceSemantics, PlayWhilePlayingDoesNotRestart) {
  SoundBufferId id = MakeTone(2.0);
  device_->Play(id, false);
  EXPECT_TRUE(WaitFor([&] { return device_->PlayCursor(id) > 0; }));
  std::uint32_t before = device_->PlayCursor(id);
  // Asks for looping this time, so the call differs from the first and still must not move the
  // cursor back.
  device_->Play(id, true);
  EXPECT_GE(device_->PlayCursor(id), before);
  EXPECT_TRUE(device_->IsPlaying(id));
}

TEST_F(DeviceSemantics, ASoundThatPlayedToItsEndStartsAgainFromTheBeginning) {
  SoundBufferId id = MakeTone(0.1);
  device_->Play(id, false);
  LetTimePass(*device_, 0.1);
  EXPECT_TRUE(WaitFor([&] { return !device_->IsPlaying(id); }));
  // Slowed to 100 Hz the replay lasts 22 s, so a busy machine cannot carry the cursor far.
  device_->SetFrequency(id, 100);
  device_->Play(id, false);
  EXPECT_TRUE(device_->IsPlaying(id));
  // The limit is 2205 bytes, half of the 4410-byte tone. At 100 frames a second the cursor needs
  // about 11 s to get there, so a smaller value means the replay began at the start.
  EXPECT_LT(device_->PlayCursor(id), 22050u * 2 / 20);
}

TEST_F(DeviceSemantics, RewindWhileStoppedPlaysFromTheStart) {
  SoundBufferId id = MakeTone(2.0);
  device_->Play(id, false);
  LetTimePass(*device_, 0.2);
  device_->Stop(id);
  device_->Rewind(id);
  EXPECT_EQ(device_->PlayCursor(id), 0u);
  EXPECT_FALSE(device_->IsPlaying(id));
}

TEST_F(DeviceSemantics, LoopingSoundKeepsPlaying) {
  SoundBufferId id = MakeTone(0.1);
  device_->Play(id, true);
  // Three and a half rounds of the 0.1 s tone; without looping it would have ended by now.
  LetTimePass(*device_, 0.35);
  EXPECT_TRUE(device_->IsPlaying(id));
}

TEST_F(DeviceSemantics, FrequencyIsClamped) {
  SoundBufferId id = MakeTone(0.1);
  EXPECT_EQ(device_->Frequency(id), 22050u);
  struct Case {
    std::uint32_t asked, kept;
  } cases[] = {{50, 100}, {0, 100}, {300000, 200000}, {44100, 44100}};
  // A rate outside 100 to 200000 is moved to the nearer bound and the call still succeeds. 0 is no
  // special case: it gives 100, not the buffer's own rate.
  for (const Case& c : cases) {
    EXPECT_TRUE(device_->SetFrequency(id, c.asked));
    EXPECT_EQ(device_->Frequency(id), c.kept) << c.asked;
  }
}

TEST_F(DeviceSemantics, RefusesFormatsItCannotPlay) {
  // 600 bytes are whole frames in this and the next two formats (6, 3 and 2 bytes a frame), so the
  // refusal can only come from the channels, the bits or the rate.
  EXPECT_EQ(device_->CreateBuffer({3, 22050, 16}, 600, false), 0u);
  EXPECT_EQ(device_->CreateBuffer({1, 22050, 24}, 600, false), 0u);
  EXPECT_EQ(device_->CreateBuffer({1, 50, 16}, 600, false), 0u);
  EXPECT_EQ(device_->CreateBuffer({2, 22050, 16}, 6, false), 0u);  // not whole frames
  EXPECT_EQ(device_->CreateBuffer({1, 22050, 8}, 0, false), 0u);
  EXPECT_NE(device_->CreateBuffer({2, 11025, 8}, 400, false), 0u);
}

TEST_F(DeviceSemantics, OnlyPositionalBuffersHave3DParams) {
  SoundBufferId flat = MakeTone(0.1, false);
  SoundBufferId placed = MakeTone(0.1, true);
  platform::Sound3DParams p;
  EXPECT_FALSE(device_->Get3DParams(flat, p));
  // Starting from the device's own values means that Set3DParams below changes only the three
  // fields assigned here.
  ASSERT_TRUE(device_->Get3DParams(placed, p));
  p.position = {10, 0, 0};
  p.minDistance = 3;
  p.maxDistance = 300;
  EXPECT_TRUE(device_->Set3DParams(placed, p));
  platform::Sound3DParams back;
  ASSERT_TRUE(device_->Get3DParams(placed, back));
  EXPECT_EQ(back.position.x, 10.0f);
  EXPECT_EQ(back.minDistance, 3.0f);
  EXPECT_EQ(back.maxDistance, 300.0f);
}

TEST_F(DeviceSemantics, ZeroAndNaNListenerVectorsAreIgnored) {
  platform::ListenerParams l;
  l.position = {1, 2, 3};
  l.front = {0, -1, 0};
  l.top = {0, 0, 1};
  ASSERT_TRUE(device_->SetListener(l));
  platform::ListenerParams bad = l;
  bad.position = {NAN, 0, 0};
  bad.front = {0, 0, 0};
  // The call succeeds although two of its vectors are unusable; position and front then still read
  // as the first call set them.
  ASSERT_TRUE(device_->SetListener(bad));
  platform::ListenerParams back;
  ASSERT_TRUE(device_->GetListener(back));
  EXPECT_EQ(back.position.x, 1.0f);
  EXPECT_EQ(back.front.y, -1.0f);
  EXPECT_EQ(back.top.z, 1.0f);
}

TEST_F(DeviceSemantics, CallsAfterShutdownDoNothing) {
  SoundBufferId id = MakeTone(0.1);
  device_->Shutdown();
  EXPECT_FALSE(device_->IsOpen());
  EXPECT_FALSE(device_->Play(id, false));
  EXPECT_FALSE(device_->IsPlaying(id));
  EXPECT_FALSE(device_->SetVolume(id, -100));
  EXPECT_EQ(device_->CreateBuffer({1, 22050, 16}, 100, false), 0u);
  // These two return nothing to check; they only have to come back when given an id from before
  // the shutdown.
  device_->Stop(id);
  device_->DeleteBuffer(id);
  platform::ListenerParams l;
  EXPECT_FALSE(device_->SetListener(l));
}

// A source of a fixed number of 16-bit mono frames that counts what was read.
class CountingSource : public platform::PcmSource {
 public:
  // The counter belongs to the caller and must outlive the source, which the device takes over;
  // the test could not ask the source itself afterwards.
  explicit CountingSource(std::size_t frames, std::size_t* readTotal)
      : frames_(frames), readTotal_(readTotal) {}
  platform::PcmFormat Format() const override { return {1, 22050, 16}; }
  std::size_t Read(void* destination, std::size_t bytes) override {
    // Counts in frames, so an odd last byte of the request stays unfilled. At the end n is 0, and
    // the 0 returned tells the reader that nothing is left.
    std::size_t n = std::min(bytes / 2, frames_ - position_);
    auto* out = static_cast<std::int16_t*>(destination);
    for (std::size_t i = 0; i < n; ++i)
      out[i] = static_cast<std::int16_t>(((position_ + i) % 50) * 100);
    position_ += n;
    *readTotal_ += n * 2;
    return n * 2;
  }
  // Leaves the read total alone, so a second pass shows up as a count above one full length.
  bool Rewind() override {
    position_ = 0;
    return true;
  }

 private:
  std::size_t frames_;
  std::size_t position_ = 0;
  std::size_t* readTotal_;
};

TEST_F(DeviceSemantics, StreamPlaysToItsEndAndRewinds) {
  std::size_t readTotal = 0;
  platform::StreamId id =
      device_->CreateStream(std::make_unique<CountingSource>(22050 / 5, &readTotal));
  ASSERT_NE(id, 0u);
  EXPECT_EQ(device_->GetStreamState(id), platform::StreamState::Stopped);
  ASSERT_TRUE(device_->PlayStream(id));
  EXPECT_EQ(device_->GetStreamState(id), platform::StreamState::Playing);
  EXPECT_TRUE(WaitFor([&] { return device_->GetStreamState(id) == platform::StreamState::Ended; }));
  // 4410 frames of two bytes make 8820: each frame was read once, none skipped or repeated.
  EXPECT_EQ(readTotal, 22050u / 5 * 2);
  ASSERT_TRUE(device_->RewindStream(id));
  EXPECT_EQ(device_->GetStreamState(id), platform::StreamState::Stopped);
  ASSERT_TRUE(device_->PlayStream(id));
  // Checked at once: the stream lasts 0.2 s, which a loaded machine may sleep through.
  EXPECT_EQ(device_->GetStreamState(id), platform::StreamState::Playing);
  // Going past 8820 proves that RewindStream also rewound the source, since an exhausted one adds
  // nothing.
  EXPECT_TRUE(WaitFor([&] { return readTotal > 22050u / 5 * 2; }));
  // The fixture's device outlives readTotal, which the source writes to, so the stream has to go
  // before this body ends.
  device_->DeleteStream(id);
}

}  // namespace
