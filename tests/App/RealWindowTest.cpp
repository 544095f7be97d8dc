// The game on a real window: OpenGL through Mesa on SDL's offscreen driver, OpenAL's null output.
// The timetable goes from the intro to the main menu and on into a race on level1, and takes a
// screenshot of each; the test reads the PNG files back and looks at what they show (in the race:
// the player's car, its tail-light glows, the road ahead, the sky and the HUD). The two pictures
// are left beside the test's output (menu.png, race.png) for a person to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "App/ProgramRunner.h"
#include "Platform/Graphics/ImageCodec.h"

namespace {

namespace fs = std::filesystem;

// Screen points are the 1024 x 768 layout's button centres moved by the "center" anchor onto the
// 640 x 480 window: (x - 192, y - 144). The race shot is taken a second after the player's car is
// first hit, once the chase camera has drawn back from its start distance: the mill's smoke and
// the cars' lamp glows are on the frame.
constexpr const char* kMenuThenRace =
    "wait intro add_object\n"
    "+5 key Space down\n"
    "+7 key Space up\n"
    "wait menu add_object\n"
    "+10 screenshot menu.png\n"
    // New game, the profile's OK, the shop's Race, the race choice's Start (level1).
    "+15 mouse 320 116\n"
    "+17 button 0 down\n"
    "+19 button 0 up\n"
    "wait profile add_object\n"
    "+8 mouse 320 248\n"
    "+10 button 0 down\n"
    "+12 button 0 up\n"
    "wait shop add_object\n"
    "+5 mouse 446 459\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "wait levels add_object\n"
    "+5 mouse 320 303\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "wait jeep add_object\n"
    "wait jeep damage\n"
    "+60 screenshot race.png\n"
    "+65 close\n";

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A decoded screenshot, rows from the top.
class Picture {
 public:
  bool Load(const std::string& png) {
    platform::gfx::DecodedImage image;
    if (!platform::gfx::DecodeImageFile(png.data(), png.size(), image)) return false;
    width_ = static_cast<int>(image.info.Width);
    height_ = static_cast<int>(image.info.Height);
    pixels_ = std::move(image.levels.at(0));
    return true;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // A8R8G8B8 in memory: blue, green, red, alpha.
  Rgb At(int x, int y) const {
    const std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    return {p[2], p[1], p[0]};
  }
  template <typename Test>
  int Count(int left, int top, int right, int bottom, Test test) const {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, height_); ++y)
      for (int x = std::max(left, 0); x < std::min(right, width_); ++x)
        if (test(At(x, y))) ++n;
    return n;
  }
  // The mean colour of one row between two columns.
  Rgb RowMean(int y, int left, int right) const {
    long r = 0, g = 0, b = 0;
    for (int x = left; x < right; ++x) {
      const Rgb c = At(x, y);
      r += c.r;
      g += c.g;
      b += c.b;
    }
    const long n = right - left;
    return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

bool Near(const Rgb& c, const Rgb& to, int tolerance) {
  return std::abs(c.r - to.r) <= tolerance && std::abs(c.g - to.g) <= tolerance &&
         std::abs(c.b - to.b) <= tolerance;
}

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> copied = apptest::CopyDemoTree(tree_);
    if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    ASSERT_EQ(*copied, "");
  }

  // Reads a screenshot the run saved and leaves a copy in the test's working directory.
  bool Keep(const std::string& name, Picture& picture) {
    std::optional<std::string> png = tree_.ReadFile(name);
    if (!png) return false;
    std::error_code error;
    fs::copy_file(tree_.NativePath(name), fs::current_path() / name,
                  fs::copy_options::overwrite_existing, error);
    std::printf("screenshot kept: %s\n", (fs::current_path() / name).c_str());
    return picture.Load(*png);
  }

  platform::TempDataTree tree_;
};

