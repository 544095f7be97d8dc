/*
 * Puts the services of one Platform into the process-wide slots and takes them back when it is
 * destroyed. Install fills the slots at most once, and the destructor touches them only if Install
 * ran, so a Platform that was never installed leaves the global state alone. The window, the input
 * maker and the per-pass work stay in services_ and are reached through the object.
 */
#include "Platform/Platform.h"

#include <cstdlib>
#include <cstring>

#include "Platform/Clock/Clock.h"
#include "Platform/Dialogs/Dialogs.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/Graphics/GraphicsBackend.h"
#include "Platform/Media/VideoDecoder.h"
#include "Platform/Input/InputDevices.h"
#include "Platform/Link/Link.h"
#include "Platform/Sound/SoundDevice.h"
#include "Platform/Window/Window.h"

namespace platform {
namespace {
bool g_headless = false;
}

bool HeadlessRequested(int argc, const char* const* argv) {
  const char* env = std::getenv("KELVANE_HEADLESS");
  // Only the exact value 1 counts; any other value falls through to the arguments.
  if (env && std::strcmp(env, "1") == 0) return true;
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--headless") == 0) return true;
  return false;
}

bool HeadlessBackend() { return g_headless; }
void SetHeadlessBackend(bool headless) { g_headless = headless; }

Platform::Platform(Services services) : services_(std::move(services)) {}

Platform::~Platform() {
  if (!installed_) return;
  ShutdownSoundDevice();
  SetMusicDecoder({});
  gfx::RegisterRealBackend({});
  if (services_.localTimeFrom) SetFixedLocalTime(nullptr);
  // The slot holds a raw pointer taken from services_.clock, and that member is destroyed right
  // after this body.
  SetClock(nullptr);
}

void Platform::Install() {
  if (installed_) return;
  installed_ = true;
  SetHeadlessBackend(services_.headless);
  if (services_.clock) SetClock(services_.clock.get());
  if (services_.localTimeFrom) SetLocalTimeFollowingClock(&*services_.localTimeFrom);
  gfx::RegisterRealBackend(services_.graphics);
  if (services_.sound) InstallSoundDevice(std::move(services_.sound));
  SetMusicDecoder(services_.music);
  if (!services_.dataRoot.empty()) SetDataRoot(services_.dataRoot);
}

std::unique_ptr<InputSystem> Platform::MakeInput(WindowSystem& window) const {
  return services_.input ? services_.input(window) : nullptr;
}

// Leaves services_.window null, so Window() returns null until SetWindow stores a window again.
std::unique_ptr<WindowSystem> Platform::TakeWindow() { return std::move(services_.window); }
void Platform::SetWindow(std::unique_ptr<WindowSystem> window) {
  services_.window = std::move(window);
}

void Platform::BeginPass() const {
  for (const auto& work : services_.eachPass) work();
}

}  // namespace platform
