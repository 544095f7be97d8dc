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
    state = scripted;
    return DeviceRead::Ok;
  }
  state = pending_;
  pending_.dx = pending_.dy = pending_.wheel = 0;
  return DeviceRead::Ok;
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
  if (index < 0 || index >= joystickCount_) {
    lastError_ = "no joystick " + std::to_string(index);
    return nullptr;
  }
  return std::make_unique<Forwarder<JoystickDevice, HeadlessJoystick, JoystickState>>(joystick_);
}

}  // namespace platform
