#pragma once
// Keyboard, mouse and joystick, shaped like DirectInput 8 devices: a device is acquired while the
// main window is in front and read once per pass. Keys are indexed by DirectInput scan codes (the
// numbering of the key names and of "Actions.cfg"); mouse buttons come in DirectInput's order.
//
// A read that fails leaves the caller's state untouched, so a lost device changes nothing for the
// pass in which it was lost.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace platform {

constexpr std::size_t kKeyStateCount = 256;
// Bit 7 of a key or button byte: the key is down.
constexpr std::uint8_t kInputDown = 0x80;
using KeyStates = std::array<std::uint8_t, kKeyStateCount>;

enum class DeviceRead : std::uint8_t {
  Ok,
  Lost,         // taken away since the last read (the window went to the background); acquire again
  NotAcquired,  // read before the device was acquired
};

// 0 left, 1 right, 2 middle, 3 the fourth (first side) button.
constexpr std::size_t kMouseButtonCount = 4;
struct MouseState {
  std::int32_t dx = 0;  // relative motion since the last read
  std::int32_t dy = 0;
  std::int32_t wheel = 0;  // positive: turned away from the user
  std::array<std::uint8_t, kMouseButtonCount> buttons{};
  // Where the system pointer stands, in window units, when the mouse follows it (play in a
  // window, where a tablet or a remote desktop moves the pointer without relative motion).
  bool hasPointer = false;
  std::int32_t pointerX = 0;
  std::int32_t pointerY = 0;
};

// Presses and releases as they happened between two reads. Each read reports at most one change
// of a button, oldest first, so a click shorter than a pass shows as down in one pass and up in
// the next instead of not at all.
class ButtonLatch {
 public:
  void Change(std::size_t button, bool down);
  // The button's state for this read: its oldest change not reported yet, else `downNow`.
  std::uint8_t Take(std::size_t button, bool downNow);
  // Forgets the changes not reported yet.
  void Clear();

 private:
  // Beyond this many waiting changes the oldest press and release go together.
  static constexpr std::size_t kDepth = 4;
  struct Pending {
    std::array<bool, kDepth> changes{};
    std::size_t count = 0;
    bool reported = false;
  };
  std::array<Pending, kMouseButtonCount> pending_{};
};

constexpr std::size_t kJoystickAxisCount = 6;  // X, Y, Z, rotation X, Y, Z
constexpr std::size_t kJoystickButtonCount = 32;
struct JoystickState {
  std::array<std::int32_t, kJoystickAxisCount> axes{};  // -32768 to 32767, 0 centred
  std::array<std::uint8_t, kJoystickButtonCount> buttons{};
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // Takes the device for the program; false while it cannot be had (the window is not in front).
  // Acquiring a device that is acquired already succeeds and changes nothing.
  virtual bool Acquire() = 0;
  virtual void Unacquire() = 0;
};

class KeyboardDevice : public InputDevice {
 public:
  virtual DeviceRead Read(KeyStates& keys) = 0;
};

class MouseDevice : public InputDevice {
 public:
  // Motion and wheel are what gathered since the previous successful read.
  virtual DeviceRead Read(MouseState& state) = 0;
};

class JoystickDevice : public InputDevice {
 public:
  virtual DeviceRead Read(JoystickState& state) = 0;
};

class InputSystem {
 public:
  virtual ~InputSystem() = default;
  // Null when the device cannot be created; LastError then says why.
  virtual std::unique_ptr<KeyboardDevice> CreateKeyboard() = 0;
  virtual std::unique_ptr<MouseDevice> CreateMouse() = 0;
  virtual int JoystickCount() const = 0;
  virtual std::unique_ptr<JoystickDevice> CreateJoystick(int index) = 0;
  virtual std::string LastError() const = 0;
};

// ---- Headless devices: tests script what each pass reads. ----

// A scripted pass: the result of the read and, when it succeeds, the state it returns.
template <typename State>
struct ScriptedRead {
  DeviceRead result = DeviceRead::Ok;
  State state{};
};

// What every headless device shares: acquisition that tests can make fail, a queue of scripted
// passes, and counts of what the engine asked.
template <typename Device, typename State>
class ScriptedDevice : public Device {
 public:
  bool Acquire() override {
    ++acquireCalls_;
    if (acquireFails_) return false;
    acquired_ = true;
    return true;
  }
  void Unacquire() override { acquired_ = false; }
  // The next read reports the device lost (or not acquired) and returns nothing.
  void QueueFailure(DeviceRead result = DeviceRead::Lost) { script_.push_back({result, {}}); }
  void SetAcquireFails(bool fails) { acquireFails_ = fails; }

  bool Acquired() const { return acquired_; }
  int AcquireCalls() const { return acquireCalls_; }
  int Reads() const { return reads_; }

