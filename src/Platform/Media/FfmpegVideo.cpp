extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Platform/Media/FfmpegAudio.h"
#include "Platform/Media/FfmpegLog.h"
#include "Platform/Media/VideoDecoder.h"

namespace platform {
namespace {

// The caller's time is read in whole microseconds.
constexpr double kTimeSlack = 1e-6;
// Damaged packets in a row after which the file counts as undecodable.
constexpr int kMaxErrorsInRow = 16;

struct DecodedFrame {
  std::vector<std::uint8_t> pixels;
  std::int64_t index = 0;
  double time = 0.0;
};

enum class DecodeStep { Frame, End, Error };

// Decodes one video stream and hands out its frames by time. DecodeNext pulls a frame from the
// codec, Convert scales and stamps it, and FrameAt takes what is due from queue_. While a worker
// runs, it alone uses the codec, packet and scaler; in synchronous mode DecodeUntil does that work
// on the caller's thread. Pixel buffers circulate from spare_ through queue_ to current_ and back,
// so they are reused instead of allocated for each frame.
class FfmpegVideoStream : public VideoStream {
 public:
  FfmpegVideoStream(VideoPixelFormat format, bool synchronous)
      : format_(format), synchronous_(synchronous) {}
  // The worker must be joined before Release frees the contexts it decodes with.
  ~FfmpegVideoStream() override {
    Close();
    Release();
  }

  // A false return may leave some contexts allocated; the destructor frees them.
  bool Open(const std::string& path) {
    path_ = path;
    if (avformat_open_input(&container_, path.c_str(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(container_, nullptr) < 0) return false;
    const AVCodec* decoder = nullptr;
    streamIndex_ = av_find_best_stream(container_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex_ < 0 || !decoder) return false;
    AVStream* stream = container_->streams[streamIndex_];
    AVRational rate = stream->avg_frame_rate;
    // When neither rate is usable, frameRate stays 0 and IsPlayableVideo refuses the file below.
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) info_.frameRate = av_q2d(rate);
    timeBase_ = stream->time_base;
    startPts_ = stream->start_time;

    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_ || avcodec_parameters_to_context(codec_, stream->codecpar) < 0) return false;
    // A negative size becomes 0 and is refused, instead of wrapping to a huge unsigned value.
    info_.width = static_cast<std::uint32_t>(std::max(codec_->width, 0));
    info_.height = static_cast<std::uint32_t>(std::max(codec_->height, 0));
    if (!IsPlayableVideo(info_, kMaxDecodedVideoSize)) return false;
    // One thread per video is enough, and frames come out as soon as they are decoded.
    codec_->thread_count = 1;
    if (avcodec_open2(codec_, decoder, nullptr) < 0) return false;

    // Stream durations count time base ticks: 270000 ticks of 1/90000 s are 3 s. The container's
    // duration, used as a fallback, counts microseconds.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && timeBase_.den > 0)
      info_.duration = static_cast<double>(stream->duration) * av_q2d(timeBase_);
    else if (container_->duration > 0)
      info_.duration = static_cast<double>(container_->duration) / AV_TIME_BASE;
    // No decoder is asked for here, so this only says that a stream exists; OpenAudio can still
    // return null.
    info_.hasAudio = av_find_best_stream(container_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;

    pitch_ = static_cast<std::size_t>(info_.width) * BytesPerVideoPixel(format_);
    packet_ = av_packet_alloc();
    decoded_ = av_frame_alloc();
    if (!packet_ || !decoded_) return false;
    // Comes last, because the worker reads the fields set above without a lock.
    StartWorker();
    return true;
  }

  const VideoInfo& Info() const override { return info_; }

  VideoFrameStatus FrameAt(double seconds, VideoFrameView& view) override {
    if (closed_) return VideoFrameStatus::Ended;
    if (!(seconds >= 0.0)) return VideoFrameStatus::Unchanged;
    if (synchronous_) DecodeUntil(seconds);
    std::unique_lock lock(mutex_);
    bool got = false;
    // With frames queued at 0.00, 0.04 and 0.08 and a time of 0.05, the first two are popped, 0.04
    // is handed out and 0.08 waits. Replacing current_ recycles its buffer, which ends the life of
    // the view given out before.
    while (!queue_.empty() && queue_.front().time <= seconds + kTimeSlack) {
      if (!current_.pixels.empty()) spare_.push_back(std::move(current_.pixels));
      current_ = std::move(queue_.front());
      queue_.pop_front();
      got = true;
    }
    if (got) {
      // The worker never touches current_, so the view can be filled without the lock; releasing
      // it first also lets the woken worker take it at once.
      lock.unlock();
      wake_.notify_one();
      shownAny_ = true;
      view.pixels = current_.pixels.data();
      view.pitch = pitch_;
      view.index = current_.index;
      view.time = current_.time;
      return VideoFrameStatus::New;
    }
    // An empty queue alone only means that decoding is behind, which reads as Unchanged. Frames
    // decoded before an error are still shown before Failed is reported. At 25 fps a last frame at
    // 2.96 s gives way to Ended at 3.00 s.
    if (queue_.empty() && producerDone_) {
      if (producerFailed_) return VideoFrameStatus::Failed;
      // The last frame keeps the screen for one frame's time.
      if (!shownAny_ || seconds + kTimeSlack >= current_.time + 1.0 / info_.frameRate)
        return VideoFrameStatus::Ended;
    }
    return VideoFrameStatus::Unchanged;
  }

  bool Rewind() override {
    if (closed_) return false;
    // The seek and the flush use the same contexts as the worker, so it has to be gone first.
    StopWorker();
    if (av_seek_frame(container_, streamIndex_, startPts_ == AV_NOPTS_VALUE ? 0 : startPts_,
                      AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(container_, -1, 0, AVSEEK_FLAG_BACKWARD) < 0)
      return false;
    // Drops the frames the codec still holds and ends its draining state, without which it would
    // take no packets after the end of the file.
    avcodec_flush_buffers(codec_);
    {
      std::lock_guard lock(mutex_);
      for (DecodedFrame& frame : queue_) spare_.push_back(std::move(frame.pixels));
      queue_.clear();
      producerDone_ = false;
      producerFailed_ = false;
    }
    // Stamps are kept from falling below lastTime_, so without this reset every replayed frame
    // would be stamped with the old position.
    inputDone_ = false;
    decodedCount_ = 0;
    lastTime_ = -1.0;
    shownAny_ = false;
    StartWorker();
    return true;
  }

  std::unique_ptr<PcmSource> OpenAudio() override {
    return info_.hasAudio ? OpenFfmpegAudio(path_) : nullptr;
  }

  void Close() override {
    if (closed_) return;
    StopWorker();
    closed_ = true;
  }

 private:
  // Also works on a half-opened stream, since these calls accept null. sws_freeContext does not
  // clear the pointer itself, hence the assignment.
  void Release() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&decoded_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&container_);
  }

