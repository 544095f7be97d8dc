/*
 * Implements the input devices that tests drive by script, and the button latch that the SDL mouse
 * uses as well. The engine gets a Forwarder, while the device behind it stays in
 * HeadlessInputSystem, where tests queue passes or change the held state. Each device's Read first
 * calls BeginRead, which yields a failure, a scripted pass or neither; a failure returns before
 * the caller's state is written. The system must outlive the forwarders it hands out, since they
 * hold references into it.
 */
#include "Platform/Input/InputDevices.h"

namespace platform {
namespace {

// What the engine holds: a forwarder to a device the headless system keeps, so that tests still
// reach the device after handing it over.
template <typename Base, typename Device, typename State>
class Forwarder : public Base {
 public:
  explicit Forwarder(Device& device) : device_(device) {}
  bool Acquire() override { return device_.Acquire(); }
  void Unacquire() override { device_.Unacquire(); }
  DeviceRead Read(State& state) override { return device_.Read(state); }

 private:
  Device& device_;
};

}  // namespace

void ButtonLatch::Change(std::size_t button, bool down) {
  if (button >= pending_.size()) return;
  Pending& p = pending_[button];
  // The state after the waiting changes, or the last one reported when none wait. Comparing with
  // it drops repeats, so the queued changes alternate.
  bool last = p.count > 0 ? p.changes[p.count - 1] : p.reported;
  if (last == down) return;
  if (p.count == kDepth) {
    // A press and its release leave the button as it was: dropping the oldest pair keeps the
    // order of what remains.
    for (std::size_t i = 2; i < kDepth; ++i) p.changes[i - 2] = p.changes[i];
    p.count -= 2;
  }
  p.changes[p.count++] = down;
}

std::uint8_t ButtonLatch::Take(std::size_t button, bool downNow) {
  if (button >= pending_.size()) return downNow ? kInputDown : 0;
  Pending& p = pending_[button];
  if (p.count > 0) {
    p.reported = p.changes[0];
    for (std::size_t i = 1; i < p.count; ++i) p.changes[i - 1] = p.changes[i];
    --p.count;
  } else {
    p.reported = downNow;
  }
  return p.reported ? kInputDown : 0;
}

void ButtonLatch::Clear() {
  // The reported state stays, because the next Change must be compared with what the reader last
  // saw.
  for (Pending& p : pending_) p.count = 0;
}

DeviceRead HeadlessKeyboard::Read(KeyStates& keys) {
  KeyStates scripted;
  bool hasScripted = false;
  DeviceRead result = BeginRead(scripted, hasScripted);
  if (result != DeviceRead::Ok) return result;
  if (hasScripted) held_ = scripted;
  keys = held_;
  return DeviceRead::Ok;
}

DeviceRead HeadlessMouse::Read(MouseState& state) {
  MouseState scripted;
  bool hasScripted = false;
  DeviceRead result = BeginRead(scripted, hasScripted);
  if (result != DeviceRead::Ok) return result;
  if (hasScripted) {
    pending_.buttons = scripted.buttons;
    latch_.Clear();
    state = scripted;
    // The call is made for its effect on the emptied latch, which now counts the scripted buttons
    // as reported. Otherwise a release after a scripted press could look like a repeat and be
    // dropped.
    for (std::size_t i = 0; i < kMouseButtonCount; ++i)
      latch_.Take(i, scripted.buttons[i] & kInputDown);
    return DeviceRead::Ok;
  }
  state = pending_;
  for (std::size_t i = 0; i < kMouseButtonCount; ++i)
    state.buttons[i] = latch_.Take(i, pending_.buttons[i] & kInputDown);
  // Reached only by a successful unscripted read, so motion from before a failed one is still
  // delivered later. Buttons and pointer stay.
  pending_.dx = pending_.dy = pending_.wheel = 0;
  return DeviceRead::Ok;
}

void HeadlessMouse::SetButton(std::size_t button, bool down) {
  if (button >= kMouseButtonCount) return;
  pending_.buttons[button] = down ? kInputDown : 0;
  // pending_ holds the final state and the latch the steps to it: a press and release before one
  // read come out as down, then up.
  latch_.Change(button, down);
}

DeviceRead HeadlessJoystick::Read(JoystickState& state) {
  JoystickState scripted;
  bool hasScripted = false;
  DeviceRead result = BeginRead(scripted, hasScripted);
  if (result != DeviceRead::Ok) return result;
  if (hasScripted) held_ = scripted;
  state = held_;
  return DeviceRead::Ok;
}

std::unique_ptr<KeyboardDevice> HeadlessInputSystem::CreateKeyboard() {
  if (failKeyboard_) {
    failKeyboard_ = false;
    lastError_ = "keyboard creation failed";
    return nullptr;
  }
  return std::make_unique<Forwarder<KeyboardDevice, HeadlessKeyboard, KeyStates>>(keyboard_);
}

std::unique_ptr<MouseDevice> HeadlessInputSystem::CreateMouse() {
  if (failMouse_) {
    failMouse_ = false;
    lastError_ = "mouse creation failed";
    return nullptr;
  }
  return std::make_unique<Forwarder<MouseDevice, HeadlessMouse, MouseState>>(mouse_);
}

std::unique_ptr<JoystickDevice> HeadlessInputSystem::CreateJoystick(int index) {
  // SetJoystickCount keeps the count at 0 or 1, so index 0 is the only one that can succeed.
  if (index < 0 || index >= joystickCount_) {
    lastError_ = "no joystick " + std::to_string(index);
    return nullptr;
  }
  return std::make_unique<Forwarder<JoystickDevice, HeadlessJoystick, JoystickState>>(joystick_);
}

}  // namespace platform
