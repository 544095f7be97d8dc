#include "app/MainWindowProc.h"

#include <string>

#include "Core/FrameValues.h"
#include "Core/GlobalTimer.h"
#include "Core/Kernel.h"
#include "Input/Input.h"
#include "Platform/Window/Window.h"
#include "Script/ScriptManager.h"

namespace {

void Deactivate() {
  CPKernel::Instance()->SuspendTask(CPGlobalTimer::Instance());
  AppActive = false;
}

void Activate(CPMainWindowState& state) {
  state.resetDevice();
  CPKernel::Instance()->ResumeTask(CPGlobalTimer::Instance());
  AppActive = true;
}

}  // namespace

void MainWndProc(const platform::WindowEvent& event, CPMainWindowState& state) {
  using platform::WindowEventType;
  switch (event.type) {
    case WindowEventType::Close:
      if (state.window) state.window->PostQuit();
      return;
    case WindowEventType::Character:
      if (CPScriptManager* scripts = GetScriptManager())
        scripts->SendCommandByCategory("interface", "key",
                                       std::to_string(static_cast<unsigned>(event.character)));
      return;
    default:
      break;
  }

  // Keys and buttons held when the window goes to the background come up now, in a window as in
  // full screen: a key released elsewhere would otherwise stay held for the game.
  if (event.type == WindowEventType::FocusLost || event.type == WindowEventType::Minimised) {
    if (CNInput* input = CNInput::Instance()) input->ReleaseHeld();
  }

  if (event.type == WindowEventType::Minimised) state.minimised = true;
  if (event.type == WindowEventType::Restored) state.minimised = false;
  // In a window the game keeps running in the background. Before the renderer and the kernel
  // exist, and once shutdown has begun, there is nothing to suspend or reset.
  if (!state.fullScreen || !state.resetDevice || !CPKernel::Instance() || AppShuttingDown) return;

  switch (event.type) {
    case WindowEventType::Minimised:
    case WindowEventType::FocusLost:
      Deactivate();
      break;
    case WindowEventType::Restored:
      Activate(state);
      break;
    case WindowEventType::FocusGained:
      // Focus that comes to a minimised window does not bring the game back; the restore does.
      if (state.minimised)
        Deactivate();
      else
        Activate(state);
      break;
    default:
      break;
  }
}
