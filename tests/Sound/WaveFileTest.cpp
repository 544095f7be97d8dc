/*
 * Checks the WAVE reader on files built in memory. A table of layouts, well formed and damaged,
 * states whether the file opens and, if so, which format, data size and playability it reports;
 * separate tests cover extra format bytes, reading and rewinding, and use without an open file.
 * Opening and being playable are distinct answers: a file can be read correctly and still hold a
 * format that cannot be played.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sound/WaveFile.h"
#include "Sound/WaveBuilder.h"  // tests/Sound

namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of the table. The fields after opens are compared just for files that open, so failing
// rows leave them at their defaults.
struct WaveCase {
  const char* name;
  Bytes file;
  bool opens;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::uint32_t dataSize = 0;
  bool playable = false;
};

std::vector<WaveCase> Cases() {
  Bytes samples8 = {0x10, 0x20, 0x30};
  Bytes samples16 = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<WaveCase> cases;
  // The data size is 3, without the pad byte that the builder adds after an odd body.
  cases.push_back({"pcm 8 mono", WaveBuilder().Fmt(1, 1, 11025, 8).Data(samples8).Build(), true, 1,
                   8, 3, true});
  cases.push_back({"pcm 8 stereo", WaveBuilder().Fmt(1, 2, 11025, 8).Data({1, 2, 3, 4}).Build(),
                   true, 2, 8, 4, true});
  cases.push_back({"pcm 16 mono", WaveBuilder().Fmt(1, 1, 22050, 16).Data(samples16).Build(), true,
                   1, 16, 8, true});
  cases.push_back({"pcm 16 stereo", WaveBuilder().Fmt(1, 2, 44100, 16).Data(samples16).Build(),
                   true, 2, 16, 8, true});
  cases.push_back({"data before fmt", WaveBuilder().Data(samples16).Fmt(1, 1, 22050, 16).Build(),
                   true, 1, 16, 8, true});
  // Chunks the reader has no use for are stepped over, pad byte included: the 3-byte body takes up
  // 4 bytes. Without that step the next chunk id would be read one byte off.
  cases.push_back({"odd chunk is padded",
                   WaveBuilder()
                       .Chunk("junk", {9, 9, 9})
                       .Fmt(1, 1, 11025, 8)
                       .Chunk("LIST", {7})
                       .Data(samples8)
                       .Build(),
                   true, 1, 8, 3, true});
  // 14 bytes fall short of the 16 that a format record needs.
  cases.push_back(
      {"short fmt", WaveBuilder().Chunk("fmt ", Bytes(14, 1)).Data(samples8).Build(), false});
  cases.push_back(
      {"not WAVE", WaveBuilder().Form("AVI ").Fmt(1, 1, 11025, 8).Data(samples8).Build(), false});
  cases.push_back(
      {"not RIFF", WaveBuilder().Riff("RIFX").Fmt(1, 1, 11025, 8).Data(samples8).Build(), false});
  cases.push_back({"no data chunk", WaveBuilder().Fmt(1, 1, 11025, 8).Build(), false});
  cases.push_back({"no fmt chunk", WaveBuilder().Data(samples8).Build(), false});
  // Six bytes end in the middle of the RIFF size field.
  cases.push_back({"truncated header", Bytes{'R', 'I', 'F', 'F', 0, 0}, false});
  // The record claims 60 extra bytes but carries two, so the open fails instead of reading on into
  // the next chunk.
  cases.push_back({"oversize extra size",
                   WaveBuilder().Fmt(2, 1, 11025, 4, 2, {1, 2}, 60).Data(samples8).Build(), false});
  // The block align of 2 is passed because 1 × 4 / 8 would derive 0. The file opens although its
  // format is not playable.
  cases.push_back({"non-PCM keeps its extra bytes",
                   WaveBuilder().Fmt(2, 1, 11025, 4, 2, {0xF4, 0x01}).Data(samples8).Build(), true,
                   1, 4, 3, false});
  // The builder leaves this record at 16 bytes, without the size field expected of a tag other
  // than PCM.
  cases.push_back({"non-PCM without extra size",
                   WaveBuilder().Fmt(3, 1, 11025, 32).Data(samples8).Build(), false});
  // 1000 bytes are claimed and 8 follow, so the reported size is 8.
  cases.push_back(
      {"oversize data size is clamped",
       WaveBuilder().Fmt(1, 1, 11025, 16).Data(samples16).DataSizeOverride(1000).Build(), true, 1,
       16, 8, true});
  // At this value a 32-bit sum of offset and size would wrap round to a small number and slip past
  // a plain end check.
  cases.push_back(
      {"data size 0xFFFFFFFF is clamped",
       WaveBuilder().Fmt(1, 1, 11025, 16).Data(samples16).DataSizeOverride(0xFFFFFFFFu).Build(),
       true, 1, 16, 8, true});
  cases.push_back(
      {"riff size past the end is clamped",
       WaveBuilder().Fmt(1, 1, 11025, 16).Data(samples16).RiffSizeOverride(0xFFFFFFF0u).Build(),
       true, 1, 16, 8, true});
  // This row and the next differ just in the subformat, so that alone decides whether the file is
  // playable.
  cases.push_back({"extensible PCM",
                   WaveBuilder().Extensible(2, 22050, 16, true).Data(samples16).Build(), true, 2,
                   16, 8, true});
  cases.push_back({"extensible float",
                   WaveBuilder().Extensible(2, 22050, 16, false).Data(samples16).Build(), true, 2,
                   16, 8, false});
  cases.push_back({"three channels", WaveBuilder().Fmt(1, 3, 11025, 8).Data(samples8).Build(), true,
                   3, 8, 3, false});
  // 16-bit stereo needs a block align of 4; the record says 2. That does not stop the open, but it
  // rules out playing.
  cases.push_back({"wrong block align",
                   WaveBuilder().Fmt(1, 2, 11025, 16, 2).Data(samples16).Build(), true, 2, 16, 8,
                   false});
  cases.push_back({"rate too low", WaveBuilder().Fmt(1, 1, 50, 8).Data(samples8).Build(), true, 1,
                   8, 3, false});
  return cases;
}

TEST(WaveFile, ChunkTable) {
  for (const WaveCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    CNWaveFile wave;
    HRESULT hr = wave.OpenBytes(c.file);
    // An assertion, since the checks below depend on the outcome; a mismatch ends the whole table,
    // and the trace names the row.
    ASSERT_EQ(SUCCEEDED(hr), c.opens);
    if (!c.opens) {
      EXPECT_EQ(wave.GetFormat(), nullptr);
      continue;
    }
    ASSERT_NE(wave.GetFormat(), nullptr);
    EXPECT_EQ(wave.GetFormat()->channels, c.channels);
    EXPECT_EQ(wave.GetFormat()->bitsPerSample, c.bits);
    EXPECT_EQ(wave.GetDataSize(), c.dataSize);
    EXPECT_EQ(wave.GetFormat()->IsPlayablePcm(), c.playable);
  }
}

TEST(WaveFile, NonPcmFormatKeepsItsExtraBytes) {
  CNWaveFile wave;
  ASSERT_TRUE(SUCCEEDED(
      wave.OpenBytes(WaveBuilder().Fmt(2, 1, 11025, 4, 2, {0xF4, 0x01}).Data({1}).Build())));
  EXPECT_EQ(wave.GetFormat()->formatTag, 2);
  EXPECT_EQ(wave.GetFormat()->extra, (Bytes{0xF4, 0x01}));
}

TEST(WaveFile, ReadingPastTheEndThenRewinding) {
  CNWaveFile wave;
  ASSERT_TRUE(
      SUCCEEDED(wave.OpenBytes(WaveBuilder().Fmt(1, 1, 11025, 8).Data({1, 2, 3, 4, 5}).Build())));
  std::uint8_t out[16] = {};
  std::uint32_t got = 0;
  ASSERT_TRUE(SUCCEEDED(wave.Read(out, 3, &got)));
  EXPECT_EQ(got, 3u);
  // Asking for more than is left succeeds with a short count: 5 - 3 = 2 bytes, written from the
  // start of the buffer.
  ASSERT_TRUE(SUCCEEDED(wave.Read(out, 10, &got)));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
  // At the end a read still succeeds and returns 0 bytes, so callers must look at the count, not
  // at the result.
  ASSERT_TRUE(SUCCEEDED(wave.Read(out, 10, &got)));
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(SUCCEEDED(wave.RewindData()));
  ASSERT_TRUE(SUCCEEDED(wave.Read(out, 16, &got)));
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[4], 5);
}

TEST(WaveFile, ClosedFileReadsNothing) {
  CNWaveFile wave;
  std::uint8_t out[4];
  // Starts at a nonzero value to show that a failed read also sets the count to 0.
  std::uint32_t got = 7;
  EXPECT_TRUE(FAILED(wave.Read(out, 4, &got)));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(FAILED(wave.RewindData()));
  EXPECT_TRUE(FAILED(wave.Open("Data\\Sounds\\missing.wav")));
}

}  // namespace
