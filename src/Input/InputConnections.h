#pragma once
// What the input task talks to: the scripts (through a command sender), the interface screens'
// dispatchers, and three settings. Each is a small interface so that the task runs before the
// screens exist and tests can watch every call.

#include <string>

class CNInputCommandSender {
 public:
  virtual ~CNInputCommandSender() = default;
  virtual void SendByCategory(const std::string& category, const std::string& command,
                              const std::string& params) = 0;
  virtual void SendByName(const std::string& script, const std::string& command,
                          const std::string& params) = 0;
};

// Sends through the script manager; does nothing while there is none.
class CNScriptManagerSender : public CNInputCommandSender {
 public:
  void SendByCategory(const std::string& category, const std::string& command,
                      const std::string& params) override;
  void SendByName(const std::string& script, const std::string& command,
                  const std::string& params) override;
};

// The interface screens' dispatchers; every call does nothing until the screens fill them in.
class CNInputInterfaceHooks {
 public:
  virtual ~CNInputInterfaceHooks() = default;
  virtual void MouseMove(float x, float y) {}
  virtual void MouseDown(int button, float x, float y) {}
  virtual void MouseUp(int button, float x, float y) {}
  virtual void SendMenuUp() {}
  virtual void SendMenuDown() {}
  virtual void SendMenuLeft() {}
  virtual void SendMenuRight() {}
  virtual void PressFocused() {}
  virtual void ReleaseFocused() {}
};

// What the pointer follows, read on every pass: the settings "mouse" (speed), "screenWidth" and
// "screenHeight" (the back buffer's size; by default the program's setting variables), and the size
// of the window that shows the back buffer (by default the kernel's main window; 0 when unknown).
class CNInputSettings {
 public:
  virtual ~CNInputSettings() = default;
  virtual float MouseSpeed() const;
  virtual int ScreenWidth() const;
  virtual int ScreenHeight() const;
  virtual int WindowWidth() const;
  virtual int WindowHeight() const;
};
