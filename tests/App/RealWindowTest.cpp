// The game on a real window: OpenGL through Mesa on SDL's offscreen driver, OpenAL's null output.
// The timetable goes from the intro to the main menu and on into a race on level1, and takes a
// screenshot of each; the test reads the PNG files back and looks at what they show (in the race:
// the player's car, its tail-light glows, the road ahead, the sky and the HUD). The pictures are
// left beside the test's output (intro.png, menu.png, race.png, race_fullscreen.png,
// race_midday_clear.png, race_midday_overcast.png, and the fade_*.png and fresh_*.png of the
// fade test) for a person to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>

#include "App/ProgramRunner.h"
#include "Platform/Graphics/ImageCodec.h"

namespace {

namespace fs = std::filesystem;

// Screen points are the 1024 x 768 layout's button centres moved by the "center" anchor onto the
// 640 x 480 window: (x - 192, y - 144). The race shot is taken two and a half seconds into the
// race, once the chase camera has drawn back from its start distance: the mill's smoke and the
// cars' lamp glows are on the frame.
constexpr const char* kMenuThenRace =
    "wait intro add_object\n"
    "+3 screenshot intro.png\n"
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
    // The main script starts the race in the next pass: its loading screen is presented first.
    "+10 screenshot loading.png\n"
    "wait jeep add_object\n"
    "+150 screenshot race.png\n"
    "+155 close\n";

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
  platform::gfx::ByteBlock pixels_;
};

bool Near(const Rgb& c, const Rgb& to, int tolerance) {
  return std::abs(c.r - to.r) <= tolerance && std::abs(c.g - to.g) <= tolerance &&
         std::abs(c.b - to.b) <= tolerance;
}

int Luma(const Rgb& c) { return (c.r * 299 + c.g * 587 + c.b * 114) / 1000; }

// The HUD's labels that stand on the sky itself, "Ammo" (578..634 x 88..108 on this window) and
// "Heat" (534..578 x 188..208): the median brightness of each box is the sky's, and the glyphs'
// white must stand at least `margin` above it. Returns how many pixels do in the box that has
// fewest.
int HudTextPixelsAboveSky(const Picture& picture, int margin, int* skyLuma) {
  const int boxes[2][4] = {{578, 88, 634, 108}, {534, 188, 578, 208}};
  int fewest = 1 << 30;
  for (const auto& box : boxes) {
    std::vector<int> lumas;
    for (int y = box[1]; y < box[3]; ++y)
      for (int x = box[0]; x < box[2]; ++x) lumas.push_back(Luma(picture.At(x, y)));
    std::nth_element(lumas.begin(), lumas.begin() + static_cast<long>(lumas.size() / 2),
                     lumas.end());
    const int sky = lumas[lumas.size() / 2];
    if (skyLuma) *skyLuma = std::max(*skyLuma, sky);
    fewest = std::min(fewest, picture.Count(box[0], box[1], box[2], box[3],
                                            [&](Rgb c) { return Luma(c) >= sky + margin; }));
  }
  return fewest;
}

