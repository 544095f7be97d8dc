// soundgen: builds the demo tree's sounds and music from a readable description.
//
//   soundgen <description.txt> <data folder>
//
// Description lines (blank lines and lines starting with "#" are skipped):
//   wav <file> <channels> <bits> <rate> <seconds> <kind> <a> <b>
//       tone   a = frequency in Hz, b = decay per second (0: none)
//       sweep  a = start frequency, b = end frequency
//       noise  a = smoothing 0..1 (higher is duller), b = decay per second
//       engine a = base frequency (whole cycles, so it loops without a click), b = unused
//   list <name> <file> [3d]       a line of Sounds\Sounds.dat
//   music <file> <rate> <beats per minute> <note:beats>...   notes like C4, F#3, Bb4; "-" rests
// WAV files go to <data>/Sounds, the list to <data>/Sounds/Sounds.dat, music (Ogg Vorbis) to
// <data>/Music. Everything is deterministic: the same description gives the same bytes.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Turns the lines of a text description into sound files, tunes and one list file. main takes the
// lines in order: a wav line passes the mono samples of Generate to WriteWav, a music line passes
// those of Compose to WriteOggVorbis, and a list line only adds text to a string. Samples travel
// between these steps as doubles and take their stored format in the two writers. The list is
// written after the last line, so a run that stops at a bad line leaves Sounds.dat as it was,
// while sounds already written stay.
constexpr double kPi = 3.14159265358979323846;

// A fixed generator so that noise is the same on every run.
struct Lcg {
  std::uint32_t state = 12345;
  double Next() {  // -1..1
    state = state * 1664525u + 1013904223u;
    // Takes the top 24 bits, because the low bits of this kind of generator repeat after short
    // cycles. The result can be -1 but stays just below 1.
    return (static_cast<double>(state >> 8) / static_cast<double>(1u << 24)) * 2.0 - 1.0;
  }
};

std::vector<double> Generate(const std::string& kind, double a, double b, std::uint32_t rate,
                             double seconds) {
  std::size_t frames = static_cast<std::size_t>(seconds * rate);
  std::vector<double> out(frames);
  const double attack = 0.005;
  // A new generator per call makes a noise sound independent of the lines before it.
  Lcg lcg;
  double smooth = 0.0, phase = 0.0;
  if (kind == "engine") {
    // Round the length to whole cycles of the base frequency.
    double cycles = std::max(1.0, std::round(seconds * a));
    // One second of a = 55.3 at 22050 Hz becomes 55 cycles and 21930 frames, so an engine sound
    // can differ slightly from the requested length.
    frames = static_cast<std::size_t>(std::round(cycles * rate / a));
    out.assign(frames, 0.0);
  }
  for (std::size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    // A 5 ms rise keeps the start from clicking. The engine kind leaves it out, as the rise would
    // be heard at every loop.
    double env = std::min(1.0, t / attack);
    double v = 0.0;
    if (kind == "tone") {
      v = std::sin(2 * kPi * a * t) * env * std::exp(-b * t);
    } else if (kind == "sweep") {
      double f = a + (b - a) * (t / seconds);
      // Adds up the phase step by step because the frequency changes; sin(2 * kPi * f * t) with a
      // moving f would sweep too far.
      phase += 2 * kPi * f / rate;
      v = std::sin(phase) * env * (1.0 - t / seconds);
    } else if (kind == "noise") {
      // A one-pole low-pass: each sample keeps the share a of the last one. Smoothing also lowers
      // the level, so the next line raises it again, by 1 / 0.55 or about 1.8 for a = 0.5.
      smooth = smooth * a + lcg.Next() * (1.0 - a);
      v = smooth * env * std::exp(-b * t) * (1.0 / std::max(0.05, 1.0 - a * 0.9));
    } else if (kind == "engine") {
      // Works the cycle count back from the rounded length and bends the frequency to fit it: 55
      // cycles in 21930 frames give about 55.301 Hz instead of 55.3. The overtones are whole
      // multiples of f, so they close at the loop point too.
      double cycles = std::round(static_cast<double>(frames) * a / rate);
      double f = cycles * rate / static_cast<double>(frames);
      v = 0.6 * std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t) +
          0.15 * std::sin(6 * kPi * f * t);
    }
    // After the clamp the peak is 0.8, which leaves the writers some headroom.
    out[i] = std::clamp(v, -1.0, 1.0) * 0.8;
  }
  return out;
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

