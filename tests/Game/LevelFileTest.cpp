/*
 * Levels built in memory are turned into bytes by levelbuild::WriteLevel, read back through
 * ReadLevelFile and compared section by section; then the bytes are cut short or given false
 * counts to see how the reader fails. Two tests outside the fixture cover the helpers around it:
 * how a record name loses its trailing digits, and how the text form of a level becomes the
 * structure that WriteLevel takes.
 */
#include "Game/LevelFile.h"

#include <gtest/gtest.h>

#include "Core/KeepAlive.h"
#include "Game/LevelTestSupport.h"

namespace {

struct LevelFileTest : ::testing::Test {
  ~LevelFileTest() override { DeleteKeptObjects(); }

  // Returns the reader's own result; contents keeps whatever was read before a failure, which the
  // truncation test relies on.
  bool Read(const std::vector<std::uint8_t>& bytes, CPLevelFileContents& contents) {
    auto reader = level_test::ReaderFor(tree, bytes);
    return ReadLevelFile(*reader, contents);
  }

  static levelbuild::Level Sample() {
    // Two objects and two paths make four records. The first rotation is a quarter turn about z
    // (sine and cosine of 45 degrees are 0.7071), and the second path has no segments, so an empty
    // path is covered too.
    levelbuild::Level level;
    level.header[0] = 1;
    level.lightCount = 2;
    level.objects = {{"player", {1, 2, 3}, {0, 0, 0.7071f, 0.7071f}, {1, 1, 1}},
                     {"tree12", {4, 5, 6}, {0, 0, 0, 1}, {2, 2, 2}}};
    level.paths = {{"c_path", true, {level_test::StraightSegment({0, 0, 0}, {1, 0, 0}, 30)}},
                   {"foo", false, {}}};
    return level;
  }

  platform::TempDataTree tree;
};

TEST_F(LevelFileTest, ReadsEverySectionInOrder) {
  CPLevelFileContents contents;
  ASSERT_TRUE(Read(levelbuild::WriteLevel(Sample()), contents));
  EXPECT_TRUE(contents.complete);
  EXPECT_EQ(contents.header[0], 1.0f);
  // Two lights: 4 + 48 + 28 bytes skipped before the object count.
  EXPECT_EQ(contents.lightCount, 2u);
  ASSERT_EQ(contents.objects.size(), 2u);
  EXPECT_EQ(contents.objects[0].name, "player");
  EXPECT_EQ(contents.objects[0].rotation.z, 0.7071f);
  EXPECT_EQ(contents.objects[1].position.z, 6.0f);
  EXPECT_EQ(contents.objects[1].scale.x, 2.0f);
  ASSERT_EQ(contents.paths.size(), 2u);
  EXPECT_EQ(contents.paths[0]->GetName(), "c_path");
  EXPECT_EQ(contents.paths[1]->GetName(), "foo");
}

TEST_F(LevelFileTest, EmptySectionsAreAWholeFile) {
  CPLevelFileContents contents;
  EXPECT_TRUE(Read(levelbuild::WriteLevel(levelbuild::Level()), contents));
  EXPECT_TRUE(contents.objects.empty() && contents.paths.empty());
}

TEST_F(LevelFileTest, EveryTruncationStopsCleanlyKeepingTheWholeRecords) {
  std::vector<std::uint8_t> whole = levelbuild::WriteLevel(Sample());
  // The loop stops one byte short of the whole file, so every size must fail. The record count may
  // not fall as bytes are added, and the final cut lacks the end of "foo", which leaves 3 of the 4
  // records.
  std::size_t previousRecords = 0;
  for (std::size_t size = 0; size < whole.size(); ++size) {
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + size);
    CPLevelFileContents contents;
    EXPECT_FALSE(Read(cut, contents)) << size;
    EXPECT_FALSE(contents.complete);
    std::size_t records = contents.objects.size() + contents.paths.size();
    EXPECT_GE(records, previousRecords) << size;
    previousRecords = records;
  }
  EXPECT_EQ(previousRecords, 3u);  // both objects and the first path before the last byte
}

TEST_F(LevelFileTest, CountsLargerThanTheFileAreRefusedBeforeAllocation) {
  std::vector<std::uint8_t> bytes;
  // Four floats of 4 bytes make the 16-byte header, which resize(16) below keeps while it drops
  // the false light count.
  for (int i = 0; i < 4; ++i) levelbuild::AppendF32(bytes, 0);
  levelbuild::AppendU32(bytes, 0xFFFFFFFFu);  // lights
  CPLevelFileContents contents;
  EXPECT_FALSE(Read(bytes, contents));

  bytes.resize(16);
  levelbuild::AppendU32(bytes, 0);
  levelbuild::AppendU32(bytes, 1);            // one object
  levelbuild::AppendU32(bytes, 0x7FFFFFFFu);  // whose name is longer than the file
  EXPECT_FALSE(Read(bytes, contents));
  EXPECT_TRUE(contents.objects.empty());
}

TEST(LevelNamePrefix, DropsTrailingDigitsOnly) {
  // Cutting stops at the first character from the end that is no digit: "checkpoint3,25" loses its
  // 25 at the comma and keeps the 3, and a name made of digits alone becomes empty.
  struct Case {
    const char* name;
    const char* prefix;
  } cases[] = {{"tree12", "tree"},  {"enemy_3", "enemy_"},
               {"src_a1", "src_a"}, {"player", "player"},
               {"12", ""},          {"checkpoint3,25", "checkpoint3,"}};
  for (const Case& c : cases) EXPECT_EQ(LevelNamePrefix(c.name), c.prefix) << c.name;
}

}  // namespace

namespace {

TEST(LevelBuildSource, RacePathIsStoredReversedAndOtherPathsAsWritten) {
  const char* text =
      "# comment\n"
      "lights 1\n"
      "object player1 1 2 3 rot 0 0 1 0 scale 2 2 2\n"
      "path c_path closed\n"
      "segment 0 0 0  1 0 0  2 0 0  3 0 0\n"
      "segment 3 0 0  4 0 0  5 0 0  6 0 0\n"
      "path left\n"
      "segment 0 1 0  1 1 0  2 1 0  3 1 0\n";
  levelbuild::Level level;
  std::string error;
  ASSERT_TRUE(levelbuild::ParseLevel(text, level, error)) << error;
  ASSERT_EQ(level.objects.size(), 1u);
  EXPECT_EQ(level.objects[0].rotation[2], 1.0f);
  EXPECT_EQ(level.objects[0].scale.y, 2.0f);
  const levelbuild::Path& race = level.paths[0];
  EXPECT_TRUE(race.closed);
  ASSERT_EQ(race.segments.size(), 2u);
  // Segments end to start, each with its ends and controls swapped.
  EXPECT_EQ(race.segments[0].start.x, 6.0f);
  EXPECT_EQ(race.segments[0].control1.x, 5.0f);
  EXPECT_EQ(race.segments[0].end.x, 3.0f);
  EXPECT_EQ(race.segments[1].end.x, 0.0f);
  EXPECT_EQ(level.paths[1].segments[0].start.x, 0.0f);

  // The short segment has 3 numbers and stands on the second line, so the message must count lines
  // from 1.
  EXPECT_FALSE(levelbuild::ParseLevel("path c_path\nsegment 1 2 3\n", level, error));
  EXPECT_EQ(error, "line 2: segment takes 12 numbers");
}

}  // namespace
