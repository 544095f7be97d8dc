#include "Input/Input.h"

#include <cmath>
#include <limits>

#include "Core/Log.h"
#include "Core/Settings.h"
#include "Files/FileReader.h"
#include "Files/FileWriter.h"
#include "Core/Kernel.h"
#include "Input/KeyNames.h"
#include "Platform/Window/Window.h"
#include "Script/PlayerNotice.h"
#include "Script/ScriptManager.h"

namespace {

constexpr const char* kSourceName = "Input\\NInput";
constexpr const char* kActionListener = "action_listener";
constexpr const char* kInterface = "interface";

// Keys that mean the same to every screen whatever the bindings say: an action sent with
// "standart_action" and a call on the screens, each optional, on the way down and up.
using ScreenCall = void (CNInputInterfaceHooks::*)();
struct FixedKey {
  std::uint8_t code;
  const char* action;
  ScreenCall onDown;
  ScreenCall onUp;
};

// Up goes to menu-down and Down to menu-up: the screens' scripts expect it so.
constexpr FixedKey kFixedKeys[] = {
    {1, "escape", nullptr, nullptr},
    {14, "backspace", nullptr, nullptr},
    {28, "enter", &CNInputInterfaceHooks::PressFocused, &CNInputInterfaceHooks::ReleaseFocused},
    {156, "enter", &CNInputInterfaceHooks::PressFocused, &CNInputInterfaceHooks::ReleaseFocused},
    {72, nullptr, &CNInputInterfaceHooks::SendMenuDown, nullptr},
    {200, nullptr, &CNInputInterfaceHooks::SendMenuDown, nullptr},
    {80, nullptr, &CNInputInterfaceHooks::SendMenuUp, nullptr},
    {208, nullptr, &CNInputInterfaceHooks::SendMenuUp, nullptr},
    {75, "left", &CNInputInterfaceHooks::SendMenuLeft, nullptr},
    {203, "left", &CNInputInterfaceHooks::SendMenuLeft, nullptr},
    {77, "right", &CNInputInterfaceHooks::SendMenuRight, nullptr},
    {205, "right", &CNInputInterfaceHooks::SendMenuRight, nullptr},
};

const FixedKey* FindFixedKey(std::size_t code) {
  for (const FixedKey& key : kFixedKeys)
    if (key.code == code) return &key;
  return nullptr;
}

bool Down(std::uint8_t state) { return (state & platform::kInputDown) != 0; }

// The cursor stays on the screen; a screen smaller than one pixel pins it at 0.
float Clamp(float value, int size) {
  float upper = size > 1 ? static_cast<float>(size - 1) : 0.0f;
  if (value < 0.0f) return 0.0f;
  if (value > upper) return upper;
  return value;
}

// The mouse moves in window units; the cursor lives in back-buffer pixels. A window the desktop
// gave another size than the back buffer's still spans the whole screen.
float BackBufferPixelsPerWindowUnit(int screen, int window) {
  return screen > 0 && window > 0 ? static_cast<float>(screen) / static_cast<float>(window) : 1.0f;
}

platform::WindowSystem* KernelWindow() {
  CPKernel* kernel = CPKernel::Instance();
  return kernel ? kernel->MainWindow() : nullptr;
}

}  // namespace

void CNScriptManagerSender::SendByCategory(const std::string& category, const std::string& command,
                                           const std::string& params) {
  if (CPScriptManager* manager = GetScriptManager())
    manager->SendCommandByCategory(category, command, params);
}

void CNScriptManagerSender::SendByName(const std::string& script, const std::string& command,
                                       const std::string& params) {
  if (CPScriptManager* manager = GetScriptManager())
    manager->SendCommandByName(script, command, params);
}

float CNInputSettings::MouseSpeed() const { return SettingMouse; }
int CNInputSettings::ScreenWidth() const { return SettingScreenWidth; }
int CNInputSettings::ScreenHeight() const { return SettingScreenHeight; }
int CNInputSettings::WindowWidth() const {
  platform::WindowSystem* window = KernelWindow();
  return window && window->HasMainWindow() ? window->ClientWidth() : 0;
}
int CNInputSettings::WindowHeight() const {
  platform::WindowSystem* window = KernelWindow();
  return window && window->HasMainWindow() ? window->ClientHeight() : 0;
}

CNInput::CNInput(platform::InputSystem* devices) : devices_(devices) {}

