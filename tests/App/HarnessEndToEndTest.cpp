// The test harness of the real program: a timetable of keys, pointer, buttons and wheel reaches
// the scripts, a wait holds the lines after it until a script takes the command, the record lists
// every delivered command in order and repeats byte for byte, and a screenshot is a PNG of the
// back buffer's size.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "App/ProgramRunner.h"
#include "Platform/Graphics/ImageCodec.h"

namespace {

namespace fs = std::filesystem;

// Key "Up" and "Space" are "forward" and "handbrake" in the tree's Actions.cfg; mouse button 1 is
// the action "mouse1" and a wheel turn away from the user "prev_weapon".
constexpr const char* kTimetable =
    "# the first key comes before the wait is reached and does not meet it\n"
    "1 key Up down\n"
    "3 key Up up\n"
    "wait main key_action\n"
    "+2 key Space down\n"
    "+3 key Nope down\n"
    "+4 key Space up\n"
    "+5 wheel 120\n"
    "+6 mouse 30 40\n"
    "+6 button 1 down\n"
    "+8 button 1 up\n"
    "+9 screenshot shot.png\n"
    "+12 close\n";

class HarnessTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> copied = apptest::CopyDemoTree(tree_);
    if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    ASSERT_EQ(*copied, "");
    // One script of ours that logs what it takes, whatever the demo's flow does.
    ASSERT_TRUE(
        tree_.WriteFile("Data/Scripts/list.dat", "main t_system main interface action_listener\n"));
    ASSERT_TRUE(tree_.WriteFile("Data/Scripts/main.lua", apptest::kLoggingMainScript));
    ASSERT_TRUE(tree_.WriteFile("Actions.cfg",
                                "forward;Accelerate;Up;false\n"
                                "handbrake;Handbrake;Space;false\n"));
  }

  // The record's command lines without their frame: "<script> <command> <params>".
  static std::vector<std::string> Commands(const apptest::Run& run) {
    std::vector<std::string> commands;
    for (const std::string& line : run.record) {
      const std::size_t space = line.find(' ');
      if (space != std::string::npos && line.compare(space, 6, " main ") == 0)
        commands.push_back(line.substr(space + 1));
    }
    return commands;
  }

  platform::TempDataTree tree_;
};

TEST_F(HarnessTree, TimetableReachesTheScriptAndTheRecordRepeatsByteForByte) {
  const std::vector<std::string> flags{"--fixed-step=0.0166667", "--seed=1"};
  apptest::Run first = apptest::RunProgram(tree_, flags, kTimetable, "", /*logToStderr=*/true);
  ASSERT_EQ(first.exitCode, 0) << first.log;

  // The record lists what the script took, in the order it took it.
  std::vector<std::string> logged;
  std::istringstream mainLog(tree_.ReadFile("main.log").value_or(""));
  for (std::string line; std::getline(mainLog, line);)
    if (line.rfind("cmd ", 0) == 0) logged.push_back("main " + line.substr(4));
  EXPECT_EQ(Commands(first), logged);
  EXPECT_EQ(logged,
            (std::vector<std::string>{"main key_action forward,1", "main key_action forward,0",
                                      "main any_key ", "main key_action handbrake,1",
                                      "main key_action handbrake,0", "main any_key ",
                                      "main key_action prev_weapon,0", "main key_action mouse1,0",
                                      "main mouse_move 0.05,0.08", "main key_action mouse1,1"}));
  // "forward,0" came in pass 3, after the wait was reached: the lines after it count from there.
  EXPECT_TRUE(first.Recorded("3 main key_action forward,0"));
  EXPECT_TRUE(first.Recorded("5 main key_action handbrake,1"));
  EXPECT_TRUE(first.RecordedPrefix("end frames 15 ")) << ::testing::PrintToString(first.record);

  // The bad line is reported once, by number and text, and the lines after it still ran.
  EXPECT_NE(first.log.find("line 6 \"+3 key Nope down\" not understood, skipped"),
            std::string::npos)
      << first.log;

  apptest::Run second = apptest::RunProgram(tree_, flags, kTimetable);
  ASSERT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.record, first.record);
}

