#include "Platform/Media/FfmpegAudio.h"
#include "Platform/Media/FfmpegLog.h"
#include "Platform/PlatformLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

// A frame of a slow track comes out of the resampler many times longer than it went in; it is
// handed on in pieces of at most this many sample frames, so no buffer grows with the ratio.
constexpr int kMaxConvertedFrames = 1 << 16;

// The rate samples come out at: the track's own, or the least whole multiple of it that reaches
// the output's lower bound.
int OutputRate(int trackRate) {
  if (trackRate >= kMinOutputRate) return trackRate;
  return trackRate * ((kMinOutputRate + trackRate - 1) / trackRate);
}

class FfmpegAudioSource : public PcmSource {
 public:
  ~FfmpegAudioSource() override { Release(); }

  bool Open(const std::string& path) {
    path_ = path;
    if (avformat_open_input(&container_, path.c_str(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(container_, nullptr) < 0) return false;
    const AVCodec* decoder = nullptr;
    streamIndex_ = av_find_best_stream(container_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (streamIndex_ < 0 || !decoder) return false;
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_) return false;
    if (avcodec_parameters_to_context(codec_, container_->streams[streamIndex_]->codecpar) < 0)
      return false;
    if (avcodec_open2(codec_, decoder, nullptr) < 0) return false;
    if (!Playable(codec_->sample_rate, codec_->ch_layout.nb_channels)) return false;

    format_.channels = codec_->ch_layout.nb_channels == 1 ? 1 : 2;
    format_.bitsPerSample = 16;
    format_.sampleRate = static_cast<std::uint32_t>(OutputRate(codec_->sample_rate));
    if (!OpenResampler(codec_->ch_layout, codec_->sample_fmt, codec_->sample_rate)) return false;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    return packet_ && frame_;
  }

  PcmFormat Format() const override { return format_; }

  std::size_t Read(void* destination, std::size_t bytes) override {
    if (!IsReady()) return 0;  // a reopen that failed
    auto* out = static_cast<std::uint8_t*>(destination);
    bytes -= bytes % format_.BlockAlign();
    std::size_t written = 0;
    while (written < bytes) {
      if (pendingOffset_ < pending_.size()) {
        std::size_t n = std::min(bytes - written, pending_.size() - pendingOffset_);
        std::memcpy(out + written, pending_.data() + pendingOffset_, n);
        pendingOffset_ += n;
        written += n;
        continue;
      }
      if (!DecodeMore()) break;
    }
    return written;
  }

  bool Rewind() override {
    // A seek back into an earlier chained link would decode it with a later link's setup.
    if (inputChanged_ || !IsReady()) return Reopen();
    if (av_seek_frame(container_, streamIndex_,
                      container_->streams[streamIndex_]->start_time == AV_NOPTS_VALUE
                          ? 0
                          : container_->streams[streamIndex_]->start_time,
                      AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(container_, -1, 0, AVSEEK_FLAG_BACKWARD) < 0)
      return false;
    avcodec_flush_buffers(codec_);
    swr_close(resampler_);
    if (swr_init(resampler_) < 0) return false;
    pending_.clear();
    pendingOffset_ = 0;
    inputDone_ = false;
    decoderDone_ = false;
    return true;
  }

 private:
  bool IsReady() const { return container_ && codec_ && resampler_ && packet_ && frame_; }

  void Release() {
    swr_free(&resampler_);
    av_channel_layout_uninit(&inputLayout_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&container_);
    streamIndex_ = -1;
    inputFormat_ = -1;
    inputRate_ = 0;
    inputChanged_ = false;
    pending_.clear();
    pendingOffset_ = 0;
    inputDone_ = false;
    decoderDone_ = false;
  }

  // Opens the file afresh; the samples must keep the format the stream was made for, or none come.
  bool Reopen() {
    PcmFormat before = format_;
    Release();
    if (Open(path_) && format_.channels == before.channels &&
        format_.sampleRate == before.sampleRate)
      return true;
    Release();
    format_ = before;
    return false;
  }

  // A resampler made for a header that claims 1,140,872,738 Hz cost seconds and hundreds of
  // megabytes before it played a sample.
  bool Playable(int sampleRate, int channels) const {
    if (sampleRate >= 1 && sampleRate <= kMaxDecodedRate && channels >= 1 &&
        channels <= kMaxDecodedChannels)
      return true;
    ReportPlatformFailure("Platform\\Media", __LINE__, "E_FAIL",
                          path_ + ": sound of " + std::to_string(sampleRate) + " Hz and " +
                              std::to_string(channels) + " channels refused (playable: 1 to " +
                              std::to_string(kMaxDecodedRate) + " Hz, 1 to " +
                              std::to_string(kMaxDecodedChannels) + " channels)");
    return false;
  }

  // The resampler from the given input to the source's fixed output format.
  bool OpenResampler(const AVChannelLayout& layout, int sampleFormat, int sampleRate) {
    if (sampleFormat < 0 || !Playable(sampleRate, layout.nb_channels)) return false;
    swr_free(&resampler_);
    av_channel_layout_uninit(&inputLayout_);
    if (av_channel_layout_copy(&inputLayout_, &layout) < 0) return false;
    inputFormat_ = sampleFormat;
    inputRate_ = sampleRate;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, format_.channels);
    int rc = swr_alloc_set_opts2(&resampler_, &outLayout, AV_SAMPLE_FMT_S16,
                                 static_cast<int>(format_.sampleRate), &inputLayout_,
                                 static_cast<AVSampleFormat>(sampleFormat), sampleRate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    return rc >= 0 && resampler_ && swr_init(resampler_) >= 0;
  }

  // A file may change its channels, sample format or rate part way (chained Ogg links); the
  // resampler must read each frame as it is, or it reads planes the frame does not have.
  bool FollowInput(const AVFrame& frame) {
    if (frame.format == inputFormat_ && frame.sample_rate == inputRate_ &&
        av_channel_layout_compare(&frame.ch_layout, &inputLayout_) == 0)
      return true;
    inputChanged_ = true;
    return OpenResampler(frame.ch_layout, frame.format, frame.sample_rate);
  }

  // Converts into pending_ one decoded frame or, when frame is null, what the resampler still holds
  // (at the end of the track, with `flush`, its tail too); at most kMaxConvertedFrames each call.
  bool Convert(const AVFrame* frame, bool flush) {
    if (frame && !FollowInput(*frame)) return false;
    int inSamples = frame ? frame->nb_samples : 0;
    int capacity = std::min(swr_get_out_samples(resampler_, inSamples), kMaxConvertedFrames);
    if (capacity < 0) return false;
    pending_.resize(static_cast<std::size_t>(capacity) * format_.BlockAlign());
    pendingOffset_ = 0;
    if (capacity == 0) return true;
    std::uint8_t* outPlanes[1] = {pending_.data()};
    // No input but not the end: only what the resampler buffered comes out.
    const std::uint8_t* noInput[kMaxDecodedChannels] = {};
    const std::uint8_t** input = frame   ? const_cast<const std::uint8_t**>(frame->extended_data)
                                 : flush ? nullptr
                                         : noInput;
    int got = swr_convert(resampler_, outPlanes, capacity, input, inSamples);
    if (got < 0) return false;
    pending_.resize(static_cast<std::size_t>(got) * format_.BlockAlign());
    pendingOffset_ = 0;
    return true;
  }

  // Fills pending_ with the next decoded samples; false at the end of the track or on an error.
  bool DecodeMore() {
    pending_.clear();
    pendingOffset_ = 0;
    // The rest of a frame that came out longer than one piece goes first.
    if (!Convert(nullptr, decoderDone_)) return false;
    if (!pending_.empty()) return true;
    while (!decoderDone_) {
      int rc = avcodec_receive_frame(codec_, frame_);
      if (rc == 0) {
        bool ok = Convert(frame_, false);
        av_frame_unref(frame_);
        if (!ok) return false;
        if (!pending_.empty()) return true;
        continue;
      }
      if (rc == AVERROR_EOF) {
        decoderDone_ = true;
        break;
      }
      if (rc != AVERROR(EAGAIN)) return false;
      if (inputDone_) return false;
      rc = av_read_frame(container_, packet_);
      if (rc < 0) {
        inputDone_ = true;
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (packet_->stream_index == streamIndex_) {
        int sent = avcodec_send_packet(codec_, packet_);
        // A damaged packet is skipped; the stream goes on.
        (void)sent;
      }
      av_packet_unref(packet_);
    }
    // The resampler may still hold samples.
    if (!Convert(nullptr, true)) return false;
    return !pending_.empty();
  }

  AVFormatContext* container_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVChannelLayout inputLayout_{};  // what the resampler reads
  int inputFormat_ = -1;
  int inputRate_ = 0;
  bool inputChanged_ = false;  // a later part of the file had another input format
  std::string path_;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int streamIndex_ = -1;
  PcmFormat format_;
  std::vector<std::uint8_t> pending_;
  std::size_t pendingOffset_ = 0;
  bool inputDone_ = false;
  bool decoderDone_ = false;
};

}  // namespace

std::unique_ptr<PcmSource> OpenFfmpegAudio(const std::string& nativePath) {
  SendFfmpegMessagesToReports();
  auto source = std::make_unique<FfmpegAudioSource>();
  if (!source->Open(nativePath)) return nullptr;
  return source;
}

}  // namespace platform
