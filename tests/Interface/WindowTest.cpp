/*
 * Checks windows and buttons, the elements a screen is built from. Window tests parse a single
 * line without a screen and compare position, quad and hit area with hand-computed numbers for a
 * 1280 x 1024 display. The button test needs a loaded screen and a registered script, because a
 * release inside the button sends a command to that script.
 */
#include <gtest/gtest.h>

#include "InterfaceTestUtil.h"

using namespace interface_test;

namespace {

class Windows : public InterfaceFixture {
 protected:
  // One window line read through the loader's window parser.
  CPWindow LoadLine(const std::string& text, float textureWidth = 256, float textureHeight = 128) {
    // The window gets no owning screen, which is enough for parsing and geometry. The reader is
    // given the characters of text, which outlives it.
    CPWindow window(nullptr);
    CPTextReader reader(text.data(), static_cast<std::uint32_t>(text.size()));
    window.Load(reader, textureWidth, textureHeight);
    return window;
  }
};

TEST_F(Windows, PlacementsOnA1280By1024Screen) {
  struct Case {
    const char* line;
    float x, y, right, bottom;
  };
  // W - 1024 = 256, H - 768 = 256; the centre rules move by half of that.
  const Case cases[] = {
      {"w 100,700,10,20,0,0,1,1,true,ld", 99.5f, 955.5f, 109.5f, 975.5f},
      {"w 412,334,10,20,0,0,1,1,true,center", 539.5f, 461.5f, 549.5f, 481.5f},
      {"w 0,0,1024,768,0,0,1,1,true,stretch", -0.5f, -0.5f, 1279.5f, 1023.5f},
      {"w 100,100,10,20,0,0,1,1,true,lu", 99.5f, 99.5f, 109.5f, 119.5f},
      {"w 100,100,10,20,0,0,1,1,true,ru", 355.5f, 99.5f, 365.5f, 119.5f},
      {"w 100,100,10,20,0,0,1,1,true,rd", 355.5f, 355.5f, 365.5f, 375.5f},
      {"w 100,100,10,20,0,0,1,1,true,cd", 227.5f, 355.5f, 237.5f, 375.5f},
      {"w 100,100,10,20,0,0,1,1,true,cu", 227.5f, 99.5f, 237.5f, 119.5f},
      {"w 100,100,10,20,0,0,1,1,true,CENTER", 99.5f, 99.5f, 109.5f, 119.5f},
      {"w 100,100,10,20,0,0,1,1,false,rd", 355.5f, 355.5f, 365.5f, 375.5f},
      // Without a ninth token there is no tenth.
      {"w 100,100,10,20,0,0,1,1", 99.5f, 99.5f, 109.5f, 119.5f},
      {"w 100,x,10", 99.5f, -0.5f, 109.5f, -0.5f},
  };
  for (const Case& c : cases) {
    CPWindow window = LoadLine(c.line);
    SCOPED_TRACE(c.line);
    EXPECT_FLOAT_EQ(window.x, c.x);
    EXPECT_FLOAT_EQ(window.y, c.y);
    // Vertices are relative to the window's position: vertex 1 holds the width and vertex 2 the
    // height.
    EXPECT_FLOAT_EQ(window.x + window.vertices[1].x, c.right);
    EXPECT_FLOAT_EQ(window.y + window.vertices[2].y, c.bottom);
  }
  EXPECT_FALSE(LoadLine("w 100,100,10,20,0,0,1,1,false,rd").visible);
  // Only the exact lower-case word "false" hides a window; any other spelling leaves it visible.
  EXPECT_TRUE(LoadLine("w 100,100,10,20,0,0,1,1,False").visible);
}

TEST_F(Windows, QuadAndInclusiveHitTest) {
  CPWindow window = LoadLine("title 10.5,20.5,100,50,64,32,128,64");
  EXPECT_EQ(window.name, "title");
  // Texture coordinates are the rectangle divided by the texture size: u runs from 64 / 256 to (64
  // + 128) / 256, v from 32 / 128 to (32 + 64) / 128.
  const float u[4] = {0.25f, 0.75f, 0.75f, 0.25f}, v[4] = {0.25f, 0.25f, 0.75f, 0.75f};
  const float px[4] = {0, 100, 100, 0}, py[4] = {0, 0, 50, 50};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(window.vertices[k].x, px[k]);
    EXPECT_FLOAT_EQ(window.vertices[k].y, py[k]);
    EXPECT_FLOAT_EQ(window.vertices[k].u, u[k]);
    EXPECT_FLOAT_EQ(window.vertices[k].v, v[k]);
  }
  // The half-pixel shift turns 10.5 and 20.5 into 10 and 20, so the hit area spans 10 to 110 and
  // 20 to 70, edges included.
  EXPECT_TRUE(window.HitTest(10, 20));
  EXPECT_TRUE(window.HitTest(110, 70));  // right and bottom edges count
  EXPECT_FALSE(window.HitTest(110.01f, 70));
  EXPECT_FALSE(window.HitTest(9.99f, 20));
}