CNInput::~CNInput() {
  if (mouse_) mouse_->Unacquire();
  if (keyboard_) keyboard_->Unacquire();
}

bool CNInput::Start() {
  if (FAILED(LoadActions(kActionsFileName))) return false;
  if (!devices_) {
    CPLog::Instance().DXError(kSourceName, __LINE__, "E_FAIL", "no input system");
    return false;
  }
  if (!keyboard_) {
    keyboard_ = devices_->CreateKeyboard();
    if (!keyboard_) {
      CPLog::Instance().DXError(kSourceName, __LINE__, "E_FAIL", devices_->LastError().c_str());
      return false;
    }
  }
  if (!mouse_) {
    mouse_ = devices_->CreateMouse();
    if (!mouse_) {
      CPLog::Instance().DXError(kSourceName, __LINE__, "E_FAIL", devices_->LastError().c_str());
      return false;
    }
  }
  // A window that has no focus yet cannot take the devices; every pass tries again.
  keyboard_->Acquire();
  mouse_->Acquire();
  return CPKernelTask::Start();
}

void CNInput::Update() {
  if (!keyboard_ || !mouse_) return;
  mouse_->Acquire();
  keyboard_->Acquire();
  ReadMouse();
  ReadKeys();
}

void CNInput::ReadMouse() {
  platform::MouseState state;
  platform::DeviceRead result = mouse_->Read(state);
  if (result == platform::DeviceRead::Lost) {
    mouse_->Acquire();
    keyboard_->Acquire();
  }
  // A pass without a mouse reading moves nothing; a mouse taken away (the window lost the
  // focus) lets go of its buttons, which would otherwise stay down until it came back.
  if (result != platform::DeviceRead::Ok) {
    ReleaseButtons();
    return;
  }

  if (state.wheel > 0)
    sender_->SendByCategory(kActionListener, "key_action", "prev_weapon,0");
  else if (state.wheel < 0)
    sender_->SendByCategory(kActionListener, "key_action", "next_weapon,0");

  const float startX = cursorX_;
  const float startY = cursorY_;
  const int width = settings_->ScreenWidth(), height = settings_->ScreenHeight();
  const float unitX = BackBufferPixelsPerWindowUnit(width, settings_->WindowWidth());
  const float unitY = BackBufferPixelsPerWindowUnit(height, settings_->WindowHeight());
  float x, y;
  if (state.hasPointer) {
    // The cursor stands where the system pointer stands.
    x = Clamp(static_cast<float>(state.pointerX) * unitX, width);
    y = Clamp(static_cast<float>(state.pointerY) * unitY, height);
  } else {
    const float speed = settings_->MouseSpeed() + 1.0f;
    x = Clamp(cursorX_ + static_cast<float>(state.dx) * unitX * speed, width);
    y = Clamp(cursorY_ + static_cast<float>(state.dy) * unitY * speed, height);
  }
  if (std::isfinite(x) && std::isfinite(y)) {
    cursorX_ = x;
    cursorY_ = y;
  }

  for (int button = 0; button < 3; ++button)
    ReportButton(button, Down(state.buttons[static_cast<std::size_t>(button)]));

  if (cursorX_ != startX || cursorY_ != startY) screens_->MouseMove(cursorX_, cursorY_);
}

void CNInput::ReportButton(int button, bool down) {
  static constexpr const char* kButtonAction[3] = {nullptr, "mouse1", "mouse2"};
  if (down == buttonDown_[button]) return;
  buttonDown_[button] = down;
  if (down)
    screens_->MouseDown(button, cursorX_, cursorY_);
  else
    screens_->MouseUp(button, cursorX_, cursorY_);
  // The mouse reports 0 on press and 1 on release, the other way round from the keys.
  if (kButtonAction[button])
    SendAction(kActionListener, "key_action", kButtonAction[button], down ? ",0" : ",1");
}

void CNInput::ReleaseButtons() {
  for (int button = 0; button < 3; ++button) ReportButton(button, false);
}

void CNInput::ReadKeys() {
  previous_ = current_;
  platform::DeviceRead result = keyboard_->Read(current_);
  if (result == platform::DeviceRead::Lost) keyboard_->Acquire();
  // A keyboard taken away (the window lost the focus) holds no key: each held key comes up now,
  // or a car would keep accelerating until the window came back.
  if (result != platform::DeviceRead::Ok) current_.fill(0);
  ReportKeyChanges(result == platform::DeviceRead::Ok);
}

