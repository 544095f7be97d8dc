/*
 * Checks the lap record tables of CPGameData: six tables of seven rows, which callers number from
 * 1 to 6 while recordTables and the score file count from 0. A lap time becomes minutes, seconds
 * and hundredths, CheckRecord offers it to a table, and SaveScore and LoadScores carry the tables
 * through a scrambled file. The helpers build rows and file bytes by hand, and a bad file must
 * leave the initial tables as they were.
 */
#include <gtest/gtest.h>

#include "Files/Scramble.h"
#include "GameDataTestSupport.h"

namespace {

using game_test::GameDataFixture;

class RecordTablesTest : public ::testing::Test, public GameDataFixture {};

// Filler for an unused place. Its 999 minutes sort after the times offered here, so real entries
// rise above it and the filler drops off the end first.
const CPRecordEntry kEmptyRow{"", 999, 0, 0};

CPRecordEntry Row(const char* name, int m, int s, int h) { return {name, m, s, h}; }

// Appends the value as four bytes, lowest first: 999 is 0x3E7 and becomes E7 03 00 00. The cast to
// unsigned lets negative values such as -1 shift in a defined way.
void PutInt(std::string& out, std::int32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out += static_cast<char>(static_cast<std::uint32_t>(value) >> shift);
}

std::string Scrambled(std::string bytes) {
  ScrambleBuffer(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}

TEST_F(RecordTablesTest, FirstTimeEntersAtTheTopAndPushesAnEmptyRowOut) {
  EXPECT_TRUE(data.CheckRecord(1, Row("Ann", 1, 2, 3)));
  std::vector<CPRecordEntry> expected(7, kEmptyRow);
  expected[0] = Row("Ann", 1, 2, 3);
  EXPECT_EQ(data.GetRecords(1), expected);
  EXPECT_EQ(data.GetRecords(2), std::vector<CPRecordEntry>(7, kEmptyRow));
}

TEST_F(RecordTablesTest, EqualKeysStayBeforeTheNewEntry) {
  // CheckRecord(3) works on index 2. The rows start unsorted, so the call must order them too: "g"
  // with 1:07 falls out, and "new" with 1:03 lands behind "c", which has the same time.
  std::vector<CPRecordEntry>& table = data.recordTables[2];
  table = {Row("f", 1, 6, 0), Row("b", 1, 2, 0), Row("c", 1, 3, 0), Row("a", 1, 1, 0),
           Row("g", 1, 7, 0), Row("d", 1, 4, 0), Row("e", 1, 5, 0)};
  EXPECT_TRUE(data.CheckRecord(3, Row("new", 1, 3, 0)));
  std::vector<std::string> names;
  for (const CPRecordEntry& row : table) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "new", "d", "e", "f"}));
  // Equal to the last row: no place, and the table stays sorted as it is.
  EXPECT_FALSE(data.CheckRecord(3, Row("late", 1, 6, 0)));
  EXPECT_EQ(table.size(), 7u);
  EXPECT_EQ(table.back().name, "f");
}

TEST_F(RecordTablesTest, BetterTimesKeepSevenSortedRows) {
  EXPECT_TRUE(data.CheckRecord(6, Row("x", 2, 0, 0)));
  // 1:59.99 beats 2:00.00 only if minutes are compared first; its seconds and hundredths are both
  // larger.
  EXPECT_TRUE(data.CheckRecord(6, Row("y", 1, 59, 99)));
  const std::vector<CPRecordEntry>& table = data.GetRecords(6);
  ASSERT_EQ(table.size(), 7u);
  EXPECT_EQ(table[0], Row("y", 1, 59, 99));
  EXPECT_EQ(table[1], Row("x", 2, 0, 0));
  EXPECT_EQ(table[6], kEmptyRow);
}