bool WriteWav(const fs::path& path, const std::vector<double>& mono, int channels, int bits,
              std::uint32_t rate) {
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < mono.size(); ++i) {
    for (int c = 0; c < channels; ++c) {
      // A stereo file leans left then right so that the channels differ.
      double pan = channels == 2
                       ? (c == 0 ? 1.0 - 0.5 * i / mono.size() : 0.5 + 0.5 * i / mono.size())
                       : 1.0;
      // In stereo the left gain falls from 1 to 0.5 over the file while the right one rises from
      // 0.5 to 1.
      double v = mono[i] * pan;
      // 8-bit WAV samples are unsigned around 128, so peaks of 0.8 become 26 and 230; 16-bit
      // samples are signed and little-endian.
      if (bits == 8)
        data.push_back(static_cast<std::uint8_t>(std::lround(128.0 + v * 127.0)));
      else
        Put16(data,
              static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0))));
    }
  }
  std::uint32_t blockAlign = static_cast<std::uint32_t>(channels * bits / 8);
  std::vector<std::uint8_t> file;
  file.insert(file.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts everything after itself: the WAVE tag, the fmt chunk, the data header,
  // the samples and the pad byte. The data size further down leaves the pad out, so 101 sample
  // bytes give 138 here and 101 there.
  Put32(file, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + data.size() + (data.size() & 1)));
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(file, 16);
  Put16(file, 1);
  Put16(file, static_cast<std::uint32_t>(channels));
  Put32(file, rate);
  Put32(file, rate * blockAlign);
  Put16(file, blockAlign);
  Put16(file, static_cast<std::uint32_t>(bits));
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  Put32(file, static_cast<std::uint32_t>(data.size()));
  file.insert(file.end(), data.begin(), data.end());
  // RIFF chunks start on even offsets, so an odd data chunk gets one filler byte.
  if (data.size() & 1) file.push_back(0);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