TEST_F(HarnessTree, ScreenshotIsAPngOfTheBackBufferSize) {
  ASSERT_TRUE(tree_.WriteFile("Shots/readme.txt", "screenshots\n"));
  apptest::Run run = apptest::RunProgram(tree_, {"--fixed-step=0.0166667", "--seed=1"},
                                         "2 screenshot shots\\menu.png\n4 close\n");
  ASSERT_EQ(run.exitCode, 0);
  // The frame presented in the pass of poll 2; the headless device keeps no pixels, so it is
  // blank, at the size of the back buffer.
  EXPECT_TRUE(run.RecordedPrefix("2 screenshot shots\\menu.png 640x480 blank player none cars 0 "))
      << ::testing::PrintToString(run.record);
  std::optional<std::string> png = tree_.ReadFile("Shots/menu.png");
  ASSERT_TRUE(png.has_value()) << "the file name goes through the data tree's resolver";
  ASSERT_GE(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>((*png)[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>((*png)[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>((*png)[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>((*png)[at + 3]));
  };
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  EXPECT_EQ(be32(16), 640u);
  EXPECT_EQ(be32(20), 480u);
}

// In a race the record hashes every vehicle pose each 600 race frames and tells where the player
// is on a screenshot; both repeat byte for byte.
TEST_F(HarnessTree, RaceRecordsPoseHashesAndThePlayerOnTheScreenshotRepeatably) {
  ASSERT_TRUE(tree_.WriteFile("Data/Scripts/main.lua", R"(InitPlayer()
CommitCarSettings()
InitLevel("level1", true)
StartLevel()
SetLevelStarted(true)
SetUpdateTime(true)
while true do
  Update()
end
)"));
  const std::vector<std::string> flags{"--fixed-step=0.0166667", "--seed=1"};
  const std::string timetable = "300 screenshot race.png\n610 close\n";
  // Four cars race 610 frames under the sanitizers: on a loaded machine the wall clock runs far
  // ahead of the processor time, which bounds a spinning run instead.
  auto race = [&] {
    return apptest::RunProgram(tree_, flags, timetable, "", /*logToStderr=*/false,
                               /*onScreen=*/false, /*timeoutSeconds=*/600, /*cpuSeconds=*/120);
  };
  apptest::Run first = race();
  ASSERT_EQ(first.exitCode, 0);
  std::vector<std::string> noted;
  for (const std::string& line : first.record)
    if (line.find(" poses ") != std::string::npos || line.find(" screenshot ") != std::string::npos)
      noted.push_back(line);
  ASSERT_EQ(noted.size(), 2u) << ::testing::PrintToString(first.record);
  EXPECT_TRUE(std::regex_match(noted[0], std::regex("300 screenshot race\\.png 640x480 blank "
                                                    "player [0-9.-]+ [0-9.-]+ cars [0-9]+ "
                                                    "particle-quads [0-9]+ windows [0-9]+ "
                                                    "sprites [0-9]+ lights [0-9]+")))
      << noted[0];
  EXPECT_TRUE(std::regex_match(noted[1], std::regex("[0-9]+ poses 600 [0-9a-f]{16}"))) << noted[1];
  // The point is projected with the current camera: the chase camera behind the player puts the
  // player on the frame.
  std::smatch at;
  ASSERT_TRUE(std::regex_search(noted[0], at, std::regex("player ([0-9.-]+) ([0-9.-]+) ")));
  const double x = std::stod(at[1].str()), y = std::stod(at[2].str());
  EXPECT_TRUE(x >= 0 && x <= 640 && y >= 0 && y <= 480) << noted[0];

  apptest::Run second = race();
  ASSERT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.record, first.record);
}

// The same timetable drives the real window and input devices, and the screenshot is read back
// from what OpenGL drew.
TEST_F(HarnessTree, TimetableDrivesTheRealBackend) {
  apptest::Run run = apptest::RunProgram(tree_, {"--windowed", "--fixed-step=0.0166667"},
                                         "2 key Up down\n4 key Up up\n6 screenshot shot.png\n"
                                         "9 close\n",
                                         "", /*logToStderr=*/true, /*onScreen=*/true);
  if (run.exitCode == 1 && run.log.find("cannot open the game window") != std::string::npos)
    GTEST_SKIP() << "no display: " << run.log;
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(run.Recorded("2 main key_action forward,1")) << ::testing::PrintToString(run.record);
  EXPECT_TRUE(run.Recorded("4 main key_action forward,0"));
  EXPECT_TRUE(run.RecordedPrefix("6 screenshot shot.png 640x480 player "))
      << ::testing::PrintToString(run.record);
  std::optional<std::string> png = tree_.ReadFile("shot.png");
  ASSERT_TRUE(png.has_value());
  platform::gfx::DecodedImage image;
  ASSERT_TRUE(platform::gfx::DecodeImageFile(png->data(), png->size(), image));
  EXPECT_EQ(image.info.Width, 640u);
  EXPECT_EQ(image.info.Height, 480u);
}

}  // namespace
