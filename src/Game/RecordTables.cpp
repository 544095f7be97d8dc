// The six best-lap tables and their score file "Data\scores.dat".

#include <algorithm>
#include <cmath>
#include <tuple>

#include "Core/Log.h"
#include "Files/FileReader.h"
#include "Files/FileWriter.h"
#include "Game/GameData.h"
#include "Script/PlayerNotice.h"
#include "Platform/FileSystem/FileSystem.h"

namespace {

constexpr const char* kScoreFile = "Data\\scores.dat";

// Compares minutes first, then seconds, then hundredths, so 0:59.99 ranks ahead of 1:00.00. The
// name takes no part: two drivers with the same time count as equal.
auto Key(const CPRecordEntry& entry) {
  return std::make_tuple(entry.minutes, entry.seconds, entry.hundredths);
}

// Callers number the tables from 1, while recordTables and the score file count from 0; hence the
// table - 1 after this check.
bool ValidTable(int table) { return table >= 1 && table <= kRecordTableCount; }

}  // namespace

CPRecordEntry RecordEntryFromLapTime(float seconds, const std::string& name) {
  // Beyond this a lap is nonsense, but the conversion must stay defined.
  constexpr float kLongest = 2147483520.0f;
  // The limit is the largest float below 2^31, so the cast to a 32-bit integer stays in range.
  // Infinity and NaN become 0.
  float time = std::isfinite(seconds) ? std::clamp(seconds, -kLongest, kLongest) : 0.0f;
  auto whole = static_cast<std::int32_t>(time);
  CPRecordEntry entry;
  entry.name = name;
  // Each part is cut off, not rounded: 83.5 gives whole = 83, 83 / 60 = 1.38 and so 1 minute, 23
  // seconds and 50 hundredths.
  entry.minutes =
      whole >= 60 ? static_cast<std::int32_t>(static_cast<float>(whole) * 0.016666668f) : 0;
  entry.seconds = whole - 60 * entry.minutes;
  entry.hundredths = static_cast<std::int32_t>((time - static_cast<float>(whole)) * 100.0f);
  return entry;
}

// A table with fewer than seven rows takes the entry at its end, whatever its time. A full one
// takes it only when it beats a row, and true means that it went in.
bool CPGameData::CheckRecord(int table, const CPRecordEntry& entry) {
  if (!ValidTable(table)) return false;
  std::vector<CPRecordEntry>& rows = recordTables[static_cast<std::size_t>(table - 1)];
  if (rows.size() < kRecordTableRows) {
    rows.push_back(entry);
    return true;
  }
  // Rows added while the table filled up stand in order of arrival, and the search below needs
  // them sorted.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CPRecordEntry& a, const CPRecordEntry& b) { return Key(a) < Key(b); });
  // Strictly slower, so a newcomer that equals a row goes below it, and one that equals the last
  // row is refused.
  auto after = std::find_if(rows.begin(), rows.end(),
                            [&](const CPRecordEntry& row) { return Key(row) > Key(entry); });
  if (after == rows.end()) return false;
  rows.insert(after, entry);
  // Seven rows and the new one make eight; the slowest, at index 7, drops out.
  rows.erase(rows.begin() + kRecordTableRows);
  return true;
}

const std::vector<CPRecordEntry>& CPGameData::GetRecords(int table) const {
  static const std::vector<CPRecordEntry> kNone;
  return ValidTable(table) ? recordTables[static_cast<std::size_t>(table - 1)] : kNone;
}

std::optional<CPRecordEntry> CPGameData::PlayerLapRecord() const {
  // The clamp keeps the loop inside roundTimes, and a negative round count means no laps.
  std::size_t laps = static_cast<std::size_t>(
      std::clamp<std::int32_t>(roundsNumber, 0, static_cast<std::int32_t>(kRoundTimeCount)));
  std::optional<float> best;
  for (std::size_t i = 0; i < laps; ++i) {
    float lap = playerRound.roundTimes[i];
    // Laps not driven hold 0; of equal times the first counts.
    if (lap > 0.0f && std::isfinite(lap) && (!best || lap < *best)) best = lap;
  }
  if (!best) return std::nullopt;
  return RecordEntryFromLapTime(*best, profileName);
}

bool CPGameData::SaveScore() const {
  CPFileWriter writer(kScoreFile, true);
  for (std::size_t t = 0; t < recordTables.size(); ++t) {
    for (const CPRecordEntry& row : recordTables[t]) {
      writer.WriteInt(static_cast<std::int32_t>(t));
      writer.WriteString(row.name);
      writer.WriteInt(row.minutes);
      writer.WriteInt(row.seconds);
      writer.WriteInt(row.hundredths);
    }
  }
  if (FAILED(writer.Save())) {
    TellPlayerWriteFailed(kScoreFile);
    return false;
  }
  platform::RemoveStaleWriteTemporaries("Data");
  return true;
}

// Reads into local tables and replaces recordTables only after the whole file has passed, so a
// failed load leaves the present records as they were.
bool CPGameData::LoadScores() {
  CPFileReader file(kScoreFile, true);
  if (FAILED(file.Load())) return false;
  // SaveScore writes every table whole, seven rows each, in table order; anything else is a
  // damaged file, a truncated one among them.
  std::array<std::vector<CPRecordEntry>, kRecordTableCount> tables;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    for (std::size_t r = 0; r < kRecordTableRows; ++r) {
      if (file.ReadInt() != static_cast<std::int32_t>(t)) return false;
      CPRecordEntry row;
      row.name = file.ReadString();
      row.minutes = file.ReadInt();
      row.seconds = file.ReadInt();
      row.hundredths = file.ReadInt();
      if (file.HasReadPastEnd()) return false;
      tables[t].push_back(std::move(row));
    }
  }
  if (file.GetRemaining() != 0) return false;
  recordTables = std::move(tables);
  return true;
}
