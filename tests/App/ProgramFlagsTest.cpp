// The program's flags and its first minute on a machine without a display.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "App/ProgramRunner.h"

namespace {

struct Finished {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the binary in the tree with exactly these arguments and environment changes (name=value
// sets, a bare name unsets) and collects both outputs.
Finished RunBare(const platform::TempDataTree& tree, std::vector<std::string> args,
                 const std::vector<std::string>& environment) {
  Finished finished;
  const std::string outPath = tree.NativePath("out.txt");
  const std::string errPath = tree.NativePath("err.txt");
  args.insert(args.begin(), KELVANE_BINARY);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(tree.Root().c_str()) != 0) _exit(120);
    for (const std::string& change : environment) {
      const std::size_t equals = change.find('=');
      if (equals == std::string::npos)
        unsetenv(change.c_str());
      else
        setenv(change.substr(0, equals).c_str(), change.substr(equals + 1).c_str(), 1);
    }
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(122);
    alarm(60);
    execv(argv[0], argv.data());
    _exit(121);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  finished.out = tree.ReadFile("out.txt").value_or("");
  finished.err = tree.ReadFile("err.txt").value_or("");
  return finished;
}

TEST(ProgramFlags, HelpPrintsTheUsageAndEndsWithoutStarting) {
  platform::TempDataTree tree;
  Finished help = RunBare(tree, {"--help"}, {"KELVANE_HEADLESS"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: kelvane", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("KELVANE_LOG"), std::string::npos);
  EXPECT_EQ(help.err, "");
  EXPECT_FALSE(tree.ReadFile("config.cfg").has_value());

  Finished bad = RunBare(tree, {"--headless", "--fixed-step=-1"}, {});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err, "kelvane: cannot read --fixed-step=-1 (see kelvane --help)\n");
}

// No display: the launcher cannot be shown, the window cannot be made, and the program ends
// with one line instead of running unseen; nothing was saved. On a machine without a sound card
// the sound libraries' complaints do not reach the terminal either.
TEST(ProgramFlags, WithoutADisplayTheProgramEndsWithOneLine) {
  platform::TempDataTree tree;
  ASSERT_TRUE(tree.WriteFile("config.cfg", "bloom = 0\r\n"));
  Finished run = RunBare(tree, {},
                         {"KELVANE_HEADLESS", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                          "KELVANE_LOG", "ALSOFT_DRIVERS=null"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "kelvane: cannot open the game window: no display (set DISPLAY, or play with "
            "--headless)\n");
  EXPECT_EQ(tree.ReadFile("config.cfg"), "bloom = 0\r\n");
}

// A tree whose only script is the logging "main" (every frame's step to main.log), with the
// demo's key bindings: without them the input task does not start and no pass runs.
void WriteLoggingTree(platform::TempDataTree& tree) {
  ASSERT_TRUE(tree.WriteFile("Data/Scripts/list.dat", "main t_system interface\r\n"));
  ASSERT_TRUE(tree.WriteFile("Data/Scripts/main.lua", apptest::kLoggingMainScript));
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream actions(std::string(source) + "/demo/Actions.cfg", std::ios::binary);
  std::stringstream text;
  text << actions.rdbuf();
  ASSERT_TRUE(tree.WriteFile("Actions.cfg", text.str()));
}

// The step the main script saw in each frame after the first, as "%f" writes it, from main.log.
std::vector<std::string> FrameSteps(const std::string& mainLog) {
  std::istringstream log(mainLog);
  std::vector<std::string> steps;
  for (std::string word; log >> word;) {
    if (word != "frame") continue;
    int number = 0;
    std::string step;
    log >> number >> step;
    if (number > 1) steps.push_back(step);
  }
  return steps;
}

// Two runs with the same seed and step record the same frames, times, random numbers and dates;
// the main script saw every step as exactly the fixed one.
TEST(ProgramFlags, SeedAndFixedStepRepeatARunExactly) {
  platform::TempDataTree tree;
  WriteLoggingTree(tree);
  const std::vector<std::string> flags{"--windowed", "--seed=1234", "--fixed-step=0.025"};
  const std::string timetable = "3 text A\n4 sleep 30\n9 close\n";

  apptest::Run first = apptest::RunProgram(tree, flags, timetable);
  const std::string firstLog = tree.ReadFile("main.log").value_or("");
  apptest::Run second = apptest::RunProgram(tree, flags, timetable);
  const std::string secondLog = tree.ReadFile("main.log").value_or("");

  ASSERT_EQ(first.exitCode, 0);
  ASSERT_EQ(second.exitCode, 0);
  EXPECT_EQ(first.record, second.record);
  EXPECT_EQ(firstLog, secondLog);
  // Local time starts at 2000-01-01 12:00 and follows the clock through the passes.
  ASSERT_FALSE(first.record.empty());
  EXPECT_EQ(first.record.back().rfind("end frames ", 0), 0u) << first.record.back();
  EXPECT_NE(first.record.back().find(" local 2000-01-01 12:00:0"), std::string::npos)
      << first.record.back();
  EXPECT_EQ(first.record.back().find(" local 2000-01-01 12:00:00.000"), std::string::npos)
      << first.record.back();
  const std::vector<std::string> steps = FrameSteps(firstLog);
  EXPECT_GE(steps.size(), 4u);
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(steps[i], "0.025000") << "frame " << i + 2;
}

// A list of steps: the passes take them in turn, over and over, and two runs still repeat
// exactly.
TEST(ProgramFlags, AListOfFixedStepsIsTakenPassByPassInTurn) {
  platform::TempDataTree tree;
  WriteLoggingTree(tree);
  const std::vector<std::string> flags{"--windowed", "--seed=7", "--fixed-step=0.016,0.05,0.03"};
  const std::string timetable = "3 text A\n12 close\n";

  apptest::Run first = apptest::RunProgram(tree, flags, timetable);
  const std::string firstLog = tree.ReadFile("main.log").value_or("");
  apptest::Run second = apptest::RunProgram(tree, flags, timetable);
  ASSERT_EQ(first.exitCode, 0);
  ASSERT_EQ(second.exitCode, 0);
  EXPECT_EQ(first.record, second.record);
  EXPECT_EQ(firstLog, tree.ReadFile("main.log").value_or(""));

  const std::vector<std::string> steps = FrameSteps(firstLog);
  ASSERT_GE(steps.size(), 7u);
  const std::vector<std::string> cycle{"0.016000", "0.050000", "0.030000"};
  const auto start = std::find(cycle.begin(), cycle.end(), steps[0]);
  ASSERT_NE(start, cycle.end()) << steps[0];
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(steps[i], cycle[(start - cycle.begin() + i) % cycle.size()]) << "frame " << i + 2;
}

}  // namespace
