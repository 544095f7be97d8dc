#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "Input/Input.h"
#include "Interface/InterfaceScriptFunctions.h"
#include "InterfaceTestUtil.h"
#include "Platform/Input/InputDevices.h"
#include "Script/CoreScriptHooks.h"

using namespace interface_test;

namespace {

constexpr std::uint8_t kEnter = 28, kUp = 200, kDown = 208;

// Two screens of one layout: a window "title" (299.5..399.5, 229.5..269.5) and the buttons
// "start" (y 399.5..449.5), "hidden" (hidden) and "quit" (y 599.5..649.5), all 200 wide at x 99.5.
constexpr const char* kLayout = R"(%s
t.tga,256,256
0,off
window
title 300,230,100,40,0,0,10,10
button
start 100,400,200,50,0,0,10,10
start 0,0,200,50,10,0,10,10
start 0,0,200,50,20,0,10,10
button
hidden 100,500,200,50,0,0,10,10,false
hidden 0,0,200,50,10,0,10,10
hidden 0,0,200,50,20,0,10,10
button
quit 100,600,200,50,0,0,10,10
quit 0,0,200,50,10,0,10,10
quit 0,0,200,50,20,0,10,10
)";

// The input task on headless devices, reporting through the script manager to real screens.
class Events : public InterfaceFixture {
 protected:
  void SetUp() override {
    previousLocale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.utf8");  // a decimal comma, where the machine has it
    for (const char* name : {"menu", "other"}) {
      char text[1024];
      std::snprintf(text, sizeof text, kLayout, name);
      WriteScreen(name, text);
    }
    ASSERT_TRUE(tree.WriteFile("Actions.cfg", "use;Use;Space;false\r\n"));
    listener = Script("listener");
    menuScript = Script("menu", false);
    otherScript = Script("other", false);
    menu = Screen("menu");
    other = Screen("other");
    input.SetInterfaceHooks(&InterfaceInputHooks());
    ASSERT_TRUE(input.Start());
    InstallInterfaceScriptHooks();
  }
  void TearDown() override {
    RemoveInterfaceScriptHooks();
    input.SetInterfaceHooks(nullptr);
    std::setlocale(LC_ALL, previousLocale.c_str());
  }

  // Moves the pointer to the point in one pass of the input task.
  void MoveTo(int x, int y) {
    devices.Mouse().Move(x - pointerX, y - pointerY);
    pointerX = x;
    pointerY = y;
    input.Update();
  }
  void Button(int button, bool down) {
    devices.Mouse().SetButton(static_cast<std::size_t>(button), down);
    input.Update();
  }
  void Key(std::uint8_t code) {
    devices.Keyboard().Press(code);
    input.Update();
    devices.Keyboard().Release(code);
    input.Update();
  }
  // What the script heard since the last call, leaving out the kernel's notices.
  std::vector<std::string> News(const CPLuaScript* script) {
    std::size_t& seen = script == listener     ? listenerSeen
                        : script == menuScript ? menuSeen
                                               : otherSeen;
    std::vector<std::string> heard;
    for (const std::string& command : Heard(script, seen))
      if (command.rfind("add_object", 0) != 0) heard.push_back(command);
    seen = HeardCount(script);
    return heard;
  }
  std::string Hovered(const CPInterface* screen) const {
    return screen->hoveredElement ? screen->hoveredElement->name : "";
  }
  CPButton& ButtonOf(const std::string& name) {
    return dynamic_cast<CPButton&>(*menu->FindElement(name));
  }

  std::string previousLocale;
  platform::HeadlessInputSystem devices;
  CNInput input{&devices};
  CPLuaScript* listener = nullptr;
  CPLuaScript* menuScript = nullptr;
  CPLuaScript* otherScript = nullptr;
  CPInterface* menu = nullptr;
  CPInterface* other = nullptr;
  int pointerX = 0, pointerY = 0;
  std::size_t listenerSeen = 0, menuSeen = 0, otherSeen = 0;
};

