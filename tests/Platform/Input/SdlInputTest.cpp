#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <set>

#include "Platform/Input/InputDevices.h"
#include "Platform/Input/SdlKeyTable.h"
#include "Platform/Window/Window.h"

namespace platform {
namespace {

TEST(SdlKeyTable, PositionalScanCodes) {
  struct Case {
    SDL_Scancode scancode;
    int code;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, 1},
      {SDL_SCANCODE_1, 2},
      {SDL_SCANCODE_0, 11},
      {SDL_SCANCODE_BACKSPACE, 14},
      {SDL_SCANCODE_Q, 16},
      {SDL_SCANCODE_P, 25},
      {SDL_SCANCODE_RETURN, 28},
      {SDL_SCANCODE_LCTRL, 29},
      {SDL_SCANCODE_A, 30},
      {SDL_SCANCODE_SEMICOLON, 39},
      {SDL_SCANCODE_GRAVE, 41},
      {SDL_SCANCODE_BACKSLASH, 43},
      {SDL_SCANCODE_NONUSHASH, 43},
      {SDL_SCANCODE_Z, 44},
      {SDL_SCANCODE_COMMA, 51},
      {SDL_SCANCODE_SLASH, 53},
      {SDL_SCANCODE_KP_MULTIPLY, 55},
      {SDL_SCANCODE_LALT, 56},
      {SDL_SCANCODE_SPACE, 57},
      {SDL_SCANCODE_F1, 59},
      {SDL_SCANCODE_F10, 68},
      {SDL_SCANCODE_KP_8, 72},
      {SDL_SCANCODE_KP_4, 75},
      {SDL_SCANCODE_KP_6, 77},
      {SDL_SCANCODE_KP_2, 80},
      {SDL_SCANCODE_KP_PERIOD, 83},
      {SDL_SCANCODE_F11, 87},
      {SDL_SCANCODE_F12, 88},
      {SDL_SCANCODE_F15, 102},
      {SDL_SCANCODE_KP_EQUALS, 141},
      {SDL_SCANCODE_KP_ENTER, 156},
      {SDL_SCANCODE_RCTRL, 157},
      {SDL_SCANCODE_KP_COMMA, 179},
      {SDL_SCANCODE_KP_DIVIDE, 181},
      {SDL_SCANCODE_PRINTSCREEN, 183},
      {SDL_SCANCODE_RALT, 184},
      {SDL_SCANCODE_PAUSE, 197},
      {SDL_SCANCODE_HOME, 199},
      {SDL_SCANCODE_UP, 200},
      {SDL_SCANCODE_PAGEUP, 201},
      {SDL_SCANCODE_LEFT, 203},
      {SDL_SCANCODE_RIGHT, 205},
      {SDL_SCANCODE_END, 207},
      {SDL_SCANCODE_DOWN, 208},
      {SDL_SCANCODE_PAGEDOWN, 209},
      {SDL_SCANCODE_INSERT, 210},
      {SDL_SCANCODE_DELETE, 211},
      // Keys DirectInput does not report, and codes outside SDL's range.
      {SDL_SCANCODE_UNKNOWN, 0},
      {SDL_SCANCODE_F24, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DirectInputKeyForScancode(c.scancode), c.code) << SDL_GetScancodeName(c.scancode);
  EXPECT_EQ(DirectInputKeyForScancode(-1), 0);
  EXPECT_EQ(DirectInputKeyForScancode(SDL_NUM_SCANCODES), 0);
}

TEST(SdlKeyTable, LettersAndDigitsFollowTheRowsOfTheKeyboard) {
  const char* rows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const int firstCodes[] = {2, 16, 30, 44};
  for (int row = 0; row < 4; ++row) {
    int code = firstCodes[row];
    for (const char* c = rows[row]; *c; ++c, ++code) {
      char name[2] = {*c, 0};
      EXPECT_EQ(DirectInputKeyForScancode(SDL_GetScancodeFromName(name)), code) << name;
    }
  }
}

TEST(SdlButtons, DirectInputOrder) {
  EXPECT_EQ(DirectInputButtonForSdlButton(SDL_BUTTON_LEFT), 0);
  EXPECT_EQ(DirectInputButtonForSdlButton(SDL_BUTTON_RIGHT), 1);
  EXPECT_EQ(DirectInputButtonForSdlButton(SDL_BUTTON_MIDDLE), 2);
  EXPECT_EQ(DirectInputButtonForSdlButton(SDL_BUTTON_X1), 3);
  EXPECT_EQ(DirectInputButtonForSdlButton(SDL_BUTTON_X2), -1);
  for (int button = 0; button < 4; ++button)
    EXPECT_EQ(DirectInputButtonForSdlButton(SdlButtonForDirectInputButton(button)), button);
  EXPECT_EQ(SdlButtonForDirectInputButton(4), 0);
}

TEST(SdlWheel, AwayFromTheUserIsPositive) {
  EXPECT_EQ(WheelAwayFromUser(2, false), 2);
  EXPECT_EQ(WheelAwayFromUser(-1, false), -1);
  EXPECT_EQ(WheelAwayFromUser(2, true), -2);
  EXPECT_EQ(WheelAwayFromUser(-3, true), 3);
}

// The mouse puts its filter in front of the window's: events the window reads still arrive in
// order, the ones it drops stay dropped, and nothing waiting is lost when the filter changes.
TEST(SdlMouse, FilterChainKeepsTheWindowsChoiceAndTheQueue) {
  auto window = CreateSdlWindowSystem();
  ASSERT_TRUE(window) << SDL_GetError();
  // A plain window: the test needs the window system's event filter, not a GL context.
  SDL_Window* native = SDL_CreateWindow("t", 0, 0, 64, 64, 0);
  ASSERT_TRUE(native) << SDL_GetError();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  window->PostQuit();
  auto input = CreateSdlInputSystem(native);
  ASSERT_TRUE(input);
  {
    auto mouse = input->CreateMouse();
    auto keyboard = input->CreateKeyboard();
    ASSERT_TRUE(mouse);
    ASSERT_TRUE(keyboard);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    EXPECT_EQ(SDL_PushEvent(&wheel), 0);  // counted, then dropped by the window's filter
    window->PostQuit();

    WindowEvent event;
    ASSERT_TRUE(window->PollEvent(event));
    EXPECT_EQ(event.type, WindowEventType::Quit);
    ASSERT_TRUE(window->PollEvent(event));
    EXPECT_EQ(event.type, WindowEventType::Quit);
    EXPECT_FALSE(window->PollEvent(event));

    // The dummy driver never gives the window the input focus: the devices cannot be taken.
    EXPECT_FALSE(mouse->Acquire());
    MouseState state;
    state.dx = 7;
    EXPECT_EQ(mouse->Read(state), DeviceRead::NotAcquired);
    EXPECT_EQ(state.dx, 7);
    KeyStates keys{};
    EXPECT_FALSE(keyboard->Acquire());
    EXPECT_EQ(keyboard->Read(keys), DeviceRead::NotAcquired);
  }
  // The window's own filter is back once the mouse is gone.
  SDL_EventFilter filter = nullptr;
  void* data = nullptr;
  ASSERT_TRUE(SDL_GetEventFilter(&filter, &data));
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  EXPECT_EQ(filter(data, &wheel), 0);
  input.reset();
  SDL_DestroyWindow(native);
  window.reset();
}

// A plain 320 x 240 window on the offscreen driver whose input focus is assumed, and the input
// system on it.
class FocusedSdlWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    native = SDL_CreateWindow("t", 0, 0, 320, 240, 0);
    ASSERT_TRUE(native) << SDL_GetError();
    AssumeSdlInputFocusForTests(true);
  }
  void TearDown() override {
    AssumeSdlInputFocusForTests(false);
    if (native) SDL_DestroyWindow(native);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SDL_Window* native = nullptr;
};

// In a window the mouse reports where the system pointer stands; a click shorter than a read is
// latched to the next read; in full screen only relative motion counts.
TEST_F(FocusedSdlWindow, TheMouseFollowsThePointerInAWindowAndClicksAreLatched) {
  {
    auto input = CreateSdlInputSystem(native);
    ASSERT_TRUE(input);
    auto mouse = input->CreateMouse();
    ASSERT_TRUE(mouse);
    ASSERT_TRUE(mouse->Acquire());
    SDL_WarpMouseInWindow(native, 40, 30);
    MouseState state;
    ASSERT_EQ(mouse->Read(state), DeviceRead::Ok);
    EXPECT_TRUE(state.hasPointer);
    EXPECT_EQ(state.pointerX, 40);
    EXPECT_EQ(state.pointerY, 30);

    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event click{};
      click.type = type;
      click.button.button = SDL_BUTTON_RIGHT;
      click.button.windowID = SDL_GetWindowID(native);
      ASSERT_EQ(SDL_PushEvent(&click), 1);
    }
    ASSERT_EQ(mouse->Read(state), DeviceRead::Ok);
    EXPECT_EQ(state.buttons[1], kInputDown);
    EXPECT_EQ(state.buttons[0], 0);
    ASSERT_EQ(mouse->Read(state), DeviceRead::Ok);
    EXPECT_EQ(state.buttons[1], 0);

    SDL_SetWindowFullscreen(native, SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN) {
      ASSERT_EQ(mouse->Read(state), DeviceRead::Ok);
      EXPECT_FALSE(state.hasPointer);
    }
  }
}

