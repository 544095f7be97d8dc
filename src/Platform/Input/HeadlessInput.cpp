#include "Platform/Input/InputDevices.h"

namespace platform {
namespace {

// Takes the next scripted pass into the held state, or reports its failure.
template <typename State>
DeviceRead TakeScripted(std::deque<ScriptedRead<State>>& script, bool& acquired, State& held) {
  ScriptedRead<State> entry = script.front();
  script.pop_front();
  if (entry.result == DeviceRead::Lost) acquired = false;
  if (entry.result == DeviceRead::Ok) held = entry.state;
  return entry.result;
}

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

bool HeadlessKeyboard::Acquire() {
  ++acquireCalls_;
  if (acquireFails_) return false;
  acquired_ = true;
  return true;
}

DeviceRead HeadlessKeyboard::Read(KeyStates& keys) {
  ++reads_;
  if (!acquired_) return DeviceRead::NotAcquired;
  if (!script_.empty()) {
    DeviceRead result = TakeScripted(script_, acquired_, held_);
    if (result != DeviceRead::Ok) return result;
  }
  keys = held_;
  return DeviceRead::Ok;
}

bool HeadlessMouse::Acquire() {
  ++acquireCalls_;
  if (acquireFails_) return false;
  acquired_ = true;
  return true;
}

DeviceRead HeadlessMouse::Read(MouseState& state) {
  ++reads_;
  if (!acquired_) return DeviceRead::NotAcquired;
  if (!script_.empty()) {
    MouseState scripted;
    DeviceRead result = TakeScripted(script_, acquired_, scripted);
    if (result != DeviceRead::Ok) return result;
    pending_.buttons = scripted.buttons;
    state = scripted;
    return DeviceRead::Ok;
  }
  state = pending_;
  pending_.dx = pending_.dy = pending_.wheel = 0;
  return DeviceRead::Ok;
}

bool HeadlessJoystick::Acquire() {
  acquired_ = true;
  return true;
}

DeviceRead HeadlessJoystick::Read(JoystickState& state) {
  if (!acquired_) return DeviceRead::NotAcquired;
  if (!script_.empty()) {
    DeviceRead result = TakeScripted(script_, acquired_, held_);
    if (result != DeviceRead::Ok) return result;
  }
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
  if (index < 0 || index >= joystickCount_) {
    lastError_ = "no joystick " + std::to_string(index);
    return nullptr;
  }
  return std::make_unique<Forwarder<JoystickDevice, HeadlessJoystick, JoystickState>>(joystick_);
}

}  // namespace platform
