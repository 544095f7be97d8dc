#include "Platform/Machine/MachinePlatform.h"

#include <fstream>
#include <sstream>

#include "Platform/Clock/Clock.h"
#include "Platform/Dialogs/Dialogs.h"
#include "Platform/GraphicsGL/GLBackend.h"
#include "Platform/Input/InputDevices.h"
#include "Platform/Link/Link.h"
#include "Platform/Media/FfmpegAudio.h"
#include "Platform/Media/VideoDecoder.h"
#include "Platform/PlatformLog.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "Platform/Sound/OpenAlSoundDevice.h"
#include "Platform/Window/Window.h"

namespace platform {
namespace {

constexpr const char* kReportSource = "Platform\\Machine";

std::unique_ptr<WindowSystem> ChooseWindow(const MachineChoice& choice) {
  if (!choice.headless) {
    if (auto window = CreateSdlWindowSystem()) return window;
    // No display: the main window cannot be made, which ends the game after the launcher.
    auto none = std::make_unique<HeadlessWindowSystem>();
    none->FailNextCreate();
    return none;
  }
  auto fake = std::make_unique<HeadlessWindowSystem>();
  if (choice.eventTimetable.empty()) return fake;
  std::ifstream in(choice.eventTimetable, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in || !fake->LoadTimetable(text.str()))
    ReportPlatformFailure(
        kReportSource, __LINE__, "E_INVALIDARG",
        "bad event timetable " + choice.eventTimetable + ", the window gets no events from it");
  return fake;
}

std::unique_ptr<DialogSystem> ChooseDialogs(const MachineChoice& choice) {
  std::unique_ptr<DialogSystem> dialogs;
  if (!choice.headless && !choice.launcherAnswer) dialogs = CreateGtkDialogSystem();
  if (!dialogs)
    dialogs =
        std::make_unique<HeadlessDialogSystem>(choice.launcherAnswer.value_or(kLauncherWindowed));
  return dialogs;
}

// Without a sound device, sounds and music still play out in time: the recorder's clock follows
// the platform clock, so played-once tracks end and report it.
std::unique_ptr<SoundDevice> ChooseSound(const MachineChoice& choice, Services& services) {
  if (!choice.headless) {
    std::string said;
    if (auto device = OpenOpenAlSoundDevice(said)) return device;
    ReportPlatformFailure(kReportSource, __LINE__, "DSERR_NODRIVER",
                          "no sound device, sounds and music are played silently" +
                              (said.empty() ? std::string() : ": " + said));
  }
  auto recorder = std::make_unique<HeadlessSoundDevice>();
  HeadlessSoundDevice* clocked = recorder.get();
  services.eachPass.push_back([clocked, last = std::optional<std::uint64_t>()]() mutable {
    std::uint64_t now = Clock().Microseconds();
    if (last) clocked->AdvanceTime(static_cast<double>(now - *last) * 1e-6);
    last = now;
  });
  return recorder;
}

}  // namespace

SystemTime FixedStartTime() {
  SystemTime start;
  start.year = 2000;
  start.month = 1;
  start.dayOfWeek = 6;
  start.day = 1;
  start.hour = 12;
  return start;
}

std::unique_ptr<Platform> MakeMachinePlatform(const MachineChoice& choice) {
  Services services;
  services.headless = choice.headless;
  if (choice.fixedStepMicroseconds) {
    auto clock = std::make_unique<ManualClock>();
    ManualClock* stepped = clock.get();
    services.eachPass.push_back(
        [stepped, step = *choice.fixedStepMicroseconds] { stepped->Advance(step); });
    services.clock = std::move(clock);
    services.localTimeFrom = FixedStartTime();
  }
  services.window = ChooseWindow(choice);
  services.input = [headless = choice.headless, failKeyboard = choice.failKeyboard](
                       WindowSystem& window) -> std::unique_ptr<InputSystem> {
    if (!headless)
      if (auto sdl = CreateSdlInputSystem(window.NativeWindow())) return sdl;
    auto fake = std::make_unique<HeadlessInputSystem>();
    if (failKeyboard) fake->FailNextKeyboard();
    return fake;
  };
  if (!choice.headless) services.graphics = [] { return gfx::CreateGLFactory(); };
  services.sound = ChooseSound(choice, services);
  services.music = OpenFfmpegAudio;
  // A fixed-step run takes each frame on the game's thread, so runs repeat exactly.
  services.videoFrames =
      CreateVideoDecoder(choice.headless, choice.fixedStepMicroseconds.has_value());
  if (choice.headless)
    services.links = std::make_unique<HeadlessLinkOpener>();
  else
    services.links = std::make_unique<SpawnLinkOpener>();
  services.dialogs = ChooseDialogs(choice);
  return std::make_unique<Platform>(std::move(services));
}

}  // namespace platform
