#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Media/VideoDecoder.h"
#include "VideoGen.h"

namespace {

namespace fs = std::filesystem;
using platform::VideoFrameStatus;
using platform::VideoFrameView;
using platform::VideoPixelFormat;

std::uint32_t PixelAt(const VideoFrameView& frame, VideoPixelFormat format, int x, int y) {
  std::uint32_t value = 0;
  std::memcpy(&value, frame.pixels + y * frame.pitch + x * platform::BytesPerVideoPixel(format),
              platform::BytesPerVideoPixel(format));
  return value;
}

// A folder of fixture files, removed at the end.
class FixtureFolder {
 public:
  FixtureFolder() {
    root_ = fs::temp_directory_path() / ("kelvane_video_" + std::to_string(::getpid()));
    fs::create_directories(root_);
  }
  ~FixtureFolder() {
    std::error_code error;
    fs::remove_all(root_, error);
  }
  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  std::vector<std::uint8_t> Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  fs::path root_;
};

// ---------------------------------------------------------------------------------------------
// The fake decoder

platform::FakeVideoConfig Fake(std::uint32_t width, std::uint32_t height, double rate,
                               double duration = 3.0) {
  platform::FakeVideoConfig config;
  config.width = width;
  config.height = height;
  config.frameRate = rate;
  config.duration = duration;
  return config;
}

TEST(FakeVideoDecoder, FrameKIsDueAtKOverRateAndCarriesK) {
  FixtureFolder folder;
  std::string path = folder.Write("a.avi", {1});
  platform::FakeVideoDecoder decoder(Fake(4, 2, 10.0, 1.0));
  auto stream = decoder.Open(path, {VideoPixelFormat::X8R8G8B8});
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Info().width, 4u);
  EXPECT_FALSE(stream->Info().hasAudio);

  VideoFrameView frame;
  ASSERT_EQ(stream->FrameAt(0.0, frame), VideoFrameStatus::New);
  EXPECT_EQ(frame.index, 0);
  EXPECT_EQ(PixelAt(frame, VideoPixelFormat::X8R8G8B8, 3, 1), 0xFF000000u);
  EXPECT_EQ(stream->FrameAt(0.05, frame), VideoFrameStatus::Unchanged);
  // 0.3 s is frame 3 (frames 1 and 2 are skipped), to the microsecond the caller reads.
  ASSERT_EQ(stream->FrameAt(0.2999995, frame), VideoFrameStatus::New);
  EXPECT_EQ(frame.index, 3);
  EXPECT_EQ(PixelAt(frame, VideoPixelFormat::X8R8G8B8, 0, 0), 0xFF000003u);
  // Ten frames: the last is shown until 1.0 s.
  ASSERT_EQ(stream->FrameAt(0.95, frame), VideoFrameStatus::New);
  EXPECT_EQ(frame.index, 9);
  EXPECT_EQ(stream->FrameAt(1.0, frame), VideoFrameStatus::Ended);

  ASSERT_TRUE(stream->Rewind());
  ASSERT_EQ(stream->FrameAt(0.0, frame), VideoFrameStatus::New);
  EXPECT_EQ(frame.index, 0);
  stream->Close();
  EXPECT_EQ(stream->FrameAt(0.5, frame), VideoFrameStatus::Ended);
}

TEST(FakeVideoDecoder, R5G6B5FramesAreTwoBytesAPixel) {
  FixtureFolder folder;
  platform::FakeVideoDecoder decoder(Fake(3, 1, 25.0));
  auto stream = decoder.Open(folder.Write("a.avi", {1}), {VideoPixelFormat::R5G6B5});
  ASSERT_NE(stream, nullptr);
  VideoFrameView frame;
  ASSERT_EQ(stream->FrameAt(0.08, frame), VideoFrameStatus::New);
  EXPECT_EQ(frame.pitch, 6u);
  EXPECT_EQ(PixelAt(frame, VideoPixelFormat::R5G6B5, 2, 0), 0x8002u);
}