// The race pictures' timetable with the race shot under another name, the pointer's moves in
// pixels of a window `scale` times the 640 x 480 picture (a full-screen window covers the
// offscreen driver's 1024 x 768 display: 1.6).
std::string RaceTimetable(const std::string& shot, double scale = 1.0) {
  std::string text = kMenuThenRace;
  text.replace(text.find("race.png"), 8, shot);
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    int wait = 0, x = 0, y = 0;
    if (std::sscanf(line.c_str(), "+%d mouse %d %d", &wait, &x, &y) == 3)
      line = "+" + std::to_string(wait) + " mouse " + std::to_string(std::lround(x * scale)) + " " +
             std::to_string(std::lround(y * scale));
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

// The car's script for the fade test, in place of the demo's: the car stands on the grid while
// the demo's own main script runs the race. 4.5 s after the car's arrival in the first race it is
// put back on the road (a respawn with its fade), and "respawn_due" is sent, the timetable's
// signal to pause and restart. In the second race "hud_due" comes at 4 s; at 8 s the script ends
// the race as the race's messages would ("race_outcome"), and the main script shows the results
// 3 s later: 0.35 s before that the car is put back again ("last_respawn"), so the race ends in
// the middle of the fade. With RESPAWNS false it only sends the signals: a fresh run's same
// screens.
constexpr const char* kFadeCarScript = R"(local RESPAWNS = true
local car, clock, step, race = nil, 0, 0, 0
local function respawn() if RESPAWNS then Spawn(car) end end
while true do
  while SetNextCommand(globalObject) do
    local command, param = GetCurrentCommand(globalObject), GetCurrentParams(globalObject)
    if command == "add_object" then
      car, clock, step, race = StringToPointer(param), 0, 0, race + 1
    elseif command == "delete_object" then
      car = nil
    end
  end
  if car then
    clock = clock + GetDeltaTime()
    if race == 1 and step == 0 and clock >= 4.5 then
      step = 1
      respawn()
      SendCommandByName("jeep", "respawn_due", "")
    elseif race == 2 and step == 0 and clock >= 4 then
      step = 1
      SendCommandByName("jeep", "hud_due", "")
    elseif race == 2 and step == 1 and clock >= 8 then
      step = 2
      SendCommandByName("main", "race_outcome", "lost!")
    elseif race == 2 and step == 2 and clock >= 10.65 then
      step = 3
      respawn()
      SendCommandByName("jeep", "last_respawn", "")
    end
  end
  Update()
end
)";

// A new profile's race on level1; Escape 0.2 s into the first respawn (the fade brightening from
// black), the pause menu's picture, Restart; the second race's HUD and its picture 0.2 s into
// the last respawn; the results, Continue, the shop's Escape, and the main menu. Screenshots are
// named with `prefix`.
std::string FadeTimetable(const std::string& prefix) {
  auto shot = [&](const char* when, const char* name) {
    return std::string(when) + " screenshot " + prefix + name + ".png\n";
  };
  return std::string(apptest::kIntroToNewProfileAnn) +
         "+5 mouse 446 459\n+7 button 0 down\n+9 button 0 up\n"
         "wait levels add_object\n"
         "+5 mouse 320 303\n+7 button 0 down\n+9 button 0 up\n"
         "wait jeep respawn_due\n"
         "+12 key Esc down\n+14 key Esc up\n" +
         shot("+26", "pause") + "+30 mouse 320 230\n+32 button 0 down\n+34 button 0 up\n" +
         "wait jeep hud_due\n" + shot("+5", "race") + "wait jeep last_respawn\n" +
         shot("+12", "ending") + "wait results add_object\n" + shot("+10", "results") +
         "+15 mouse 320 440\n+17 button 0 down\n+19 button 0 up\n" +
         "wait shop add_object\n+5 key Esc down\n+7 key Esc up\n" + "wait menu add_object\n" +
         shot("+10", "menu") +
         "+15 key Esc down\n+17 key Esc up\n+19 key Left down\n+21 key Left up\n"
         "+23 key Enter down\n+25 key Enter up\n";
}

// The mean brightness of a box of the picture (0..255).
double MeanLuma(const Picture& picture, int left, int top, int right, int bottom) {
  double sum = 0;
  const int n = picture.Count(left, top, right, bottom, [&](Rgb c) {
    sum += (c.r * 299 + c.g * 587 + c.b * 114) / 1000.0;
    return true;
  });
  return n ? sum / n : 0.0;
}

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> copied = apptest::CopyDemoTree(tree_);
    if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    ASSERT_EQ(*copied, "");
  }

  // The program in a window on the demo tree, its runs repeatable.
  apptest::Run RunWindowed(const std::string& timetable, int timeoutSeconds) {
    return apptest::RunProgram(tree_, {"--windowed", "--fixed-step=0.0166667", "--seed=1"},
                               timetable, "", /*logToStderr=*/true, /*onScreen=*/true,
                               timeoutSeconds);
  }
  static bool NoGlContext(const apptest::Run& run) {
    return run.exitCode == 1 && run.log.find("cannot open the game window") != std::string::npos;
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

  // The HUD's texts stand out from the sky behind them.
  static void ExpectReadableHud(const Picture& race, const char* weather) {
    int sky = 0;
    const int text = HudTextPixelsAboveSky(race, 60, &sky);
    EXPECT_GE(text, 40) << "HUD label pixels at least 60 above the sky's " << sky << " under a "
                        << weather;
    std::printf("%s: sky brightness %d behind the HUD, %d text pixels above it\n", weather, sky,
                text);
  }

  platform::TempDataTree tree_;
};

