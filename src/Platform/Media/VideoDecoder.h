#pragma once
// The video-frames service: a video file opened by native path, read as the frame due at a given
// time in the pixel layout of a texture, with the file's first audio stream as a PcmSource for the
// sound device.
//
// Two backends: ffmpeg (kelvane_platform_media), which decodes on a worker thread into a small
// queue so that a slow decode never holds up the caller, and a fake for headless runs and tests
// whose frame k carries k in its pixels. Both deliver frames synchronously when asked (the fake
// always), so that fixed-step runs and tests never depend on thread scheduling.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Sound/SoundDevice.h"

namespace platform {

// 32-bit 0xXXRRGGBB or 16-bit RGB 5:6:5, each little-endian as the texture formats of the same
// names store them.
enum class VideoPixelFormat { X8R8G8B8, R5G6B5 };

std::uint32_t BytesPerVideoPixel(VideoPixelFormat format);

struct VideoInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double frameRate = 0.0;  // frames per second, positive and finite
  double duration = 0.0;   // seconds; 0 when the file does not say
  bool hasAudio = false;
};

// One decoded frame, valid until the next call on its stream.
struct VideoFrameView {
  const std::uint8_t* pixels = nullptr;
  std::size_t pitch = 0;  // bytes from one row to the next
  std::int64_t index = 0;
  double time = 0.0;  // seconds from the start
};

enum class VideoFrameStatus {
  New,        // the view holds the frame due now, not handed out before
  Unchanged,  // the frame handed out last is still the one to show (or none is due yet)
  Ended,      // every frame has been shown for its time
  Failed,     // the file could not be decoded further
};

class VideoStream {
 public:
  virtual ~VideoStream() = default;
  virtual const VideoInfo& Info() const = 0;
  // The latest frame whose time is at or before `seconds` from the start. Frames passed over in
  // one call are skipped, so a caller that falls behind catches up at once.
  virtual VideoFrameStatus FrameAt(double seconds, VideoFrameView& frame) = 0;
  // Back to the first frame.
  virtual bool Rewind() = 0;
  // The file's first audio stream, decoded from its start; null when it has none.
  virtual std::unique_ptr<PcmSource> OpenAudio() = 0;
  // Ends any decoding work (a worker thread is joined); the stream then delivers Ended.
  virtual void Close() = 0;
};

struct VideoOpenOptions {
  VideoPixelFormat format = VideoPixelFormat::X8R8G8B8;
};

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;
  // Null when the file cannot be opened, has no video stream it can decode, or has a width,
  // height or frame rate that is no use.
  virtual std::unique_ptr<VideoStream> Open(const std::string& nativePath,
                                            const VideoOpenOptions& options) = 0;
};

// The fake decoder of headless runs: every existing file opens as a video of the configured size,
// rate and duration whose frame k is filled with FakeVideoPixel(format, k).
struct FakeVideoConfig {
  std::uint32_t width = 320;
  std::uint32_t height = 240;
  double frameRate = 25.0;
  double duration = 3.0;
  // The audio of every opened file; empty for videos without sound.
  std::function<std::unique_ptr<PcmSource>()> audio;
  // Failure injection: the next `failOpens` opens fail; decoding fails at frame `failAtFrame`
  // (negative: never).
  int failOpens = 0;
  std::int64_t failAtFrame = -1;
};

// The pixel value of every pixel of fake frame k: k in the low bits, with a marker bit so that
// frame 0 differs from an empty texture.
std::uint32_t FakeVideoPixel(VideoPixelFormat format, std::int64_t frame);

class FakeVideoDecoder : public VideoDecoder {
 public:
  explicit FakeVideoDecoder(FakeVideoConfig config = {}) : config_(std::move(config)) {}
  std::unique_ptr<VideoStream> Open(const std::string& nativePath,
                                    const VideoOpenOptions& options) override;
  FakeVideoConfig& Config() { return config_; }
  // The native paths asked for, in order.
  const std::vector<std::string>& Opened() const { return opened_; }

 private:
  FakeVideoConfig config_;
  std::vector<std::string> opened_;
};

// Frames decoded ahead by the ffmpeg backend's worker.
constexpr std::size_t kVideoFramesQueued = 3;

// The ffmpeg backend (kelvane_platform_media). Synchronous: frames are decoded on the caller's
// thread when they are asked for (fixed-step runs), with no worker.
std::unique_ptr<VideoDecoder> CreateFfmpegVideoDecoder(bool synchronous);
// The decoder the program uses: the fake when headless, else ffmpeg (kelvane_platform_media).
std::unique_ptr<VideoDecoder> CreateVideoDecoder(bool headless, bool synchronous);

// The largest width or height either backend opens; larger claims are refused before any frame
// buffer is made.
constexpr std::uint32_t kMaxDecodedVideoSize = 4096;

// Whether a frame rate and size can be played: the rate positive and finite, the sizes from 1 to
// `maxSize` each.
bool IsPlayableVideo(const VideoInfo& info, std::uint32_t maxSize);

}  // namespace platform