// Frequency of a note name such as "A4", "C#5", "Bb3"; 0 for a rest or an unknown name.
double NoteFrequency(const std::string& name) {
  // The position of a letter is its semitone above C, with the spaces standing for the black keys:
  // E is at 4, F at 5, A at 9.
  static const char* kLetters = "C D EF G A B";
  // The empty test matters for a token such as ":2", since strchr would otherwise match the
  // closing zero of the letters.
  if (name.empty() || name == "-") return 0.0;
  const char* at = std::strchr(kLetters, name[0]);
  if (!at || name[0] == ' ') return 0.0;
  int semitone = static_cast<int>(at - kLetters);
  std::size_t i = 1;
  if (i < name.size() && name[i] == '#')
    ++semitone, ++i;
  else if (i < name.size() && name[i] == 'b')
    --semitone, ++i;
  // The octave defaults to 4. A flat or sharp may cross the octave: Cb4 comes out as 59, the same
  // as B3.
  int octave = i < name.size() ? std::atoi(name.c_str() + i) : 4;
  int midi = (octave + 1) * 12 + semitone;
  // A4 is (4 + 1) * 12 + 9 = 69, which gives 440 Hz; each 12 steps double the frequency.
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

std::vector<double> Compose(const std::vector<std::string>& notes, std::uint32_t rate, double bpm) {
  std::vector<double> out;
  double beat = 60.0 / bpm;
  for (const std::string& token : notes) {
    std::size_t colon = token.find(':');
    std::string name = token.substr(0, colon);
    // A token without a colon lasts one beat. At 120 beats per minute "C4:2" lasts one second.
    double beats = colon == std::string::npos ? 1.0 : std::atof(token.c_str() + colon + 1);
    double f = NoteFrequency(name);
    std::size_t frames = static_cast<std::size_t>(beats * beat * rate);
    std::size_t start = out.size();
    // The new frames start as silence, so a rest needs nothing more than this.
    out.resize(start + frames, 0.0);
    if (f <= 0.0) continue;
    for (std::size_t i = 0; i < frames; ++i) {
      double t = static_cast<double>(i) / rate;
      // Rises over 10 ms, decays, and falls to nearly zero in the last 10 ms, so that neighbouring
      // notes join without a click.
      double env = std::min(1.0, t / 0.01) * std::exp(-2.5 * t) *
                   std::min(1.0, (frames - i) / (0.01 * rate));
      // The note plus softer tones an octave above and an octave below. The weights add up to
      // 1.85, and 0.35 * 1.85 is about 0.65, so no clamp is needed.
      double v = std::sin(2 * kPi * f * t) + 0.35 * std::sin(4 * kPi * f * t) +
                 0.5 * std::sin(kPi * f * t);
      out[start + i] = 0.35 * env * v;
    }
  }
  return out;
}

// Encodes mono samples as Ogg Vorbis.
bool WriteOggVorbis(const fs::path& path, const std::vector<double>& samples, std::uint32_t rate) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libvorbis");
  if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_VORBIS);
  if (!codec) return false;
  AVFormatContext* container = nullptr;
  if (avformat_alloc_output_context2(&container, nullptr, "ogg", path.c_str()) < 0) return false;
  // Together with the encoder flag below, this keeps varying data out of the file, so that equal
  // input gives equal bytes.
  container->flags |= AVFMT_FLAG_BITEXACT;
  AVStream* stream = avformat_new_stream(container, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  bool ok = stream && enc;
  if (ok) {
    enc->sample_rate = static_cast<int>(rate);
    av_channel_layout_default(&enc->ch_layout, 1);
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    enc->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    enc->global_quality = 3 * FF_QP2LAMBDA;
    // FFmpeg's own Vorbis encoder counts as experimental and would not open without this.
    enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // With one tick per sample, a frame's pts is simply its sample position.
    enc->time_base = {1, static_cast<int>(rate)};
    // Has to be set before avcodec_open2, which then puts the codec headers where the muxer looks
    // for them.
    if (container->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(enc, codec, nullptr) >= 0 &&
         avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
  }
  if (ok) {
    // Only a hint: avformat_write_header may pick another time base, which is why drain rescales
    // every packet.
    stream->time_base = enc->time_base;
    ok = avio_open(&container->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(container, nullptr) >= 0;
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  auto drain = [&]() {
    // Takes packets until the encoder wants more input or is finished, as one frame may yield none
    // or several.
    while (avcodec_receive_packet(enc, packet) == 0) {
      av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(container, packet);
    }
  };
  if (ok) {
    int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
    std::size_t pos = 0;
    while (ok && pos < samples.size()) {
      // Only the last frame can be shorter than frameSize.
      int n = static_cast<int>(std::min<std::size_t>(frameSize, samples.size() - pos));
      // These fields are set again on each pass because av_frame_unref clears them.
      frame->nb_samples = n;
      frame->format = enc->sample_fmt;
      frame->sample_rate = enc->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
      ok = av_frame_get_buffer(frame, 0) >= 0;
      if (!ok) break;
      for (int i = 0; i < n; ++i) {
        float v = static_cast<float>(samples[pos + i]);
        // With one channel, planar and interleaved samples both lie in data[0], so one test covers
        // both float layouts.
        if (enc->sample_fmt == AV_SAMPLE_FMT_FLTP || enc->sample_fmt == AV_SAMPLE_FMT_FLT)
          reinterpret_cast<float*>(frame->data[0])[i] = v;
        else
          reinterpret_cast<std::int16_t*>(frame->data[0])[i] =
              static_cast<std::int16_t>(v * 32767.0f);
      }
      frame->pts = static_cast<std::int64_t>(pos);
      ok = avcodec_send_frame(enc, frame) >= 0;
      av_frame_unref(frame);
      drain();
      pos += static_cast<std::size_t>(n);
    }
    // A null frame tells the encoder to give up what it still holds; those packets must be written
    // before the trailer.
    avcodec_send_frame(enc, nullptr);
    drain();
    av_write_trailer(container);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  // The file is closed first because pb belongs to the container that the next line frees.
  if (container->pb) avio_closep(&container->pb);
  avformat_free_context(container);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: soundgen <description.txt> <data folder>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "soundgen: cannot read " << argv[1] << "\n";
    return 1;
  }
  fs::path data = argv[2];
  fs::create_directories(data / "Sounds");
  fs::create_directories(data / "Music");
  std::string list;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string verb;
    // Only a "#" at the start of the first word marks a comment, so notes such as F#3 are read
    // whole.
    if (!(words >> verb) || verb[0] == '#') continue;
    bool ok = true;
    if (verb == "wav") {
      std::string file, kind;
      int channels = 0, bits = 0;
      std::uint32_t rate = 0;
      double seconds = 0, a = 0, b = 0;
      // All eight fields are required, so an engine line also needs a value for its unused b.
      ok =
          static_cast<bool>(words >> file >> channels >> bits >> rate >> seconds >> kind >> a >> b);
      if (ok)
        ok = WriteWav(data / "Sounds" / file, Generate(kind, a, b, rate, seconds), channels, bits,
                      rate);
    } else if (verb == "list") {
      std::string name, file, flag;
      ok = static_cast<bool>(words >> name >> file);
      // The flag is optional, so its read does not touch ok. "list shot shot.wav 3d" becomes
      // "shot;shot.wav;3d".
      words >> flag;
      list += name + ";" + file + (flag.empty() ? "" : ";" + flag) + "\r\n";
    } else if (verb == "music") {
      std::string file;
      std::uint32_t rate = 0;
      double bpm = 0;
      ok = static_cast<bool>(words >> file >> rate >> bpm);
      std::vector<std::string> notes;
      for (std::string n; words >> n;) notes.push_back(n);
      if (ok) ok = WriteOggVorbis(data / "Music" / file, Compose(notes, rate, bpm), rate);
    } else {
      ok = false;
    }
    if (!ok) {
      std::cerr << "soundgen: line " << lineNumber << " failed: " << line << "\n";
      return 1;
    }
  }
  // Binary mode keeps the "\r\n" endings as they were built on every platform.
  std::ofstream out(data / "Sounds" / "Sounds.dat", std::ios::binary | std::ios::trunc);
  out << list;
  return out ? 0 : 1;
}