TEST_F(RealWindow, TheMenuAndARaceShowOnScreen) {
  const apptest::Run run = RunWindowed(kMenuThenRace, 600);
  if (NoGlContext(run)) GTEST_SKIP() << "no OpenGL context can be made here: " << run.log;
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const std::string record = ::testing::PrintToString(run.record);

  // --- The intro: the video's vertical colour bars (eight of 40 pixels in 320, each 80 pixels
  // wide here) run over the whole screen, the bottom rows as the middle ones and the right part
  // as the left.
  Picture intro;
  ASSERT_TRUE(Keep("intro.png", intro)) << record;
  ASSERT_EQ(intro.Width(), 640);
  int sameColumns = 0;
  for (int x = 0; x < 640; ++x) sameColumns += Near(intro.At(x, 475), intro.At(x, 240), 40);
  EXPECT_GE(sameColumns, 600) << "columns whose bottom row shows the bar of the middle row";
  std::vector<Rgb> rightBars;
  for (int x = 420; x < 640; x += 4) {
    const Rgb c = intro.At(x, 240);
    bool seen = false;
    for (const Rgb& bar : rightBars) seen = seen || Near(bar, c, 40);
    if (!seen) rightBars.push_back(c);
  }
  EXPECT_GE(rightBars.size(), 2u) << "bar colours in the right third of the intro";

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

  // --- The loading screen as the level loads: the background over the whole window and the
  // bar, 30 per cent of the window's width, along its bottom 15 rows; nothing of the race drawn.
  Picture loading;
  ASSERT_TRUE(Keep("loading.png", loading)) << record;
  ASSERT_EQ(loading.Width(), 640);
  auto bar = [](Rgb c) { return c.r >= 150 && c.r > c.b + 60; };
  const int barWidth = 640 * 30 / 100;
  EXPECT_GE(loading.Count(0, 472, barWidth - 4, 480, bar), (barWidth - 4) * 8 * 9 / 10);
  EXPECT_EQ(loading.Count(barWidth + 4, 440, 640, 480, bar), 0);
  EXPECT_EQ(loading.Count(0, 0, 640, 440, bar), 0);
  bool loadingLine = false;
  for (const std::string& l : run.record)
    loadingLine = loadingLine || std::regex_match(l, std::regex("[0-9]+ screenshot loading\\.png "
                                                                "640x480 player none cars 0 .*"));
  EXPECT_TRUE(loadingLine) << record;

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
  ExpectReadableHud(race, "clear sky");
  EXPECT_EQ(run.log.find("not a complete framebuffer"), std::string::npos) << run.log;

  // --- The same race in full screen: the launcher's "Play in fullscreen mode" with the demo's
  // options (bloom, blur and contrast on: a multisampled device). The same race moment looks as
  // it does in the window; only edges differ, where multisampling smooths them, so the means of
  // 80 x 80 blocks stay close.
  apptest::Run fullRun = apptest::RunProgram(
      tree_, {"--fullscreen", "--fixed-step=0.0166667", "--seed=1"},
      RaceTimetable("race_fullscreen.png", 1.6), "", /*logToStderr=*/true, /*onScreen=*/true,
      /*timeoutSeconds=*/600);
  ASSERT_EQ(fullRun.exitCode, 0) << fullRun.log;
  EXPECT_EQ(fullRun.log.find("not a complete framebuffer"), std::string::npos) << fullRun.log;
  Picture full;
  ASSERT_TRUE(Keep("race_fullscreen.png", full));
  ASSERT_EQ(full.Width(), 640);
  ASSERT_EQ(full.Height(), 480);
  const Picture& window = race;
  int blocksOff = 0;
  std::string report;
  for (int by = 0; by < 6; ++by)
    for (int bx = 0; bx < 8; ++bx) {
      long sum[2][3] = {};
      for (int y = by * 80; y < by * 80 + 80; ++y)
        for (int x = bx * 80; x < bx * 80 + 80; ++x) {
          const Rgb a = window.At(x, y), b = full.At(x, y);
          sum[0][0] += a.r, sum[0][1] += a.g, sum[0][2] += a.b;
          sum[1][0] += b.r, sum[1][1] += b.g, sum[1][2] += b.b;
        }
      const Rgb a{static_cast<int>(sum[0][0] / 6400), static_cast<int>(sum[0][1] / 6400),
                  static_cast<int>(sum[0][2] / 6400)};
      const Rgb b{static_cast<int>(sum[1][0] / 6400), static_cast<int>(sum[1][1] / 6400),
                  static_cast<int>(sum[1][2] / 6400)};
      if (!Near(a, b, 12)) {
        ++blocksOff;
        report += " (" + std::to_string(bx) + "," + std::to_string(by) + ": " +
                  std::to_string(a.r) + "," + std::to_string(a.g) + "," + std::to_string(a.b) +
                  " against " + std::to_string(b.r) + "," + std::to_string(b.g) + "," +
                  std::to_string(b.b) + ")";
      }
    }
  EXPECT_LE(blocksOff, 2) << "80 x 80 blocks whose means differ:" << report;
}

