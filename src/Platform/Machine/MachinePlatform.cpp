/*
 * Builds the program's Platform by filling a Services record from a MachineChoice, trying the real
 * backend for a service and falling back to a headless one where that gives nothing. The event
 * timetable is read first, because the window wrapper and the input factory share the same object.
 * Work that must happen on a main-loop pass, such as stepping a fixed clock or moving the silent
 * sound recorder on, is appended to eachPass as a callback. These callbacks hold raw pointers to
 * objects the record owns, so those objects must live as long as the callbacks may run.
 */
#include "Platform/Machine/MachinePlatform.h"

#include <fstream>
#include <sstream>

#include "Platform/Clock/Clock.h"
#include "Platform/Dialogs/Dialogs.h"
#include "Platform/Graphics/GraphicsBackend.h"
#include "Platform/GraphicsGL/GLBackend.h"
#include "Platform/Input/InputDevices.h"
#include "Platform/Link/Link.h"
#include "Platform/Media/FfmpegAudio.h"
#include "Platform/Media/VideoDecoder.h"
#include "Platform/PlatformLog.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "Platform/Sound/OpenAlSoundDevice.h"
#include "Platform/Window/EventTimetable.h"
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
  return std::make_unique<HeadlessWindowSystem>();
}

// Each line that cannot be read is reported once, by number and text; the others still run.
std::shared_ptr<EventTimetable> ReadTimetable(const MachineChoice& choice) {
  // Null means no timetable was named, and the window is then left unwrapped. A named file that
  // cannot be read gives an empty timetable instead, so the wrapping still takes place.
  if (choice.eventTimetable.empty()) return nullptr;
  std::ifstream in(choice.eventTimetable, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto timetable = std::make_shared<EventTimetable>();
  // A failed open has already set the failure state of `in`. An empty file marks only `text` as
  // failed, so it is not reported and loads as no lines.
  if (!in) {
    ReportPlatformFailure(kReportSource, __LINE__, "E_INVALIDARG",
                          "cannot read the event timetable " + choice.eventTimetable);
    return timetable;
  }
  timetable->Load(text.str(), choice.keyCode, [&](int number, const std::string& line) {
    ReportPlatformFailure(kReportSource, __LINE__, "E_INVALIDARG",
                          "event timetable " + choice.eventTimetable + " line " +
                              std::to_string(number) + " \"" + line + "\" not understood, skipped");
  });
  return timetable;
}

// An answer from the command line rules out the GTK dialogs even in a real run. The headless
// dialogs then give that answer, or the windowed one when GTK was tried and is not available.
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
  // Taken before ownership passes to the caller; the callback may run only while the returned
  // device exists.
  HeadlessSoundDevice* clocked = recorder.get();
  services.eachPass.push_back([clocked, last = std::optional<std::uint64_t>()]() mutable {
    std::uint64_t now = Clock().Microseconds();
    // The first pass has no earlier time to measure from, so it just stores one. Later passes turn
    // the difference into seconds: 20000 microseconds become 0.02.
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
  if (!choice.fixedStepsMicroseconds.empty()) {
    auto clock = std::make_unique<ManualClock>();
    ManualClock* stepped = clock.get();
    // The steps are taken in a circle: with 16000 and 17000 the passes advance by 16000, 17000,
    // 16000 and so on. The check for an empty list above keeps the modulo from dividing by zero.
    services.eachPass.push_back(
        [stepped, steps = choice.fixedStepsMicroseconds, next = std::size_t{0}]() mutable {
          stepped->Advance(steps[next]);
          next = (next + 1) % steps.size();
        });
    services.clock = std::move(clock);
    services.localTimeFrom = FixedStartTime();
  }
  services.timetable = ReadTimetable(choice);
  services.window = ChooseWindow(choice);
  if (services.timetable)
    services.window =
        std::make_unique<TimetableWindowSystem>(std::move(services.window), services.timetable);
  // Input needs the finished window, so a factory is stored here rather than a device. It captures
  // copies because it outlives the reference to `choice`.
  services.input = [headless = choice.headless, failKeyboard = choice.failKeyboard,
                    timetable =
                        services.timetable](WindowSystem& window) -> std::unique_ptr<InputSystem> {
    std::unique_ptr<InputSystem> devices;
    if (!headless) devices = CreateSdlInputSystem(window.NativeWindow());
    if (!devices) {
      auto fake = std::make_unique<HeadlessInputSystem>();
      // This also applies in a real run whose SDL input could not be made, as both cases end up
      // with the headless devices.
      if (failKeyboard) fake->FailNextKeyboard();
      devices = std::move(fake);
    }
    return WrapInputWithTimetable(std::move(devices), timetable);
  };
  if (!choice.headless) {
    gfx::GLBackendOptions options;
    // Uncapped runs turn off both pacing and the skipping of repeated frames, so that neither
    // holds back the frame count.
    options.paced = !choice.uncapped;
    options.skipRepeatedFrames = !choice.uncapped;
    services.graphics = [options] { return gfx::CreateGLFactory(options); };
  }
  if (choice.headless && choice.failGraphics) gfx::FailNext(gfx::GraphicsOp::CreateDevice);
  // Called after the clock step was appended, so the recorder's callback stands behind it in
  // eachPass and, run in that order, sees the time already moved on.
  services.sound = ChooseSound(choice, services);
  services.music = OpenFfmpegAudio;
  // A fixed-step run takes each frame on the game's thread, so runs repeat exactly.
  services.videoFrames =
      CreateVideoDecoder(choice.headless, !choice.fixedStepsMicroseconds.empty());
  if (choice.headless)
    services.links = std::make_unique<HeadlessLinkOpener>();
  else
    services.links = std::make_unique<SpawnLinkOpener>();
  services.dialogs = ChooseDialogs(choice);
  return std::make_unique<Platform>(std::move(services));
}

}  // namespace platform
