#pragma once
// The input task: once per pass it reads the mouse and the 256 key states, compares them with the
// last pass and reports every change, as commands to the scripts and as pointer and menu events to
// the interface screens. It owns the action table that maps keys to actions ("Actions.cfg").

#include <cstdint>
#include <memory>
#include <string>

#include "Core/KernelTask.h"
#include "Core/Singleton.h"
#include "Files/FileResult.h"
#include "Input/ActionTable.h"
#include "Input/InputConnections.h"
#include "Platform/Input/InputDevices.h"

inline constexpr const char* kActionsFileName = "Actions.cfg";

class CNInput : public CPKernelTask, public CPSingleton<CNInput> {
 public:
  // The devices come from the input system, which must outlive the task; null fails Start.
  explicit CNInput(platform::InputSystem* devices = nullptr);
  ~CNInput() override;

  // Loads "Actions.cfg" (a missing file fails at once, without a report), creates the keyboard and
  // the mouse, then starts the task.
  bool Start() override;
  void Update() override;
  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }
  CP_OBJECT_SIZE(CNInput)
  std::string TypeName() const override { return "CNInput"; }

  // The pointer in whole screen pixels.
  void GetMousePosition(int& x, int& y) const;
  // Every held key and button comes up, with the commands and screen calls of a release, as when
  // the window loses the focus.
  void ReleaseHeld();

  // The action table. LoadActions leaves the table as it was when the file cannot be read.
  HRESULT LoadActions(const std::string& path);
  // Writes "Actions.cfg"; the result tells whether the file was written.
  HRESULT SaveActions();
  // Saves, then rebuilds the key bindings from what was saved, so that keys follow the map.
  void UpdateActions();
  void SetAction(const std::string& displayText, const std::string& keyName);
  // The save at exit: only when a table was ever loaded, so a missing file is not replaced by an
  // empty one that would drop every binding on the next start.
  void SaveActionsAtExit();
  bool ActionsLoaded() const { return actionsLoaded_; }
  const CNActionTable& Actions() const { return actions_; }

  void SetActionsEnabled(bool enabled) { actionsEnabled_ = enabled; }
  bool ActionsEnabled() const { return actionsEnabled_; }
  // The next key that comes up is reported to the interface as "key_assign" and ends the mode.
  void SetAssignMode(bool on) { assignMode_ = on; }
  bool AssignMode() const { return assignMode_; }

  // Wiring; null restores the default (script manager, no screens, default settings).
  void SetCommandSender(CNInputCommandSender* sender);
  void SetInterfaceHooks(CNInputInterfaceHooks* hooks);
  void SetSettings(const CNInputSettings* settings);

 private:
  void ReadMouse();
  void ReadKeys();
  // releasedByPlayer: false when the keys come up because the focus went.
  void ReportKeyChanges(bool releasedByPlayer);
  void ReportButton(int button, bool down);
  void ReleaseButtons();
  void KeyCameUp(std::size_t code, bool releasedByPlayer);
  void KeyWentDown(std::size_t code);
  void SendAction(const char* category, const char* command, const std::string& name,
                  const char* suffix);

  platform::InputSystem* devices_;
  std::unique_ptr<platform::KeyboardDevice> keyboard_;
  std::unique_ptr<platform::MouseDevice> mouse_;

  bool buttonDown_[3] = {false, false, false};
  float cursorX_ = 0.0f;
  float cursorY_ = 0.0f;
  platform::KeyStates current_{};
  platform::KeyStates previous_{};
  CNActionTable actions_;
  bool actionsEnabled_ = true;
  bool assignMode_ = false;
  bool actionsLoaded_ = false;

  CNScriptManagerSender defaultSender_;
  CNInputInterfaceHooks noScreens_;
  CNInputSettings defaultSettings_;
  CNInputCommandSender* sender_ = &defaultSender_;
  CNInputInterfaceHooks* screens_ = &noScreens_;
  const CNInputSettings* settings_ = &defaultSettings_;
  std::string params_;  // reused for every command's parameter text
};
