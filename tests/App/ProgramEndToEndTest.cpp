// The real program, headless, on small data trees: what the scripts received, what was recorded
// and which files were written.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "App/ProgramRunner.h"

namespace {

using apptest::RunProgram;

constexpr const char* kLinks =
    "www.kelvane.example/start\r\nwww.kelvane.example/bye extra words\r\n";
constexpr const char* kOldConfig = "screenWidth = 800\r\nbloom = 0\r\n";

// The demo's bindings, as the input layer writes them.
std::string DemoActions() {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/demo/Actions.cfg", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Frame {
  int number;
  double step;
};

// The frames main.log holds, and the commands it took.
struct MainLog {
  std::vector<Frame> frames;
  std::vector<std::string> commands;
};

MainLog ReadMainLog(const platform::TempDataTree& tree) {
  MainLog log;
  std::istringstream in(tree.ReadFile("main.log").value_or(""));
  std::string word;
  while (in >> word) {
    if (word == "frame") {
      Frame f{};
      in >> f.number >> f.step;
      log.frames.push_back(f);
    } else if (word == "cmd") {
      std::string name, params;
      in >> name;
      std::getline(in, params);
      log.commands.push_back(name + params);
    }
  }
  return log;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.WriteFile("Data/Scripts/list.dat", "main t_system interface\r\n"));
    ASSERT_TRUE(tree_.WriteFile("Data/Scripts/main.lua", apptest::kLoggingMainScript));
    ASSERT_TRUE(tree_.WriteFile("Data/links.txt", apptest::Scrambled(kLinks)));
    ASSERT_TRUE(tree_.WriteFile("config.cfg", kOldConfig));
    // The particles manager starts with its four files, empty ones included.
    for (const char* file :
         {"Data/particles.dat", "Data/spots.dat", "Data/particlesystems.dat", "Data/flames.dat"})
      ASSERT_TRUE(tree_.WriteFile(file, ""));
    kOldActions = DemoActions();
    ASSERT_FALSE(kOldActions.empty());
    ASSERT_TRUE(tree_.WriteFile("Actions.cfg", kOldActions));
  }
  std::string kOldActions;
  platform::TempDataTree tree_;
};

TEST_F(Program, StartsTheTasksInOrderPassesTypedKeysAndSavesAtTheEnd) {
  apptest::Run run = RunProgram(tree_, {}, "3 text A\n5 char 8\n8 close\n");
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.Recorded("launcher 1003"));
  EXPECT_TRUE(run.Recorded("window 800x480 windowed"));
  EXPECT_TRUE(run.Recorded(
      "first pass CPGlobalTimer CPMusic CNInput CPLuaScript-main CPParticlesManager CPRender"))
      << ::testing::PrintToString(run.record);
  // The loading screen advances as the tasks are added.
  std::vector<std::string> loading;
  for (const auto& line : run.record)
    if (line.rfind("loading ", 0) == 0) loading.push_back(line.substr(8));
  EXPECT_EQ(loading, (std::vector<std::string>{"10", "20", "45", "60", "85", "100"}));

  MainLog log = ReadMainLog(tree_);
  EXPECT_EQ(log.commands, (std::vector<std::string>{"key 65", "key 8"}));
  EXPECT_GE(log.frames.size(), 7u);

  // Both files written back: config.cfg whole from the settings, the bindings as they were read.
  std::string config = tree_.ReadFile("config.cfg").value_or("");
  EXPECT_EQ(config.rfind("fullScreen = 0\r\n", 0), 0u);
  EXPECT_NE(config.find("screenWidth = 800\r\n"), std::string::npos);
  EXPECT_NE(config.find("bloom = 0\r\n"), std::string::npos);
  EXPECT_EQ(tree_.ReadFile("Actions.cfg"), kOldActions);
  EXPECT_TRUE(run.Recorded("link http://www.kelvane.example/bye"));
}

