// The core functions that load, draw, animate and fade on the real program as it starts: a "main"
// script of its own starts a race, loads the demo's windmill and a description that does not
// exist, turns the sails once with itself as the animation's listener, draws them and a debug
// line every frame, then fades the frame to black and ends the game. Headless, the script's own log
// shows what it was given and heard (under the sanitizers, leaks included); on a real window
// (Mesa's llvmpipe through SDL's offscreen driver) the screenshots show the sails, the red line,
// then black.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "App/ProgramRunner.h"
#include "Platform/Graphics/ImageCodec.h"

namespace {

namespace fs = std::filesystem;

// The script starts a race on level1 (the chase camera is the frame's camera) and keeps the sails
// 4 units before the camera, turned about z to face it, with the line across the view 1 below
// them. The notices come while the sails are drawn.
constexpr const char* kCoreMain = R"(local log = io.open("core.log", "w")
local function note(...)
  log:write(table.concat({...}, " "), "\n")
  log:flush()
end
SetPlayerName("democar")
InitLevel("level1", false)
StartLevel()
local mill = LoadRenderObject("windmill.rdf", 19)
local standIn = LoadRenderObject("no_such_thing.rdf", 19)
note("loaded", PointerToString(mill), PointerToString(standIn),
     PointerToString(GetChildObject(standIn, "wrong")))
note("me", PointerToString(globalObject))
SetAnimation(mill, "spin", 1, 1, 3, globalObject)
local frame, stopped = 0, nil
while true do
  frame = frame + 1
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    note("cmd", command, GetCurrentParams(globalObject))
    if command == "animation_stopped" then stopped = frame end
  end
  local ex, ey, ez, tx, ty, tz = GetCameraPositions()
  local dx, dy, dz = tx - ex, ty - ey, tz - ez
  local length = math.sqrt(dx * dx + dy * dy + dz * dz)
  local flat = math.sqrt(dx * dx + dy * dy)
  if length > 0 and flat > 0 then
    local px, py, pz = ex + 4 * dx / length, ey + 4 * dy / length, ez + 4 * dz / length
    SetPTransformation(mill, px, py, pz, 0, 0, math.atan2(-dx, dy))
    local rx, ry = -dy / flat, dx / flat
    DrawLine(px - 2 * rx, py - 2 * ry, pz - 1, px + 2 * rx, py + 2 * ry, pz - 1)
  end
  DrawDynamicObject(mill)
  if stopped and frame == stopped + 2 then
    SetFade(0)
    note("faded")
  end
  if stopped and frame == stopped + 40 then KillAllTasks() end
  Update()
end
)";

class CoreFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> copied = apptest::CopyDemoTree(tree_);
    if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    ASSERT_EQ(*copied, "");
    ASSERT_TRUE(tree_.WriteFile("Data/Scripts/main.lua", kCoreMain));
  }

  std::vector<std::string> ScriptLog() {
    std::vector<std::string> lines;
    std::istringstream in(tree_.ReadFile("core.log").value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  platform::TempDataTree tree_;
};

TEST_F(CoreFunctions, ScriptsLoadDrawAnimateAndFadeOnTheRealProgram) {
  apptest::Run run = apptest::RunProgram(tree_, {"--windowed", "--fixed-step=0.0166667"}, "", "",
                                         /*logToStderr=*/true);
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(run.log.find("ERROR: AddressSanitizer"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("runtime error"), std::string::npos) << run.log;

  const std::vector<std::string> lines = ScriptLog();
  ASSERT_GE(lines.size(), 2u) << ::testing::PrintToString(lines);
  // Two objects, and the stand-in is the tree of "wrong.rdf" (its node is named "wrong").
  std::istringstream loaded(lines[0]);
  std::string word, mill, standIn, wrongNode;
  loaded >> word >> mill >> standIn >> wrongNode;
  EXPECT_EQ(word, "loaded");
  EXPECT_NE(mill, "0");
  EXPECT_NE(standIn, "0");
  EXPECT_NE(standIn, mill);
  EXPECT_NE(wrongNode, "0");
  ASSERT_EQ(lines[1].rfind("me ", 0), 0u);
  const std::string me = lines[1].substr(3);

  // Frame 3 of twelve reported once, then the single pass stops: both to the listener, with its
  // own handle; then the fade.
  std::vector<std::string> heard;
  for (const std::string& line : lines)
    if (line.rfind("cmd animation_", 0) == 0 || line == "faded") heard.push_back(line);
  EXPECT_EQ(heard, (std::vector<std::string>{"cmd animation_report " + me,
                                             "cmd animation_stopped " + me, "faded"}));
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A decoded screenshot, rows from the top.
struct Picture {
  bool Load(const std::string& png) {
    platform::gfx::DecodedImage image;
    if (!platform::gfx::DecodeImageFile(png.data(), png.size(), image)) return false;
    width = static_cast<int>(image.info.Width);
    height = static_cast<int>(image.info.Height);
    pixels = std::move(image.levels.at(0));
    return true;
  }
  // A8R8G8B8 in memory: blue, green, red, alpha.
  Rgb At(int x, int y) const {
    const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[2], p[1], p[0]};
  }
  template <typename Test>
  int Count(int left, int top, int right, int bottom, Test test) const {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
      for (int x = std::max(left, 0); x < std::min(right, width); ++x)
        if (test(At(x, y))) ++n;
    return n;
  }
  int width = 0, height = 0;
  platform::gfx::ByteBlock pixels;
};

// Taken two frames after frame 3 was reported, and well after the fade.
constexpr const char* kShots =
    "wait main animation_report\n"
    "+2 screenshot drawn.png\n"
    "wait main animation_stopped\n"
    "+20 screenshot faded.png\n";

TEST_F(CoreFunctions, TheSailsAndTheRedLineShowThenTheFrameFadesToBlack) {
  apptest::Run run =
      apptest::RunProgram(tree_, {"--windowed", "--fixed-step=0.0166667"}, kShots, "",
                          /*logToStderr=*/true, /*onScreen=*/true, /*timeoutSeconds=*/300);
  if (run.exitCode == 1 && run.log.find("cannot open the game window") != std::string::npos)
    GTEST_SKIP() << "no OpenGL context can be made here: " << run.log;
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const std::string record = ::testing::PrintToString(run.record);

  Picture drawn, faded;
  for (auto [name, picture] : {std::pair{"drawn.png", &drawn}, std::pair{"faded.png", &faded}}) {
    std::optional<std::string> png = tree_.ReadFile(name);
    ASSERT_TRUE(png && picture->Load(*png)) << name << " " << record;
    std::error_code error;
    fs::copy_file(tree_.NativePath(name), fs::current_path() / name,
                  fs::copy_options::overwrite_existing, error);
    ASSERT_EQ(picture->width, 640);
    ASSERT_EQ(picture->height, 480);
  }

  // The sails: the crate's browns, dimly lit, above the horizon where only the sky is (no
  // other brown thing stands in level1's view from the start).
  auto brown = [](const Rgb& c) { return c.r < 100 && c.b < 40 && c.r > c.b + 15 && c.g > c.b; };
  EXPECT_GT(drawn.Count(0, 0, 640, 240, brown), 1000);
  // The line: pure red (the car's paint is not), 4 units across the view under the sails.
  auto red = [](const Rgb& c) { return c.r >= 250 && c.g <= 5 && c.b <= 5; };
  EXPECT_GT(drawn.Count(0, 240, 640, 480, red), 300);
  EXPECT_EQ(drawn.Count(0, 0, 640, 240, red), 0);
  // Faded: all black, the line too.
  auto black = [](const Rgb& c) { return c.r + c.g + c.b == 0; };
  EXPECT_EQ(faded.Count(0, 0, 640, 480, black), 640 * 480);
}

}  // namespace