// The sky at midday (the demo's day key from the start), under each weather of the demo's list
// (the record taken first, turning in within a sky second): it stays below white and the HUD's
// labels on it readable.
TEST_F(RealWindow, TheHudStaysReadableOnTheMiddaySkyUnderEveryWeather) {
  std::string sky = *tree_.ReadFile("Data/Clouds/skyscape1.txt");
  sky.replace(sky.find("startkey 0"), 10, "startkey 1");
  ASSERT_TRUE(tree_.WriteFile("Data/Clouds/skyscape1.txt", sky));
  const std::string weather = *tree_.ReadFile("Data/Clouds/weather1.txt");
  const std::size_t clear = weather.find("// clear"), overcast = weather.find("// overcast");
  ASSERT_TRUE(clear != std::string::npos && overcast != std::string::npos && clear < overcast);
  const std::string head = weather.substr(0, clear);
  std::string records[2] = {weather.substr(clear, overcast - clear), weather.substr(overcast)};
  for (std::string& record : records) {
    record.replace(record.find("fade 15"), 7, "fade 1");
    record.replace(record.find("mean "), 5, "mean 9");  // 120 and 100 become 9120 and 9100
  }
  for (int first = 0; first < 2; ++first) {
    const std::string name = first == 0 ? "clear" : "overcast";
    SCOPED_TRACE(name);
    ASSERT_TRUE(
        tree_.WriteFile("Data/Clouds/weather1.txt", head + records[first] + records[1 - first]));
    const std::string shot = "race_midday_" + name + ".png";
    const apptest::Run run = RunWindowed(RaceTimetable(shot), 600);
    if (NoGlContext(run)) GTEST_SKIP() << "no OpenGL context can be made here: " << run.log;
    ASSERT_EQ(run.exitCode, 0) << run.log;
    Picture race;
    ASSERT_TRUE(Keep(shot, race));
    ExpectReadableHud(race, (name + " midday sky").c_str());
    // Between the HUD's plates the sky is blue or grey, never white.
    const Rgb row = race.RowMean(110, 250, 420);
    EXPECT_LT(std::max({row.r, row.g, row.b}), 235) << row.r << "," << row.g << "," << row.b;
  }
}

// The HUD as a race goes on: the shotgun bought in the shop and taken in hand (E), the autopilot
// (A) to the first checkpoint, then the car held (Space) while the checkpoint timer runs down.
// Points are 640 x 480 ones: the shop's second item (the shotgun) and its Buy button, the HUD's
// texts at their layout positions moved by their anchors (top middle x - 192, bottom left y - 288).
constexpr const char* kHudTimetable =
    "wait intro add_object\n"
    "+5 key Space down\n"
    "+7 key Space up\n"
    "wait menu add_object\n"
    "+15 mouse 320 116\n"
    "+17 button 0 down\n"
    "+19 button 0 up\n"
    "wait profile add_object\n"
    "+8 mouse 320 248\n"
    "+10 button 0 down\n"
    "+12 button 0 up\n"
    "wait shop add_object\n"
    "+5 mouse 233 115\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "+15 mouse 68 459\n"
    "+17 button 0 down\n"
    "+19 button 0 up\n"
    "+25 mouse 446 459\n"
    "+27 button 0 down\n"
    "+29 button 0 up\n"
    "wait levels add_object\n"
    "+5 mouse 320 303\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "wait jeep add_object\n"
    "+200 key E down\n"
    "+202 key E up\n"
    "+210 key A down\n"
    "+212 key A up\n"
    "wait game_interface checkpoint\n"
    "+30 screenshot hud_checkpoint.png\n"
    "+40 key A down\n"
    "+42 key A up\n"
    "+44 key Space down\n"
    // 35 seconds on the clock at the checkpoint: about 8 are left.
    "+1620 screenshot hud_alarm.png\n"
    "+1625 close\n";

