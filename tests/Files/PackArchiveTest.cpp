/*
 * Takes pack archives from writing to loading: a test puts archives into a temporary data tree,
 * through CPPackArchiveWriter or as raw directory entries, registers them with
 * CPPackArchive::ScanAll and reads paths back with CPFileReader. The order is write, scan, load,
 * because a load searches what the last scan registered but fetches the member's bytes from the
 * archive file at that moment. The registered archives are static state shared by the tests of the
 * process, so the fixture clears them around each test. Many members hold text that names their
 * archive, so a loaded string shows which one supplied it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/FileReader.h"
#include "Files/PackArchive.h"
#include "Files/PackArchiveWriter.h"
#include "FilesTestSupport.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/FileSystem/TempDataTree.h"

using namespace files_test;

namespace {

class PackArchiveTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs on an invalid tree.
  void SetUp() override {
    ASSERT_TRUE(tree.Valid());
    CPPackArchive::ResetAll();
  }
  // The static list would outlive this fixture's tree and hand its paths to the next test.
  void TearDown() override { CPPackArchive::ResetAll(); }

  // An archive holding each path with the given text.
  void WriteArchive(const std::string& relative,
                    const std::vector<std::pair<std::string, std::string>>& files) {
    // A failed ASSERT returns from this helper only, so the calling test goes on without the
    // archive and fails at its own later checks.
    CPPackArchiveWriter writer;
    for (const auto& [path, text] : files) ASSERT_TRUE(writer.AddFile(path, Bytes(text))) << path;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(writer.Build(bytes));
    ASSERT_TRUE(tree.WriteFile(relative, bytes));
  }
  // "<missing>" when the load fails.
  std::string Load(const std::string& path, bool scrambled = false) {
    // The reader gets only a path, so the text may come from a loose file or from an archive;
    // callers tell them apart by content.
    CPFileReader reader(path, scrambled);
    if (reader.Load() != S_OK) return "<missing>";
    // The length comes from GetSize, so no terminating zero is needed.
    return std::string(reinterpret_cast<const char*>(reader.GetData()), reader.GetSize());
  }
  // The comparison is exact, so callers must use the spelling the scan stores: an archive written
  // as data/game1.dat is found as Data\game1.dat. The result is null when no archive has that
  // path, and it points into the static list, so it must not be kept across ResetAll.
  const CPPackArchive* Archive(const std::string& path) {
    for (const CPPackArchive& a : CPPackArchive::All())
      if (a.GetPath() == path) return &a;
    return nullptr;
  }

  platform::TempDataTree tree;
};

TEST_F(PackArchiveTest, NoDataFolderMeansNoArchives) {
  EXPECT_EQ(CPPackArchive::ScanAll(), S_OK);
  EXPECT_TRUE(CPPackArchive::All().empty());
}

TEST_F(PackArchiveTest, ArchiveNamesAndNumbers) {
  // Accepted names start with game and end in dat, in lower case, and need no dot: gamedat passes,
  // while Game3.dat, game4.DAT and agame1.dat do not. The priority is the number right after game,
  // where a leading space or minus sign is allowed and a missing number counts as 0: game 8.dat
  // gives 8, game-3.dat gives -3 and gamex7.dat gives 0.
  const char* names[] = {"game1.dat",  "game2.dat",  "game12.dat", "game.dat", "gamedat",
                         "Game3.dat",  "game4.DAT",  "gdat",       "game",     "game-3.dat",
                         "gamex7.dat", "game 8.dat", "agame1.dat"};
  for (const char* name : names) WriteArchive(std::string("data/") + name, {{"Data\\x.txt", name}});
  // The name would qualify, but a folder is not an archive and must not turn up in the list.
  ASSERT_TRUE(tree.MakeFolder("data/game5.dat"));

  EXPECT_EQ(CPPackArchive::ScanAll(), S_OK);
  std::vector<std::pair<int, std::string>> seen;
  for (const CPPackArchive& a : CPPackArchive::All())
    seen.emplace_back(a.GetPriority(), a.GetPath());
  // The greatest priority comes first. The three archives of priority 0 stand in name order, since
  // a dot sorts before d and d before x.
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{12, "Data\\game12.dat"},
                                                            {8, "Data\\game 8.dat"},
                                                            {2, "Data\\game2.dat"},
                                                            {1, "Data\\game1.dat"},
                                                            {0, "Data\\game.dat"},
                                                            {0, "Data\\gamedat"},
                                                            {0, "Data\\gamex7.dat"},
                                                            {-3, "Data\\game-3.dat"}}));
  // The eight listed archives share this path, so the answer must come from the front of the list.
  EXPECT_EQ(Load("data\\x.txt"), "game12.dat");
}

TEST_F(PackArchiveTest, LooseFilesWinThenTheGreatestNumber) {
  WriteArchive("data/game1.dat", {{"Data\\shared.txt", "from 1"},
                                  {"Data\\only1.txt", "only 1"},
                                  {"Data\\loose.txt", "packed"}});
  // Another case spelling of the shared path still names the same member, so archive 2 hides the
  // copy in archive 1.
  WriteArchive("data/game2.dat", {{"data\\Shared.TXT", "from 2"}, {"Data\\Sub\\deep.txt", "deep"}});
  ASSERT_TRUE(tree.WriteFile("data/loose.txt", "on disk"));
  ASSERT_EQ(CPPackArchive::ScanAll(), S_OK);

  // The lookup ignores case and takes either slash. Data\Sub exists in archive 2 only as a folder,
  // so loading it fails just like an unknown path.
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"Data\\shared.txt", "from 2"}, {"DATA\\SHARED.TXT", "from 2"},
      {"data/shared.txt", "from 2"},  {"Data\\only1.txt", "only 1"},
      {"Data\\loose.txt", "on disk"}, {"data\\sub\\deep.txt", "deep"},
      {"Data\\Sub", "<missing>"},     {"Data\\none.txt", "<missing>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.path), c.expected) << c.path;
  // Members are unscrambled whatever the reader's flag.
  EXPECT_EQ(Load("Data\\shared.txt", true), "from 2");
}

TEST_F(PackArchiveTest, AnArchiveGoneAtLookupIsPassedOver) {
  WriteArchive("data/game1.dat", {{"Data\\a.txt", "one"}});
  WriteArchive("data/game2.dat", {{"Data\\a.txt", "two"}});
  ASSERT_EQ(CPPackArchive::ScanAll(), S_OK);
  // Removal comes after the scan, so archive 2 is still registered and is tried first. The lookup
  // must then go on to archive 1 instead of failing.
  ASSERT_EQ(std::remove(tree.NativePath("data/game2.dat").c_str()), 0);
  EXPECT_EQ(Load("Data\\a.txt"), "one");
}

TEST_F(PackArchiveTest, ShortReadFromATruncatedArchiveKeepsTheFullSize) {
  WriteArchive("data/game1.dat", {{"Data\\a.txt", "0123456789"}});
  ASSERT_EQ(CPPackArchive::ScanAll(), S_OK);
  std::string bytes = *tree.ReadFile("data/game1.dat");
  // The cut has to follow the scan, since a scan rejects an archive whose member runs past the
  // end. It takes the last 4 bytes of the only member, leaving 10 - 4 = 6 on disk.
  ASSERT_TRUE(tree.WriteFile("data/game1.dat", bytes.substr(0, bytes.size() - 4)));
  CPFileReader reader("Data\\a.txt");
  EXPECT_EQ(reader.Load(), E_FAIL);
  EXPECT_EQ(reader.GetSize(), 10u);
  // Only the 6 bytes that were read are compared, although the size still says 10.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.GetData()), 6), "012345");
}

TEST_F(PackArchiveTest, DirectoryRules) {
  // Root "Data" with: an empty folder, a file whose count is junk, a folder whose size is junk,
  // and the same path twice (the later entry wins).
  std::vector<RawEntry> entries = {
      {"Data", -1, 0, 4},    {"Empty", -1, 0, 0}, {"a.txt", 0, 3, 999},
      {"Sub", -5, 12345, 1}, {"b.txt", 3, 2, 0},  {"A.TXT", 5, 4, 0},
  };
  // The three texts lie end to end at offsets 0, 3 and 5, for a.txt, b.txt and A.TXT. A negative
  // offset marks a folder, -5 as well as -1. Children follow their folder: Sub's count of 1 claims
  // b.txt, so A.TXT is again a child of Data.
  ASSERT_TRUE(tree.WriteFile("data/game1.dat", RawArchive(entries, {"old", "bb", "new!"})));
  ASSERT_EQ(CPPackArchive::ScanAll(), S_OK);
  const CPPackArchive* archive = Archive("Data\\game1.dat");
  ASSERT_NE(archive, nullptr);
  // Folders do not count, and a.txt and A.TXT are one path, which leaves two files.
  EXPECT_EQ(archive->GetEntryCount(), 2u);
  EXPECT_EQ(Load("data\\a.txt"), "new!");
  EXPECT_EQ(Load("data\\sub\\b.txt"), "bb");
  EXPECT_EQ(Load("data\\empty"), "<missing>");
}

// A malformed archive is rejected whole and the others keep working.
TEST_F(PackArchiveTest, CorruptArchivesAreRejected) {
  const std::vector<RawEntry> good = {{"Data", -1, 0, 1}, {"b.txt", 0, 4, 0}};
  auto withEntries = [](std::vector<RawEntry> entries) { return RawArchive(entries, {"good"}); };
  std::vector<RawEntry> deep;
  // A chain of 100 folders with one child each; the counts are consistent, so only the depth can
  // be the reason for rejecting it.
  for (int i = 0; i < 100; ++i) deep.push_back({"d", -1, 0, 1});
  deep.push_back({"b.txt", 0, 4, 0});

  // Some rows aim at 32-bit arithmetic: 0x7FFFFFFF + 4 overflows a signed sum and could slip past
  // a plain bounds check. Others are off by little: a member at offset 2 with size 4 needs 6 bytes
  // where 4 exist.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty file", {}},
      {"short header", {0xC4, 0x27, 0x16, 0xAF, 0x10, 0x00}},
      {"wrong magic",
       [&] {
         auto b = withEntries(good);
         b[0] ^= 1;
         return b;
       }()},
      {"directory larger than the file", RawArchive(good, {"good"}, 100000)},
      {"directory cut short",
       [&] {
         auto b = withEntries(good);
         b.resize(8 + 10);
         return b;
       }()},
      {"directory size too small", RawArchive(good, {"good"}, 20)},
      {"name longer than the directory",
       withEntries({{"Data", -1, 0, 1}, {"b.txt", 0, 4, 0, 5000}})},
      {"name length near 2^32", withEntries({{"Data", -1, 0, 1, 0xFFFFFFF0u}})},
      {"count beyond the directory", withEntries({{"Data", -1, 0, 1000000}, {"b.txt", 0, 4, 0}})},
      {"count with a missing child", withEntries({{"Data", -1, 0, 2}, {"b.txt", 0, 4, 0}})},
      {"member past the end", withEntries({{"Data", -1, 0, 1}, {"b.txt", 2, 4, 0}})},
      {"member size near 2^32", withEntries({{"Data", -1, 0, 1}, {"b.txt", 0, 0xFFFFFFFFu, 0}})},
      {"offset near 2^31", withEntries({{"Data", -1, 0, 1}, {"b.txt", 0x7FFFFFFF, 4, 0}})},
      {"folders nested too deep", withEntries(deep)},
  };
  // Archive 2 would win by number, so reading b from 1 shows that nothing of the damaged archive
  // was registered.
  WriteArchive("data/game1.dat", {{"Data\\a.txt", "from 1"}, {"Data\\b.txt", "b from 1"}});
  for (const Case& c : cases) {
    CPPackArchive::ResetAll();
    ASSERT_TRUE(tree.WriteFile("data/game2.dat", c.bytes)) << c.what;
    // One bad archive makes the whole scan report failure, although archive 1 is registered and
    // usable. The bad one stays in the list with no entries.
    EXPECT_EQ(CPPackArchive::ScanAll(), E_FAIL) << c.what;
    const CPPackArchive* bad = Archive("Data\\game2.dat");
    ASSERT_NE(bad, nullptr) << c.what;
    EXPECT_EQ(bad->GetEntryCount(), 0u) << c.what;
    EXPECT_EQ(Load("Data\\a.txt"), "from 1") << c.what;
    EXPECT_EQ(Load("Data\\b.txt"), "b from 1") << c.what;
  }
  // The same layout, intact, is read.
  CPPackArchive::ResetAll();
  ASSERT_TRUE(tree.WriteFile("data/game2.dat", withEntries(good)));
  EXPECT_EQ(CPPackArchive::ScanAll(), S_OK);
  // Archive 2 now hides the b.txt of archive 1, so the rejections above come from the damage and
  // not from the layout.
  EXPECT_EQ(Load("Data\\b.txt"), "good");
}

TEST_F(PackArchiveTest, WriterRefusesPathsTheFormatCannotHold) {
  CPPackArchiveWriter writer;
  std::vector<std::uint8_t> bytes;
  // A writer with nothing added has no root to write.
  EXPECT_FALSE(writer.Build(bytes));
  EXPECT_TRUE(writer.AddFile("Data\\Sounds\\a.wav", Bytes("a")));
  EXPECT_FALSE(writer.AddFile("Other\\b.txt", Bytes("b")));            // a second root
  EXPECT_FALSE(writer.AddFile("Data\\Sounds\\a.wav\\x", Bytes("x")));  // a file used as a folder
  EXPECT_FALSE(writer.AddFile("Data\\Sounds", Bytes("x")));            // a folder used as a file
  EXPECT_FALSE(writer.AddFile("Data\\\\c.txt", Bytes("c")));
  EXPECT_FALSE(writer.AddFile("", Bytes("c")));
  // The same path in other case and slashes replaces the earlier text instead of adding a second
  // entry.
  EXPECT_TRUE(writer.AddFile("data/SOUNDS/A.WAV", Bytes("replaced")));
  EXPECT_TRUE(writer.AddFolder("Data\\Empty"));
  ASSERT_EQ(writer.Save("data\\game1.dat"), E_FAIL);  // no data folder yet
  ASSERT_TRUE(tree.MakeFolder("data"));
  ASSERT_EQ(writer.Save("data\\game1.dat"), S_OK);

  ASSERT_EQ(CPPackArchive::ScanAll(), S_OK);
  // The refused paths left no trace, and the empty folder is not counted.
  EXPECT_EQ(Archive("Data\\game1.dat")->GetEntryCount(), 1u);
  EXPECT_EQ(Load("Data\\Sounds\\a.wav"), "replaced");
}

}  // namespace

namespace {

TEST_F(PackArchiveTest, PacksAFolderTreeUnderItsRootName) {
  ASSERT_TRUE(tree.WriteFile("src/Data/Sounds/Sounds.dat", "list"));
  ASSERT_TRUE(tree.WriteFile("src/Data/Scripts/list.dat", "scripts"));
  ASSERT_TRUE(tree.WriteFile("src/Data/top.txt", "top"));
  ASSERT_TRUE(tree.MakeFolder("src/Data/Empty"));
  ASSERT_TRUE(tree.WriteFile("src/Data/game1.dat", "an old archive"));
  ASSERT_TRUE(tree.MakeFolder("data"));

  CPPackArchiveWriter writer;
  std::string error;
  // The old archive lies inside the tree being packed and is left out by its canonical path.
  ASSERT_TRUE(
      writer.AddTree("src\\data", "Data", {*platform::CanonicalPath("src/Data/game1.dat")}, error))
      << error;
  ASSERT_EQ(writer.Save("data\\game1.dat"), S_OK);
  // The same tree packs to the same bytes.
  CPPackArchiveWriter again;
  // The source is spelled differently this time, so equal bytes also show that the spelling does
  // not reach the archive.
  ASSERT_TRUE(
      again.AddTree("src/Data", "Data", {*platform::CanonicalPath("src/Data/game1.dat")}, error));
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(again.Build(bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), *tree.ReadFile("data/game1.dat"));

  ASSERT_EQ(CPPackArchive::ScanAll(), S_OK);
  // Sounds.dat, list.dat and top.txt; the excluded archive and the empty folder add nothing.
  EXPECT_EQ(Archive("Data\\game1.dat")->GetEntryCount(), 3u);
  EXPECT_EQ(Load("Data\\Sounds\\Sounds.dat"), "list");
  EXPECT_EQ(Load("data\\scripts\\list.dat"), "scripts");
  EXPECT_EQ(Load("Data\\top.txt"), "top");

  // On a file system that tells case apart this is a second file, but an archive would hold both
  // under one path, so the writer refuses the tree.
  ASSERT_TRUE(tree.WriteFile("src/Data/TOP.TXT", "twin"));
  CPPackArchiveWriter twins;
  EXPECT_FALSE(twins.AddTree("src/Data", "Data", {}, error));
  EXPECT_NE(error.find("differ only in case"), std::string::npos) << error;
  EXPECT_FALSE(twins.AddTree("src/none", "Data", {}, error));
}

}  // namespace