TEST(FakeVideoDecoder, InjectedAndNaturalFailures) {
  FixtureFolder folder;
  std::string path = folder.Write("a.avi", {1});
  platform::FakeVideoConfig config = Fake(320, 240, 10.0);
  config.failOpens = 1;
  config.failAtFrame = 2;
  platform::FakeVideoDecoder decoder(config);
  EXPECT_EQ(decoder.Open(path, {}), nullptr);
  EXPECT_EQ(decoder.Open(folder.Path("missing.avi"), {}), nullptr);
  auto stream = decoder.Open(path, {});
  ASSERT_NE(stream, nullptr);
  VideoFrameView frame;
  EXPECT_EQ(stream->FrameAt(0.1, frame), VideoFrameStatus::New);
  // A pass that jumps over the failing frame still meets it.
  EXPECT_EQ(stream->FrameAt(0.5, frame), VideoFrameStatus::Failed);
  EXPECT_EQ(stream->FrameAt(0.6, frame), VideoFrameStatus::Failed);
  EXPECT_EQ(decoder.Opened().size(), 3u);

  struct Case {
    const char* what;
    std::uint32_t width, height;
    double rate;
  };
  for (const Case& c : {Case{"zero width", 0, 240, 25.0}, Case{"too tall", 320, 5000, 25.0},
                        Case{"zero rate", 320, 240, 0.0}, Case{"NaN rate", 320, 240, NAN}}) {
    platform::FakeVideoDecoder refusing(Fake(c.width, c.height, c.rate));
    EXPECT_EQ(refusing.Open(path, {}), nullptr) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// The ffmpeg decoder on generated files

class FfmpegVideo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new FixtureFolder;
    videogen::PatternVideo video;  // 320×240, 25 frames a second, 3 s, with a tone
    std::string error;
    ASSERT_TRUE(videogen::WritePatternVideo(folder_->Path("pattern.avi"), video, &error)) << error;
    videogen::PatternVideo soundOnly;
    soundOnly.withVideo = false;
    ASSERT_TRUE(videogen::WritePatternVideo(folder_->Path("sound.avi"), soundOnly, &error))
        << error;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  // Plays the stream at 100 steps a second until it ends or fails; the frames it saw. A worker
  // that has not caught up by then is waited for.
  static std::vector<std::int64_t> PlayThrough(platform::VideoStream& stream,
                                               VideoFrameStatus* last = nullptr) {
    std::vector<std::int64_t> seen;
    VideoFrameView frame;
    auto finished = [&](VideoFrameStatus status) {
      if (status == VideoFrameStatus::New) seen.push_back(frame.index);
      if (status != VideoFrameStatus::Ended && status != VideoFrameStatus::Failed) return false;
      if (last) *last = status;
      return true;
    };
    for (int step = 0; step < 100000; ++step)
      if (finished(stream.FrameAt(step / 100.0, frame))) return seen;
    for (int wait = 0; wait < 20000; ++wait) {
      if (finished(stream.FrameAt(1e6, frame))) return seen;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return seen;
  }

  // Asks for the frame at a time until the worker has decoded it.
  static VideoFrameStatus WaitForFrameAt(platform::VideoStream& stream, double seconds,
                                         VideoFrameView& frame) {
    VideoFrameStatus status = VideoFrameStatus::Unchanged;
    for (int i = 0; i < 5000 && status == VideoFrameStatus::Unchanged; ++i) {
      status = stream.FrameAt(seconds, frame);
      if (status == VideoFrameStatus::Unchanged)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status;
  }

  static FixtureFolder* folder_;
};

FixtureFolder* FfmpegVideo::folder_ = nullptr;

TEST_F(FfmpegVideo, DecodesTheGeneratedPatternFrameByFrame) {
  auto decoder = platform::CreateFfmpegVideoDecoder(true);
  auto stream = decoder->Open(folder_->Path("pattern.avi"), {VideoPixelFormat::X8R8G8B8});
  ASSERT_NE(stream, nullptr);
  const platform::VideoInfo& info = stream->Info();
  EXPECT_EQ(info.width, 320u);
  EXPECT_EQ(info.height, 240u);
  EXPECT_DOUBLE_EQ(info.frameRate, 25.0);
  EXPECT_NEAR(info.duration, 3.0, 0.05);
  EXPECT_TRUE(info.hasAudio);

  VideoFrameView frame;
  ASSERT_EQ(stream->FrameAt(0.0, frame), VideoFrameStatus::New);
  EXPECT_EQ(frame.index, 0);
  // Frame 0: bar 0 (white) at x 0..39, bar 1 (yellow) at 40..79; the middle of each, within the
  // JPEG's rounding.
  videogen::PatternVideo pattern;
  for (int x : {20, 60, 100, 300}) {
    std::uint32_t want = videogen::PatternColour(pattern, 0, x, 120);
    std::uint32_t got = PixelAt(frame, VideoPixelFormat::X8R8G8B8, x, 120);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF),
                  12)
          << "x " << x << " shift " << shift;
  }

  std::vector<std::int64_t> seen{0};
  VideoFrameStatus last = VideoFrameStatus::New;
  for (std::int64_t k : PlayThrough(*stream, &last))
    if (k != 0) seen.push_back(k);
  EXPECT_EQ(last, VideoFrameStatus::Ended);
  ASSERT_EQ(seen.size(), 75u);
  EXPECT_EQ(seen.back(), 74);

  ASSERT_TRUE(stream->Rewind());
  ASSERT_EQ(stream->FrameAt(0.0, frame), VideoFrameStatus::New);
  EXPECT_EQ(frame.index, 0);
}

TEST_F(FfmpegVideo, ASlowCallerSkipsFramesAndR5G6B5Holds) {
  auto decoder = platform::CreateFfmpegVideoDecoder(true);
  auto stream = decoder->Open(folder_->Path("pattern.avi"), {VideoPixelFormat::R5G6B5});
  ASSERT_NE(stream, nullptr);
  VideoFrameView frame;
  // 1.0 s at 25 frames a second is frame 25, reached in one call.
  ASSERT_EQ(stream->FrameAt(1.0, frame), VideoFrameStatus::New);
  EXPECT_EQ(frame.index, 25);
  EXPECT_EQ(frame.pitch, 640u);
  // Frame 25 has scrolled 100 pixels: x 120 is in bar 0, white.
  EXPECT_EQ(videogen::PatternColour({}, 25, 120, 0), 0xFFFFFFu);
  std::uint32_t white = PixelAt(frame, VideoPixelFormat::R5G6B5, 120, 100);
  EXPECT_GE(white >> 11, 29u);
  EXPECT_GE((white >> 5) & 0x3F, 60u);
  EXPECT_EQ(stream->FrameAt(1.01, frame), VideoFrameStatus::Unchanged);
}

TEST_F(FfmpegVideo, TheWorkerDeliversTheSameFramesAndStopsWhenClosed) {
  auto decoder = platform::CreateFfmpegVideoDecoder(false);
  auto stream = decoder->Open(folder_->Path("pattern.avi"), {VideoPixelFormat::X8R8G8B8});
  ASSERT_NE(stream, nullptr);
  // The worker fills its queue on its own; the first frame comes once it has been decoded.
  VideoFrameView frame;
  ASSERT_EQ(WaitForFrameAt(*stream, 0.0, frame), VideoFrameStatus::New);
  EXPECT_EQ(frame.index, 0);
  // Closed with a full queue and the worker waiting for room.
  stream->Close();
  EXPECT_EQ(stream->FrameAt(0.5, frame), VideoFrameStatus::Ended);

  // Played through with the worker: frames in order, however many a lagging worker made the
  // caller skip, up to the last one, then the end.
  auto played = decoder->Open(folder_->Path("pattern.avi"), {VideoPixelFormat::X8R8G8B8});
  ASSERT_NE(played, nullptr);
  VideoFrameStatus last = VideoFrameStatus::New;
  std::vector<std::int64_t> seen = PlayThrough(*played, &last);
  EXPECT_EQ(last, VideoFrameStatus::Ended);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 74);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()) &&
              std::adjacent_find(seen.begin(), seen.end()) == seen.end());
  ASSERT_TRUE(played->Rewind());
  ASSERT_EQ(WaitForFrameAt(*played, 0.0, frame), VideoFrameStatus::New);
  EXPECT_EQ(frame.index, 0);

  // A second stream dropped without Close while its worker decodes.
  auto busy = decoder->Open(folder_->Path("pattern.avi"), {VideoPixelFormat::X8R8G8B8});
  ASSERT_NE(busy, nullptr);
  busy.reset();
}

