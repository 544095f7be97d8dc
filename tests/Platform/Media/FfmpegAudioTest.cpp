#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Platform/Media/FfmpegAudio.h"
#include "Platform/Media/MusicDecoder.h"
#include "Platform/Sound/OpenAlSoundDevice.h"

namespace {

namespace fs = std::filesystem;

std::string DemoTrack() {
  const char* root = std::getenv("KELVANE_TEST_SOURCE_DIR");
  return (fs::path(root ? root : ".") / "demo" / "Data" / "Music" / "theme.ogg").string();
}

std::vector<std::uint8_t> ReadAll(platform::PcmSource& source) {
  std::vector<std::uint8_t> all, chunk(4000);
  while (std::size_t n = source.Read(chunk.data(), chunk.size())) all.insert(all.end(), chunk.begin(), chunk.begin() + n);
  return all;
}

TEST(FfmpegAudio, DecodesTheDemoTrackAndRewinds) {
  auto source = platform::OpenFfmpegAudio(DemoTrack());
  ASSERT_NE(source, nullptr);
  platform::PcmFormat f = source->Format();
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.sampleRate, 22050u);
  std::vector<std::uint8_t> first = ReadAll(*source);
  // A theme of several seconds, whole frames only.
  EXPECT_GT(first.size(), 5u * 22050 * 2);
  EXPECT_EQ(first.size() % f.BlockAlign(), 0u);
  EXPECT_EQ(source->Read(first.data(), 100), 0u);
  ASSERT_TRUE(source->Rewind());
  std::vector<std::uint8_t> second = ReadAll(*source);
  EXPECT_EQ(first, second);
}

TEST(FfmpegAudio, MissingAndBrokenFilesGiveNoSource) {
  EXPECT_EQ(platform::OpenFfmpegAudio("/nonexistent/theme.ogg"), nullptr);
  fs::path junk = fs::temp_directory_path() / "kelvane_media_junk.ogg";
  {
    std::ofstream out(junk, std::ios::binary);
    out << "OggS this is not a real stream at all";
  }
  EXPECT_EQ(platform::OpenFfmpegAudio(junk.string()), nullptr);
  fs::remove(junk);
}

TEST(MusicDecoder, UsesTheInstalledDecoder) {
  EXPECT_EQ(platform::OpenMusicSource(DemoTrack()), nullptr);
  platform::SetMusicDecoder(platform::OpenFfmpegAudio);
  EXPECT_NE(platform::OpenMusicSource(DemoTrack()), nullptr);
  platform::SetMusicDecoder({});
}

// Counts what the streaming thread pulls.
class CountingSource : public platform::PcmSource {
 public:
  CountingSource(std::unique_ptr<platform::PcmSource> inner, std::atomic<std::size_t>& bytes)
      : inner_(std::move(inner)), bytes_(bytes) {}
  platform::PcmFormat Format() const override { return inner_->Format(); }
  std::size_t Read(void* d, std::size_t n) override {
    std::size_t got = inner_->Read(d, n);
    bytes_ += got;
    return got;
  }
  bool Rewind() override { return inner_->Rewind(); }

 private:
  std::unique_ptr<platform::PcmSource> inner_;
  std::atomic<std::size_t>& bytes_;
};

TEST(FfmpegAudio, StreamsTheDemoTrackThroughOpenAlForASecond) {
  auto device = platform::CreateOpenAlSoundDevice();
  ASSERT_TRUE(device->Open({2, 22050, 16}));
  std::atomic<std::size_t> bytes{0};
  std::unique_ptr<platform::PcmSource> track = platform::OpenFfmpegAudio(DemoTrack());
  ASSERT_NE(track, nullptr);
  auto stream = device->CreateStream(std::make_unique<CountingSource>(std::move(track), bytes));
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(device->PlayStream(stream));
  std::size_t prefilled = bytes.load();
  EXPECT_GT(prefilled, 0u);
  // Nothing on this thread feeds the stream: the worker refills it as it plays. It plays for a
  // second at least, and as long as a loaded machine needs to mix past the prefill.
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline &&
         (std::chrono::steady_clock::now() - start < std::chrono::seconds(1) || bytes.load() <= prefilled))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(device->GetStreamState(stream), platform::StreamState::Playing);
  EXPECT_GT(bytes.load(), prefilled);
  device->StopStream(stream);
  std::size_t stopped = bytes.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(bytes.load(), stopped);
  device->Shutdown();
}

}  // namespace