 protected:
  // Counts the read; NotAcquired when it cannot happen, else Ok with `scripted` set to the next
  // scripted pass (if any) or the failure that pass reports.
  DeviceRead BeginRead(State& scripted, bool& hasScripted) {
    ++reads_;
    hasScripted = false;
    if (!acquired_) return DeviceRead::NotAcquired;
    if (script_.empty()) return DeviceRead::Ok;
    ScriptedRead<State> entry = script_.front();
    script_.pop_front();
    if (entry.result == DeviceRead::Lost) acquired_ = false;
    if (entry.result != DeviceRead::Ok) return entry.result;
    scripted = entry.state;
    hasScripted = true;
    return DeviceRead::Ok;
  }

  std::deque<ScriptedRead<State>> script_;

 private:
  bool acquired_ = false;
  bool acquireFails_ = false;
  int acquireCalls_ = 0;
  int reads_ = 0;
};

class HeadlessKeyboard : public ScriptedDevice<KeyboardDevice, KeyStates> {
 public:
  // Takes the next scripted pass when there is one; otherwise returns the held state.
  DeviceRead Read(KeyStates& keys) override;

  // The held state, read by every pass that has no scripted entry.
  void Press(std::uint8_t code) { held_[code] = kInputDown; }
  void Release(std::uint8_t code) { held_[code] = 0; }
  void SetStates(const KeyStates& keys) { held_ = keys; }
  const KeyStates& HeldStates() const { return held_; }
  // Scripted passes, one per read; a successful one also becomes the held state.
  void QueueStates(const KeyStates& keys) { script_.push_back({DeviceRead::Ok, keys}); }

 private:
  KeyStates held_{};
};

class HeadlessMouse : public ScriptedDevice<MouseDevice, MouseState> {
 public:
  // A scripted pass when there is one; otherwise the motion and wheel gathered by Move and Turn
  // (then cleared) with the held buttons, each button's presses and releases latched.
  DeviceRead Read(MouseState& state) override;

  void Move(std::int32_t dx, std::int32_t dy) {
    pending_.dx += dx;
    pending_.dy += dy;
  }
  void Turn(std::int32_t wheel) { pending_.wheel += wheel; }
  void SetButton(std::size_t button, bool down);
  // The system pointer stands at (x, y) in window units: reads carry it from now on.
  void SetPointer(std::int32_t x, std::int32_t y) {
    pending_.hasPointer = true;
    pending_.pointerX = x;
    pending_.pointerY = y;
  }
  // A successful scripted pass also sets the held buttons.
  void QueueState(const MouseState& state) { script_.push_back({DeviceRead::Ok, state}); }

 private:
  MouseState pending_{};
  ButtonLatch latch_;
};

class HeadlessJoystick : public ScriptedDevice<JoystickDevice, JoystickState> {
 public:
  DeviceRead Read(JoystickState& state) override;

  void SetState(const JoystickState& state) { held_ = state; }
  void QueueState(const JoystickState& state) { script_.push_back({DeviceRead::Ok, state}); }

 private:
  JoystickState held_{};
};

// Hands out its own devices, which stay owned by the system so that tests can reach them after the
// engine took them. Created devices forward to them.
class HeadlessInputSystem : public InputSystem {
 public:
  std::unique_ptr<KeyboardDevice> CreateKeyboard() override;
  std::unique_ptr<MouseDevice> CreateMouse() override;
  int JoystickCount() const override { return joystickCount_; }
  std::unique_ptr<JoystickDevice> CreateJoystick(int index) override;
  std::string LastError() const override { return lastError_; }

  HeadlessKeyboard& Keyboard() { return keyboard_; }
  HeadlessMouse& Mouse() { return mouse_; }
  HeadlessJoystick& Joystick() { return joystick_; }
  void SetJoystickCount(int count) { joystickCount_ = count < 0 ? 0 : (count > 1 ? 1 : count); }
  // The next creation of that device fails.
  void FailNextKeyboard() { failKeyboard_ = true; }
  void FailNextMouse() { failMouse_ = true; }

 private:
  HeadlessKeyboard keyboard_;
  HeadlessMouse mouse_;
  HeadlessJoystick joystick_;
  int joystickCount_ = 0;
  bool failKeyboard_ = false;
  bool failMouse_ = false;
  std::string lastError_;
};

// The SDL2 devices for the window (an SDL_Window*, see WindowSystem::NativeWindow); part of
// kelvane_platform_sdl. Null when SDL's events cannot start. In a window the mouse follows the
// system pointer; in full screen it reads relative motion with the pointer held in the window.
std::unique_ptr<InputSystem> CreateSdlInputSystem(void* nativeWindow);
// Tests on SDL's offscreen and dummy drivers, whose windows never get the input focus: true makes
// the SDL devices take every window as focused, false (the reset) asks the window again.
void AssumeSdlInputFocusForTests(bool assume);

}  // namespace platform
