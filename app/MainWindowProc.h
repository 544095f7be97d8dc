#pragma once
// The main window's procedure: window events become quit requests, "key" commands for the
// interface scripts, the release of held keys when the focus goes, and in full screen the
// suspending and resuming of the timer and AppActive.

#include <functional>

namespace platform {
class WindowSystem;
struct WindowEvent;
}  // namespace platform

struct CPMainWindowState {
  platform::WindowSystem* window = nullptr;
  bool fullScreen = false;
  // Set once the renderer exists; activation does nothing before.
  std::function<void()> resetDevice;
  bool minimised = false;
};

void MainWndProc(const platform::WindowEvent& event, CPMainWindowState& state);