// A key pressed and released between two reads (its key-down event seen, the keyboard's state
// up again) reads down once, then up; a key's repeats do not count as taps.
TEST_F(FocusedSdlWindow, AKeyTapShorterThanAReadReadsDownOnce) {
  {
    auto input = CreateSdlInputSystem(native);
    ASSERT_TRUE(input);
    auto keyboard = input->CreateKeyboard();
    ASSERT_TRUE(keyboard);
    ASSERT_TRUE(keyboard->Acquire());
    auto keyDown = [&](SDL_Scancode scancode, Uint8 repeat) {
      SDL_Event event{};
      event.type = SDL_KEYDOWN;
      event.key.windowID = SDL_GetWindowID(native);
      event.key.repeat = repeat;
      event.key.keysym.scancode = scancode;
      ASSERT_EQ(SDL_PushEvent(&event), 1);
    };
    constexpr int kSpace = 57, kM = 50;
    KeyStates keys{};
    keyDown(SDL_SCANCODE_SPACE, 0);
    keyDown(SDL_SCANCODE_M, 1);
    ASSERT_EQ(keyboard->Read(keys), DeviceRead::Ok);
    EXPECT_EQ(keys[kSpace], kInputDown);
    EXPECT_EQ(keys[kM], 0);
    ASSERT_EQ(keyboard->Read(keys), DeviceRead::Ok);
    EXPECT_EQ(keys[kSpace], 0);
  }
}

TEST(SdlInputSystem, NoWindowNoDevices) {
  auto input = CreateSdlInputSystem(nullptr);
  ASSERT_TRUE(input);
  EXPECT_FALSE(input->CreateKeyboard());
  EXPECT_FALSE(input->LastError().empty());
  EXPECT_FALSE(input->CreateMouse());
  EXPECT_FALSE(input->CreateJoystick(input->JoystickCount()));
}

}  // namespace
}  // namespace platform