TEST_F(RecordTablesTest, ShortTablesAppendWithoutSorting) {
  // With fewer than seven rows the entry goes to the end, even though 1:00 is faster than the 5:00
  // before it.
  data.recordTables[0] = {Row("a", 5, 0, 0)};
  EXPECT_TRUE(data.CheckRecord(1, Row("b", 1, 0, 0)));
  EXPECT_EQ(data.GetRecords(1), (std::vector<CPRecordEntry>{Row("a", 5, 0, 0), Row("b", 1, 0, 0)}));
}

TEST_F(RecordTablesTest, TableNumbersOutsideOneToSixAreRefused) {
  for (int table : {0, 7, -1, 1000}) {
    EXPECT_FALSE(data.CheckRecord(table, Row("a", 0, 1, 0))) << table;
    EXPECT_TRUE(data.GetRecords(table).empty()) << table;
  }
}

TEST_F(RecordTablesTest, LapTimesBecomeMinutesSecondsAndHundredths) {
  // Minutes do not roll over into hours: 3725.25 s is 62 * 60 + 5.25, so 62, 5, 25. The fractions
  // are exact in a float, which keeps rounding out of the hundredths.
  struct Case {
    float seconds;
    CPRecordEntry expected;
  } cases[] = {{59.5f, Row("p", 0, 59, 50)},
               {61.5f, Row("p", 1, 1, 50)},
               {60.0f, Row("p", 1, 0, 0)},
               {3725.25f, Row("p", 62, 5, 25)}};
  for (const Case& c : cases) EXPECT_EQ(RecordEntryFromLapTime(c.seconds, "p"), c.expected);

  data.profileName = "Ann";
  // A time of 0 marks a lap not driven and is skipped. With four laps the entries 0 to 3 count,
  // and the best is 61.5 s, or 1:01.50.
  data.playerRound.roundTimes = {0.0f, 62.5f, 61.5f, 61.5f, 10.0f};
  data.roundsNumber = 4;  // the 10-second lap lies beyond the race's laps
  EXPECT_EQ(data.PlayerLapRecord(), Row("Ann", 1, 1, 50));
  data.roundsNumber = 50;  // only 20 laps are stored
  EXPECT_EQ(data.PlayerLapRecord(), Row("Ann", 0, 10, 0));
  data.roundsNumber = 1;  // a race whose only lap was not driven offers nothing
  EXPECT_EQ(data.PlayerLapRecord(), std::nullopt);
  data.roundsNumber = -3;
  EXPECT_EQ(data.PlayerLapRecord(), std::nullopt);
}

// 42 entries of (t, empty name, 999, 0, 0), 20 bytes each, scrambled with the pack key.
TEST_F(RecordTablesTest, ScoreFileOfTheInitialTables) {
  ASSERT_TRUE(tree.MakeFolder("Data"));
  ASSERT_TRUE(data.SaveScore());
  std::optional<std::string> stored = tree.ReadFile("Data/scores.dat");
  ASSERT_TRUE(stored.has_value());
  std::string expected;
  for (int t = 0; t < 6; ++t) {
    for (int row = 0; row < 7; ++row) {
      PutInt(expected, t);
      PutInt(expected, 0);
      PutInt(expected, 999);
      PutInt(expected, 0);
      PutInt(expected, 0);
    }
  }
  ASSERT_EQ(expected.size(), 840u);
  EXPECT_EQ(*stored, Scrambled(expected));
  // Without this a scrambler that changed nothing would pass the comparison above.
  EXPECT_NE(*stored, expected);
}

TEST_F(RecordTablesTest, ScoresRoundTripThroughTheFile) {
  ASSERT_TRUE(tree.MakeFolder("data"));
  data.CheckRecord(1, Row("Ann", 1, 2, 3));
  data.CheckRecord(4, Row("Bob", 0, 59, 1));
  data.CheckRecord(4, Row("Cy", 0, 58, 0));
  ASSERT_TRUE(data.SaveScore());
  CPGameData loaded;
  EXPECT_TRUE(loaded.LoadScores());
  EXPECT_EQ(loaded.recordTables, data.recordTables);
  // The score file is not left half-written: no temporary file stays beside it.
  EXPECT_EQ(tree.Names("data"), std::vector<std::string>{"scores.dat"});
}

