#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "Platform/Input/InputDevices.h"
#include "Platform/Input/SdlKeyTable.h"

namespace platform {
namespace {

std::atomic<bool> g_assumeFocus{false};

bool HasInputFocus(SDL_Window* window) {
  if (!window) return false;
  return g_assumeFocus || (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool IsFullScreen(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

// Foreground devices: acquired only while the window has the input focus, and lost when it goes.
class FocusedDevice {
 protected:
  explicit FocusedDevice(SDL_Window* window) : window_(window) {}

  // True when this call took the device (it was not acquired before).
  bool TakeFocus(bool& ok) {
    ok = HasInputFocus(window_);
    if (!ok) return false;
    bool fresh = !acquired_;
    acquired_ = true;
    return fresh;
  }
  // Ok, or why the device cannot be read now.
  DeviceRead CheckReadable() {
    if (!acquired_) return DeviceRead::NotAcquired;
    if (!HasInputFocus(window_)) {
      acquired_ = false;
      return DeviceRead::Lost;
    }
    return DeviceRead::Ok;
  }

  SDL_Window* window_;
  bool acquired_ = false;
};

// The keyboard's state is read as it stands at each read; a key pressed and released between two
// reads (a quick tap on a slow frame) is still reported down for one read, from its key-down
// event, which the window's filter lets through to the watch.
class SdlKeyboard : public KeyboardDevice, private FocusedDevice {
 public:
  explicit SdlKeyboard(SDL_Window* window) : FocusedDevice(window) {
    SDL_AddEventWatch(&SdlKeyboard::Watch, this);
  }
  ~SdlKeyboard() override { SDL_DelEventWatch(&SdlKeyboard::Watch, this); }

  bool Acquire() override {
    bool ok = false;
    // Taps from before the device was ours do not count.
    if (TakeFocus(ok)) ForgetTaps();
    return ok;
  }
  void Unacquire() override { acquired_ = false; }

  DeviceRead Read(KeyStates& keys) override {
    SDL_PumpEvents();
    DeviceRead result = CheckReadable();
    if (result != DeviceRead::Ok) {
      ForgetTaps();
      return result;
    }
    int count = 0;
    const Uint8* sdlKeys = SDL_GetKeyboardState(&count);
    keys.fill(0);
    for (int scancode = 0; scancode < count; ++scancode) {
      if (!sdlKeys[scancode]) continue;
      if (std::uint8_t code = DirectInputKeyForScancode(scancode)) keys[code] = kInputDown;
    }
    std::lock_guard lock(tapMutex_);
    for (std::size_t code = 0; code < keys.size(); ++code)
      if (tapped_[code]) keys[code] = kInputDown;
    tapped_.fill(false);
    return DeviceRead::Ok;
  }

 private:
  static int Watch(void* self, SDL_Event* event) {
    if (event->type != SDL_KEYDOWN || event->key.repeat) return 0;
    auto* keyboard = static_cast<SdlKeyboard*>(self);
    if (std::uint8_t code = DirectInputKeyForScancode(event->key.keysym.scancode)) {
      std::lock_guard lock(keyboard->tapMutex_);
      keyboard->tapped_[code] = true;
    }
    return 0;
  }
  void ForgetTaps() {
    std::lock_guard lock(tapMutex_);
    tapped_.fill(false);
  }

  // The watch may run on another thread than the reads.
  std::mutex tapMutex_;
  std::array<bool, kKeyStateCount> tapped_{};
};

// The wheel arrives only as events, and the window's event filter drops those before any event
// watch sees them; the mouse therefore puts its own filter in front of the installed one, counts
// the wheel there and leaves the decision about the event to the filter it replaced.
// SDL empties the event queue when the filter changes; the events already waiting (a quit among
// them) are put back behind the new filter in their order.
void SetFilterKeepingQueue(SDL_EventFilter filter, void* data) {
  std::vector<SDL_Event> waiting;
  SDL_Event batch[64];
  int taken = 0;
  while ((taken = SDL_PeepEvents(batch, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0)
    waiting.insert(waiting.end(), batch, batch + taken);
  SDL_SetEventFilter(filter, data);
  if (!waiting.empty())
    SDL_PeepEvents(waiting.data(), static_cast<int>(waiting.size()), SDL_ADDEVENT, 0, 0);
}

// In full screen the pointer is held in the window and only its relative motion counts, as the
// game was made for; in a window it moves freely and the game's cursor follows it, so that a
// tablet, a remote desktop or a virtual machine, which move the pointer to absolute places, work.
class SdlMouse : public MouseDevice, private FocusedDevice {
 public:
  explicit SdlMouse(SDL_Window* window) : FocusedDevice(window) {
    SDL_GetEventFilter(&previousFilter_, &previousData_);
    SetFilterKeepingQueue(&SdlMouse::Filter, this);
  }
  ~SdlMouse() override {
    Unacquire();
    SDL_EventFilter current = nullptr;
    void* data = nullptr;
    if (SDL_GetEventFilter(&current, &data) && current == &SdlMouse::Filter && data == this)
      SetFilterKeepingQueue(previousFilter_, previousData_);
  }

  bool Acquire() override {
    bool ok = false;
    if (TakeFocus(ok)) {
      FollowWindowMode();
      // Motion, wheel and clicks from before the device was ours do not count.
      SDL_GetRelativeMouseState(nullptr, nullptr);
      wheel_ = 0;
      std::lock_guard lock(latchMutex_);
      latch_.Clear();
    }
    return ok;
  }
  void Unacquire() override {
    SetRelative(false);
    acquired_ = false;
  }

  DeviceRead Read(MouseState& state) override {
    SDL_PumpEvents();
    DeviceRead result = CheckReadable();
    if (result != DeviceRead::Ok) {
      if (result == DeviceRead::Lost) SetRelative(false);
      return result;
    }
    FollowWindowMode();
    int dx = 0, dy = 0;
    SDL_GetRelativeMouseState(&dx, &dy);
    int x = 0, y = 0;
    Uint32 mask = SDL_GetMouseState(&x, &y);
    state.dx = dx;
    state.dy = dy;
    state.wheel = wheel_.exchange(0);
    state.hasPointer = !relative_;
    state.pointerX = relative_ ? 0 : x;
    state.pointerY = relative_ ? 0 : y;
    std::lock_guard lock(latchMutex_);
    for (std::size_t i = 0; i < kMouseButtonCount; ++i) {
      int sdlButton = SdlButtonForDirectInputButton(static_cast<int>(i));
      state.buttons[i] = latch_.Take(i, (mask & SDL_BUTTON(sdlButton)) != 0);
    }
    return DeviceRead::Ok;
  }

 private:
  // The window may change between a window and full screen while the game runs.
  void FollowWindowMode() { SetRelative(IsFullScreen(window_)); }
  void SetRelative(bool relative) {
    if (relative == relative_) return;
    SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
    relative_ = relative;
  }

  static int Filter(void* self, SDL_Event* event) {
    auto* mouse = static_cast<SdlMouse*>(self);
    if (event->type == SDL_MOUSEWHEEL) {
      mouse->wheel_ +=
          WheelAwayFromUser(event->wheel.y, event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED);
    } else if (event->type == SDL_MOUSEBUTTONDOWN || event->type == SDL_MOUSEBUTTONUP) {
      int button = DirectInputButtonForSdlButton(event->button.button);
      if (button >= 0) {
        std::lock_guard lock(mouse->latchMutex_);
        mouse->latch_.Change(static_cast<std::size_t>(button), event->type == SDL_MOUSEBUTTONDOWN);
      }
    }
    return mouse->previousFilter_ ? mouse->previousFilter_(mouse->previousData_, event) : 1;
  }

  SDL_EventFilter previousFilter_ = nullptr;
  void* previousData_ = nullptr;
  std::atomic<std::int32_t> wheel_{0};
  bool relative_ = false;
  // The filter may run on another thread than the reads.
  std::mutex latchMutex_;
  ButtonLatch latch_;
};

class SdlJoystick : public JoystickDevice {
 public:
  explicit SdlJoystick(SDL_Joystick* joystick) : joystick_(joystick) {}
  ~SdlJoystick() override { SDL_JoystickClose(joystick_); }

  bool Acquire() override {
    acquired_ = SDL_JoystickGetAttached(joystick_) == SDL_TRUE;
    return acquired_;
  }
  void Unacquire() override { acquired_ = false; }

  DeviceRead Read(JoystickState& state) override {
    if (!acquired_) return DeviceRead::NotAcquired;
    SDL_JoystickUpdate();
    if (SDL_JoystickGetAttached(joystick_) != SDL_TRUE) {
      acquired_ = false;
      return DeviceRead::Lost;
    }
    int axes = SDL_JoystickNumAxes(joystick_);
    for (std::size_t i = 0; i < kJoystickAxisCount; ++i)
      state.axes[i] =
          static_cast<int>(i) < axes ? SDL_JoystickGetAxis(joystick_, static_cast<int>(i)) : 0;
    int buttons = SDL_JoystickNumButtons(joystick_);
    for (std::size_t i = 0; i < kJoystickButtonCount; ++i) {
      bool down =
          static_cast<int>(i) < buttons && SDL_JoystickGetButton(joystick_, static_cast<int>(i));
      state.buttons[i] = down ? kInputDown : 0;
    }
    return DeviceRead::Ok;
  }

 private:
  SDL_Joystick* joystick_;
  bool acquired_ = false;
};

class SdlInputSystem : public InputSystem {
 public:
  SdlInputSystem(SDL_Window* window, bool joysticks) : window_(window), joysticks_(joysticks) {}
  ~SdlInputSystem() override {
    if (joysticks_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }

  std::unique_ptr<KeyboardDevice> CreateKeyboard() override {
    if (!window_) return Fail("no window for the keyboard");
    return std::make_unique<SdlKeyboard>(window_);
  }
  std::unique_ptr<MouseDevice> CreateMouse() override {
    if (!window_) return Fail("no window for the mouse");
    return std::make_unique<SdlMouse>(window_);
  }
  int JoystickCount() const override {
    int count = joysticks_ ? SDL_NumJoysticks() : 0;
    return count > 0 ? count : 0;
  }
  std::unique_ptr<JoystickDevice> CreateJoystick(int index) override {
    SDL_Joystick* joystick = joysticks_ ? SDL_JoystickOpen(index) : nullptr;
    if (!joystick) return Fail(joysticks_ ? SDL_GetError() : "no joystick support");
    return std::make_unique<SdlJoystick>(joystick);
  }
  std::string LastError() const override { return lastError_; }

 private:
  struct NullDevice {
    template <typename T>
    operator std::unique_ptr<T>() const {
      return nullptr;
    }
  };
  NullDevice Fail(const char* why) {
    lastError_ = why ? why : "";
    return {};
  }

  SDL_Window* window_;
  bool joysticks_;
  std::string lastError_;
};

}  // namespace

void AssumeSdlInputFocusForTests(bool assume) { g_assumeFocus = assume; }

std::unique_ptr<InputSystem> CreateSdlInputSystem(void* nativeWindow) {
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return nullptr;
  bool joysticks = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  return std::make_unique<SdlInputSystem>(static_cast<SDL_Window*>(nativeWindow), joysticks);
}

}  // namespace platform
