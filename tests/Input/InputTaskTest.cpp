/*
 * Drives CNInput with a headless keyboard and mouse and compares the exact, ordered output of each
 * update. The fixture installs one recorder both as command sender and as screen hooks, so both
 * kinds of output land in a single log. A test changes the device state, then calls Pass, which
 * runs one update and empties that log. Held keys, buttons and the cursor carry over from pass to
 * pass, so an expectation often rests on the steps before it. The last test builds its own tasks,
 * because it needs starts that fail.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Core/Log.h"
#include "Input/Input.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Script/ScriptManager.h"

namespace {

using Log = std::vector<std::string>;

// Commands and screen calls in one list, so their relative order shows.
class Recorder : public CNInputCommandSender, public CNInputInterfaceHooks {
 public:
  void SendByCategory(const std::string& category, const std::string& command,
                      const std::string& params) override {
    log.push_back(category + " " + command + " " + params);
  }
  // Sends by script name are marked with "@", so they can't be confused with sends by category.
  // Empty parameters leave no trailing space, which gives "@main any_key".
  void SendByName(const std::string& script, const std::string& command,
                  const std::string& params) override {
    log.push_back("@" + script + " " + command + (params.empty() ? "" : " " + params));
  }
  void MouseMove(float x, float y) override { log.push_back(Point("move", x, y)); }
  void MouseDown(int button, float x, float y) override {
    log.push_back(Point("down" + std::to_string(button), x, y));
  }
  void MouseUp(int button, float x, float y) override {
    log.push_back(Point("up" + std::to_string(button), x, y));
  }
  void SendMenuUp() override { log.push_back("menu_up"); }
  void SendMenuDown() override { log.push_back("menu_down"); }
  void SendMenuLeft() override { log.push_back("menu_left"); }
  void SendMenuRight() override { log.push_back("menu_right"); }
  void PressFocused() override { log.push_back("press_focused"); }
  void ReleaseFocused() override { log.push_back("release_focused"); }

  // Swapping with an empty list hands the entries over and leaves the log empty, so the next Take
  // sees only what came later.
  Log Take() {
    Log taken;
    taken.swap(log);
    return taken;
  }
  Log log;

 private:
  // %g drops trailing zeros, so 15.0f and 6.0f give "move 15 6", while a fractional position would
  // show its fraction and fail the comparison.
  static std::string Point(const std::string& what, float x, float y) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %g %g", what.c_str(), x, y);
    return text;
  }
};

// The getters read public fields, so a test can change the speed, screen or window between two
// passes without installing new settings.
class TestSettings : public CNInputSettings {
 public:
  float MouseSpeed() const override { return speed; }
  int ScreenWidth() const override { return width; }
  int ScreenHeight() const override { return height; }
  int WindowWidth() const override { return windowWidth; }
  int WindowHeight() const override { return windowHeight; }
  // The speed is added to one: 0 moves the cursor one unit per mouse unit, 0.5 moves it one and a
  // half.
  float speed = 0.0f;
  int width = 640;
  int height = 480;
  int windowWidth = 0;  // unknown: no scaling
  int windowHeight = 0;
};

// These are the codes KeyName takes. Enter (28) and keypad Enter (156) differ, so an action bound
// to one isn't bound to the other.
constexpr std::uint8_t kEsc = 1, kBackspace = 14, kW = 17, kA = 30, kComma = 51, kSpace = 57,
                       kEnter = 28, kPad8 = 72, kPad2 = 80, kPad4 = 75, kPad6 = 77, kPadEnter = 156,
                       kUp = 200, kLeft = 203, kRight = 205, kDown = 208;

class InputTaskTest : public ::testing::Test {
 protected:
  // The configuration has to be written before Start, which fails without "Actions.cfg". One pass
  // then runs and its output is dropped, so every test of the fixture begins with an empty log.
  void SetUp() override {
    // Fields are separated by semicolons, which lets the last line name the comma key itself as
    // the key for "fire". Space, Esc, the arrows and keypad Enter stay unbound here.
    ASSERT_TRUE(tree_.WriteFile("Actions.cfg",
                                "forward;Accelerate;W;false\r\n"
                                "left;Turn left;A;false\r\n"
                                "use;Use;Enter;false\r\n"
                                "fire;Fire;,;false\r\n"));
    input_.SetCommandSender(&recorder_);
    input_.SetInterfaceHooks(&recorder_);
    input_.SetSettings(&settings_);
    ASSERT_TRUE(input_.Start());
    Pass();
    recorder_.Take();
  }
  void TearDown() override { platform::ResetFileSystemForTests(); }

  Log Pass() {
    input_.Update();
    return recorder_.Take();
  }
  platform::HeadlessKeyboard& Keys() { return devices_.Keyboard(); }
  platform::HeadlessMouse& Mouse() { return devices_.Mouse(); }

  // The input task keeps working with the devices, recorder and settings by pointer. It is
  // declared last and so destroyed first, while they still exist.
  platform::TempDataTree tree_;
  platform::HeadlessInputSystem devices_;
  Recorder recorder_;
  TestSettings settings_;
  CNInput input_{&devices_};
};

// Commands follow changes, not states: W held over five more passes sends nothing. For keys the
// number after the action is 1 on the way down and 0 on the way up, and "any_key" goes to the main
// script with the release only.
TEST_F(InputTaskTest, HeldKeySendsOnceDownAndOnceUp) {
  Keys().Press(kW);
  EXPECT_EQ(Pass(), (Log{"action_listener key_action forward,1"}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Pass(), Log{});
  Keys().Release(kW);
  EXPECT_EQ(Pass(), (Log{"action_listener key_action forward,0", "@main any_key"}));
  EXPECT_EQ(Pass(), Log{});
}

// Enter gives two results in a fixed order: first the action bound to it, then the built-in one
// with the screen call. Keypad Enter shares the built-in part but has no binding, so "use" is
// missing from its list.
TEST_F(InputTaskTest, BoundEnterSendsItsActionThenTheFixedOne) {
  Keys().Press(kEnter);
  EXPECT_EQ(Pass(), (Log{"action_listener key_action use,1",
                         "action_listener standart_action enter,1", "press_focused"}));
  Keys().Release(kEnter);
  EXPECT_EQ(Pass(),
            (Log{"action_listener key_action use,0", "action_listener standart_action enter,0",
                 "release_focused", "@main any_key"}));
  Keys().Press(kPadEnter);
  EXPECT_EQ(Pass(), (Log{"action_listener standart_action enter,1", "press_focused"}));
}

// Up sends "menu_down" and Down sends "menu_up"; the demo's menu script relies on this, moving the
// focus on at "menu_up". The vertical arrows send no "standart_action", while left and right send
// both that and the menu call.
TEST_F(InputTaskTest, FixedKeysAndTheCrossedMenuArrows) {
  const struct {
    std::uint8_t code;
    Log down;
    Log up;
  } cases[] = {
      {kEsc,
       {"action_listener standart_action escape,1"},
       {"action_listener standart_action escape,0"}},
      {kBackspace,
       {"action_listener standart_action backspace,1"},
       {"action_listener standart_action backspace,0"}},
      {kUp, {"menu_down"}, {}},
      {kPad8, {"menu_down"}, {}},
      {kDown, {"menu_up"}, {}},
      {kPad2, {"menu_up"}, {}},
      {kLeft,
       {"action_listener standart_action left,1", "menu_left"},
       {"action_listener standart_action left,0"}},
      {kPad4,
       {"action_listener standart_action left,1", "menu_left"},
       {"action_listener standart_action left,0"}},
      {kRight,
       {"action_listener standart_action right,1", "menu_right"},
       {"action_listener standart_action right,0"}},
      {kPad6,
       {"action_listener standart_action right,1", "menu_right"},
       {"action_listener standart_action right,0"}},
  };
  for (const auto& c : cases) {
    Keys().Press(c.code);
    // The code is printed as an int because a uint8_t would be streamed as a character.
    EXPECT_EQ(Pass(), c.down) << int(c.code);
    Keys().Release(c.code);
    Log up = c.up;
    up.push_back("@main any_key");
    EXPECT_EQ(Pass(), up) << int(c.code);
  }
}

// Switching actions off silences only those bound to keys: W sends nothing and Enter loses "use"
// but keeps its built-in action. The wheel and mouse buttons go on sending their "key_action"
// commands.
TEST_F(InputTaskTest, DisabledActionsKeepFixedKeysAndTheMouse) {
  input_.SetActionsEnabled(false);
  Keys().Press(kW);
  Keys().Press(kEsc);
  Keys().Press(kEnter);
  Mouse().SetButton(1, true);
  Mouse().Turn(1);
  EXPECT_EQ(Pass(),
            (Log{"action_listener key_action prev_weapon,0", "down1 0 0",
                 "action_listener key_action mouse1,0", "action_listener standart_action escape,1",
                 "action_listener standart_action enter,1", "press_focused"}));
  // W has no action to end now, yet its release still counts for "any_key".
  Keys().Release(kW);
  EXPECT_EQ(Pass(), (Log{"@main any_key"}));
}

// The key is taken when it comes up, not when it goes down, and taking it ends the assign mode.
// The name is sent as the first of two parameters separated by a comma, so a name that contains a
// comma has to be quoted.
TEST_F(InputTaskTest, KeyAssignTakesTheNextReleasedKeyQuotingACommaName) {
  input_.SetAssignMode(true);
  Keys().Press(kComma);
  EXPECT_EQ(Pass(), (Log{"action_listener key_action fire,1"}));
  EXPECT_TRUE(input_.AssignMode());
  Keys().Release(kComma);
  EXPECT_EQ(Pass(), (Log{"interface key_assign \",\",false", "action_listener key_action fire,0",
                         "@main any_key"}));
  EXPECT_FALSE(input_.AssignMode());
  Keys().Press(kEnter);
  Pass();
  Keys().Release(kEnter);
  // With the mode over, the list starts with the ordinary action and no "key_assign" comes before
  // it.
  EXPECT_EQ(Pass().front(), "action_listener key_action use,0");

  // The assigned key's own action and fixed action still follow.
  input_.SetAssignMode(true);
  Keys().Press(kEnter);
  Pass();
  Keys().Release(kEnter);
  EXPECT_EQ(Pass(),
            (Log{"interface key_assign Enter,false", "action_listener key_action use,0",
                 "action_listener standart_action enter,0", "release_focused", "@main any_key"}));

  // Code 179 is quoted because its name, "Numpad ,", contains a comma. Code 230 has no name and is
  // still reported, as "undefined key".
  const struct {
    std::uint8_t code;
    const char* params;
  } names[] = {{kEnter, "Enter,false"},
               {kSpace, "Space,false"},
               {179, "\"Numpad ,\",false"},
               {230, "undefined key,false"}};
  for (const auto& n : names) {
    input_.SetAssignMode(true);
    Keys().Press(n.code);
    Pass();
    Keys().Release(n.code);
    Log log = Pass();
    ASSERT_FALSE(log.empty());
    // Only the first entry is compared, since what follows it depends on whether the key is bound
    // or has a built-in action.
    EXPECT_EQ(log.front(), std::string("interface key_assign ") + n.params);
  }
}

// Through the script manager the quoted name arrives whole as the first parameter.
TEST_F(InputTaskTest, KeyAssignOfTheCommaKeyReachesAScriptWhole) {
  auto owned = std::make_unique<CPLuaScript>();  // outlives the manager
  CPScriptManager manager;
  CPRefPtr<CPLuaScript> screen = owned.get();
  screen->SetName("controls");
  screen->Start();
  manager.RegisterScript(screen, {"interface"});
  // Without a sender of its own the input task sends through the script manager, which passes
  // "interface" commands to the script registered above.
  input_.SetCommandSender(nullptr);
  input_.SetAssignMode(true);
  Keys().Press(kComma);
  Pass();
  Keys().Release(kComma);
  Pass();
  std::vector<CPScriptCommand> commands = screen->PendingInOrder();
  // The same release also sends "fire" to "action_listener" and "any_key" to "main". This script
  // is registered for neither, so a single command waits.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].name, "key_assign");
  EXPECT_EQ(commands[0].params, (std::vector<std::string>{",", "false"}));
  screen->Stop();
}

// Three keys released in one pass give one "any_key", after all their actions. Space is unbound
// and adds no line of its own.
TEST_F(InputTaskTest, AnyKeyOnceWhenKeysComeUp) {
  Keys().Press(kW);
  Keys().Press(kA);
  Keys().Press(kSpace);
  EXPECT_EQ(Pass(),
            (Log{"action_listener key_action forward,1", "action_listener key_action left,1"}));
  Keys().Release(kW);
  Keys().Release(kA);
  Keys().Release(kSpace);
  EXPECT_EQ(Pass(), (Log{"action_listener key_action forward,0",
                         "action_listener key_action left,0", "@main any_key"}));
}

// At speed 0.5 the motion is multiplied by 1.5, so (10, 4) becomes (15, 6). The result is then
// clamped to 0..width-1 and 0..height-1, here 0..639 and 0..479.
TEST_F(InputTaskTest, MouseSpeedAndClamping) {
  settings_.speed = 0.5f;
  Mouse().Move(10, 4);
  EXPECT_EQ(Pass(), (Log{"move 15 6"}));
  // Starting from -1, a value the clamped cursor can't have, shows that both outputs are really
  // written.
  int x = -1, y = -1;
  input_.GetMousePosition(x, y);
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 6);
  // From (15, 6) this would reach (-135, 1506), so each axis is clamped to its own edge.
  Mouse().Move(-100, 1000);
  EXPECT_EQ(Pass(), (Log{"move 0 479"}));
  // Pressed against the edges: no movement, no move event.
  Mouse().Move(-5, 5);
  EXPECT_EQ(Pass(), Log{});
  Mouse().Move(1000, 0);
  EXPECT_EQ(Pass(), (Log{"move 639 479"}));
  settings_.speed = 0.0f;
  Mouse().Move(-1, -1);
  EXPECT_EQ(Pass(), (Log{"move 638 478"}));
  // A screen smaller than a pixel pins the pointer at the origin.
  settings_.width = 0;
  settings_.height = -3;
  Mouse().Move(7, 7);
  EXPECT_EQ(Pass(), (Log{"move 0 0"}));
  Mouse().Move(-7, 9);
  EXPECT_EQ(Pass(), Log{});
}

TEST_F(InputTaskTest, WindowOfAnotherSizeStillSpansTheWholeScreen) {
  // A 640x480 back buffer shown in a 320x240 window: one window unit is two pixels, so moving
  // across the window reaches the far corner (640 - 1, 480 - 1).
  settings_.windowWidth = 320;
  settings_.windowHeight = 240;
  Mouse().Move(10, 5);
  EXPECT_EQ(Pass(), (Log{"move 20 10"}));
  // From (20, 10) the doubled motion would end at (640, 480), one pixel past the last column and
  // row, and is clamped.
  Mouse().Move(310, 235);
  EXPECT_EQ(Pass(), (Log{"move 639 479"}));
  // A window larger than the back buffer: 1280x960 units for 640x480 pixels, half a pixel each.
  settings_.windowWidth = 1280;
  settings_.windowHeight = 960;
  // Half of (-1278, -958) is (-639, -479), exactly the way back from the far corner to the origin.
  Mouse().Move(-1278, -958);
  EXPECT_EQ(Pass(), (Log{"move 0 0"}));
  Mouse().Move(10, 4);
  EXPECT_EQ(Pass(), (Log{"move 5 2"}));
}

// Mouse buttons count the other way round from keys: 0 on press, 1 on release. Button 0 reaches
// the screens only and sends no "key_action". Button calls carry the position already moved in
// this pass, although "move" is logged after them.
TEST_F(InputTaskTest, MouseButtonsSendZeroOnPressAndOneOnRelease) {
  Mouse().Move(3, 2);
  Mouse().SetButton(1, true);
  EXPECT_EQ(Pass(), (Log{"down1 3 2", "action_listener key_action mouse1,0", "move 3 2"}));
  EXPECT_EQ(Pass(), Log{});
  // Changes made in one pass come out by button number (0, 1, 2), not in the order of these calls.
  Mouse().SetButton(1, false);
  Mouse().SetButton(0, true);
  Mouse().SetButton(2, true);
  EXPECT_EQ(Pass(), (Log{"down0 3 2", "up1 3 2", "action_listener key_action mouse1,1", "down2 3 2",
                         "action_listener key_action mouse2,0"}));
  Mouse().SetButton(0, false);
  Mouse().SetButton(2, false);
  EXPECT_EQ(Pass(), (Log{"up0 3 2", "up2 3 2", "action_listener key_action mouse2,1"}));
  // The fourth button is read and not reported.
  Mouse().SetButton(3, true);
  EXPECT_EQ(Pass(), Log{});
}

// Each pass reports the wheel, then the buttons, the move, the keys and last "any_key". Keys come
// by ascending code, here 1, 17 and 30, whatever order they were pressed or released in.
TEST_F(InputTaskTest, OnePassOrdersWheelButtonsMoveKeysAndAnyKey) {
  Keys().Press(kA);
  Keys().Press(kDown);
  Pass();
  // The sign alone picks the weapon command: a turn of -360 sends one "next_weapon", and the two
  // turns of 1 further down send one "prev_weapon" together.
  Mouse().Turn(-360);
  Mouse().SetButton(2, true);
  Mouse().Move(1, 0);
  Keys().Release(kA);
  Keys().Press(kW);
  Keys().Press(kEsc);
  Keys().Release(kDown);
  EXPECT_EQ(Pass(),
            (Log{"action_listener key_action next_weapon,0", "down2 1 0",
                 "action_listener key_action mouse2,0", "move 1 0",
                 "action_listener standart_action escape,1", "action_listener key_action forward,1",
                 "action_listener key_action left,0", "@main any_key"}));
  Mouse().Turn(1);
  Mouse().Turn(1);
  EXPECT_EQ(Pass(), (Log{"action_listener key_action prev_weapon,0"}));
}

TEST_F(InputTaskTest, LostDevicesLetGoOfWhatWasHeld) {
  // Lost in the pass that pressed: nothing was held, so nothing changes that pass.
  Keys().Press(kW);
  // The failed read makes the task acquire the device again in the same pass, but the state is
  // read only in the next one, where the presses then appear.
  Keys().QueueFailure(platform::DeviceRead::Lost);
  Mouse().SetButton(1, true);
  Mouse().QueueFailure(platform::DeviceRead::Lost);
  EXPECT_EQ(Pass(), Log{});
  EXPECT_TRUE(Keys().Acquired());
  EXPECT_TRUE(Mouse().Acquired());
  EXPECT_EQ(Pass(), (Log{"down1 0 0", "action_listener key_action mouse1,0",
                         "action_listener key_action forward,1"}));
  // The window loses the focus while W and the right button are held: the devices cannot be
  // taken, and both come up at once instead of when the window comes back.
  Keys().SetAcquireFails(true);
  Keys().Unacquire();
  Mouse().SetAcquireFails(true);
  Mouse().Unacquire();
  EXPECT_EQ(Pass(), (Log{"up1 0 0", "action_listener key_action mouse1,1",
                         "action_listener key_action forward,0", "@main any_key"}));
  // The releases were sent once; passes without the devices don't repeat them.
  EXPECT_EQ(Pass(), Log{});
  // Back with both still held: they go down again.
  Keys().SetAcquireFails(false);
  Mouse().SetAcquireFails(false);
  EXPECT_EQ(Pass(), (Log{"down1 0 0", "action_listener key_action mouse1,0",
                         "action_listener key_action forward,1"}));
}

TEST_F(InputTaskTest, ReleaseHeldSendsEveryReleaseButAssignsNoKey) {
  Keys().Press(kW);
  Keys().Press(kEnter);
  Mouse().SetButton(0, true);
  Pass();
  input_.SetAssignMode(true);
  // ReleaseHeld sends at once, outside an update, so the log is taken directly instead of through
  // Pass.
  input_.ReleaseHeld();
  // Enter is bound ("use") and fixed; the focus going away is not the player's choice of a key.
  EXPECT_EQ(
      recorder_.Take(),
      (Log{"up0 0 0", "action_listener key_action forward,0", "action_listener key_action use,0",
           "action_listener standart_action enter,0", "release_focused", "@main any_key"}));
  EXPECT_TRUE(input_.AssignMode());
  // Everything already counts as up, so a second call has nothing to release and sends no second
  // "any_key".
  input_.ReleaseHeld();
  EXPECT_EQ(recorder_.Take(), Log{});
  // Still held on the device: the next pass presses them again.
  EXPECT_EQ(Pass(), (Log{"down0 0 0", "action_listener key_action forward,1",
                         "action_listener key_action use,1",
                         "action_listener standart_action enter,1", "press_focused"}));
}

TEST_F(InputTaskTest, CursorStandsWhereTheSystemPointerStands) {
  // A 640x480 back buffer in a 320x240 window: window unit (100, 50) is pixel (200, 100); the
  // mouse speed and the relative motion play no part.
  settings_.windowWidth = 320;
  settings_.windowHeight = 240;
  settings_.speed = 3.0f;
  Mouse().SetPointer(100, 50);
  Mouse().Move(7, 7);
  EXPECT_EQ(Pass(), (Log{"move 200 100"}));
  Mouse().Move(5, 5);
  EXPECT_EQ(Pass(), Log{});
  // The pointer hasn't moved, so the press is reported alone, without a "move".
  Mouse().SetPointer(100, 50);
  Mouse().SetButton(0, true);
  EXPECT_EQ(Pass(), (Log{"down0 200 100"}));
  // Outside the window (a drag past its edge) the cursor stays on the screen.
  Mouse().SetPointer(-20, 400);
  EXPECT_EQ(Pass(), (Log{"move 0 479"}));
  Mouse().SetPointer(5000, -1);
  EXPECT_EQ(Pass(), (Log{"move 639 0"}));
}

// A pass reports at most one change per button. When a click begins and ends between two updates,
// the press goes out first and the release waits for the next pass.
TEST_F(InputTaskTest, ClicksShorterThanAPassReachTheNextPass) {
  Mouse().SetButton(1, true);
  Mouse().SetButton(1, false);
  EXPECT_EQ(Pass(), (Log{"down1 0 0", "action_listener key_action mouse1,0"}));
  EXPECT_EQ(Pass(), (Log{"up1 0 0", "action_listener key_action mouse1,1"}));
  EXPECT_EQ(Pass(), Log{});
  // Held, let go and pressed again within one pass: the release is not lost either.
  Mouse().SetButton(0, true);
  Pass();
  Mouse().SetButton(0, false);
  Mouse().SetButton(0, true);
  EXPECT_EQ(Pass(), (Log{"up0 0 0"}));
  EXPECT_EQ(Pass(), (Log{"down0 0 0"}));
  EXPECT_EQ(Pass(), Log{});
}

TEST(InputTaskStart, FailuresAndTheInstance) {
  int reports = 0;
  CPLog::Instance().SetSink([&](int, const std::string&) { ++reports; });
  platform::TempDataTree tree;
  platform::HeadlessInputSystem devices;
  {
    CNInput input(&devices);
    EXPECT_EQ(CNInput::Instance(), &input);
    EXPECT_EQ(input.GetTaskType(), TASK_SYSTEM);
    EXPECT_EQ(input.TypeName(), "CNInput");
    EXPECT_FALSE(input.Start());  // no "Actions.cfg": fails without a report
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(input.running);
    input.Update();  // not started: nothing happens
  }
  EXPECT_EQ(CNInput::Instance(), nullptr);
  // With the file in place, the failures below come from the devices and are reported, unlike the
  // missing file. The counter runs on across the blocks, hence 1 and then 2.
  ASSERT_TRUE(tree.WriteFile("Actions.cfg", "fire;Fire;Space;false\r\n"));
  {
    CNInput input(&devices);
    devices.FailNextMouse();
    EXPECT_FALSE(input.Start());
    EXPECT_EQ(reports, 1);
  }
  {
    CNInput input(nullptr);
    EXPECT_FALSE(input.Start());
    EXPECT_EQ(reports, 2);
  }
  {
    CNInput input(&devices);
    // A keyboard that can't be acquired doesn't stop the start, since acquiring is tried again in
    // later passes. Starting a running task does return false.
    devices.Keyboard().SetAcquireFails(true);
    EXPECT_TRUE(input.Start());
    EXPECT_TRUE(input.running);
    EXPECT_FALSE(input.Start());
    devices.Keyboard().SetAcquireFails(false);
  }
  // The sink holds a reference to the local counter, so it must not stay in use after this test
  // returns.
  CPLog::Instance().Reset();
  platform::ResetFileSystemForTests();
}

}  // namespace