bool White(Rgb c) { return c.r >= 200 && c.g >= 200 && c.b >= 200; }
bool AlarmRed(Rgb c) { return c.r >= 200 && c.g <= 100 && c.b <= 100; }
// The active shotgun and light gun icons (99FF32, FF3232) and a menu button's face (2E4A78).
bool ShotgunGreen(Rgb c) { return Near(c, {153, 255, 50}, 40); }
bool LightGunRed(Rgb c) { return Near(c, {255, 50, 50}, 40); }
bool ButtonFace(Rgb c) { return Near(c, {46, 74, 120}, 16); }

TEST_F(RealWindow, TheHudShowsTheCheckpointTimeAndTheWeaponInHand) {
  const apptest::Run run = RunWindowed(kHudTimetable, 900);
  if (NoGlContext(run)) GTEST_SKIP() << "no OpenGL context can be made here: " << run.log;
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const std::string record = ::testing::PrintToString(run.record);

  Picture hud;
  ASSERT_TRUE(Keep("hud_checkpoint.png", hud)) << record;
  ASSERT_EQ(hud.Width(), 640);
  // The weapon in hand: the shotgun bright on the second slot (316,416 48 x 48), the
  // light gun dim on the first, and the name "Shotgun" beside the "Weapons" label (352,390).
  EXPECT_GE(hud.Count(320, 420, 360, 460, ShotgunGreen), 1000)
      << "shotgun icon pixels on the second slot";
  EXPECT_EQ(hud.Count(264, 420, 304, 460, LightGunRed), 0) << "the light gun is not in hand";
  EXPECT_GE(hud.Count(352, 390, 460, 412, White), 60) << "weapon name pixels";
  // The checkpoint timer below the pause button, between the parts and the score: its plate
  // (276,46 144 x 64), the label, the time left (284,76) and what the checkpoint added (354,76),
  // in white.
  EXPECT_GE(hud.Count(280, 50, 418, 72, White), 80) << "\"To checkpoint\" pixels";
  const int timeWhite = hud.Count(280, 76, 350, 100, White);
  EXPECT_GE(timeWhite, 60) << "time left pixels";
  EXPECT_GE(hud.Count(352, 76, 418, 100, White), 60) << "added time pixels";
  EXPECT_LE(hud.Count(276, 46, 420, 110, AlarmRed), 10) << "no alarm with 35 seconds left";

  // About eight seconds left: the time in the large red font.
  Picture alarm;
  ASSERT_TRUE(Keep("hud_alarm.png", alarm)) << record;
  const int red = alarm.Count(276, 72, 380, 112, AlarmRed);
  EXPECT_GE(red, 150) << "alarm red pixels of the time left";
  std::printf("time left: %d white pixels at 35 s, %d red at 8 s\n", timeWhite, red);
}

