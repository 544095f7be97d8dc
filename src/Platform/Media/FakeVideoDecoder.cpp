/*
 * Serves a made-up video in which every pixel encodes the frame index, so frames can be checked
 * without decoding anything. Open applies the configured failures and the size check, then builds
 * a stream that copies the settings it needs; later changes to the configuration reach only
 * streams opened afterwards. FrameAt turns a time into an index, compares it with the last index
 * shown and refills the single pixel buffer only for a newer one. Rewind clears the position and
 * the failure, but a closed stream stays closed.
 */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Platform/Media/VideoDecoder.h"

namespace platform {
namespace {

// Frames at k / rate; the caller's time is read in whole microseconds.
constexpr double kTimeSlack = 1e-6;

class FakeVideoStream : public VideoStream {
 public:
  FakeVideoStream(const FakeVideoConfig& config, VideoPixelFormat format)
      : format_(format), audio_(config.audio), failAtFrame_(config.failAtFrame) {
    info_.width = config.width;
    info_.height = config.height;
    info_.frameRate = config.frameRate;
    info_.duration = config.duration;
    info_.hasAudio = static_cast<bool>(config.audio);
    // 3.0 s at 25 fps gives 75 frames, indexes 0 to 74. A NaN, infinite or non-positive product
    // leaves no frames, so FrameAt reports Ended.
    double frames = std::round(config.duration * config.frameRate);
    frameCount_ = std::isfinite(frames) && frames > 0 ? static_cast<std::int64_t>(frames) : 0;
    pitch_ = static_cast<std::size_t>(info_.width) * BytesPerVideoPixel(format);
  }

  const VideoInfo& Info() const override { return info_; }

  VideoFrameStatus FrameAt(double seconds, VideoFrameView& frame) override {
    if (closed_) return VideoFrameStatus::Ended;
    if (failed_) return VideoFrameStatus::Failed;
    // Written as a negation so that NaN is turned away too.
    if (!(seconds >= 0.0)) return VideoFrameStatus::Unchanged;
    // At 30 fps frame 1 starts at 0.0333333 s; a caller passing 0.033333 would get floor(0.99999)
    // = 0, while the slack makes it floor(1.00002) = 1.
    double due = std::floor((seconds + kTimeSlack) * info_.frameRate);
    // Compared as doubles first, so that the cast below only sees a value that fits.
    if (due >= static_cast<double>(frameCount_)) return VideoFrameStatus::Ended;
    auto index = static_cast<std::int64_t>(due);
    // Frames are decoded in order, so a failing frame stops everything from it on.
    if (failAtFrame_ >= 0 && index >= failAtFrame_ && failAtFrame_ > shown_) {
      failed_ = true;
      return VideoFrameStatus::Failed;
    }
    if (index <= shown_) return VideoFrameStatus::Unchanged;
    Fill(index);
    shown_ = index;
    frame.pixels = pixels_.data();
    frame.pitch = pitch_;
    frame.index = index;
    frame.time = static_cast<double>(index) / info_.frameRate;
    return VideoFrameStatus::New;
  }

  bool Rewind() override {
    if (closed_) return false;
    // failAtFrame_ stays set, so a replay fails again at the same frame.
    shown_ = -1;
    failed_ = false;
    return true;
  }

  std::unique_ptr<PcmSource> OpenAudio() override { return audio_ ? audio_() : nullptr; }

  void Close() override { closed_ = true; }

 private:
  void Fill(std::int64_t index) {
    pixels_.resize(pitch_ * info_.height);
    std::uint32_t value = FakeVideoPixel(format_, index);
    std::size_t bytes = BytesPerVideoPixel(format_);
    for (std::size_t at = 0; at < pixels_.size(); at += bytes)
      std::memcpy(&pixels_[at], &value, bytes);
  }

  VideoInfo info_;
  VideoPixelFormat format_;
  std::function<std::unique_ptr<PcmSource>()> audio_;
  std::int64_t failAtFrame_;
  std::int64_t frameCount_ = 0;
  std::int64_t shown_ = -1;
  std::size_t pitch_ = 0;
  std::vector<std::uint8_t> pixels_;
  bool failed_ = false;
  bool closed_ = false;
};

}  // namespace

std::uint32_t BytesPerVideoPixel(VideoPixelFormat format) {
  return format == VideoPixelFormat::R5G6B5 ? 2u : 4u;
}

std::uint32_t FakeVideoPixel(VideoPixelFormat format, std::int64_t frame) {
  auto k = static_cast<std::uint32_t>(frame);
  // Frame 5 gives 0x8005 here and 0xFF000005 below. The index wraps after 15 or 24 bits, so in
  // 5:6:5 frame 32768 looks like frame 0.
  if (format == VideoPixelFormat::R5G6B5) return 0x8000u | (k & 0x7FFFu);
  return 0xFF000000u | (k & 0x00FFFFFFu);
}

bool IsPlayableVideo(const VideoInfo& info, std::uint32_t maxSize) {
  return info.width >= 1 && info.height >= 1 && info.width <= maxSize && info.height <= maxSize &&
         std::isfinite(info.frameRate) && info.frameRate > 0.0;
}

std::unique_ptr<VideoStream> FakeVideoDecoder::Open(const std::string& nativePath,
                                                    const VideoOpenOptions& options) {
  opened_.push_back(nativePath);
  // Counted down before the file is looked at, so opening a missing path uses up a failure too.
  if (config_.failOpens > 0) {
    --config_.failOpens;
    return nullptr;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(nativePath, error)) return nullptr;
  // The same refusal as the real decoder, before any frame buffer is made.
  VideoInfo info;
  info.width = config_.width;
  info.height = config_.height;
  info.frameRate = config_.frameRate;
  if (!IsPlayableVideo(info, kMaxDecodedVideoSize)) return nullptr;
  return std::make_unique<FakeVideoStream>(config_, options.format);
}

}  // namespace platform