TEST_F(Events, PointerButtonsKeysAndFocusReachTheScripts) {
  using Heard = std::vector<std::string>;
  // Activation replays the pointer once to every screen.
  menu->Activate(CPInterface::kScriptPriority);
  EXPECT_EQ(News(listener), (Heard{"mouse_move[0.00,0.00]"}));

  // The pointer as fractions of 1280 x 1024, in the C locale.
  MoveTo(320, 512);
  EXPECT_EQ(News(listener), (Heard{"mouse_move[0.25,0.50]"}));

  // "over" on every move inside, "out" once; only the active screen hovers.
  MoveTo(150, 420);
  MoveTo(151, 421);
  MoveTo(150, 700);
  MoveTo(150, 710);
  EXPECT_EQ(News(listener),
            (Heard{"mouse_move[0.12,0.41]", "mouse_button_over[start]", "mouse_move[0.12,0.41]",
                   "mouse_button_over[start]", "mouse_move[0.12,0.68]", "mouse_button_out[start]",
                   "mouse_move[0.12,0.69]"}));
  EXPECT_EQ(Hovered(other), "");
  EXPECT_FLOAT_EQ(other->pointerPosition.y, 710.0f);

  // Pressed inside, released outside: no "button", the normal look.
  MoveTo(150, 420);
  Button(0, true);
  EXPECT_EQ(ButtonOf("start").state, CPButton::kPressed);
  MoveTo(150, 460);
  Button(0, false);
  EXPECT_EQ(ButtonOf("start").state, CPButton::kNormal);
  EXPECT_EQ(News(menuScript), Heard{});

  // A right release over the hovered window reports the window and the point.
  MoveTo(312, 240);
  Button(1, true);
  Button(1, false);
  EXPECT_EQ(News(menuScript), (Heard{"window[title,312.00,240.00]"}));
  News(listener);

  // Up sends "menu_down", Down "menu_up", to active screens only.
  Key(kUp);
  Key(kDown);
  EXPECT_EQ(News(menuScript), (Heard{"menu_down[]", "menu_up[]"}));
  EXPECT_EQ(News(otherScript), Heard{});

  // Focus: from a hovered plain window to the first button, past the hidden one, round the end.
  EXPECT_EQ(Hovered(menu), "title");
  InterfacesFocusNext();
  EXPECT_EQ(Hovered(menu), "start");
  InterfacesFocusNext();
  EXPECT_EQ(Hovered(menu), "quit");
  InterfacesFocusNext();
  EXPECT_EQ(Hovered(menu), "start");
  InterfacesFocusPrevious();
  EXPECT_EQ(Hovered(menu), "quit");
  EXPECT_EQ(Hovered(other), "");
  EXPECT_EQ(News(listener),
            (Heard{"mouse_window_out[title]", "mouse_button_over[start]", "mouse_button_out[start]",
                   "mouse_button_over[quit]", "mouse_button_out[quit]", "mouse_button_over[start]",
                   "mouse_button_out[start]", "mouse_button_over[quit]"}));

  // Enter presses the focused button and releases it at its focus point.
  devices.Keyboard().Press(kEnter);
  input.Update();
  EXPECT_EQ(ButtonOf("quit").state, CPButton::kPressed);
  devices.Keyboard().Release(kEnter);
  input.Update();
  EXPECT_EQ(ButtonOf("quit").state, CPButton::kOver);
  EXPECT_EQ(News(menuScript), (Heard{"button[quit]"}));

  // Locking the hovered button lets it go; with one candidate left the focus stays on it.
  CoreScriptHooks().lockButton(menu, "quit");
  EXPECT_EQ(Hovered(menu), "");
  EXPECT_FALSE(ButtonOf("quit").active);
  EXPECT_EQ(News(listener), (Heard{"mouse_button_out[quit]"}));
  InterfacesFocusNext();
  EXPECT_EQ(Hovered(menu), "start");
  InterfacesFocusNext();
  InterfacesFocusPrevious();
  EXPECT_EQ(Hovered(menu), "start");
  // No candidate at all: the focus stays where it is.
  CoreScriptHooks().lockButton(menu, "start");
  InterfacesFocusNext();
  EXPECT_EQ(Hovered(menu), "");
  CoreScriptHooks().unlockButton(menu, "quit");
  InterfacesFocusPrevious();
  EXPECT_EQ(Hovered(menu), "quit");
}

TEST_F(Events, DeactivatedScreensKeepTheirHoverAndStillTakeClicks) {
  menu->Activate(CPInterface::kScriptPriority);
  MoveTo(150, 420);
  menu->Deactivate();
  EXPECT_EQ(Hovered(menu), "start");
  News(menuScript);
  // Clicks reach the hovered element; the script, no longer in the kernel, still hears it while
  // it runs.
  Button(0, true);
  EXPECT_EQ(ButtonOf("start").state, CPButton::kPressed);
  Key(kUp);
  MoveTo(150, 700);
  EXPECT_EQ(Hovered(menu), "start");
  EXPECT_EQ(ButtonOf("start").state, CPButton::kPressed);

  // Silent activation replays nothing.
  const std::size_t before = HeardCount(listener);
  menu->ActivateSilently(CPInterface::kScriptPriority);
  EXPECT_EQ(HeardCount(listener), before);
  EXPECT_TRUE(menu->screenActive);
}

TEST_F(Events, ACursorFollowsThePointerOfAnActiveScreen) {
  WriteScreen("c", "c\nt.tga,64,64\n0\nwindow\ncursor 0,0,8,8,0,0,8,8\n");
  CPInterface* screen = Screen("c");
  MoveTo(40, 50);
  CPGameObject* cursor = screen->currentCursor.Get();
  ASSERT_NE(cursor, nullptr);
  EXPECT_FLOAT_EQ(cursor->position.x, 0.0f);
  screen->Activate(CPInterface::kScriptPriority);
  EXPECT_FLOAT_EQ(cursor->position.x, 40.0f);
  MoveTo(60, 70);
  EXPECT_FLOAT_EQ(cursor->worldMatrix._41, 60.0f);
  EXPECT_FLOAT_EQ(cursor->worldMatrix._42, 70.0f);

  screen->SelectCursor("bullet");
  EXPECT_FALSE(cursor->isVisible);
  EXPECT_EQ(screen->currentCursor.Get(), nullptr);
  EXPECT_EQ(screen->cursorName, "bullet");
  screen->SelectCursor("cursor");
  EXPECT_TRUE(cursor->isVisible);
  EXPECT_EQ(screen->currentCursor.Get(), cursor);
}

}  // namespace
