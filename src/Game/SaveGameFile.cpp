/*
 * Turns a save-game record into bytes and back, and supplies the file-name and date checks that
 * choosing a save slot relies on. Encoder appends values to a byte buffer; DecodeSaveGame takes
 * the same fields from a reader in the same order. The format carries no field names or version
 * number, so a change to one side must be made to the other as well.
 */
#include "Game/SaveGameFile.h"

#include <bit>
#include <tuple>

#include "Files/FileReader.h"
#include "Platform/FileSystem/FileSystem.h"

namespace {

class Encoder {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  // Low byte first, whatever the machine's own order: 0x1234 is stored as 34 12. U32 builds on
  // this in the same way.
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void S32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  // Stores the exact bits of the float, so a value comes back unchanged.
  void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
  template <std::size_t N>
  void Floats(const std::array<float, N>& values) {
    for (float v : values) F32(v);
  }
  void String(const std::string& text) {
    U32(static_cast<std::uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

template <std::size_t N>
void ReadFloats(CPFileReader& reader, std::array<float, N>& values) {
  for (float& v : values) v = reader.ReadFloat();
}

std::uint16_t ReadU16(CPFileReader& reader) {
  std::uint8_t bytes[2];
  reader.Read(bytes, 2);
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

auto DateKey(const platform::SystemTime& t) {
  return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

std::vector<std::uint8_t> EncodeSaveGame(const CPSaveGameRecord& record) {
  Encoder out;
  out.String(record.profileName);
  out.String(record.playerName);
  const platform::SystemTime& t = record.savedAt;
  for (std::uint16_t field :
       {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.milliseconds})
    out.U16(field);
  out.S32(record.racesPassed);
  out.S32(record.points);
  for (const CPSaveGameLevel& level : record.levels) {
    out.F32(level.bestTime);
    out.S32(level.tag);
    out.U32(static_cast<std::uint32_t>(level.samples.size()));
    // A level without samples ends after its zero count, twelve bytes in all; the decoder makes
    // the same jump.
    if (level.samples.empty()) continue;
    out.String(level.name);
    // Field by field: the stored layout must not depend on how the compiler lays out the struct.
    for (const CPRunSample& sample : level.samples) {
      out.Floats(sample.position);
      out.Floats(sample.orientation);
      out.U8(sample.partFlag);
      // Fills the flag out to four bytes, so the floats behind it stay at multiples of four from
      // the start of the sample.
      for (int i = 0; i < 3; ++i) out.U8(0);
      out.Floats(sample.partOrientation);
      out.Floats(sample.car2Orientation);
      out.F32(sample.time);
    }
  }
  return out.Take();
}

// Fills the record as it reads, so after false it may be half overwritten and must be thrown away.
bool DecodeSaveGame(CPFileReader& reader, CPSaveGameRecord& record) {
  record.profileName = reader.ReadString();
  record.playerName = reader.ReadString();
  platform::SystemTime& t = record.savedAt;
  for (std::uint16_t* field :
       {&t.year, &t.month, &t.dayOfWeek, &t.day, &t.hour, &t.minute, &t.second, &t.milliseconds})
    *field = ReadU16(reader);
  record.racesPassed = reader.ReadInt();
  record.points = reader.ReadInt();
  for (CPSaveGameLevel& level : record.levels) {
    level.bestTime = reader.ReadFloat();
    level.tag = reader.ReadInt();
    // As an unsigned number a negative count becomes huge and fails the size check below.
    auto count = static_cast<std::uint32_t>(reader.ReadInt());
    level.name.clear();
    level.samples.clear();
    // Tested before the count is used: one read past the end says nothing about the level.
    if (reader.HasReadPastEnd()) return false;
    if (count == 0) continue;
    level.name = reader.ReadString();
    // Dividing the bytes left avoids the overflow that multiplying a huge count by the sample size
    // could cause.
    if (reader.HasReadPastEnd() || count > reader.GetRemaining() / kRunSampleBytes) return false;
    level.samples.resize(count);
    for (CPRunSample& sample : level.samples) {
      ReadFloats(reader, sample.position);
      ReadFloats(reader, sample.orientation);
      reader.Read(&sample.partFlag, 1);
      std::uint8_t padding[3];
      reader.Read(padding, 3);
      ReadFloats(reader, sample.partOrientation);
      ReadFloats(reader, sample.car2Orientation);
      sample.time = reader.ReadFloat();
    }
  }
  return !reader.HasReadPastEnd();
}

// The length is tested first, so the fixed positions after it exist. "SAVE3.sav" gives slot 3,
// "save6.sav" is refused, and slot is left alone on failure.
bool ParseSaveFileName(std::string_view name, int& slot) {
  if (name.size() != 9 || !platform::EqualsIgnoringAsciiCase(name.substr(0, 4), "save") ||
      !platform::EqualsIgnoringAsciiCase(name.substr(5), ".sav") || name[4] < '0' ||
      name[4] >= '0' + 6)
    return false;
  slot = name[4] - '0';
  return true;
}

bool IsEarlier(const platform::SystemTime& a, const platform::SystemTime& b) {
  return DateKey(a) < DateKey(b);
}
