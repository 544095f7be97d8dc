/*
 * Assembles WAVE files in memory, with control over the fields a reader has to check. Calls chain
 * and append chunks in the order given, so a test can put data before the format or leave a chunk
 * out. The size overrides are held back until Build, which writes the false sizes into its output
 * while the real bytes stay as they are. ToneWave wraps the builder for tests that just need a
 * valid sound.
 */
#pragma once
// Builds RIFF WAVE files chunk by chunk for the sound tests, including broken ones.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class WaveBuilder {
 public:
  using Bytes = std::vector<std::uint8_t>;

  WaveBuilder& Riff(const char* id) {
    riff_ = id;
    return *this;
  }
  WaveBuilder& Form(const char* id) {
    form_ = id;
    return *this;
  }
  WaveBuilder& Chunk(const char* id, const Bytes& body) {
    // Takes exactly four characters, so the id must have at least that many, as in "fmt " with its
    // blank.
    Bytes c(id, id + 4);
    Put32(c, static_cast<std::uint32_t>(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    // Chunks start at even offsets. The pad byte is not counted in the size written above: a body
    // of 3 bytes says 3 and takes up 4.
    if (body.size() & 1) c.push_back(0);
    chunks_.push_back(c);
    return *this;
  }
  // The 16 bytes of a format record.
  static Bytes FormatBytes(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                           std::uint16_t bits, std::uint16_t blockAlign = 0) {
    // Zero means derive it: 2 channels of 16 bits give 4. One channel of 4 bits would give 0 by
    // integer division, so such formats pass their own value.
    if (!blockAlign) blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    Bytes f;
    Put16(f, tag);
    Put16(f, channels);
    Put32(f, rate);
    // Bytes per second, for example 22050 × 4 = 88200 for 16-bit stereo.
    Put32(f, rate * blockAlign);
    Put16(f, blockAlign);
    Put16(f, bits);
    return f;
  }
  // PCM (tag 1) has 16 bytes; other tags add the extra size (or the override) and the extra bytes.
  WaveBuilder& Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                   std::uint16_t bits, std::uint16_t blockAlign = 0, const Bytes& extra = {},
                   int extraSizeOverride = -1) {
    Bytes f = FormatBytes(tag, channels, rate, bits, blockAlign);
    // Tag 3 with neither extra bytes nor an override also stays at 16 bytes, which yields a
    // non-PCM record lacking its size field.
    if (tag != 1 && (tag != 3 || !extra.empty() || extraSizeOverride >= 0)) {
      // An override changes the stated count alone: 60 can be claimed with two bytes present.
      Put16(f, static_cast<std::uint16_t>(extraSizeOverride >= 0 ? extraSizeOverride
                                                                 : int(extra.size())));
      f.insert(f.end(), extra.begin(), extra.end());
    }
    return Chunk("fmt ", f);
  }
  // WAVE_FORMAT_EXTENSIBLE with the PCM subformat, or the float one.
  WaveBuilder& Extensible(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                          bool pcm) {
    Bytes extra;
    // The extra part is 2 + 4 + 16 = 22 bytes, and Fmt writes that count in front of it.
    Put16(extra, bits);
    Put32(extra, channels == 2 ? 3 : 4);
    const std::uint8_t guid[16] = {static_cast<std::uint8_t>(pcm ? 1 : 3),
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0x10,
                                   0,
                                   0x80,
                                   0,
                                   0,
                                   0xAA,
                                   0,
                                   0x38,
                                   0x9B,
                                   0x71};
    extra.insert(extra.end(), guid, guid + 16);
    return Fmt(0xFFFE, channels, rate, bits, 0, extra);
  }
  WaveBuilder& Data(const Bytes& samples) {
    // Taken before Chunk appends, so it is the index the new chunk will get. A second Data call
    // moves the override to the later chunk.
    dataIndex_ = chunks_.size();
    return Chunk("data", samples);
  }
  WaveBuilder& DataSizeOverride(std::uint32_t size) {
    dataSize_ = size;
    overrideData_ = true;
    return *this;
  }
  WaveBuilder& RiffSizeOverride(std::uint32_t size) {
    riffSize_ = size;
    overrideRiff_ = true;
    return *this;
  }

  Bytes Build() const {
    Bytes body(form_.begin(), form_.end());
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
      // Patches a copy, so the stored chunks keep their true sizes and Build can be called again.
      Bytes c = chunks_[i];
      if (overrideData_ && i == dataIndex_) {
        Bytes size;
        Put32(size, dataSize_);
        // The size field follows the four-byte id.
        std::memcpy(c.data() + 4, size.data(), 4);
      }
      body.insert(body.end(), c.begin(), c.end());
    }
    Bytes file(riff_.begin(), riff_.end());
    // Counts the form id and the chunks with their padding, but not the 8 bytes of this header.
    // Three 8-bit mono samples give 4 + 24 + 12 = 40.
    Put32(file, overrideRiff_ ? riffSize_ : static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
  }

  // Low byte first, as RIFF requires: 0x1234 becomes 0x34, 0x12. Higher bits of v are dropped.
  static void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  static void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
  }

 private:
  std::string riff_ = "RIFF";
  std::string form_ = "WAVE";
  std::vector<Bytes> chunks_;
  std::size_t dataIndex_ = 0;
  std::uint32_t dataSize_ = 0;
  bool overrideData_ = false;
  std::uint32_t riffSize_ = 0;
  bool overrideRiff_ = false;
};

// A mono or stereo 16-bit tone of the given number of frames.
inline std::vector<std::uint8_t> ToneWave(std::uint16_t channels, std::uint32_t rate,
                                          std::uint32_t frames, std::uint16_t bits = 16) {
  WaveBuilder::Bytes samples;
  // Counts samples, not frames, so stereo writes two for each frame. The values form a repeating
  // ramp: 128 to 188 for 8 bits, 0 to 15500 for 16.
  for (std::uint32_t i = 0; i < frames * channels; ++i) {
    if (bits == 8)
      samples.push_back(static_cast<std::uint8_t>(128 + (i % 16) * 4));
    else
      WaveBuilder::Put16(samples, static_cast<std::uint16_t>((i % 32) * 500));
  }
  return WaveBuilder().Fmt(1, channels, rate, bits).Data(samples).Build();
}