// The options at the smallest window: a row for each of the 13 actions of Actions.cfg, between
// the "Controls" label and the Save button, each a button face with its text on it.
TEST_F(RealWindow, OptionsShowEveryControlAt640x480) {
  constexpr const char* kOptions =
      "wait intro add_object\n"
      "+5 key Space down\n"
      "+7 key Space up\n"
      "wait menu add_object\n"
      "+15 mouse 320 308\n"
      "+17 button 0 down\n"
      "+19 button 0 up\n"
      "wait options add_object\n"
      "+10 screenshot options.png\n"
      "+15 close\n";
  const apptest::Run run = RunWindowed(kOptions, 600);
  if (NoGlContext(run)) GTEST_SKIP() << "no OpenGL context can be made here: " << run.log;
  ASSERT_EQ(run.exitCode, 0) << run.log;
  Picture options;
  ASSERT_TRUE(Keep("options.png", options)) << ::testing::PrintToString(run.record);
  ASSERT_EQ(options.Width(), 640);
  ASSERT_EQ(options.Height(), 480);
  // Rows at 328..632 x 54 + 28 i, 26 high (the layout's 520,198 moved by 192,144).
  for (int i = 0; i < 13; ++i) {
    const int top = 54 + 28 * i;
    const int face = options.Count(330, top + 2, 630, top + 24, ButtonFace);
    const int text = options.Count(336, top + 2, 630, top + 24, White);
    EXPECT_GE(face, 300 * 22 / 2) << "row " << i + 1 << " face";
    EXPECT_GE(text, 40) << "row " << i + 1 << " text";
  }
}

// A pause during a respawn fade shows the pause menu above the fade; a restart during it and a
// race that ends during it leave the next race's HUD, the results and the main menu as bright as
// the same screens of a run without respawns (within 5 per cent).
TEST_F(RealWindow, EveryScreenAfterARespawnFadeIsAsBrightAsInAFreshRun) {
  const std::string script = kFadeCarScript;
  const char* names[] = {"pause", "race", "ending", "results", "menu"};
  std::map<std::string, Picture> shots[2];
  for (int fresh = 0; fresh < 2; ++fresh) {
    std::string car = script;
    if (fresh) car.replace(car.find("RESPAWNS = true"), 15, "RESPAWNS = false");
    ASSERT_TRUE(tree_.WriteFile("Data/Scripts/jeep.lua", car));
    const std::string prefix = fresh ? "fresh_" : "fade_";
    const apptest::Run run = RunWindowed(FadeTimetable(prefix), 900);
    if (NoGlContext(run)) GTEST_SKIP() << "no OpenGL context can be made here: " << run.log;
    ASSERT_EQ(run.exitCode, 0) << run.log;
    for (const char* name : names)
      ASSERT_TRUE(Keep(prefix + name + ".png", shots[fresh][name]))
          << prefix << name << "\n"
          << ::testing::PrintToString(run.record);
  }
  // The fades ran: the race under the pause menu (below its buttons) and the race's last moments
  // are dark.
  const double pauseWorld[2] = {MeanLuma(shots[0]["pause"], 0, 330, 640, 480),
                                MeanLuma(shots[1]["pause"], 0, 330, 640, 480)};
  EXPECT_LT(pauseWorld[0], 0.6 * pauseWorld[1]) << "the race under the pause menu";
  const double ending[2] = {MeanLuma(shots[0]["ending"], 0, 0, 640, 480),
                            MeanLuma(shots[1]["ending"], 0, 0, 640, 480)};
  EXPECT_LT(ending[0], 0.6 * ending[1]) << "the race's end";
  std::printf("under the pause menu %.1f against %.1f, the race's end %.1f against %.1f\n",
              pauseWorld[0], pauseWorld[1], ending[0], ending[1]);
  // The pause menu's three buttons, which nothing shows through (the 1024 x 768 layout's
  // 384..640 x 290..338, 350..398 and 410..458, a few pixels in from their frames).
  for (int top : {146, 206, 266}) {
    const double faded = MeanLuma(shots[0]["pause"], 196, top + 4, 444, top + 44);
    const double fresh = MeanLuma(shots[1]["pause"], 196, top + 4, 444, top + 44);
    std::printf("pause button at %d: %.1f after the fade, %.1f fresh\n", top, faded, fresh);
    EXPECT_NEAR(faded / fresh, 1.0, 0.05) << "pause button at " << top;
  }
  for (const char* name : {"race", "results", "menu"}) {
    const double faded = MeanLuma(shots[0][name], 0, 0, 640, 480);
    const double fresh = MeanLuma(shots[1][name], 0, 0, 640, 480);
    std::printf("%s: %.1f after the fade, %.1f fresh\n", name, faded, fresh);
    EXPECT_NEAR(faded / fresh, 1.0, 0.05) << name;
  }
}

}  // namespace
