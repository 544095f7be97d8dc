// The demo's notice plate, laid out as the game lays it out, against every button of every
// screen it can show over, at the smallest screen the game offers and larger ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "InterfaceTestUtil.h"

using namespace interface_test;

namespace {

namespace fs = std::filesystem;

struct Rect {
  float left, top, right, bottom;
};

bool Overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string Spelt(const Rect& r) {
  std::ostringstream text;
  text << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
  return text.str();
}

// Where the window is drawn and hit: its position plus its quad.
Rect Bounds(const CPWindow& window) {
  Rect r{window.x, window.y, window.x, window.y};
  for (const CPVertex& v : window.GetVertices()) {
    r.left = std::min(r.left, window.x + v.x);
    r.right = std::max(r.right, window.x + v.x);
    r.top = std::min(r.top, window.y + v.y);
    r.bottom = std::max(r.bottom, window.y + v.y);
  }
  return r;
}

// The race's screens show the notice's race plate; every other screen (menus, pause, results)
// shows the menus' plate over it.
bool IsRaceScreen(const std::string& name) { return name == "hud" || name == "game_interface"; }

class DemoNotice : public InterfaceFixture {
 protected:
  void SetUp() override {
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    const fs::path data = fs::path(source) / "demo" / "Data";
    for (const auto& entry : fs::directory_iterator(data / "Interface")) {
      const std::string file = entry.path().filename().string();
      Copy(data, "Interface/" + file);
      const std::string name = file.substr(0, file.size() - std::string("1024.int").size());
      if (name != "notice") screens_.push_back(name);
    }
    std::sort(screens_.begin(), screens_.end());
    for (const char* file :
         {"Fonts/fonts.dat", "Fonts/small.fnt", "Fonts/title.fnt", "strings.txt"})
      Copy(data, file);
    fonts->LoadFonts();
    gameData->LoadStrings();
  }

  void Copy(const fs::path& data, const std::string& file) {
    std::ifstream in(data / file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    std::stringstream bytes;
    bytes << in.rdbuf();
    ASSERT_TRUE(tree.WriteFile("Data/" + file, bytes.str()));
  }

  std::vector<std::string> screens_;
};

struct ScreenSize {
  int width, height;
};
// The smallest size the game offers, the layout's own, and a wide one.
const ScreenSize kSizes[] = {{640, 480}, {1024, 768}, {1920, 1080}};

TEST_F(DemoNotice, PlatesStayOnScreenAndClearOfEveryButtonAtEverySize) {
  ASSERT_GE(screens_.size(), 10u);
  for (const ScreenSize size : kSizes) {
    SettingScreenWidth = size.width;
    SettingScreenHeight = size.height;
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    CPInterface* notice = Screen("notice");
    ASSERT_NE(notice->FindElement("plate"), nullptr);
    ASSERT_NE(notice->FindElement("race_plate"), nullptr);
    for (const char* name : {"plate", "race_plate"}) {
      const Rect plate = Bounds(*notice->FindElement(name));
      EXPECT_GE(plate.left, -0.5f) << name;
      EXPECT_GE(plate.top, -0.5f) << name;
      EXPECT_LE(plate.right, size.width) << name;
      EXPECT_LE(plate.bottom, size.height) << name;
    }
    std::size_t buttons = 0;
    for (const std::string& name : screens_) {
      CPInterface* screen = Screen(name);
      const Rect plate = Bounds(*notice->FindElement(IsRaceScreen(name) ? "race_plate" : "plate"));
      // Hidden buttons too: scripts show them (the menu's Yes and No).
      for (const auto& button : screen->navigationList) {
        ++buttons;
        EXPECT_FALSE(Overlap(plate, Bounds(*button)))
            << name << ": " << button->name << " " << Spelt(Bounds(*button)) << " under "
            << Spelt(plate);
      }
    }
    EXPECT_GT(buttons, 50u);
    DeleteAllInterfaces();
  }
}

// Every notice the main script can give fits on its plate, in both places: the texts start on
// the plate and end before its right edge.
TEST_F(DemoNotice, EveryNoticeFitsOnItsPlate) {
  std::vector<std::string> keys;
  std::istringstream strings(tree.ReadFile("Data/strings.txt").value_or(""));
  for (std::string line; std::getline(strings, line);)
    if (line.rfind("notice_", 0) == 0) keys.push_back(line.substr(0, line.find('~')));
  ASSERT_GE(keys.size(), 8u);
  SettingScreenWidth = 640;
  SettingScreenHeight = 480;
  CPInterface* notice = Screen("notice");
  for (const char* prefix : {"", "race_"}) {
    const Rect plate = Bounds(*notice->FindElement(std::string(prefix) + "plate"));
    for (const char* line : {"message", "detail"}) {
      const std::string lineName = std::string(prefix) + line;
      const CPTextLine* text = notice->textLines.Find(lineName);
      ASSERT_NE(text, nullptr) << lineName;
      for (const std::string& key : keys) {
        notice->SetTextLineText(lineName, gameData->String(key));
        const auto& vertices = Glyphs(text->holder.Get()).sourceVertices;
        ASSERT_FALSE(vertices.empty()) << key;
        Rect glyphs{vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y};
        for (const CPVertex& v : vertices) {
          glyphs.left = std::min(glyphs.left, v.x);
          glyphs.right = std::max(glyphs.right, v.x);
          glyphs.top = std::min(glyphs.top, v.y);
          glyphs.bottom = std::max(glyphs.bottom, v.y);
        }
        EXPECT_GT(glyphs.left, plate.left) << lineName << " " << key;
        EXPECT_LT(glyphs.right, plate.right) << lineName << " " << key << " " << Spelt(glyphs);
        EXPECT_GT(glyphs.top, plate.top) << lineName << " " << key;
        EXPECT_LT(glyphs.bottom, plate.bottom) << lineName << " " << key << " " << Spelt(glyphs);
      }
    }
  }
}

}  // namespace
