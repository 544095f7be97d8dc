// The real program on a copy of the demo tree: the scripts start, the intro plays, the menu comes
// up, and nothing is reported to the log.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "App/ProgramRunner.h"

namespace {

namespace fs = std::filesystem;

class DemoTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> copied = apptest::CopyDemoTree(tree_);
    if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    ASSERT_EQ(*copied, "");
    // The menu's own script, with one line in front that says it ran.
    std::optional<std::string> menu = tree_.ReadFile("Data/Scripts/menu.lua");
    ASSERT_TRUE(menu.has_value());
    ASSERT_TRUE(tree_.WriteFile(
        "Data/Scripts/menu.lua",
        "local ran = io.open(\"menu_ran.txt\", \"w\") ran:write(\"menu\") ran:close()\n" + *menu));
  }

  // Log lines other than the renderer's greeting at start.
  static std::vector<std::string> Reported(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line != "Инициализация рендеринга") lines.push_back(line);
    return lines;
  }

  platform::TempDataTree tree_;
};

TEST_F(DemoTree, StartsTheMenuAndEndsWithNothingInTheLog) {
  // The menu follows the three seconds of the intro video.
  apptest::Run run = apptest::RunProgram(tree_, {"--fixed-step=0.0166667", "--seed=1"},
                                         "240 close\n", "", /*logToStderr=*/true);
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(run.RecordedPrefix("first pass CPGlobalTimer CPMusic CNInput CPLuaScript-main"))
      << ::testing::PrintToString(run.record);
  EXPECT_TRUE(run.RecordedPrefix("end frames 240 ")) << ::testing::PrintToString(run.record);
  EXPECT_EQ(tree_.ReadFile("menu_ran.txt"), "menu");
  EXPECT_EQ(Reported(run.log), std::vector<std::string>{});
}

// A race on the demo level, started and taken down again by the script functions, runs and ends
// cleanly: the shutdown releases the game's links before the materials they hold.
TEST_F(DemoTree, ARaceOnLevel1StartsStopsAndTheProgramEndsCleanly) {
  ASSERT_TRUE(tree_.WriteFile("Data/Scripts/main.lua", R"(InitPlayer()
CommitCarSettings()
InitLevel("level1", true)
StartLevel()
local frame = 0
while true do
  frame = frame + 1
  if frame == 120 then
    local log = io.open("race.txt", "w")
    log:write("raced ", frame)
    log:close()
    StopLevel()
    DeleteLevel()
  elseif frame == 130 then
    KillAllTasks()
  end
  Update()
end
)"));
  apptest::Run run = apptest::RunProgram(tree_, {"--fixed-step=0.0166667", "--seed=1"}, "", "",
                                         /*logToStderr=*/true);
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(tree_.ReadFile("race.txt"), "raced 120");
  EXPECT_EQ(run.log.find("AddressSanitizer"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("runtime error"), std::string::npos) << run.log;
}

}  // namespace