  void StartWorker() {
    // Needs no lock: no worker exists at this point.
    quit_ = false;
    if (!synchronous_) worker_ = std::thread([this] { WorkerLoop(); });
  }

  void StopWorker() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex so that the worker cannot miss it between testing its condition and
      // going to sleep. The lock is released before the join, because a worker in the middle of a
      // frame needs it to finish.
      quit_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  // Keeps the queue full until the end of the file or a quit.
  void WorkerLoop() {
    for (;;) {
      DecodedFrame frame;
      {
        std::unique_lock lock(mutex_);
        // Only this thread adds frames, so a free place seen here is still free after decoding.
        wake_.wait(lock, [this] { return quit_ || queue_.size() < kVideoFramesQueued; });
        if (quit_) return;
        frame.pixels = TakeSpare();
      }
      // Runs without the lock, so FrameAt does not wait for a decode.
      DecodeStep step = DecodeNext(frame);
      std::lock_guard lock(mutex_);
      if (step == DecodeStep::Frame) {
        queue_.push_back(std::move(frame));
        continue;
      }
      producerDone_ = true;
      producerFailed_ = step == DecodeStep::Error;
      return;
    }
  }

  // Synchronous delivery: decodes on this thread until a frame lies beyond `seconds`, dropping the
  // frames that a later due frame replaces.
  void DecodeUntil(double seconds) {
    // Takes no lock because synchronous mode has no worker. For 0.05 s with frames at 0.00, 0.04
    // and 0.08, it drops 0.00 once 0.04 is in, then stops after 0.08, leaving 0.04 for FrameAt.
    while (!producerDone_ && (queue_.empty() || queue_.back().time <= seconds + kTimeSlack)) {
      while (queue_.size() >= 2 && queue_[1].time <= seconds + kTimeSlack) {
        spare_.push_back(std::move(queue_.front().pixels));
        queue_.pop_front();
      }
      DecodedFrame frame;
      frame.pixels = TakeSpare();
      DecodeStep step = DecodeNext(frame);
      if (step == DecodeStep::Frame) {
        queue_.push_back(std::move(frame));
      } else {
        producerDone_ = true;
        producerFailed_ = step == DecodeStep::Error;
      }
    }
  }

  // With a worker running, the caller must hold the mutex. The buffer may be empty or hold an old
  // picture; Convert sizes and overwrites it.
  std::vector<std::uint8_t> TakeSpare() {
    if (spare_.empty()) return {};
    std::vector<std::uint8_t> pixels = std::move(spare_.back());
    spare_.pop_back();
    return pixels;
  }