TEST_F(RecordTablesTest, EveryTruncatedScoreFileKeepsTheInitialTables) {
  ASSERT_TRUE(tree.MakeFolder("Data"));
  data.CheckRecord(2, Row("Somebody", 1, 2, 3));
  ASSERT_TRUE(data.SaveScore());
  std::string whole = *tree.ReadFile("Data/scores.dat");
  CPGameData fresh;
  for (std::size_t length = 0; length < whole.size(); ++length) {
    ASSERT_TRUE(tree.WriteFile("Data/scores.dat", whole.substr(0, length)));
    CPGameData loaded;
    EXPECT_FALSE(loaded.LoadScores()) << length;
    ASSERT_EQ(loaded.recordTables, fresh.recordTables) << length;
  }
}

TEST_F(RecordTablesTest, MalformedScoreFilesKeepTheInitialTables) {
  // The name length is passed apart from the name so that the two can disagree. With a one-letter
  // name an entry takes 4 + 4 + 1 + 12 = 21 bytes, the step used by replaced and substr below.
  auto entry = [](std::int32_t t, std::int32_t nameLength, const std::string& name) {
    std::string out;
    PutInt(out, t);
    PutInt(out, nameLength);
    out += name;
    PutInt(out, 1);
    PutInt(out, 2);
    PutInt(out, 3);
    return out;
  };
  std::string whole;
  for (int t = 0; t < 6; ++t)
    for (int row = 0; row < 7; ++row) whole += entry(t, 1, "a");
  // The index counts entries over all tables, seven to a table: 7 is the first row of table 1, 41
  // the last row of table 5.
  auto replaced = [&](std::size_t index, const std::string& with) {
    std::string out = whole;
    return out.replace(index * 21, 21, with);
  };
  struct Case {
    const char* what;
    std::string plain;
  } cases[] = {
      {"tables out of order", replaced(0, entry(1, 1, "a"))},
      {"table number 6", replaced(41, entry(6, 1, "a"))},
      {"negative table number", replaced(0, entry(-1, 1, "a"))},
      {"eight rows in one table", replaced(7, entry(0, 1, "b")) + entry(5, 1, "a")},
      {"a table missing", whole.substr(0, 35 * 21)},
      {"name longer than the file", replaced(41, entry(5, 1000, "a"))},
      {"negative name length", replaced(3, entry(0, -2, "a"))},
      {"bytes after the last table", whole + "x"},
  };
  CPGameData fresh;
  for (const Case& c : cases) {
    ASSERT_TRUE(tree.WriteFile("Data/scores.dat", Scrambled(c.plain)));
    CPGameData loaded;
    EXPECT_FALSE(loaded.LoadScores()) << c.what;
    EXPECT_EQ(loaded.recordTables, fresh.recordTables) << c.what;
  }
  // The unaltered entries must load; this shows that the cases above fail because of their changes
  // and not because of how entry builds the bytes.
  ASSERT_TRUE(tree.WriteFile("Data/scores.dat", Scrambled(whole)));
  CPGameData loaded;
  EXPECT_TRUE(loaded.LoadScores());
  EXPECT_EQ(loaded.GetRecords(6), std::vector<CPRecordEntry>(7, Row("a", 1, 2, 3)));
}

TEST_F(RecordTablesTest, FailedScoreSaveKeepsThePreviousFile) {
  ASSERT_TRUE(tree.MakeFolder("Data"));
  ASSERT_TRUE(data.SaveScore());
  std::string before = *tree.ReadFile("Data/scores.dat");
  data.CheckRecord(1, Row("Ann", 0, 1, 0));
  platform::InjectWriteFault(platform::WriteFault::ShortWrite);
  EXPECT_FALSE(data.SaveScore());
  EXPECT_EQ(*tree.ReadFile("Data/scores.dat"), before);
  EXPECT_EQ(log.size(), 1u);
}

}  // namespace
