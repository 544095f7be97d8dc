/*
 * Checks how CPGameData keeps profiles in six save slots, the files save0.sav to save5.sav under
 * data/Saves. A profile reset with ResetForLoad has no slot, -1, until a save finds one: the first
 * free slot, or the one with the earliest stored date when all are taken. Tests set the clock
 * before a save when that choice matters. Others compare stored bytes with a layout built by hand,
 * or feed in cut, malformed and interrupted files, after which the profile in memory or the
 * previous save must be unchanged.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "GameDataTestSupport.h"

namespace {

using game_test::GameDataFixture;

class SaveGamesTest : public ::testing::Test, public GameDataFixture {
 protected:
  SaveGamesTest() { EXPECT_TRUE(tree.MakeFolder("data")); }

  // The third field stays 3 whatever the date, and the milliseconds stay 500; the layout test
  // expects both values in the file.
  void SetTime(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour = 12,
               std::uint16_t minute = 0, std::uint16_t second = 0) {
    platform::SystemTime time{year, month, 3, day, hour, minute, second, 500};
    platform::SetFixedLocalTime(&time);
  }

  // A new profile's first save, as the menus make it.
  int SaveAsNewProfile(const std::string& profile) {
    // The reset clears the current slot, so SaveGame has to look for one instead of reusing the
    // last profile's.
    data.ResetForLoad(profile);
    EXPECT_TRUE(data.SaveGame()) << profile;
    return data.currentSaveSlot;
  }

  std::string SlotBytes(int slot) {
    return tree.ReadFile("data/Saves/save" + std::to_string(slot) + ".sav").value_or("<none>");
  }
};

// Builds expected file bytes in a chain, since each call returns the object itself. Numbers go
// lowest byte first, so U32(1200) gives B0 04 00 00; a string is its 32-bit length followed by its
// characters, with no end mark.
struct Bytes {
  std::string out;
  Bytes& U16(std::uint16_t v) {
    out += static_cast<char>(v);
    out += static_cast<char>(v >> 8);
    return *this;
  }
  Bytes& U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v)).U16(v >> 16); }
  Bytes& Str(const std::string& s) {
    U32(static_cast<std::uint32_t>(s.size()));
    out += s;
    return *this;
  }
};

CPRunSample Sample(float seed) {
  CPRunSample s;
  s.position = {seed, seed + 1, seed + 2};
  s.orientation = {0, 0, 0.6f, 0.8f};
  s.partFlag = 1;
  s.partOrientation = {0, 0, 0, 1};
  s.car2Orientation = {1, 0, 0, 0};
  s.time = seed / 10;
  return s;
}

TEST_F(SaveGamesTest, ProfileWithoutRunsIsTheDocumentedLayout) {
  SetTime(2010, 1, 1, 9, 30, 15);
  data.profileName = "Ann";
  data.playerName = "bmw";
  data.racesPassed = 3;
  data.points = 1200;
  data.levelBests[1].bestTime = 0.0f;
  data.levelBests[1].tag = 7;
  ASSERT_TRUE(data.WriteSaveFile("save0.sav"));
  // "Saves" was created inside the existing "data" folder.
  EXPECT_EQ(tree.Names("data"), std::vector<std::string>{"Saves"});

  Bytes expected;
  expected.Str("Ann").Str("bmw");
  for (std::uint16_t field : {2010, 1, 3, 1, 9, 30, 15, 500}) expected.U16(field);
  expected.U32(3).U32(1200);
  // Twelve levels are stored, each as best time, tag and sample count; 4 is the tag of an
  // untouched level, and a level without samples has no name in the file. The total is 7 + 7 for
  // the names, 16 for the date, 8 for races and points and 12 * 12 for the levels, or 182 bytes.
  for (int level = 0; level < 12; ++level) expected.U32(0).U32(level == 1 ? 7 : 4).U32(0);
  ASSERT_EQ(expected.out.size(), 182u);
  EXPECT_EQ(SlotBytes(0), expected.out);
}

TEST_F(SaveGamesTest, WithoutAFixedTimeTheMachinesLocalDateIsStored) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ASSERT_NE(::localtime_r(&now, &local), nullptr);
  ASSERT_TRUE(data.WriteSaveFile("save0.sav"));
  std::string bytes = SlotBytes(0);
  ASSERT_GE(bytes.size(), 12u);
  // Both names are empty here and take only their two 4-byte lengths, so the date starts at byte
  // 8. Field 0 is the year and field 1 the month.
  auto field = [&](std::size_t i) {
    return static_cast<unsigned char>(bytes[8 + 2 * i]) |
           static_cast<unsigned char>(bytes[9 + 2 * i]) << 8;
  };
  // Year and month, which cannot both change between the two readings but at New Year.
  EXPECT_NEAR(field(0) * 12 + field(1), (local.tm_year + 1900) * 12 + local.tm_mon + 1, 1);
}

TEST_F(SaveGamesTest, LoadRestoresTheSavedFieldsAndSamples) {
  data.profileName = "Bea";
  data.playerName = "truck";
  data.racesPassed = 5;
  data.points = 77;
  data.levelBests[0] = {41.5f, 9, "Bea", {Sample(1), Sample(2)}};
  data.levelBests[11] = {0.0f, 4, "", {Sample(3)}};
  data.levelBests[12] = {10.0f, 4, "not saved", {}};
  ASSERT_TRUE(data.WriteSaveFile("save4.sav"));
  // Padding bytes 29 to 31 of the first sample are zero; its flag byte is at 28.
  std::string bytes = SlotBytes(4);
  // Two names with their lengths (7 + 9), the date (16), races and points (8), the first level's
  // numbers (12) and its run name (7) put the first sample at byte 59.
  std::size_t firstSample = 4 + 3 + 4 + 5 + 16 + 8 + 12 + 4 + 3;
  EXPECT_EQ(bytes.substr(firstSample + 28, 4), std::string("\x01\0\0\0", 4));

  CPGameData loaded;
  // Values set before the load show what it resets, the mission back to 1, and what it keeps, the
  // samples of level 3, for which the file has none.
  loaded.currentMission = 6;
  loaded.levelBests[3].samples = {Sample(9)};
  ASSERT_TRUE(loaded.LoadGame("SAVE4.SAV"));
  EXPECT_EQ(loaded.currentSaveSlot, 4);
  EXPECT_EQ(loaded.currentMission, 1);
  EXPECT_EQ(loaded.profileName, "Bea");
  EXPECT_EQ(loaded.playerName, "truck");
  EXPECT_EQ(loaded.racesPassed, 5);
  EXPECT_EQ(loaded.points, 77);
  EXPECT_EQ(loaded.levelBests[0].bestTime, 41.5f);
  EXPECT_EQ(loaded.levelBests[0].tag, 9);
  EXPECT_EQ(loaded.levelBests[0].name, "Bea");
  EXPECT_EQ(loaded.levelBests[0].samples, (std::vector<CPRunSample>{Sample(1), Sample(2)}));
  EXPECT_EQ(loaded.levelBests[11].samples, std::vector<CPRunSample>{Sample(3)});
  // A level saved without samples loads with an empty name and keeps the samples in memory.
  EXPECT_EQ(loaded.levelBests[3].name, "");
  EXPECT_EQ(loaded.levelBests[3].samples, std::vector<CPRunSample>{Sample(9)});
  EXPECT_EQ(loaded.levelBests[12].bestTime, 0.0f);
}

TEST_F(SaveGamesTest, NewProfilesTakeTheFirstFreeSlot) {
  SetTime(2010, 5, 5);
  EXPECT_EQ(SaveAsNewProfile("A"), 0);
  EXPECT_EQ(SaveAsNewProfile("B"), 1);
  // A profile that has a slot keeps it.
  data.points = 5;
  EXPECT_TRUE(data.SaveGame());
  EXPECT_EQ(data.currentSaveSlot, 1);
  EXPECT_EQ(data.GetSaves(), (std::array<std::string, 6>{"A", "B", "", "", "", ""}));
}

TEST_F(SaveGamesTest, FullSlotsGiveWayToTheEarliestSave) {
  struct Case {
    const char* what;
    std::array<std::array<std::uint16_t, 3>, 6> dates;  // year, month, day per slot
    int expected;
  } cases[] = {
      {"earliest in slot 3",
       {{{2011, 1, 1}, {2011, 1, 2}, {2011, 1, 3}, {2010, 6, 1}, {2011, 1, 5}, {2011, 1, 6}}},
       3},
      {"equal times take the lowest slot",
       {{{2010, 1, 1}, {2010, 1, 1}, {2010, 1, 1}, {2010, 1, 1}, {2010, 1, 1}, {2010, 1, 1}}},
       0},
      {"31 Dec 2009 is earlier than 1 Jan 2010",
       {{{2010, 1, 1}, {2010, 1, 1}, {2010, 1, 1}, {2010, 1, 1}, {2009, 12, 31}, {2010, 1, 1}}},
       4},
  };
  for (const Case& c : cases) {
    for (int slot = 0; slot < 6; ++slot) {
      // The date is part of the file, so the clock is set before each write. WriteSaveFile is
      // given the slot's name and needs no search, and rewriting all six undoes what the case
      // before replaced.
      SetTime(c.dates[slot][0], c.dates[slot][1], c.dates[slot][2]);
      data.ResetForLoad("P" + std::to_string(slot));
      ASSERT_TRUE(data.WriteSaveFile("save" + std::to_string(slot) + ".sav"));
    }
    SetTime(2012, 1, 1);
    EXPECT_EQ(SaveAsNewProfile("new"), c.expected) << c.what;
  }
}

TEST_F(SaveGamesTest, DeletedSlotIsEmptyAndTakenAgain) {
  SetTime(2010, 5, 5);
  for (const char* profile : {"A", "B", "C", "D"}) SaveAsNewProfile(profile);
  EXPECT_TRUE(data.DeleteSave("save2.sav"));
  EXPECT_EQ(SlotBytes(2), "");
  EXPECT_EQ(data.currentSaveSlot, 3);  // deleting does not touch the current slot
  EXPECT_EQ(data.GetSaves(), (std::array<std::string, 6>{"A", "B", "", "D", "", ""}));
  EXPECT_EQ(SaveAsNewProfile("E"), 2);
  // Empty and broken slots load nothing.
  ASSERT_TRUE(tree.WriteFile("data/Saves/save5.sav", "\x03"));
  data.points = 42;
  EXPECT_FALSE(data.LoadGame("save5.sav"));
  EXPECT_EQ(data.points, 42);
  EXPECT_EQ(data.GetSaves()[5], "");
}

TEST_F(SaveGamesTest, WritesThroughOneSpellingAndListsThroughAnother) {
  // The folder exists in lower case, while a save that has to create it spells it "Saves"; a
  // second folder beside it would show in the listing of "data".
  ASSERT_TRUE(tree.MakeFolder("data/saves"));
  data.profileName = "Ann";
  ASSERT_TRUE(data.WriteSaveFile("save1.sav"));
  EXPECT_EQ(tree.Names("data"), std::vector<std::string>{"saves"});
  EXPECT_EQ(tree.Names("data/saves"), std::vector<std::string>{"save1.sav"});
  EXPECT_EQ(data.GetSaves()[1], "Ann");
}

TEST_F(SaveGamesTest, NamesOtherThanTheSixSlotsDoNothing) {
  data.profileName = "Ann";
  ASSERT_TRUE(data.WriteSaveFile("save0.sav"));
  std::string before = SlotBytes(0);
  // From data/Saves the names "../x" and "..\x" lead to this file, so a name used as a path would
  // load, empty or overwrite it.
  ASSERT_TRUE(tree.WriteFile("data/x", "outside"));
  data.points = 9;
  // save6.sav is the first number past the slots, and save00.sav holds the right number in the
  // wrong spelling; the match has to cover the whole name.
  for (const char* name : {"", "a", "..\\x", "../x", "save7.sav", "save6.sav", "save-1.sav",
                           "save0.sav.", "save0.savx", "xsave0.sav", "save00.sav", "save0"}) {
    EXPECT_FALSE(data.LoadGame(name)) << name;
    EXPECT_FALSE(data.DeleteSave(name)) << name;
    EXPECT_FALSE(data.WriteSaveFile(name)) << name;
  }
  EXPECT_EQ(data.points, 9);
  EXPECT_EQ(*tree.ReadFile("data/x"), "outside");
  EXPECT_EQ(SlotBytes(0), before);
  EXPECT_EQ(tree.Names("data/Saves"), std::vector<std::string>{"save0.sav"});
}

TEST_F(SaveGamesTest, EveryTruncatedSaveChangesNothing) {
  data.profileName = "Run";
  data.playerName = "bike";
  data.levelBests[2] = {30.0f, 4, "Run", {Sample(1), Sample(2)}};
  data.levelBests[7] = {20.0f, 4, "Run", {Sample(3)}};
  ASSERT_TRUE(data.WriteSaveFile("save1.sav"));
  std::string whole = SlotBytes(1);

  CPGameData& state = data;
  state.ResetForLoad("Kept");
  state.points = 11;
  state.playerName = "kept car";
  // Level 2 has samples in the file as well, so a load that wrote into the profile before reading
  // to the end would replace these.
  state.levelBests[2] = {5.0f, 6, "Kept", {Sample(7)}};
  for (std::size_t length = 0; length < whole.size(); ++length) {
    ASSERT_TRUE(tree.WriteFile("data/Saves/save1.sav", whole.substr(0, length)));
    ASSERT_FALSE(state.LoadGame("save1.sav")) << length;
    ASSERT_EQ(state.profileName, "Kept") << length;
    ASSERT_EQ(state.points, 11);
    ASSERT_EQ(state.playerName, "kept car");
    ASSERT_EQ(state.levelBests[2].samples, std::vector<CPRunSample>{Sample(7)});
    ASSERT_EQ(state.currentSaveSlot, -1);
  }
}

TEST_F(SaveGamesTest, HostileCountsAndLengthsAreRefusedBeforeAllocating) {
  Bytes header;
  header.Str("Eve").Str("car");
  for (int i = 0; i < 8; ++i) header.U16(0);
  header.U32(1).U32(2);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"profile name longer than the file", Bytes().U32(0xFFFFFFF0u).out},
      {"sample count beyond the file", Bytes{header}.U32(0).U32(4).U32(0xFFFFFFFFu).Str("n").out},
      {"run name beyond the file", Bytes{header}.U32(0).U32(4).U32(1).U32(0x7FFFFFFFu).out},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(tree.WriteFile("data/Saves/save3.sav", c.bytes));
    EXPECT_FALSE(data.LoadGame("save3.sav")) << c.what;
    // The name "Eve" can be read in two of these files, yet the slot is listed as empty, because
    // what follows the name is broken.
    EXPECT_EQ(data.GetSaves()[3], "") << c.what;
  }
  EXPECT_EQ(data.profileName, "");
}

TEST_F(SaveGamesTest, FailedWritesKeepThePreviousSaveAndSlot) {
  SetTime(2010, 5, 5);
  data.profileName = "Old";
  data.points = 300;
  ASSERT_TRUE(data.WriteSaveFile("save0.sav"));
  std::string before = SlotBytes(0);
  for (platform::WriteFault fault :
       {platform::WriteFault::CreateFails, platform::WriteFault::ShortWrite,
        platform::WriteFault::FlushFails, platform::WriteFault::RenameFails}) {
    // The profile in play saves into its own slot; a new one would go to slot 1.
    data.ResetForLoad("Old");
    data.currentSaveSlot = 0;
    data.points = 500;
    // The fault is set again for each save, so both the overwrite of slot 0 and the first write of
    // slot 1 meet it.
    platform::InjectWriteFault(fault);
    EXPECT_FALSE(data.SaveGame());
    EXPECT_EQ(SlotBytes(0), before);
    data.ResetForLoad("New");
    platform::InjectWriteFault(fault);
    EXPECT_FALSE(data.SaveNewProfile());
    EXPECT_EQ(data.currentSaveSlot, -1);
    CPGameData reader;
    EXPECT_TRUE(reader.LoadGame("save0.sav"));
    EXPECT_EQ(reader.profileName, "Old");
    EXPECT_EQ(reader.points, 300);
    EXPECT_FALSE(reader.LoadGame("save1.sav"));
  }
  EXPECT_EQ(tree.Names("data/Saves"), (std::vector<std::string>{"save0.sav"}));
  // Each failure is told (the log here; the main script in the game), a failed delete too.
  EXPECT_EQ(std::count(log.begin(), log.end(), "DATA\\Saves\\save0.sav could not be written\n"), 4);
  EXPECT_EQ(std::count(log.begin(), log.end(), "DATA\\Saves\\save1.sav could not be written\n"), 4);
  // Deleting writes an empty file in the same way, so a failing rename stops it too.
  platform::InjectWriteFault(platform::WriteFault::RenameFails);
  EXPECT_FALSE(data.DeleteSave("save1.sav"));
  EXPECT_EQ(log.back(), "data\\saves\\save1.sav could not be written\n");
}

// Two players who type the same name (or none, and both get the default) each keep their own
// progress: the second never takes the first one's slot.
TEST_F(SaveGamesTest, NewProfileNeverTakesTheSlotOfAProfileWithItsName) {
  SetTime(2010, 5, 5);
  data.ResetForLoad("Ann");
  data.points = 2293;
  ASSERT_TRUE(data.SaveNewProfile());
  EXPECT_EQ(data.currentSaveSlot, 0);
  data.ResetForLoad("Ann");
  ASSERT_TRUE(data.SaveNewProfile());
  EXPECT_EQ(data.currentSaveSlot, 1);
  data.ResetForLoad("Bob");
  ASSERT_TRUE(data.SaveNewProfile());
  EXPECT_EQ(data.currentSaveSlot, 2);
  EXPECT_EQ(data.GetSaves(), (std::array<std::string, 6>{"Ann", "Ann", "Bob", "", "", ""}));
  CPGameData first;
  ASSERT_TRUE(first.LoadGame("save0.sav"));
  EXPECT_EQ(first.points, 2293);
  // A freed slot 0 is the next new profile's.
  ASSERT_TRUE(data.DeleteSave("save0.sav"));
  data.ResetForLoad("Cid");
  ASSERT_TRUE(data.SaveNewProfile());
  EXPECT_EQ(data.currentSaveSlot, 0);
}

int g_halfwayPipe = -1;
// Tells the parent with one byte that the write is half done, then never returns, which holds the
// child at that point until it is killed.
void StopHalfway() {
  char ready = 1;
  (void)!::write(g_halfwayPipe, &ready, 1);
  for (;;) ::pause();
}

// A save killed while its bytes are on their way leaves the previous save whole.
TEST_F(SaveGamesTest, SaveKilledMidwayLeavesThePreviousSaveIntact) {
  SetTime(2010, 5, 5);
  data.profileName = "Safe";
  data.points = 3;
  ASSERT_TRUE(data.WriteSaveFile("save0.sav"));
  std::string before = SlotBytes(0);
  std::array<std::string, 6> listed = data.GetSaves();

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The child gets a copy of unwritten output buffers; emptying them first keeps text from
  // appearing twice.
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    g_halfwayPipe = fds[1];
    platform::SetWriteHalfwayHook(&StopHalfway);
    data.profileName = "Large";
    data.currentSaveSlot = 0;  // the profile of slot 0 saves over it
    for (CPLevelBest& best : data.levelBests) best.samples.assign(5000, Sample(1));
    data.SaveGame();
    ::_exit(0);
  }
  ::close(fds[1]);
  char ready = 0;
  // The parent has closed its own write end, so a child that ends without reaching the hook gives
  // end of file here and not an endless wait.
  bool reachedHalfway = ::read(fds[0], &ready, 1) == 1;
  ::close(fds[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked after the kill and the wait, so a failure leaves no child behind. The next line
  // confirms that the signal ended the child and that it did not get as far as _exit.
  ASSERT_TRUE(reachedHalfway);
  EXPECT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(SlotBytes(0), before);
  EXPECT_EQ(data.GetSaves(), listed);
  CPGameData loaded;
  ASSERT_TRUE(loaded.LoadGame("save0.sav"));
  EXPECT_EQ(loaded.profileName, "Safe");
  EXPECT_EQ(loaded.points, 3);
  // The temporary file the child left is removed by the next save into the folder.
  EXPECT_EQ(tree.Names("data/Saves").size(), 2u);
  ASSERT_TRUE(data.WriteSaveFile("save2.sav"));
  EXPECT_EQ(tree.Names("data/Saves"), (std::vector<std::string>{"save0.sav", "save2.sav"}));
}

}  // namespace