TEST_F(FfmpegVideo, TheSoundComesFromTheFilesAudioStream) {
  auto decoder = platform::CreateFfmpegVideoDecoder(true);
  auto stream = decoder->Open(folder_->Path("pattern.avi"), {});
  ASSERT_NE(stream, nullptr);
  auto audio = stream->OpenAudio();
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->Format().sampleRate, 22050u);
  EXPECT_EQ(audio->Format().channels, 1);
  std::vector<std::uint8_t> bytes(22050 * 2);
  EXPECT_EQ(audio->Read(bytes.data(), bytes.size()), bytes.size());
}

TEST_F(FfmpegVideo, BrokenFilesFailOrEndCleanly) {
  const std::vector<std::uint8_t> good = folder_->Read("pattern.avi");
  ASSERT_GT(good.size(), 100000u);

  // Offsets of a chunk's four-byte tag, for patching the headers.
  auto find = [&good](const char* tag, std::size_t from = 0) {
    for (std::size_t i = from; i + 4 <= good.size(); ++i)
      if (std::memcmp(&good[i], tag, 4) == 0) return i;
    return good.size();
  };
  auto patched = [&good](std::size_t at, std::uint32_t value) {
    std::vector<std::uint8_t> bytes = good;
    if (at + 4 <= bytes.size()) std::memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  // The video's BITMAPINFOHEADER follows the first "strf" and its size: biWidth at +12, biHeight
  // at +16. Its stream header follows the first "strh": dwScale at +28, dwRate at +32.
  const std::size_t strf = find("strf");
  const std::size_t strh = find("strh");
  ASSERT_LT(strf, good.size());

  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> garbage(5000);
  for (std::size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
  std::vector<Case> cases = {
      {"empty", {}},
      {"garbage", garbage},
      {"header only", {good.begin(), good.begin() + 64}},
      {"cut in the headers", {good.begin(), good.begin() + 2000}},
      {"cut in the first frame", {good.begin(), good.begin() + 9000}},
      {"cut half way", {good.begin(), good.begin() + good.size() / 2}},
      {"cut before the index", {good.begin(), good.end() - 2000}},
      {"absurd width", patched(strf + 12, 100000)},
      {"absurd height", patched(strf + 16, 0x7FFFFFFF)},
      {"zero rate", patched(strh + 32, 0)},
      {"zero scale", patched(strh + 28, 0)},
  };
  auto decoder = platform::CreateFfmpegVideoDecoder(true);
  auto threaded = platform::CreateFfmpegVideoDecoder(false);
  for (const Case& c : cases) {
    std::string path = folder_->Write("broken.avi", c.bytes);
    for (platform::VideoDecoder* d : {decoder.get(), threaded.get()}) {
      auto stream = d->Open(path, {});
      if (!stream) continue;
      EXPECT_TRUE(platform::IsPlayableVideo(stream->Info(), platform::kMaxDecodedVideoSize))
          << c.name;
      VideoFrameStatus last = VideoFrameStatus::New;
      PlayThrough(*stream, &last);
      EXPECT_TRUE(last == VideoFrameStatus::Ended || last == VideoFrameStatus::Failed) << c.name;
      stream->Close();
    }
  }
  // A file with sound only has no picture to play.
  EXPECT_EQ(decoder->Open(folder_->Path("sound.avi"), {}), nullptr);
  EXPECT_EQ(decoder->Open(folder_->Path("missing.avi"), {}), nullptr);
}

// The sound's header (the WAVEFORMATEX after the second "strf" and its size) claims a rate or a
// channel count beyond what sound devices play: the sound is refused at once (a resampler made
// for 1,140,872,738 Hz took 6 s and 400 MB first) and the picture still plays. Within the bounds
// (up to 192,000 Hz, 1 to 8 channels) the sound plays at the rate it claims, one below 8,000 Hz
// raised by a whole multiple. (Each frame's 882 samples make 1,764 bytes, whole blocks of 7 and of
// 9 channels.)
TEST_F(FfmpegVideo, SoundBeyondWhatADevicePlaysIsRefusedAndThePicturePlaysOn) {
  videogen::PatternVideo small;
  small.width = 32;
  small.height = 24;
  small.seconds = 1.0;
  std::string error;
  const std::string path = folder_->Path("small.avi");
  ASSERT_TRUE(videogen::WritePatternVideo(path, small, &error)) << error;
  const std::vector<std::uint8_t> good = folder_->Read("small.avi");
  auto second = [&good](const char* tag) {
    std::size_t at = 0;
    for (int n = 0; n < 2; ++n)
      for (++at; at + 4 <= good.size() && std::memcmp(&good[at], tag, 4) != 0;) ++at;
    return at;
  };
  // The sound's stream header: dwSampleSize at +52.
  const std::size_t strh = second("strh");
  const std::size_t strf = second("strf");
  ASSERT_LT(strf + 24, good.size());
  std::uint16_t tag = 0;
  std::memcpy(&tag, &good[strf + 8], 2);
  ASSERT_EQ(tag, 1) << "PCM";

  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    bool plays;
    std::uint32_t heardRate;
  };
  for (const Case& c :
       {Case{1140872738u, 1, false, 0}, Case{192001u, 1, false, 0}, Case{22050u, 9, false, 0},
        Case{22050u, 200, false, 0}, Case{192000u, 1, true, 192000u}, Case{8000u, 1, true, 8000u},
        Case{22050u, 7, true, 22050u}, Case{6000u, 1, true, 12000u}, Case{4000u, 2, true, 8000u}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    std::vector<std::uint8_t> bytes = good;
    std::memcpy(&bytes[strf + 10], &c.channels, 2);
    std::memcpy(&bytes[strf + 12], &c.rate, 4);
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(2 * c.channels);
    const std::uint32_t bytesPerSecond = c.rate * blockAlign;
    std::memcpy(&bytes[strf + 16], &bytesPerSecond, 4);
    std::memcpy(&bytes[strf + 20], &blockAlign, 2);
    const std::uint32_t sampleSize = blockAlign;
    std::memcpy(&bytes[strh + 52], &sampleSize, 4);
    const std::string patched = folder_->Write("rate.avi", bytes);
    auto stream = platform::CreateFfmpegVideoDecoder(true)->Open(patched, {});
    ASSERT_NE(stream, nullptr);
    auto audio = stream->OpenAudio();
    if (!c.plays) {
      EXPECT_EQ(audio, nullptr);
    } else {
      ASSERT_NE(audio, nullptr);
      EXPECT_EQ(audio->Format().sampleRate, c.heardRate);
      std::vector<std::uint8_t> some(4000);
      EXPECT_EQ(audio->Read(some.data(), some.size()), some.size());
    }
    VideoFrameStatus last = VideoFrameStatus::New;
    EXPECT_EQ(PlayThrough(*stream, &last).size(), 25u);
    EXPECT_EQ(last, VideoFrameStatus::Ended);
  }
}

}  // namespace
