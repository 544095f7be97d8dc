/*
 * Tests the file system layer against a real temporary folder tree that serves as the data root.
 * Files are planted through the tree and reached through the library with backslashes and other
 * letter case; the outcome is then read back through the tree, so the library is not checked
 * against itself alone. Besides lookup, the tests cover listings kept during a load, atomic writes
 * with injected faults, wildcard searches and ranged reads. Write faults and the halfway hook are
 * shared state that outlives a single call, so they have to be cleared after use.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Platform/FileSystem/FileSystem.h"
#include "Platform/FileSystem/TempDataTree.h"

using namespace platform;

namespace {

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tree.Valid()); }
  // A test that stops early may leave an injected fault unused, and it would then hit the first
  // write of a later test.
  void TearDown() override { InjectWriteFault(WriteFault::None); }

  std::string Resolved(std::string_view path) {
    std::optional<std::string> native = ResolveExistingPath(path);
    return native ? native->substr(tree.Root().size() + 1) : std::string("<none>");
  }
  // Marks folders with a trailing slash so one string comparison covers both name and kind.
  std::vector<std::string> Names(const std::vector<DirectoryEntry>& entries) {
    std::vector<std::string> names;
    for (const DirectoryEntry& e : entries) names.push_back(e.name + (e.isDirectory ? "/" : ""));
    return names;
  }

  TempDataTree tree;
};

TEST_F(FileSystemTest, ComponentsMatchWithoutRegardToCaseExactFirst) {
  ASSERT_TRUE(tree.WriteFile("Data/Sounds/Sounds.dat", "s"));
  ASSERT_TRUE(tree.WriteFile("Data/case/A.txt", "upper"));
  ASSERT_TRUE(tree.WriteFile("Data/case/a.txt", "lower"));
  ASSERT_TRUE(tree.WriteFile("Data/twin/b.txt", "file"));
  ASSERT_TRUE(tree.MakeFolder("Data/twin/B.TXT"));
  ASSERT_TRUE(tree.WriteFile("Data/twin/B.TXT/x", "in folder"));

  // For "a.TXT" neither A.txt nor a.txt is an exact match, so the byte-wise smaller A.txt is
  // taken, as 'A' (65) sorts before 'a' (97). A trailing backslash demands a folder: it is
  // accepted after "sounds" and refused after "sounds.dat". A ".." component stays in the result
  // as written.
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"Data\\Sounds\\Sounds.dat", "Data/Sounds/Sounds.dat"},
      {"data\\sounds\\sounds.dat", "Data/Sounds/Sounds.dat"},
      {"DATA/SOUNDS/SOUNDS.DAT", "Data/Sounds/Sounds.dat"},
      {"data/Sounds\\sounds.DAT", "Data/Sounds/Sounds.dat"},
      {"data\\\\sounds\\sounds.dat", "Data/Sounds/Sounds.dat"},
      {"data\\case\\a.txt", "Data/case/a.txt"},  // exact match first
      {"data\\case\\A.txt", "Data/case/A.txt"},
      {"data\\case\\a.TXT", "Data/case/A.txt"},       // then the byte-wise smallest
      {"data\\twin\\b.txt\\x", "Data/twin/B.TXT/x"},  // a folder component skips a file of its name
      {"data\\sounds\\", "Data/Sounds"},
      {"data\\missing.txt", "<none>"},
      {"data\\sounds\\sounds.dat\\", "<none>"},
      {"nothing\\sounds.dat", "<none>"},
      {"data\\twin\\..\\case\\a.txt", "Data/twin/../case/a.txt"},
      {"", "<none>"},
  };
  // Kept as a lambda so the same table runs twice, first with plain lookups and then with folder
  // listings kept by a scope. Both ways must agree on every row.
  auto check = [&] {
    for (const Case& c : cases) EXPECT_EQ(Resolved(c.path), c.expected) << c.path;
    EXPECT_TRUE(PathExists("DATA\\sounds"));
    EXPECT_TRUE(IsDirectoryPath("DATA\\sounds"));
    EXPECT_FALSE(IsDirectoryPath("DATA\\sounds\\sounds.dat"));
  };
  check();
  // Answered from each folder's listing, the same.
  FolderListingScope listings;
  check();
}

TEST_F(FileSystemTest, ListingsKeptForALoadFollowWritesAndEndWithTheLoad) {
  ASSERT_TRUE(tree.WriteFile("Data/Saves/save1.sav", "old"));
  {
    FolderListingScope listings;
    // Asking for the missing file first gets the folder listed before the write, so the later
    // lookup succeeds only if the write also updated what was kept.
    EXPECT_EQ(Resolved("data\\saves\\save2.sav"), "<none>");
    const std::string bytes = "new";
    ASSERT_TRUE(WriteFileAtomic("data\\saves\\save2.sav", bytes.data(), bytes.size()));
    EXPECT_EQ(Resolved("data\\saves\\save2.sav"), "Data/Saves/save2.sav");
    ASSERT_TRUE(MakeFolder("data\\shots"));
    EXPECT_TRUE(IsDirectoryPath("DATA\\SHOTS"));
    {
      // Ending an inner scope must not drop the listings of the outer one, which is what the save3
      // check after this block shows.
      FolderListingScope nested;
      EXPECT_EQ(Resolved("data\\saves\\save1.sav"), "Data/Saves/save1.sav");
    }
    // Still kept after the nested scope: a file made past this file system is not seen yet.
    ASSERT_TRUE(tree.WriteFile("Data/Saves/save3.sav", "made aside"));
    EXPECT_EQ(Resolved("data\\saves\\save3.sav"), "<none>");
  }
  // With the outer scope ended, the lookup sees the disk again and finds the file made aside.
  EXPECT_EQ(Resolved("data\\saves\\save3.sav"), "Data/Saves/save3.sav");
}

// Data and data both exist here as separate folders, so the test needs a file system that tells
// case apart. A lookup that fails in one twin has to go on to the other, even when the first
// matches the spelling exactly.
TEST_F(FileSystemTest, FoldersDifferingOnlyInCaseAreSearchedAsOne) {
  ASSERT_TRUE(tree.WriteFile("Data/Scripts/main.lua", "script"));
  ASSERT_TRUE(tree.WriteFile("data/links.txt", "links"));
  ASSERT_TRUE(tree.WriteFile("data/saves/save1.sav", "old"));
  EXPECT_EQ(Resolved("data\\scripts\\main.lua"), "Data/Scripts/main.lua");
  EXPECT_EQ(Resolved("Data\\links.txt"), "data/links.txt");
  EXPECT_EQ(Resolved("DATA\\Saves\\"), "data/saves");
  const std::string bytes = "new";
  // The path spells Data exactly, but the file already exists under data, so it is replaced there.
  // The next two checks show that the old file changed and that no second Saves folder appeared in
  // Data.
  ASSERT_TRUE(WriteFileAtomic("Data\\Saves\\save1.sav", bytes.data(), bytes.size()));
  EXPECT_EQ(tree.ReadFile("data/saves/save1.sav"), "new");
  EXPECT_EQ(tree.Names("Data"), std::vector<std::string>{"Scripts"});

  // Listings merge the twins; a name in the earlier twin hides the same name in the later one.
  ASSERT_TRUE(tree.WriteFile("Data/links.txt", "shadowed"));
  std::vector<DirectoryEntry> listed;
  ASSERT_TRUE(ListDirectory("DATA", listed));
  // The order is byte-wise, with capitals before small letters, and links.txt is listed once
  // although both twins now hold one.
  EXPECT_EQ(Names(listed), (std::vector<std::string>{"Scripts/", "links.txt", "saves/"}));
  EXPECT_EQ(Names(FindEntries("data\\*.txt")), std::vector<std::string>{"links.txt"});
  // The pattern "*.*" also matches names without a dot, so the folders Scripts and saves count
  // along with links.txt.
  EXPECT_EQ(Names(FindEntries("data\\*.*")).size(), 3u);
}

TEST_F(FileSystemTest, AbsolutePathsResolveToo) {
  ASSERT_TRUE(tree.WriteFile("Data/x.txt", "x"));
  EXPECT_EQ(ResolveExistingPath(tree.Root() + "/DATA/X.TXT"), tree.Root() + "/Data/x.txt");
}

TEST_F(FileSystemTest, WriterReplacesAnExistingFileOfAnyCase) {
  ASSERT_TRUE(tree.WriteFile("actions.cfg", "old"));
  ASSERT_TRUE(tree.MakeFolder("Data/Saves"));
  const std::string bytes = "new";
  ASSERT_TRUE(WriteFileAtomic("Actions.cfg", bytes.data(), bytes.size()));
  ASSERT_TRUE(WriteFileAtomic("data\\saves\\Slot1.sav", bytes.data(), bytes.size()));
  // Still a single file under its old spelling: writing Actions.cfg replaced actions.cfg instead
  // of adding a second file beside it.
  EXPECT_EQ(tree.Names(), (std::vector<std::string>{"Data", "actions.cfg"}));
  EXPECT_EQ(tree.ReadFile("actions.cfg"), "new");
  EXPECT_EQ(tree.Names("Data/Saves"), std::vector<std::string>{"Slot1.sav"});

  EXPECT_EQ(ResolveWritePath("data\\saves\\SLOT1.SAV"), tree.Root() + "/Data/Saves/Slot1.sav");
  // A write path needs an existing parent folder and a file name at its end; missing folders are
  // not created on the way.
  EXPECT_FALSE(ResolveWritePath("nofolder\\a.txt"));
  EXPECT_FALSE(ResolveWritePath("data\\saves"));  // a folder
  EXPECT_FALSE(ResolveWritePath("data\\"));
  EXPECT_FALSE(WriteFileAtomic("nofolder\\a.txt", bytes.data(), bytes.size()));
}

TEST_F(FileSystemTest, FailedWriteKeepsThePreviousFileAndLeavesNoTemporary) {
  ASSERT_TRUE(tree.WriteFile("config.cfg", "previous"));
  const std::string bytes(10000, 'n');
  // Goes through the stages at which a write can fail, from creating the temporary to renaming it.
  // After each, the old contents must be intact, and config.cfg being the sole name in the folder
  // proves that the temporary was removed.
  for (WriteFault fault : {WriteFault::CreateFails, WriteFault::ShortWrite, WriteFault::FlushFails,
                           WriteFault::RenameFails}) {
    InjectWriteFault(fault);
    EXPECT_FALSE(WriteFileAtomic("config.cfg", bytes.data(), bytes.size())) << int(fault);
    EXPECT_EQ(tree.ReadFile("config.cfg"), "previous") << int(fault);
    EXPECT_EQ(tree.Names(), std::vector<std::string>{"config.cfg"}) << int(fault);
  }
  // A fault applies once.
  EXPECT_TRUE(WriteFileAtomic("config.cfg", bytes.data(), bytes.size()));
  EXPECT_EQ(tree.ReadFile("config.cfg"), bytes);
}

// The parent is matched without regard to case, but a new folder takes the spelling it was asked
// for, hence Saves. Asking again as "saves" succeeds without making a twin, and a missing parent
// is not created.
TEST_F(FileSystemTest, FoldersAreMadeInsideTheResolvedParent) {
  ASSERT_TRUE(tree.MakeFolder("data"));
  ASSERT_TRUE(tree.WriteFile("data/file", "x"));
  EXPECT_TRUE(MakeFolder("DATA\\Saves"));
  EXPECT_TRUE(MakeFolder("Data\\saves"));  // already there, in another spelling
  EXPECT_FALSE(MakeFolder("data\\file"));  // a file is in the way
  EXPECT_FALSE(MakeFolder("missing\\Saves"));
  EXPECT_EQ(tree.Names("data"), (std::vector<std::string>{"Saves", "file"}));
}

TEST_F(FileSystemTest, StaleTemporariesAreRemovedAndOtherFilesKept) {
  for (const char* name : {"data/.save0.sav.tmp.Ab3xYz", "data/.config.cfg.tmp.000000",
                           "data/.hidden", "data/save0.sav", "data/a.tmp.123456"})
    ASSERT_TRUE(tree.WriteFile(name, "x"));
  // The two names removed have a leading dot and ".tmp." followed by six characters. The file
  // .hidden lacks the suffix and a.tmp.123456 lacks the leading dot, so both are kept.
  RemoveStaleWriteTemporaries("DATA");
  EXPECT_EQ(tree.Names("data"), (std::vector<std::string>{".hidden", "a.tmp.123456", "save0.sav"}));
}

// A write killed before its rename leaves its temporary; the file's next write removes it and no
// other file's.
TEST_F(FileSystemTest, AWriteRemovesTheTemporariesOfItsKilledPredecessors) {
  for (const char* name : {".config.cfg.tmp.Ab3xYz", ".config.cfg.tmp.000000",
                           ".Actions.cfg.tmp.qwerty", ".config.cfg.tmp.toolong"})
    ASSERT_TRUE(tree.WriteFile(name, "x"));
  const std::string bytes = "fullScreen = 0";
  // Both six-character leftovers of config.cfg go. The one of Actions.cfg belongs to another file,
  // and "toolong" has seven characters, so it does not count as a temporary.
  ASSERT_TRUE(WriteFileAtomic("config.cfg", bytes.data(), bytes.size()));
  EXPECT_EQ(tree.Names(), (std::vector<std::string>{".Actions.cfg.tmp.qwerty",
                                                    ".config.cfg.tmp.toolong", "config.cfg"}));
}

TEST_F(FileSystemTest, HalfwayHookSeesHalfTheBytesInTheTemporaryFile) {
  // The hook is a lambda without captures, so it can reach just static data; that is why the root
  // and the result live in statics and are set afresh before the write.
  static std::string root;
  static long long seenSize;
  root = tree.Root();
  // No file can have this size, so a hook that never ran or found no temporary cannot pass for a
  // reading.
  seenSize = -1;
  SetWriteHalfwayHook([] {
    std::vector<DirectoryEntry> entries;
    ListDirectory(root, entries);
    struct stat info;
    for (const DirectoryEntry& e : entries)
      if (e.name.rfind(".out.bin.tmp.", 0) == 0 &&
          ::stat((root + "/" + e.name).c_str(), &info) == 0)
        seenSize = info.st_size;
  });
  const std::string bytes(1001, 'h');
  EXPECT_TRUE(WriteFileAtomic("out.bin", bytes.data(), bytes.size()));
  // Takes the hook out again so that later writes do not run it.
  SetWriteHalfwayHook(nullptr);
  // Half of 1001 rounds down to 500. Finding that size on disk also shows that the first half has
  // really reached the file by then, not just a buffer.
  EXPECT_EQ(seenSize, 500);
  EXPECT_EQ(tree.ReadFile("out.bin"), bytes);
}

TEST_F(FileSystemTest, EmptyWriteMakesAnEmptyFile) {
  // A null pointer is accepted when the size is zero.
  EXPECT_TRUE(WriteFileAtomic("empty.bin", nullptr, 0));
  EXPECT_EQ(tree.ReadFile("empty.bin"), "");
}

TEST_F(FileSystemTest, ListingsAreSortedWithoutDots) {
  for (const char* name :
       {"data/zeta.dat", "data/Alpha.dat", "data/game2.dat", "data/game10.dat", "data/b"})
    ASSERT_TRUE(tree.WriteFile(name, "x"));
  ASSERT_TRUE(tree.MakeFolder("data/sub"));

  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(ListDirectory("DATA\\", entries));
  // The order is by bytes, not by number or alphabet: Alpha.dat comes before b because capitals
  // sort first, and game10.dat before game2.dat because '1' is less than '2'.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"Alpha.dat", "b", "game10.dat", "game2.dat",
                                                      "sub/", "zeta.dat"}));
  EXPECT_FALSE(ListDirectory("nothing", entries));
  // The vector still held the earlier listing, so a failed call must empty it rather than leave
  // old names behind.
  EXPECT_TRUE(entries.empty());

  EXPECT_EQ(Names(FindEntries("Data\\*.*")), Names([&] {
              std::vector<DirectoryEntry> all;
              ListDirectory("data", all);
              return all;
            }()));
  EXPECT_EQ(Names(FindEntries("data\\GAME*.DAT")),
            (std::vector<std::string>{"game10.dat", "game2.dat"}));
  // A question mark stands for one character, so game2.dat fits and game10.dat does not.
  EXPECT_EQ(Names(FindEntries("data\\game?.dat")), std::vector<std::string>{"game2.dat"});
  EXPECT_EQ(Names(FindEntries("data\\ALPHA.DAT")), std::vector<std::string>{"Alpha.dat"});
  EXPECT_EQ(Names(FindEntries("data\\SUB")), std::vector<std::string>{"sub/"});
  EXPECT_TRUE(FindEntries("data\\none.dat").empty());
  EXPECT_TRUE(FindEntries("missing\\*.*").empty());
}

TEST_F(FileSystemTest, InputFileReadsRangesAndRefusesFolders) {
  ASSERT_TRUE(tree.WriteFile("Data/f.bin", "0123456789"));
  InputFile file;
  EXPECT_FALSE(file.Open("data"));
  EXPECT_FALSE(file.Open("data\\none"));
  ASSERT_TRUE(file.Open("DATA\\F.BIN"));
  EXPECT_EQ(file.Size(), 10u);
  char buffer[8] = {};
  // Eight bytes are asked for at offset 7 of a 10-byte file, so the three that remain are read. A
  // start beyond the end reads nothing, as the check at offset 100 shows.
  EXPECT_EQ(file.ReadAt(7, buffer, 8), 3u);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(file.ReadAt(100, buffer, 8), 0u);

  std::vector<std::uint8_t> whole;
  EXPECT_EQ(ReadWholeFile("data\\f.bin", whole), ReadStatus::Ok);
  EXPECT_EQ(whole.size(), 10u);
  // A file that does not exist is told apart from something that exists but cannot be read as a
  // file, such as the folder below.
  EXPECT_EQ(ReadWholeFile("data\\g.bin", whole), ReadStatus::Missing);
  EXPECT_EQ(ReadWholeFile("data", whole), ReadStatus::Failed);

  // A named pipe in the tree is refused at once rather than waiting for a writer.
  ASSERT_EQ(::mkfifo(tree.NativePath("Data/pipe").c_str(), 0644), 0);
  EXPECT_FALSE(file.Open("data\\PIPE"));
  EXPECT_EQ(ReadWholeFile("data\\pipe", whole), ReadStatus::Failed);
}

TEST(TempDataTreeTest, RestoresTheRootAndRemovesItsFolder) {
  std::string folder;
  {
    TempDataTree tree;
    // Copied out because the tree is destroyed at the end of this block, while the path is still
    // needed to check that the folder has gone.
    folder = tree.Root();
    ASSERT_TRUE(tree.WriteFile("a/b/c.txt", "x"));
    EXPECT_EQ(DataRoot(), folder);
  }
  EXPECT_EQ(DataRoot(), "");
  EXPECT_FALSE(ResolveExistingPath(folder));
}

}  // namespace
