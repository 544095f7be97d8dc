/*
 * Checks who deletes an object handed to the keep-alive functions, and in what order. Probes write
 * their name to a shared list when destroyed, so each test reads ownership from the moment and
 * sequence of those entries. An open CPKeepScope directs KeepWithCurrentOwner to its list; with no
 * scope open, the program's list takes the object and DeleteKeptObjects empties it.
 */
#include "Core/KeepAlive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_deleted;

struct Probe : CPRefObject {
  explicit Probe(std::string name_) : name(std::move(name_)) {}
  ~Probe() override { g_deleted.push_back(name); }
  CP_OBJECT_SIZE(Probe)
  std::string TypeName() const override { return "Probe"; }
  std::string name;
};

struct KeepAliveTest : ::testing::Test {
  KeepAliveTest() { g_deleted.clear(); }
  // The program's list outlives a single test, so it is emptied here to keep one test's probes out
  // of the next.
  ~KeepAliveTest() override { DeleteKeptObjects(); }
};

TEST_F(KeepAliveTest, AScopeOwnsWhatIsKeptWithTheCurrentOwnerAndDeletesItInKeepOrder) {
  auto* before = new Probe("before");
  KeepWithCurrentOwner(before);  // no scope: the program's
  {
    CPKeepList level;
    {
      CPKeepScope owner(level);
      KeepWithCurrentOwner(new Probe("parent"));
      KeepWithCurrentOwner(new Probe("part"));
      // KeepUntilExit bypasses the open scope, which is why the level still counts two objects.
      KeepUntilExit(new Probe("script"));
      EXPECT_EQ(level.Size(), 2u);
    }
    KeepWithCurrentOwner(new Probe("after"));  // the scope is closed again
    EXPECT_EQ(level.Size(), 2u);
  }
  EXPECT_EQ(g_deleted, (std::vector<std::string>{"parent", "part"}));
  g_deleted.clear();
  DeleteKeptObjects();
  // The program's list held its three objects in keep order, although "script" was added while the
  // level's scope was open.
  EXPECT_EQ(g_deleted, (std::vector<std::string>{"before", "script", "after"}));
}

TEST_F(KeepAliveTest, KeepingTwiceDeletesOnceAndTheProgramTakesOverFromALevel) {
  CPKeepList level;
  auto* shared = new Probe("shared");
  auto* promoted = new Probe("promoted");
  auto* programFirst = new Probe("programFirst");
  KeepUntilExit(programFirst);
  {
    CPKeepScope owner(level);
    KeepWithCurrentOwner(shared);
    KeepWithCurrentOwner(shared);
    KeepWithCurrentOwner(promoted);
    KeepWithCurrentOwner(programFirst);  // already the program's: stays so
  }
  // Moves the object from the level's list to the program's, so the level's DeleteAll leaves it
  // alive.
  KeepUntilExit(promoted);  // e.g. a model a script must keep past the level
  EXPECT_TRUE(level.Holds(shared));
  EXPECT_FALSE(level.Holds(promoted));
  EXPECT_FALSE(level.Holds(programFirst));
  EXPECT_EQ(level.Size(), 1u);
  // Deletes "shared" once although it was kept twice.
  level.DeleteAll();
  EXPECT_EQ(g_deleted, (std::vector<std::string>{"shared"}));
  EXPECT_EQ(promoted->name, "promoted");
  g_deleted.clear();
  DeleteKeptObjects();
  EXPECT_EQ(g_deleted, (std::vector<std::string>{"programFirst", "promoted"}));
}

TEST_F(KeepAliveTest, ScopesNestAndTheProgramScopeOverridesALevelScope) {
  // The program's list is shared, so the test compares with its size at the start instead of
  // assuming it is empty.
  const std::size_t programBefore = ProgramKeepList().Size();
  CPKeepList level;
  CPKeepScope outer(level);
  {
    // The inner scope wins until it closes; after that the outer scope receives new objects again.
    CPKeepScope programOwns(ProgramKeepList());
    KeepWithCurrentOwner(new Probe("script object"));
  }
  KeepWithCurrentOwner(new Probe("level object"));
  EXPECT_EQ(level.Size(), 1u);
  EXPECT_EQ(ProgramKeepList().Size(), programBefore + 1);
}

}  // namespace