TEST_F(Program, LauncherExitCreatesNoWindowWritesNothingAndOpensTheExitPage) {
  apptest::Run run = RunProgram(tree_, {"--exit"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.Recorded("launcher 1002"));
  EXPECT_FALSE(run.RecordedPrefix("window"));
  EXPECT_FALSE(run.RecordedPrefix("first pass"));
  EXPECT_FALSE(tree_.ReadFile("main.log").has_value());
  EXPECT_EQ(tree_.ReadFile("config.cfg"), kOldConfig);
  EXPECT_EQ(tree_.ReadFile("Actions.cfg"), kOldActions);
  EXPECT_TRUE(run.Recorded("link http://www.kelvane.example/bye"));
}

// A script opens a page through the program's link opener (recorded when headless), before the
// exit page.
TEST_F(Program, ScriptLinksGoThroughTheProgramsOpener) {
  ASSERT_TRUE(tree_.WriteFile("Data/Scripts/main.lua",
                              "GoURLlink(\"http://script.example/page\")\nGoURLlink(\"-x\")\n"
                              "KillAllTasks()\n"));
  apptest::Run run = RunProgram(tree_, {"--windowed"});
  ASSERT_EQ(run.exitCode, 0);
  std::vector<std::string> links;
  for (const auto& line : run.record)
    if (line.rfind("link ", 0) == 0) links.push_back(line);
  EXPECT_EQ(links, (std::vector<std::string>{"link http://script.example/page",
                                             "link http://www.kelvane.example/bye"}));
}

// Lightning fired from a menu holds a material of the manager, which goes late in the shutdown;
// a level left loaded holds its bodies and sounds. Both must go first, without a sanitizer report.
TEST_F(Program, ScriptMadeObjectsGoBeforeTheManagersAtExit) {
  for (const char* script :
       {"StartLighting(\"bolt\", 0, 0, 0, 1, 0, 0)\nKillAllTasks()\n",
        "InitLevel(\"nowhere\")\nStartLighting(\"bolt\", 0, 0, 0, 1, 0, 0)\nKillAllTasks()\n"}) {
    SCOPED_TRACE(script);
    ASSERT_TRUE(tree_.WriteFile("Data/Scripts/main.lua", script));
    apptest::Run run = RunProgram(tree_, {"--windowed"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.Recorded("loop ended"));
  }
}

TEST_F(Program, WithoutLinksTheExitPageIsNotOpened) {
  ASSERT_EQ(std::remove(tree_.NativePath("Data/links.txt").c_str()), 0);
  apptest::Run run = RunProgram(tree_, {"--exit"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.Recorded("launcher 1002"));
  EXPECT_FALSE(run.RecordedPrefix("link"));
}

TEST_F(Program, FailingRendererWritesNeitherConfigurationFile) {
  apptest::Run run = RunProgram(tree_, {"--fullscreen"}, "", "renderer");
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.Recorded("window 800x480 fullscreen"));
  EXPECT_FALSE(run.RecordedPrefix("loading"));
  EXPECT_FALSE(run.RecordedPrefix("first pass"));
  EXPECT_EQ(tree_.ReadFile("config.cfg"), kOldConfig);
  EXPECT_EQ(tree_.ReadFile("Actions.cfg"), kOldActions);
}

// The keyboard cannot be had: the bindings read at the start are written back as they were.
TEST_F(Program, FailingInputWritesConfigAndKeepsTheBindings) {
  apptest::Run run = RunProgram(tree_, {"--fullscreen"}, "", "input");
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_FALSE(run.RecordedPrefix("first pass"));
  EXPECT_FALSE(run.Recorded("loading 85"));
  EXPECT_FALSE(tree_.ReadFile("main.log").has_value());
  std::string config = tree_.ReadFile("config.cfg").value_or("");
  // The launcher's choice was saved with every other setting.
  EXPECT_EQ(config.rfind("fullScreen = 1\r\n", 0), 0u);
  EXPECT_NE(config.find("screenHeight = 480\r\n"), std::string::npos);
  EXPECT_EQ(tree_.ReadFile("Actions.cfg"), kOldActions);
}

// Without "Actions.cfg" the input task cannot start; the shutdown must not make an empty one.
TEST_F(Program, BindingsNeverReadAreNotWritten) {
  ASSERT_EQ(std::remove(tree_.NativePath("Actions.cfg").c_str()), 0);
  apptest::Run run = RunProgram(tree_, {"--windowed"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_FALSE(run.RecordedPrefix("first pass"));
  EXPECT_EQ(tree_.ReadFile("config.cfg").value_or("").rfind("fullScreen = 0\r\n", 0), 0u);
  EXPECT_FALSE(tree_.ReadFile("Actions.cfg").has_value());
}

// Minimising the full-screen window freezes every task and the time spent minimised never
// reaches a frame step; in a window the game runs on through the same events.
TEST_F(Program, MinimisingFullScreenFreezesTheGameButNotAWindow) {
  const std::string timetable = "4 minimise\n5 sleep 400\n7 restore\n12 close\n";
  apptest::Run full = RunProgram(tree_, {"--fullscreen"}, timetable);
  ASSERT_EQ(full.exitCode, 0);
  MainLog frozen = ReadMainLog(tree_);
  EXPECT_TRUE(full.Recorded("device reset"));

  apptest::Run windowed = RunProgram(tree_, {"--windowed"}, timetable);
  ASSERT_EQ(windowed.exitCode, 0);
  MainLog running = ReadMainLog(tree_);
  EXPECT_FALSE(windowed.Recorded("device reset"));

  // Polls 4 to 6 run no pass in full screen.
  EXPECT_EQ(frozen.frames.size() + 3, running.frames.size());
  double longestFrozen = 0, longestRunning = 0;
  for (const Frame& f : frozen.frames) longestFrozen = std::max(longestFrozen, f.step);
  for (const Frame& f : running.frames) longestRunning = std::max(longestRunning, f.step);
  EXPECT_LT(longestFrozen, 0.2);
  EXPECT_GE(longestRunning, 0.39);
}

}  // namespace
