#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <atomic>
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

#include "Platform/Media/FfmpegAudio.h"
#include "Platform/Media/FfmpegLog.h"
#include "Platform/Media/MusicDecoder.h"
#include "Platform/Media/PcmWav.h"
#include "Platform/PlatformLog.h"
#include "Platform/Sound/OpenAlSoundDevice.h"

namespace {

namespace fs = std::filesystem;

std::string DemoTrack() {
  const char* root = std::getenv("KELVANE_TEST_SOURCE_DIR");
  return (fs::path(root ? root : ".") / "demo" / "Data" / "Music" / "theme.ogg").string();
}

std::vector<std::uint8_t> ReadAll(platform::PcmSource& source) {
  std::vector<std::uint8_t> all, chunk(4000);
  while (std::size_t n = source.Read(chunk.data(), chunk.size()))
    all.insert(all.end(), chunk.begin(), chunk.begin() + n);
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

// Appends one Ogg FLAC link of a tone (every channel alike) to the file's bytes. (FFmpeg's own
// Vorbis encoder takes stereo only, and libvorbis leaks under the leak checker.)
bool AppendOggLink(std::vector<std::uint8_t>& file, int channels, int rate, double seconds) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLAC);
  if (!codec) return false;
  fs::path path =
      fs::temp_directory_path() / ("kelvane_media_link_" + std::to_string(::getpid()) + ".ogg");
  AVFormatContext* container = nullptr;
  if (avformat_alloc_output_context2(&container, nullptr, "ogg", path.c_str()) < 0) return false;
  AVStream* stream = avformat_new_stream(container, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = stream && enc && frame && packet;
  if (ok) {
    enc->sample_rate = rate;
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->sample_fmt = AV_SAMPLE_FMT_S16;
    enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    enc->time_base = {1, rate};
    ok = avcodec_open2(enc, codec, nullptr) >= 0 &&
         avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
  }
  if (ok) {
    stream->time_base = enc->time_base;
    ok = avio_open(&container->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(container, nullptr) >= 0;
  }
  auto drain = [&] {
    while (avcodec_receive_packet(enc, packet) == 0) {
      av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(container, packet);
    }
  };
  if (ok) {
    int total = static_cast<int>(seconds * rate);
    int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
    for (int pos = 0; ok && pos < total; pos += frameSize) {
      frame->nb_samples = std::min(frameSize, total - pos);
      frame->format = enc->sample_fmt;
      frame->sample_rate = rate;
      av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
      ok = av_frame_get_buffer(frame, 0) >= 0;
      for (int i = 0; ok && i < frame->nb_samples; ++i)
        for (int c = 0; c < channels; ++c)
          reinterpret_cast<std::int16_t*>(frame->data[0])[i * channels + c] =
              static_cast<std::int16_t>(12000 * std::sin(0.1 * (pos + i)));
      frame->pts = pos;
      ok = ok && avcodec_send_frame(enc, frame) >= 0;
      av_frame_unref(frame);
      drain();
    }
    avcodec_send_frame(enc, nullptr);
    drain();
    av_write_trailer(container);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  if (container->pb) avio_closep(&container->pb);
  avformat_free_context(container);
  std::ifstream in(path, std::ios::binary);
  file.insert(file.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  fs::remove(path);
  return ok;
}

TEST(FfmpegAudio, ChainedLinksWithFewerChannelsAndAnotherRateDecodeInTheFirstLinksFormat) {
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(AppendOggLink(bytes, 6, 48000, 0.5));
  ASSERT_TRUE(AppendOggLink(bytes, 1, 22050, 0.5));
  fs::path chained =
      fs::temp_directory_path() / ("kelvane_media_chained_" + std::to_string(::getpid()) + ".ogg");
  {
    std::ofstream out(chained, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  auto source = platform::OpenFfmpegAudio(chained.string());
  ASSERT_NE(source, nullptr);
  platform::PcmFormat f = source->Format();
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.sampleRate, 48000u);
  for (int pass = 0; pass < 2; ++pass) {
    double seconds = double(ReadAll(*source).size()) / f.BlockAlign() / f.sampleRate;
    EXPECT_NEAR(seconds, 1.0, 0.05) << pass;
    if (pass == 0) {
      ASSERT_TRUE(source->Rewind());
    }
  }
  // Such a file rewinds by opening it again; once it is gone the source stays silent.
  fs::remove(chained);
  EXPECT_FALSE(source->Rewind());
  std::vector<std::uint8_t> chunk(4000);
  EXPECT_EQ(source->Read(chunk.data(), chunk.size()), 0u);
  EXPECT_FALSE(source->Rewind());
}

// A later link at a rate beyond the bounds would need a resampler hundreds of times the usual size:
// the track ends where that link begins.
TEST(FfmpegAudio, ALaterLinkBeyondTheRateBoundsEndsTheTrackThere) {
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(AppendOggLink(bytes, 2, 48000, 0.5));
  ASSERT_TRUE(AppendOggLink(bytes, 2, 600000, 0.5));
  fs::path chained =
      fs::temp_directory_path() / ("kelvane_media_fast_" + std::to_string(::getpid()) + ".ogg");
  {
    std::ofstream out(chained, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  auto source = platform::OpenFfmpegAudio(chained.string());
  fs::remove(chained);
  ASSERT_NE(source, nullptr);
  platform::PcmFormat f = source->Format();
  EXPECT_EQ(f.sampleRate, 48000u);
  double seconds = double(ReadAll(*source).size()) / f.BlockAlign() / f.sampleRate;
  EXPECT_NEAR(seconds, 0.5, 0.05);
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

std::string TempWavPath(const char* name) {
  return (fs::temp_directory_path() /
          ("kelvane_media_" + std::string(name) + "_" + std::to_string(::getpid()) + ".wav"))
      .string();
}

// A track whose header claims a rate or a channel count beyond what sound devices play is refused
// before a resampler is made for it; one within the bounds plays at its own rate.
TEST(FfmpegAudio, TracksBeyondWhatSoundDevicesPlayGiveNoSource) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    bool plays;
  };
  const std::string path = TempWavPath("rate");
  for (const Case& c : {Case{1140872738u, 2, false}, Case{192001u, 1, false},
                        Case{22050u, 9, false}, Case{192000u, 8, true}, Case{8000u, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    pcmwav::WriteFile(path, pcmwav::ToneWav(c.rate, c.channels, 1200, 0.0));
    auto source = platform::OpenFfmpegAudio(path);
    if (!c.plays) {
      EXPECT_EQ(source, nullptr);
      continue;
    }
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Format().sampleRate, c.rate);
    EXPECT_EQ(source->Format().channels, c.channels == 1 ? 1 : 2);
    EXPECT_EQ(ReadAll(*source).size(), 1200u * source->Format().BlockAlign());
  }
  fs::remove(path);
}

// Root mean square of 16-bit interleaved samples.
double Rms(const std::vector<std::uint8_t>& pcm) {
  const std::size_t count = pcm.size() / 2;
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t s;
    std::memcpy(&s, &pcm[2 * i], 2);
    sum += double(s) * s;
  }
  return count ? std::sqrt(sum / double(count)) : 0.0;
}

// Tracks below 8,000 Hz, down to one sample a second, play whole and as loud as they are, raised
// by the least whole multiple of their rate that reaches 8,000 Hz. At 1 Hz one decoded frame
// becomes millions of samples: they come out in pieces, all of them.
TEST(FfmpegAudio, SlowTracksPlayWholeRaisedByAWholeMultipleOfTheirRate) {
  struct Case {
    std::uint32_t rate;
    std::uint32_t heardRate;
  } const cases[] = {{7999, 15998}, {6000, 12000}, {5512, 11024},
                     {4000, 8000},  {100, 8000},   {1, 8000}};
  const std::string path = TempWavPath("slow");
  constexpr std::uint32_t kFrames = 1200;
  // A tone at an eighth of the rate; its RMS is the amplitude over the root of two.
  const double expectedRms = 12000.0 / std::sqrt(2.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz");
    pcmwav::WriteFile(path, pcmwav::ToneWav(c.rate, 1, kFrames, c.rate / 8.0));
    auto source = platform::OpenFfmpegAudio(path);
    ASSERT_NE(source, nullptr);
    const platform::PcmFormat f = source->Format();
    EXPECT_EQ(f.sampleRate, c.heardRate);
    EXPECT_EQ(f.channels, 1);
    const std::vector<std::uint8_t> heard = ReadAll(*source);
    const double seconds = double(heard.size()) / f.BlockAlign() / f.sampleRate;
    EXPECT_NEAR(seconds, double(kFrames) / c.rate, 0.01 * kFrames / c.rate);
    EXPECT_NEAR(Rms(heard), expectedRms, 0.05 * expectedRms);
    ASSERT_TRUE(source->Rewind());
    EXPECT_EQ(ReadAll(*source).size(), heard.size());
  }
  fs::remove(path);
}

// A rate of 0 is no rate.
TEST(FfmpegAudio, ATrackOfNoRateGivesNoSource) {
  const std::string path = TempWavPath("zero");
  pcmwav::WriteFile(path, pcmwav::ToneWav(0, 1, 1200, 0.0));
  EXPECT_EQ(platform::OpenFfmpegAudio(path), nullptr);
  fs::remove(path);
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
         (std::chrono::steady_clock::now() - start < std::chrono::seconds(1) ||
          bytes.load() <= prefilled))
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

namespace {

// ffmpeg's warnings and errors reach the platform's reports, a line each, instead of the
// terminal; its information lines are dropped. Opening a file sets the route up.
TEST(FfmpegLog, WarningsGoToTheReportsInformationIsDropped) {
  std::vector<std::string> reports;
  platform::SetPlatformReportSink(
      [&](const platform::PlatformReport& report) { reports.push_back(report.description); });
  EXPECT_FALSE(platform::OpenFfmpegAudio("/nonexistent/none.ogg"));
  reports.clear();
  av_log(nullptr, AV_LOG_WARNING, "deprecated pixel format used\n");
  av_log(nullptr, AV_LOG_ERROR, "a broken packet\n");
  av_log(nullptr, AV_LOG_INFO, "stream #0\n");
  platform::SetPlatformReportSink(nullptr);
  EXPECT_EQ(reports, (std::vector<std::string>{"ffmpeg: deprecated pixel format used",
                                               "ffmpeg: a broken packet"}));
}

}  // namespace