TEST_F(RealWindow, TheMenuAndARaceShowOnScreen) {
  apptest::Run run =
      apptest::RunProgram(tree_, {"--windowed", "--fixed-step=0.0166667", "--seed=1"},
                          kMenuThenRace, "", /*logToStderr=*/true,
                          /*onScreen=*/true, /*timeoutSeconds=*/600);
  if (run.exitCode == 1 && run.log.find("cannot open the game window") != std::string::npos)
    GTEST_SKIP() << "no OpenGL context can be made here: " << run.log;
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const std::string record = ::testing::PrintToString(run.record);

  // --- The main menu.
  Picture menu;
  ASSERT_TRUE(Keep("menu.png", menu)) << record;
  ASSERT_EQ(menu.Width(), 640);
  ASSERT_EQ(menu.Height(), 480);
  bool menuLine = false;
  for (const std::string& l : run.record)
    menuLine =
        menuLine || std::regex_match(l, std::regex("[0-9]+ screenshot menu\\.png 640x480 "
                                                   "player none cars 0 particle-quads 0 "
                                                   "windows [1-9][0-9]* sprites 0 lights 0"));
  EXPECT_TRUE(menuLine) << record;
  // Not one colour: the background's corner differs from a button's face.
  const Rgb background = menu.At(8, 300);
  EXPECT_GT(menu.Count(0, 0, 640, 480, [&](Rgb c) { return !Near(c, background, 24); }), 20000);
  // The title "KELVANE" in the title font's colour (FFD060) on the title plate, which the layout
  // puts at 256,150 512 x 80, that is 64..576 x 6..86 on this window.
  const int title = menu.Count(64, 6, 576, 86, [](Rgb c) { return Near(c, {255, 208, 96}, 40); });
  EXPECT_GE(title, 300) << "title glyph pixels";
  const int plate = menu.Count(64, 6, 576, 86, [](Rgb c) { return c.r + c.g + c.b < 120; });
  EXPECT_GE(plate, 10000) << "dark title plate pixels";

  // --- The race.
  std::smatch at;
  const std::regex shotLine(
      "[0-9]+ screenshot race\\.png 640x480 player ([0-9.-]+) ([0-9.-]+) cars ([0-9]+) "
      "particle-quads ([0-9]+) windows ([0-9]+) sprites ([0-9]+) lights ([0-9]+)");
  const std::string* line = nullptr;
  for (const std::string& l : run.record)
    if (std::regex_match(l, at, shotLine)) line = &l;
  ASSERT_TRUE(line) << record;
  std::regex_match(*line, at, shotLine);
  const int px = static_cast<int>(std::stod(at[1].str()));
  const int py = static_cast<int>(std::stod(at[2].str()));
  EXPECT_GE(std::stoi(at[3].str()), 1) << *line;
  EXPECT_GE(std::stoi(at[4].str()), 1) << *line;
  EXPECT_GE(std::stoi(at[5].str()), 1) << *line;
  // Lamps: the player's two tail-light glows face the chase camera, and every car hands its two
  // point lights to the device (the mill beside the start adds its lantern's).
  EXPECT_GE(std::stoi(at[6].str()), 2) << *line;
  EXPECT_GE(std::stoi(at[7].str()), 2) << *line;
  ASSERT_TRUE(px >= 0 && px < 640 && py >= 0 && py < 480) << *line;

  Picture race;
  ASSERT_TRUE(Keep("race.png", race));
  ASSERT_EQ(race.Width(), 640);
  // The player's body is 230,20,20 in its texture; lit and shaded it stays a strong red. The box
  // around the player's point stops above the HUD's weapon row (from 384 down on this window),
  // whose first weapon is red too.
  const int red = race.Count(px - 120, py - 100, px + 120, std::min(py + 100, 384),
                             [](Rgb c) { return c.r >= 100 && c.g * 3 <= c.r && c.b * 3 <= c.r; });
  EXPECT_GE(red, 200) << "red body pixels around " << px << "," << py;
  // The tail lights' red glows are added over the body: red runs full while green rises above
  // the paint's (230,20,20 at most, lit).
  // The weapon row's red slot lies left of x 70.
  const int glow = race.Count(std::max(px - 120, 70), py - 100, px + 120, py + 100, [](Rgb c) {
    return c.r >= 250 && c.g >= 40 && c.g <= 200 && c.b <= c.g;
  });
  EXPECT_GE(glow, 20) << "tail-light glow pixels around " << px << "," << py;
  std::printf("red %d, glow %d pixels around the player\n", red, glow);
  // The chase camera looks level, so the horizon runs along the middle row and the rows above it
  // are sky: below the start gate's beam (which crosses the rows above 130), right of the level's
  // mill and between the HUD's plates (left up to 240, right from 424) they change from top to
  // bottom, one way, in some channel.
  std::vector<Rgb> rows;
  for (int y = 140; y <= 230; y += 15) rows.push_back(race.RowMean(y, 300, 420));
  bool gradient = false;
  for (int channel = 0; channel < 3 && !gradient; ++channel) {
    auto value = [&](const Rgb& c) { return channel == 0 ? c.r : channel == 1 ? c.g : c.b; };
    const int change = value(rows.back()) - value(rows.front());
    bool oneWay = std::abs(change) >= 30;
    for (std::size_t i = 1; i < rows.size() && oneWay; ++i)
      oneWay = (value(rows[i]) - value(rows[i - 1])) * (change > 0 ? 1 : -1) >= -4;
    gradient = oneWay;
  }
  EXPECT_TRUE(gradient) << "top " << rows.front().r << "," << rows.front().g << ","
                        << rows.front().b << " bottom " << rows.back().r << "," << rows.back().g
                        << "," << rows.back().b;
  // Just ahead of the player's car (above its roof on the picture) lies the road: the asphalt's
  // grey (3A3A3E to 505056 in its texture, lit by the evening light), its channels close together,
  // not the green or brown of the ground beside it nor the white of its edge lines.
  auto asphalt = [](Rgb c) {
    const int high = std::max({c.r, c.g, c.b}), low = std::min({c.r, c.g, c.b});
    return high <= 170 && low >= 25 && high - low <= 14;
  };
  const int aheadLeft = px - 50, aheadRight = px + 70, aheadTop = py - 50, aheadBottom = py - 25;
  const int ahead = race.Count(aheadLeft, aheadTop, aheadRight, aheadBottom, asphalt);
  EXPECT_GE(ahead, (aheadRight - aheadLeft) * (aheadBottom - aheadTop) / 2)
      << "asphalt pixels ahead of the car at " << px << "," << py;
  // Right of the player's car and left of the HUD's column the road runs on under the detail of
  // its texture: neither the white of a bloom over nothing nor one flat colour (what earlier
  // frames left behind).
  long sum[3] = {0, 0, 0};
  const int left = 430, top = 300, right = 590, bottom = 380;  // above the HUD's weapon row
  const int area = (right - left) * (bottom - top);
  race.Count(left, top, right, bottom, [&](Rgb c) {
    sum[0] += c.r;
    sum[1] += c.g;
    sum[2] += c.b;
    return true;
  });
  const Rgb ground{static_cast<int>(sum[0] / area), static_cast<int>(sum[1] / area),
                   static_cast<int>(sum[2] / area)};
  const std::string groundText =
      std::to_string(ground.r) + "," + std::to_string(ground.g) + "," + std::to_string(ground.b);
  EXPECT_LT(std::max({ground.r, ground.g, ground.b}), 200) << "road mean " << groundText;
  const int grain =
      race.Count(left, top, right, bottom, [&](Rgb c) { return !Near(c, ground, 4); });
  EXPECT_GE(grain, area / 5) << "road pixels away from its mean " << groundText;
  std::printf("asphalt %d ahead at %d,%d; road mean %s, %d of %d pixels away from it\n", ahead, px,
              py, groundText.c_str(), grain, area);
  // The HUD's armour icon, grey 808080 with a black frame, at 16,16 24 x 24 from the top left.
  const int panel = race.Count(19, 19, 37, 37, [](Rgb c) { return Near(c, {128, 128, 128}, 6); });
  EXPECT_GE(panel, 18 * 18 * 9 / 10) << "HUD armour icon pixels";
}

}  // namespace
