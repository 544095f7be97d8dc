#pragma once
// The factories the program starts with: the real subsystems that have landed, stand-ins for the
// rest.

#include <functional>
#include <memory>

#include "app/StandIns.h"

namespace platform {
class InputSystem;
class WindowSystem;
}  // namespace platform

struct CPProgramDevices {
  // Called once the main window exists; null or an empty result leaves the input task without
  // devices, so its start fails.
  std::function<std::unique_ptr<platform::InputSystem>()> makeInputSystem;
  // With a window on the real graphics backend, the renderer's place draws the graphics demo.
  platform::WindowSystem* demoWindow = nullptr;
};

CPAppFactories ProgramFactories(const CPStandInOptions& options, CPProgramDevices devices);