TEST_F(Windows, ButtonStatesAndCommands) {
  WriteScreen("b",
              "menu\nt.tga,256,256\n0,off\nbutton\n"
              "go 100,100,50,20,0,0,50,20\ngo 0,0,60,30,0,20,60,30\ngo 0,0,70,40,0,50,70,40\n");
  CPLuaScript* menu = Script("menu", false);
  CPInterface* screen = Screen("b");
  auto* button = dynamic_cast<CPButton*>(screen->FindElement("go"));
  ASSERT_NE(button, nullptr);

  struct Case {
    int state;
    const char* call;
    int mouseButton;
    bool inside;
    int newState;
    bool result;
    const char* command;
  };
  // States are 0 normal, 1 hovered and 2 pressed. Only mouse button 0 acts; the others return
  // false and change nothing. A release inside sends the command and leaves the button hovered,
  // while a release outside returns it to normal in silence.
  const Case cases[] = {
      {0, "down", 0, true, 2, true, ""},         {0, "down", 1, true, 0, false, ""},
      {2, "up", 0, true, 1, true, "button[go]"},  // released inside
      {2, "up", 0, false, 0, true, ""},           // released outside
      {0, "up", 0, true, 1, true, "button[go]"},  // no press needed
      {2, "up", 1, true, 2, false, ""},          {2, "up", 2, false, 2, false, ""},
      {0, "over", 0, true, 1, true, ""},         {1, "out", 0, true, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.state) + " button " +
                 std::to_string(c.mouseButton) + (c.inside ? " inside" : " outside"));
    // The state is forced for each row, so rows do not depend on each other. The count taken next
    // separates this row's commands from those already pending.
    button->state = c.state;
    const std::size_t before = HeardCount(menu);
    // (120, 110) lies within the normal look, which spans about 100 to 150 and 100 to 120.
    const float px = c.inside ? 120 : 300, py = c.inside ? 110 : 300;
    bool result = false;
    if (std::string(c.call) == "down") result = button->MouseDown(c.mouseButton, px, py);
    if (std::string(c.call) == "up") result = button->MouseUp(c.mouseButton, px, py);
    if (std::string(c.call) == "over") result = button->MouseOver(px, py);
    if (std::string(c.call) == "out") result = button->MouseOut(px, py);
    EXPECT_EQ(button->state, c.newState);
    EXPECT_EQ(result, c.result);
    const auto heard = Heard(menu, before);
    EXPECT_EQ(heard.empty() ? "" : heard.front(), c.command);
  }

  // Each look draws its own quad at the button's position; the hit area stays with the normal
  // look even when the button is moved.
  button->state = CPButton::kPressed;
  // The pressed look is 70 wide, against 50 for the normal one.
  EXPECT_FLOAT_EQ(button->GetVertices()[2].x, 70.0f);
  screen->SetElementPosition("go", 500, 500);
  EXPECT_TRUE(button->HitTest(120, 110));
  EXPECT_FALSE(button->HitTest(510, 510));
  // Making the button visible also clears its pressed state, so it does not reappear held down.
  button->SetVisible(true);
  EXPECT_EQ(button->state, CPButton::kNormal);
}

}  // namespace
