// The demo tree's main script, run as the program runs it.

#include <cstdlib>

#include "ScriptTestFixture.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Script/CoreScriptHooks.h"

namespace {

// Points the data root at the demo tree for one test and replaces the music hook with one that
// records file names, so nothing has to be played.
class DemoScript : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    previousRoot = platform::DataRoot();
    platform::SetDataRoot(std::string(source) + "/demo");
    CoreScriptHooks().playMusic = [this](const std::string& file) { played.push_back(file); };
  }
  void TearDown() override {
    platform::SetDataRoot(previousRoot);
    // The hook captures this fixture, so it has to be gone before the fixture is.
    ResetCoreScriptHooks();
    ScriptTest::TearDown();
  }
  std::string previousRoot;
  std::vector<std::string> played;
};

TEST_F(DemoScript, PlaysTheThemeAndEscapeEndsTheGame) {
  ASSERT_TRUE(manager->LoadList());
  CPRefPtr<CPLuaScript> main = manager->GetScript("main");
  ASSERT_TRUE(main);
  ASSERT_TRUE(kernel->AddTask(main));
  KeepLoopAlive();
  Run(2);
  EXPECT_EQ(played, std::vector<std::string>{"theme.ogg"});
  // Both commands name "escape" and differ only in the second parameter: with 0 the game goes on,
  // with 1 the stop is requested. The script itself has not finished even then.
  manager->SendCommandByCategory("action_listener", "standart_action", "escape,0");
  Run(1);
  EXPECT_FALSE(idle.stopRequested);
  manager->SendCommandByCategory("action_listener", "standart_action", "escape,1");
  Run(1);
  EXPECT_TRUE(idle.stopRequested) << "Escape asks every task to stop";
  EXPECT_FALSE(main->Done());
}

}  // namespace