void CNInput::ReleaseHeld() {
  ReleaseButtons();
  previous_ = current_;
  current_.fill(0);
  ReportKeyChanges(false);
}

void CNInput::ReportKeyChanges(bool releasedByPlayer) {
  bool anyKeyUp = false;
  for (std::size_t code = 0; code < platform::kKeyStateCount; ++code) {
    bool was = Down(previous_[code]);
    bool is = Down(current_[code]);
    if (was && !is) {
      KeyCameUp(code, releasedByPlayer);
      anyKeyUp = true;
    } else if (!was && is) {
      KeyWentDown(code);
    }
  }
  if (anyKeyUp) sender_->SendByName("main", "any_key", "");
}

void CNInput::KeyCameUp(std::size_t code, bool releasedByPlayer) {
  // A key let go because the focus went (Alt of Alt+Tab) is not the player's choice of a key.
  if (assignMode_ && releasedByPlayer) {
    assignMode_ = false;
    // The parameter text is split at ","; a name holding one goes quoted to stay whole.
    const std::string& name = KeyName(code);
    if (name.find(',') != std::string::npos)
      SendAction(kInterface, "key_assign", "\"" + name + "\"", ",false");
    else
      SendAction(kInterface, "key_assign", name, ",false");
  }
  const SPKeyBinding& binding = actions_.KeyBinding(code);
  if (actionsEnabled_ && binding.bound)
    SendAction(kActionListener, "key_action", binding.text, ",0");
  if (const FixedKey* fixed = FindFixedKey(code)) {
    if (fixed->action) SendAction(kActionListener, "standart_action", fixed->action, ",0");
    if (fixed->onUp) (screens_->*fixed->onUp)();
  }
}

void CNInput::KeyWentDown(std::size_t code) {
  const SPKeyBinding& binding = actions_.KeyBinding(code);
  if (actionsEnabled_ && binding.bound)
    SendAction(kActionListener, "key_action", binding.text, ",1");
  if (const FixedKey* fixed = FindFixedKey(code)) {
    if (fixed->action) SendAction(kActionListener, "standart_action", fixed->action, ",1");
    if (fixed->onDown) (screens_->*fixed->onDown)();
  }
}

void CNInput::SendAction(const char* category, const char* command, const std::string& name,
                         const char* suffix) {
  params_.assign(name);
  params_ += suffix;
  sender_->SendByCategory(category, command, params_);
}

void CNInput::GetMousePosition(int& x, int& y) const {
  // Truncation toward zero; a screen as wide as the int range must not overflow the conversion.
  auto toInt = [](float value) {
    return value > 2147483520.0f ? std::numeric_limits<int>::max() : static_cast<int>(value);
  };
  x = toInt(cursorX_);
  y = toInt(cursorY_);
}

HRESULT CNInput::LoadActions(const std::string& path) {
  CPFileReader reader(path);
  HRESULT result = reader.Load();
  if (FAILED(result)) return result;
  actions_.Parse(
      std::string_view(reinterpret_cast<const char*>(reader.GetData()), reader.GetSize()));
  actionsLoaded_ = true;
  return S_OK;
}

HRESULT CNInput::SaveActions() {
  std::string text = actions_.Serialize();
  CPFileWriter writer(kActionsFileName);
  HRESULT result = writer.Write(text.data(), static_cast<std::uint32_t>(text.size()));
  if (SUCCEEDED(result)) result = writer.Save();
  if (FAILED(result)) TellPlayerWriteFailed(kActionsFileName);
  return result;
}

void CNInput::UpdateActions() {
  // The bindings follow the edited map even when the file cannot be written; rebuilding from the
  // saved text gives the keys exactly what a reload of the file would.
  SaveActions();
  std::string text = actions_.Serialize();
  actions_.Parse(text, false);
}

void CNInput::SetAction(const std::string& displayText, const std::string& keyName) {
  actions_.SetAction(displayText, keyName);
}

void CNInput::SaveActionsAtExit() {
  if (actionsLoaded_) SaveActions();
}

void CNInput::SetCommandSender(CNInputCommandSender* sender) {
  sender_ = sender ? sender : &defaultSender_;
}
void CNInput::SetInterfaceHooks(CNInputInterfaceHooks* hooks) {
  screens_ = hooks ? hooks : &noScreens_;
}
void CNInput::SetSettings(const CNInputSettings* settings) {
  settings_ = settings ? settings : &defaultSettings_;
}