  // Asks the codec for a frame first and reads a packet only when it wants more input. The error
  // count starts afresh for each frame delivered; the 17th error within one call gives up.
  DecodeStep DecodeNext(DecodedFrame& out) {
    int errorsInRow = 0;
    for (;;) {
      int rc = avcodec_receive_frame(codec_, decoded_);
      if (rc == 0) {
        bool ok = Convert(out);
        av_frame_unref(decoded_);
        if (ok) return DecodeStep::Frame;
        if (++errorsInRow > kMaxErrorsInRow) return DecodeStep::Error;
        continue;
      }
      if (rc == AVERROR_EOF) return DecodeStep::End;
      if (rc != AVERROR(EAGAIN)) {
        if (++errorsInRow > kMaxErrorsInRow) return DecodeStep::Error;
        continue;
      }
      if (inputDone_) return DecodeStep::End;
      rc = av_read_frame(container_, packet_);
      if (rc < 0) {
        // The end of the file, or a truncated one: what was decoded still plays.
        inputDone_ = true;
        // A null packet starts draining: the frames the codec still holds come out, then
        // AVERROR_EOF.
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (packet_->stream_index == streamIndex_ && avcodec_send_packet(codec_, packet_) < 0 &&
          ++errorsInRow > kMaxErrorsInRow) {
        av_packet_unref(packet_);
        return DecodeStep::Error;
      }
      av_packet_unref(packet_);
    }
  }

  // Scales the decoded frame to the stream's size and pixel layout.
  bool Convert(DecodedFrame& out) {
    if (decoded_->width <= 0 || decoded_->height <= 0 || decoded_->format < 0) return false;
    // The scaler is kept while its parameters match and rebuilt when the frame size or format
    // changes mid-file; the output size stays that of Info().
    scaler_ = sws_getCachedContext(
        scaler_, decoded_->width, decoded_->height, static_cast<AVPixelFormat>(decoded_->format),
        static_cast<int>(info_.width), static_cast<int>(info_.height),
        format_ == VideoPixelFormat::R5G6B5 ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_BGR0,
        SWS_BILINEAR | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!scaler_) return false;
    out.pixels.resize(pitch_ * info_.height);
    std::uint8_t* planes[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(pitch_), 0, 0, 0};
    if (sws_scale(scaler_, decoded_->data, decoded_->linesize, 0, decoded_->height, planes,
                  strides) != static_cast<int>(info_.height))
      return false;

    // Counted only after a successful scale, so a frame that fails leaves no gap in the indexes.
    out.index = decodedCount_++;
    double time = static_cast<double>(out.index) / info_.frameRate;
    std::int64_t pts = decoded_->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE && timeBase_.den > 0) {
      std::int64_t start = startPts_ == AV_NOPTS_VALUE ? 0 : startPts_;
      // With a start of 90000 and a time base of 1/90000, a stamp of 99000 becomes 0.1 s.
      time = static_cast<double>(pts - start) * av_q2d(timeBase_);
    }
    // Frames are shown in decoding order, whatever their stamps claim.
    if (!std::isfinite(time) || time < lastTime_) time = std::max(lastTime_, 0.0);
    // A stamp before the start becomes 0. Times therefore never decrease, which lets FrameAt and
    // DecodeUntil look only at the ends of the queue.
    out.time = std::max(time, 0.0);
    lastTime_ = out.time;
    return true;
  }

  VideoInfo info_;
  VideoPixelFormat format_;
  bool synchronous_;
  std::string path_;
  std::size_t pitch_ = 0;

  // The decoding side: the worker's, or the caller's when synchronous.
  AVFormatContext* container_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwsContext* scaler_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* decoded_ = nullptr;
  int streamIndex_ = -1;
  AVRational timeBase_{0, 1};
  std::int64_t startPts_ = AV_NOPTS_VALUE;
  std::int64_t decodedCount_ = 0;
  double lastTime_ = -1.0;
  bool inputDone_ = false;

  // Shared with the worker under the mutex.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<DecodedFrame> queue_;
  std::vector<std::vector<std::uint8_t>> spare_;
  bool producerDone_ = false;
  bool producerFailed_ = false;
  bool quit_ = false;
  std::thread worker_;

  // The caller's side.
  DecodedFrame current_;
  // False until a frame is handed out after opening or rewinding; a file that yields none then
  // ends at once.
  bool shownAny_ = false;
  bool closed_ = false;
};

class FfmpegVideoDecoder : public VideoDecoder {
 public:
  explicit FfmpegVideoDecoder(bool synchronous) : synchronous_(synchronous) {}
  std::unique_ptr<VideoStream> Open(const std::string& nativePath,
                                    const VideoOpenOptions& options) override {
    auto stream = std::make_unique<FfmpegVideoStream>(options.format, synchronous_);
    // On failure the stream is destroyed here and frees whatever it had opened.
    if (!stream->Open(nativePath)) return nullptr;
    return stream;
  }

 private:
  bool synchronous_;
};

}  // namespace

std::unique_ptr<VideoDecoder> CreateFfmpegVideoDecoder(bool synchronous) {
  // Installed before any file is opened, so messages from opening are reported too.
  SendFfmpegMessagesToReports();
  return std::make_unique<FfmpegVideoDecoder>(synchronous);
}

std::unique_ptr<VideoDecoder> CreateVideoDecoder(bool headless, bool synchronous) {
  if (headless) return std::make_unique<FakeVideoDecoder>();
  return CreateFfmpegVideoDecoder(synchronous);
}

}  // namespace platform
