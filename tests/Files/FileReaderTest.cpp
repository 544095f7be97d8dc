/*
 * Checks loose files on their way to disk and back, along with the byte scrambling and the folder
 * search. Tests put bytes into a temporary tree, directly or by collecting fields in a
 * CPFileWriter and calling Save, and then get them back through a CPFileReader. A reader needs a
 * successful Load first; its typed reads then advance one cursor, so fields must be read in the
 * order they were written. Pack archives and the injected write fault outlive a single test, which
 * is why the fixture resets them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/FileFinder.h"
#include "Files/FileReader.h"
#include "Files/FileWriter.h"
#include "Files/PackArchive.h"
#include "Files/Scramble.h"
#include "FilesTestSupport.h"
#include "Platform/FileSystem/TempDataTree.h"

using files_test::Bytes;

namespace {

class FileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree.Valid());
    CPPackArchive::ResetAll();
  }
  void TearDown() override {
    CPPackArchive::ResetAll();
    // Cleared here and not in the test that sets it, so that a failed ASSERT there cannot leave
    // later saves failing.
    platform::InjectWriteFault(platform::WriteFault::None);
  }
  std::string Text(const CPFileReader& r) {
    return std::string(reinterpret_cast<const char*>(r.GetData()), r.GetSize());
  }

  platform::TempDataTree tree;
};

// Scrambling adds the repeating 1933-byte key to the data modulo 256. The last key byte is 0, so
// offsets 1932 and 2 * 1933 - 1 = 3865 stay unchanged, and offset 1933 starts again with key byte
// 0. The 5000 bytes are enough to wrap the key twice.
TEST(ScrambleTest, RoundTripsAndPassesEvery1933rdByte) {
  EXPECT_EQ(ScrambleKey.size(), 1933u);
  EXPECT_EQ(ScrambleKey[1932], 0);
  for (std::size_t i = 0; i < 1932; ++i) ASSERT_NE(ScrambleKey[i], 0) << i;

  std::vector<std::uint8_t> original(5000);
  for (std::size_t i = 0; i < original.size(); ++i)
    original[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::vector<std::uint8_t> bytes = original;
  ScrambleBuffer(bytes.data(), bytes.size());
  EXPECT_NE(bytes, original);
  EXPECT_EQ(bytes[1932], original[1932]);
  EXPECT_EQ(bytes[3865], original[3865]);
  EXPECT_EQ(bytes[0], static_cast<std::uint8_t>(original[0] + ScrambleKey[0]));
  EXPECT_EQ(bytes[1933], static_cast<std::uint8_t>(original[1933] + ScrambleKey[0]));
  UnscrambleBuffer(bytes.data(), bytes.size());
  EXPECT_EQ(bytes, original);
}

TEST_F(FileReaderTest, LoadsLooseFilesWhateverTheCaseOfThePath) {
  ASSERT_TRUE(tree.WriteFile("Data/Sounds/Sounds.dat", "engine.wav\r\n"));
  ASSERT_TRUE(tree.WriteFile("Data/empty.txt", ""));
  for (const char* path :
       {"Data\\Sounds\\Sounds.dat", "data\\sounds\\sounds.dat", "DATA/SOUNDS/SOUNDS.DAT"}) {
    CPFileReader reader(path);
    ASSERT_EQ(reader.Load(), S_OK) << path;
    EXPECT_EQ(Text(reader), "engine.wav\r\n");
  }
  // An empty file loads successfully with size 0, and a missing one also reports size 0, so only
  // the result of Load tells them apart.
  CPFileReader empty("Data\\Empty.txt");
  EXPECT_EQ(empty.Load(), S_OK);
  EXPECT_EQ(empty.GetSize(), 0u);

  CPFileReader missing("Data\\none.txt");
  EXPECT_EQ(missing.Load(), E_FAIL);
  EXPECT_EQ(missing.GetSize(), 0u);
  CPFileReader folder("Data\\Sounds");
  EXPECT_EQ(folder.Load(), E_FAIL);
}

TEST_F(FileReaderTest, ScrambleFlagUnscramblesLooseFilesFromTheFirstByte) {
  std::vector<std::uint8_t> stored = Bytes("secret bytes");
  ScrambleBuffer(stored.data(), stored.size());
  ASSERT_TRUE(tree.WriteFile("data/s.bin", stored));

  CPFileReader flagged("data\\s.bin", true);
  ASSERT_EQ(flagged.Load(), S_OK);
  EXPECT_EQ(Text(flagged), "secret bytes");
  // Nothing in the file marks it as scrambled: without the flag the stored bytes come back as they
  // are.
  CPFileReader plain("data\\s.bin");
  ASSERT_EQ(plain.Load(), S_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(plain.GetData(), plain.GetData() + plain.GetSize()), stored);
}

TEST_F(FileReaderTest, WriterRoundTripsFieldsPlainAndScrambled) {
  ASSERT_TRUE(tree.MakeFolder("Data/Saves"));
  for (bool scrambled : {false, true}) {
    CPFileWriter writer("DATA\\saves\\slot.sav", scrambled);
    EXPECT_EQ(writer.WriteInt(-2), S_OK);
    EXPECT_EQ(writer.WriteString("player"), S_OK);
    EXPECT_EQ(writer.WriteString(""), S_OK);
    float f = 0.25f;
    EXPECT_EQ(writer.Write(&f, 4), S_OK);
    // Save must leave the writer's own buffer unscrambled. Were it scrambled in place, the second
    // save would add the key again and the reads below would fail.
    ASSERT_EQ(writer.Save(), S_OK);
    // Saving twice writes the same bytes.
    ASSERT_EQ(writer.Save(), S_OK);

    CPFileReader reader("data\\saves\\SLOT.SAV", scrambled);
    ASSERT_EQ(reader.Load(), S_OK);
    // The int, the length and 6 letters of "player", the length of the empty string, and the
    // float: 22 bytes, with no terminators stored.
    EXPECT_EQ(reader.GetSize(), 4u + 4u + 6u + 4u + 4u);
    EXPECT_EQ(reader.ReadInt(), -2);
    EXPECT_EQ(reader.ReadString(), "player");
    EXPECT_EQ(reader.ReadString(), "");
    EXPECT_EQ(reader.ReadFloat(), 0.25f);
    // Reading exactly up to the end is not an overrun; the flag needs a read that asks for more.
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_FALSE(reader.HasReadPastEnd());
  }
  // Both rounds wrote to one file, and no temporary file is left beside it.
  EXPECT_EQ(tree.Names("Data/Saves"), std::vector<std::string>{"slot.sav"});
  // Little-endian on disk.
  CPFileWriter writer("data\\le.bin");
  writer.WriteInt(0x01020304);
  ASSERT_EQ(writer.Save(), S_OK);
  EXPECT_EQ(tree.ReadFile("Data/le.bin"), std::string("\x04\x03\x02\x01", 4));
}

TEST_F(FileReaderTest, FailedSaveReportsFailureAndKeepsThePreviousFile) {
  ASSERT_TRUE(tree.WriteFile("config.cfg", "old"));
  CPFileWriter writer("Config.cfg");
  writer.Write("new contents", 12);
  platform::InjectWriteFault(platform::WriteFault::ShortWrite);
  EXPECT_EQ(writer.Save(), E_FAIL);
  // The old contents survive a write that breaks off, and the listing below shows that no partial
  // file stays behind.
  EXPECT_EQ(tree.ReadFile("config.cfg"), "old");
  EXPECT_EQ(tree.Names(), std::vector<std::string>{"config.cfg"});

  CPFileWriter nowhere("nofolder\\config.cfg");
  EXPECT_EQ(nowhere.Save(), E_FAIL);
}

// The length 5 takes four bytes and the data five, so the cursor stands at 9 although only "ab" is
// returned. The zero length moves it to 13, and reading 77 proves that the fields are still
// aligned.
TEST_F(FileReaderTest, ReadStringStopsAtAZeroButConsumesAllStoredBytes) {
  CPFileWriter writer("s.bin");
  writer.WriteInt(5);
  writer.Write("ab\0cd", 5);
  writer.WriteInt(0);
  writer.WriteInt(77);
  ASSERT_EQ(writer.Save(), S_OK);
  CPFileReader reader("s.bin");
  ASSERT_EQ(reader.Load(), S_OK);
  EXPECT_EQ(reader.ReadString(), "ab");
  EXPECT_EQ(reader.GetPosition(), 9u);
  EXPECT_EQ(reader.ReadString(), "");
  EXPECT_EQ(reader.GetPosition(), 13u);
  EXPECT_EQ(reader.ReadInt(), 77);
  EXPECT_FALSE(reader.HasReadPastEnd());
}

// Reads past the end of the data: zeros or an empty string, the cursor at the end, the flag set.
TEST_F(FileReaderTest, ReadsNeverLeaveTheBuffer) {
  struct Case {
    const char* what;
    // Built with explicit lengths to keep the zero bytes. Some literals are split because the
    // letters a to d are hex digits and would be swallowed by the escape before them.
    std::string stored;
    int op;  // 0 Read(8), 1 ReadInt, 2 ReadFloat, 3 ReadString
  } cases[] = {
      {"Read beyond the data", std::string("abc", 3), 0},
      {"ReadInt over three bytes", std::string("\x01\x02\x03", 3), 1},
      {"ReadFloat over nothing", std::string(), 2},
      {"ReadString with a truncated length", std::string("\x05\x00", 2), 3},
      {"ReadString with a negative length",
       std::string("\xff\xff\xff\xff"
                   "abcd",
                   8),
       3},
      {"ReadString longer than the rest",
       std::string("\x09\x00\x00\x00"
                   "abcd",
                   8),
       3},
      {"ReadString with a huge length",
       std::string("\xff\xff\xff\x7f"
                   "abcd",
                   8),
       3},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(tree.WriteFile("f.bin", c.stored));
    CPFileReader reader("f.bin");
    ASSERT_EQ(reader.Load(), S_OK) << c.what;
    switch (c.op) {
      case 0: {
        char buffer[8];
        // The filler shows that a failed Read zeroes all 8 bytes itself and does not hand over the
        // 3 that were there.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(reader.Read(buffer, 8), E_FAIL) << c.what;
        EXPECT_EQ(std::string(buffer, 8), std::string(8, '\0')) << c.what;
        break;
      }
      case 1:
        EXPECT_EQ(reader.ReadInt(), 0) << c.what;
        break;
      case 2:
        EXPECT_EQ(reader.ReadFloat(), 0.0f) << c.what;
        break;
      // The lengths are, in turn, cut short, -1, 9 with 4 bytes left, and 2147483647, where adding
      // the cursor position 4 would overflow a signed 32-bit int.
      case 3:
        EXPECT_EQ(reader.ReadString(), "") << c.what;
        break;
    }
    EXPECT_TRUE(reader.HasReadPastEnd()) << c.what;
    EXPECT_EQ(reader.GetPosition(), reader.GetSize()) << c.what;
    // Since the cursor went to the end, the "abcd" left behind a bad length is not taken for the
    // next field.
    EXPECT_EQ(reader.ReadInt(), 0) << c.what;
  }
}

TEST_F(FileReaderTest, FinderListsAFolderOrTestsOneFile) {
  CPFileFinder none("data\\*.*");
  EXPECT_EQ(none.FindFirst(), E_FAIL);
  EXPECT_EQ(none.GetName(), "");

  ASSERT_TRUE(tree.WriteFile("Data/b.txt", "b"));
  ASSERT_TRUE(tree.WriteFile("Data/A.txt", "a"));
  ASSERT_TRUE(tree.MakeFolder("Data/Meshes"));
  CPFileFinder all("data\\*.*");
  ASSERT_EQ(all.FindFirst(), S_OK);
  std::vector<std::string> seen;
  // FindFirst already stands on the first entry, so it is recorded before FindNext is called.
  do seen.push_back(all.GetName() + (all.IsDirectory() ? "/" : ""));
  while (all.FindNext());
  // Capitals sort before small letters, which puts Meshes ahead of b.txt. The "." and ".." entries
  // do not appear.
  EXPECT_EQ(seen, (std::vector<std::string>{"A.txt", "Meshes/", "b.txt"}));
  EXPECT_FALSE(all.FindNext());

  CPFileFinder one("DATA\\a.TXT");
  ASSERT_EQ(one.FindFirst(), S_OK);
  // The name comes back in the case stored on disk, not in the case asked for.
  EXPECT_EQ(one.GetName(), "A.txt");
  EXPECT_FALSE(one.IsDirectory());
  EXPECT_FALSE(one.FindNext());
  CPFileFinder missing("data\\c.txt");
  EXPECT_EQ(missing.FindFirst(), E_FAIL);
}

}  // namespace
