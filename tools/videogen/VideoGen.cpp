/*
 * Turns a PatternVideo description into an AVI file, with the picture and the tone computed from
 * formulas alone. WritePatternVideo checks the description and hands it to a Writer, which opens
 * the wanted encoders, writes the header, then encodes one picture and its share of sound in turn.
 * Raw data goes through one reused frame into an encoder, and Drain moves the finished packets
 * into the container. Both encoders are flushed before the trailer, and the Writer's destructor
 * releases everything on success and failure alike.
 */
#include "VideoGen.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>

namespace videogen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kBars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                    0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};

// Rounds before clamping, since a rounded value can leave the byte range: pure blue gives a Cb of
// 128 + 127.5 = 255.5, which rounds to 256 and is stored as 255.
std::uint8_t Clamp8(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// The stream belongs to the container and goes away with it; the codec context is separate and
// Writer frees it.
struct Encoder {
  AVStream* stream = nullptr;
  AVCodecContext* codec = nullptr;
};

// Returns false so that a caller can store the reason and leave in one statement; a null `error`
// drops the text.
bool Fail(std::string* error, const char* what) {
  if (error) *error = what;
  return false;
}

// Good for one Write call: the container, encoders, packet and frame are set up there and released
// only in the destructor.
class Writer {
 public:
  ~Writer() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&video_.codec);
    avcodec_free_context(&audio_.codec);
    if (container_) {
      // The file handle hangs off the container, so it has to be closed before the container is
      // freed.
      if (container_->pb) avio_closep(&container_->pb);
      avformat_free_context(container_);
    }
  }

  bool Write(const std::string& path, const PatternVideo& pattern, std::string* error) {
    if (avformat_alloc_output_context2(&container_, nullptr, "avi", path.c_str()) < 0)
      return Fail(error, "no AVI muxer");
    container_->flags |= AVFMT_FLAG_BITEXACT;
    if (pattern.withVideo && !OpenVideo(pattern))
      return Fail(error, "cannot open the MJPEG encoder");
    if (pattern.withAudio && !OpenAudio(pattern)) return Fail(error, "cannot open the PCM encoder");
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) return Fail(error, "out of memory");
    // The output is opened only after the encoders, so a setup that an encoder refuses leaves an
    // existing file untouched.
    if (avio_open(&container_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
      return Fail(error, "cannot create the file");
    if (avformat_write_header(container_, nullptr) < 0)
      return Fail(error, "cannot write the header");

    const int frames = PatternFrameCount(pattern);
    // At the default 22050 Hz and 25 frames per second, this is 882 samples for each picture.
    const int samplesPerFrame = pattern.sampleRate / pattern.frameRate;
    for (int k = 0; k < frames; ++k) {
      if (pattern.withVideo && !EncodeVideoFrame(pattern, k))
        return Fail(error, "cannot encode a frame");
      if (pattern.withAudio && !EncodeAudio(pattern, k * samplesPerFrame, samplesPerFrame))
        return Fail(error, "cannot encode the sound");
    }
    // The flushes must precede the trailer, because they may still yield packets for the file.
    if (pattern.withVideo && !Flush(video_)) return Fail(error, "cannot flush the video");
    if (pattern.withAudio && !Flush(audio_)) return Fail(error, "cannot flush the sound");
    if (av_write_trailer(container_) < 0) return Fail(error, "cannot finish the file");
    return true;
  }

 private:
  bool OpenVideo(const PatternVideo& pattern) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return false;
    Encoder& e = video_;
    e.stream = avformat_new_stream(container_, nullptr);
    e.codec = avcodec_alloc_context3(codec);
    if (!e.stream || !e.codec) return false;
    e.codec->width = pattern.width;
    e.codec->height = pattern.height;
    e.codec->pix_fmt = AV_PIX_FMT_YUVJ420P;
    e.codec->time_base = {1, pattern.frameRate};
    e.codec->framerate = {pattern.frameRate, 1};
    e.codec->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_QSCALE;
    // Fixed quantiser scale of 3, expressed in lambda units; EncodeVideoFrame sets the same value
    // on each frame, so change both together.
    e.codec->global_quality = 3 * FF_QP2LAMBDA;
    e.codec->thread_count = 1;
    if (avcodec_open2(e.codec, codec, nullptr) < 0) return false;
    if (avcodec_parameters_from_context(e.stream->codecpar, e.codec) < 0) return false;
    e.stream->time_base = e.codec->time_base;
    e.stream->avg_frame_rate = {pattern.frameRate, 1};
    return true;
  }

  bool OpenAudio(const PatternVideo& pattern) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (!codec) return false;
    Encoder& e = audio_;
    e.stream = avformat_new_stream(container_, nullptr);
    e.codec = avcodec_alloc_context3(codec);
    if (!e.stream || !e.codec) return false;
    e.codec->sample_rate = pattern.sampleRate;
    av_channel_layout_default(&e.codec->ch_layout, 1);
    e.codec->sample_fmt = AV_SAMPLE_FMT_S16;
    e.codec->time_base = {1, pattern.sampleRate};
    e.codec->flags |= AV_CODEC_FLAG_BITEXACT;
    if (avcodec_open2(e.codec, codec, nullptr) < 0) return false;
    if (avcodec_parameters_from_context(e.stream->codecpar, e.codec) < 0) return false;
    e.stream->time_base = e.codec->time_base;
    return true;
  }

  bool EncodeVideoFrame(const PatternVideo& pattern, int k) {
    frame_->format = AV_PIX_FMT_YUVJ420P;
    frame_->width = pattern.width;
    frame_->height = pattern.height;
    // Allocates buffers from the format and size just set. These fields are filled in for each
    // call because av_frame_unref resets them, and the audio path uses the same frame.
    if (av_frame_get_buffer(frame_, 0) < 0) return false;
    // Full-range BT.601, as JPEG stores it; chroma from the top-left pixel of each 2×2 block.
    for (int y = 0; y < pattern.height; ++y)
      for (int x = 0; x < pattern.width; ++x) {
        std::uint32_t c = PatternColour(pattern, k, x, y);
        double r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        frame_->data[0][y * frame_->linesize[0] + x] = Clamp8(0.299 * r + 0.587 * g + 0.114 * b);
        if ((x % 2) == 0 && (y % 2) == 0) {
          frame_->data[1][(y / 2) * frame_->linesize[1] + x / 2] =
              Clamp8(128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b);
          frame_->data[2][(y / 2) * frame_->linesize[2] + x / 2] =
              Clamp8(128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b);
        }
      }
    // Counted in the codec's time base, 1/frameRate: picture 1 at 25 frames per second falls at
    // 0.04 s.
    frame_->pts = k;
    frame_->quality = 3 * FF_QP2LAMBDA;
    bool ok = avcodec_send_frame(video_.codec, frame_) >= 0;
    // Drops this reference whether or not the send worked; the encoder holds its own reference to
    // whatever it still needs.
    av_frame_unref(frame_);
    return ok && Drain(video_);
  }

  bool EncodeAudio(const PatternVideo& pattern, int first, int count) {
    frame_->format = AV_SAMPLE_FMT_S16;
    frame_->nb_samples = count;
    frame_->sample_rate = pattern.sampleRate;
    av_channel_layout_default(&frame_->ch_layout, 1);
    if (av_frame_get_buffer(frame_, 0) < 0) return false;
    auto* samples = reinterpret_cast<std::int16_t*>(frame_->data[0]);
    for (int i = 0; i < count; ++i) {
      // Time runs from the start of the file, not of the block, so the sine continues without a
      // jump between blocks: with 882 samples a block, block 1 starts at 882 / 22050 = 0.04 s.
      double t = static_cast<double>(first + i) / pattern.sampleRate;
      samples[i] =
          static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2.0 * kPi * pattern.toneHz * t)));
    }
    frame_->pts = first;
    bool ok = avcodec_send_frame(audio_.codec, frame_) >= 0;
    av_frame_unref(frame_);
    return ok && Drain(audio_);
  }

  bool Drain(Encoder& e) {
    for (;;) {
      int rc = avcodec_receive_packet(e.codec, packet_);
      // EAGAIN means the encoder wants another frame and EOF that a flush is complete; both are
      // normal ends here.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return false;
      // Writing the header may change a stream's time base, so the timestamps are converted from
      // the codec's units using the stream's current value.
      av_packet_rescale_ts(packet_, e.codec->time_base, e.stream->time_base);
      packet_->stream_index = e.stream->index;
      // Takes over the packet's reference and leaves it blank, so the loop can reuse it without an
      // unref.
      if (av_interleaved_write_frame(container_, packet_) < 0) return false;
    }
  }

  // A null frame tells the encoder that input has ended; it accepts no further frames afterwards.
  bool Flush(Encoder& e) { return avcodec_send_frame(e.codec, nullptr) >= 0 && Drain(e); }

  AVFormatContext* container_ = nullptr;
  Encoder video_;
  Encoder audio_;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
};

}  // namespace

std::uint32_t PatternColour(const PatternVideo& video, int frame, int x, int y) {
  (void)y;
  int barWidth = std::max(1, video.width / 8);
  // The second modulo keeps the result in 0..width-1, as C++ gives a negative remainder for a
  // negative left side. At width 320, frame 1, x = 0: -4 becomes 316, which is in bar 7, so the
  // last bar wraps in from the left.
  int shifted = ((x - frame * 4) % video.width + video.width) % video.width;
  // Leftover columns join the last bar: at width 100 the bars are 12 wide and column 99 would give
  // index 8.
  return kBars[std::min(7, shifted / barWidth)];
}

int PatternFrameCount(const PatternVideo& video) {
  return static_cast<int>(std::lround(video.seconds * video.frameRate));
}

bool WritePatternVideo(const std::string& path, const PatternVideo& video, std::string* error) {
  // The negated comparison also rejects a NaN duration. The sample rate is checked even when sound
  // is turned off.
  if (video.width < 2 || video.height < 2 || video.frameRate < 1 || video.sampleRate < 1000 ||
      !(video.seconds > 0.0))
    return Fail(error, "bad description");
  Writer writer;
  return writer.Write(path, video, error);
}

}  // namespace videogen
