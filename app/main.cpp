// The program entry: chooses the platform's backends, then runs the application.
//
//   kelvane [--headless] [--windowed | --fullscreen | --exit]
//
// A launcher answer on the command line (or a headless run) skips the launcher dialog; without
// one the GTK launcher is shown, and when it cannot be (no display) the game plays in a window.
// Headless runs read, for tests: KELVANE_HEADLESS_EVENTS (a file with the window's timetable of
// events), KELVANE_HEADLESS_FAIL (subsystems whose start fails, "renderer,input") and
// KELVANE_RECORD (a file that receives the start-up's milestones and the links opened).

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>

#include "Platform/Clock/Clock.h"
#include "Platform/Dialogs/Dialogs.h"
#include "Platform/GraphicsGL/GLBackend.h"
#include "Platform/Input/InputDevices.h"
#include "Platform/Link/Link.h"
#include "Platform/Media/FfmpegAudio.h"
#include "Platform/Media/MusicDecoder.h"
#include "Platform/Platform.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "Platform/Sound/OpenAlSoundDevice.h"
#include "Platform/Window/Window.h"
#include "app/Application.h"
#include "app/ProgramFactories.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
volatile std::sig_atomic_t g_loopRunning = 0;

void OnSignal(int) {
  // Before the main loop nothing is open that needs saving: leave at once.
  if (!g_loopRunning) _exit(130);
  g_interrupted = 1;
}

// Turns an interrupt into the quit message, as closing the window would, so the game shuts down
// in its order and saves its files.
class InterruptibleWindow : public platform::WindowSystem {
 public:
  explicit InterruptibleWindow(std::unique_ptr<platform::WindowSystem> inner)
      : inner_(std::move(inner)) {}

  bool CreateMainWindow(const platform::WindowDesc& desc) override {
    return inner_->CreateMainWindow(desc);
  }
  void DestroyMainWindow() override { inner_->DestroyMainWindow(); }
  bool HasMainWindow() const override { return inner_->HasMainWindow(); }
  int ClientWidth() const override { return inner_->ClientWidth(); }
  int ClientHeight() const override { return inner_->ClientHeight(); }
  bool IsFullScreen() const override { return inner_->IsFullScreen(); }
  void PostQuit() override { inner_->PostQuit(); }
  void* NativeWindow() const override { return inner_->NativeWindow(); }
  // Runs once per main-loop iteration, before the event is taken.
  void SetPollHook(std::function<void()> hook) { pollHook_ = std::move(hook); }

  bool PollEvent(platform::WindowEvent& event) override {
    g_loopRunning = 1;
    if (pollHook_) pollHook_();
    if (g_interrupted && !quitSent_) {
      quitSent_ = true;
      event = {platform::WindowEventType::Quit, 0};
      return true;
    }
    return inner_->PollEvent(event);
  }

 private:
  std::unique_ptr<platform::WindowSystem> inner_;
  std::function<void()> pollHook_;
  bool quitSent_ = false;
};

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::unique_ptr<platform::WindowSystem> MakeWindowSystem(bool headless) {
  std::unique_ptr<platform::WindowSystem> window;
  if (!headless) window = platform::CreateSdlWindowSystem();
  if (window) return window;
  auto fake = std::make_unique<platform::HeadlessWindowSystem>();
  std::string timetable = Environment("KELVANE_HEADLESS_EVENTS");
  if (!timetable.empty()) {
    std::ifstream in(timetable, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in || !fake->LoadTimetable(text.str()))
      std::fprintf(stderr, "kelvane: bad event timetable %s\n", timetable.c_str());
  }
  return fake;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ConfigureBackend(argc, argv);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const bool headless = platform::HeadlessBackend();
  if (!headless) platform::gfx::RegisterGLBackend();

  InterruptibleWindow window(MakeWindowSystem(headless));

  std::optional<int> answer = platform::LauncherAnswerFromCommandLine(argc, argv);
  std::unique_ptr<platform::DialogSystem> dialogs;
  if (!headless && !answer) dialogs = platform::CreateGtkDialogSystem();
  if (!dialogs)
    dialogs = std::make_unique<platform::HeadlessDialogSystem>(
        answer.value_or(platform::kLauncherWindowed));

  std::unique_ptr<platform::LinkOpener> links = platform::CreateLinkOpener();

  std::unique_ptr<platform::SoundDevice> sound;
  if (!headless) sound = platform::CreateOpenAlSoundDevice();
  if (!sound) {
    // Without a sound device, sounds and music still play out in time: the recorder's clock
    // follows the platform clock, so played-once tracks end and report it.
    auto recorder = std::make_unique<platform::HeadlessSoundDevice>();
    platform::HeadlessSoundDevice* clocked = recorder.get();
    std::uint64_t last = platform::Clock().Microseconds();
    window.SetPollHook([clocked, last]() mutable {
      std::uint64_t now = platform::Clock().Microseconds();
      clocked->AdvanceTime(static_cast<double>(now - last) * 1e-6);
      last = now;
    });
    sound = std::move(recorder);
  }
  platform::InstallSoundDevice(std::move(sound));
  platform::SetMusicDecoder(platform::OpenFfmpegAudio);

  const std::string recordPath = headless ? Environment("KELVANE_RECORD") : std::string();
  auto record = [recordPath](const std::string& line) {
    if (recordPath.empty()) return;
    std::ofstream out(recordPath, std::ios::app | std::ios::binary);
    out << line << '\n';
  };

  CPStandInOptions standIns;
  if (headless) standIns.failing = ParseFailingList(Environment("KELVANE_HEADLESS_FAIL"));
  standIns.note = record;

  CPAppEnvironment environment;
  environment.window = &window;
  environment.dialogs = dialogs.get();
  environment.links = links.get();
  CPProgramDevices devices;
  const bool failInput = standIns.failing.count("input") > 0;
  devices.makeInputSystem = [headless, failInput,
                             &window]() -> std::unique_ptr<platform::InputSystem> {
    if (!headless) {
      if (auto sdl = platform::CreateSdlInputSystem(window.NativeWindow())) return sdl;
    }
    auto fake = std::make_unique<platform::HeadlessInputSystem>();
    if (failInput) fake->FailNextKeyboard();
    return fake;
  };
  if (!headless) devices.demoWindow = &window;
  environment.factories = ProgramFactories(standIns, std::move(devices));
  environment.trace = record;
  int result = RunProgram(std::move(environment));

  if (auto* recorded = dynamic_cast<platform::HeadlessLinkOpener*>(links.get()))
    for (const std::string& address : recorded->Opened()) record("link " + address);
  window.DestroyMainWindow();
  platform::ShutdownSoundDevice();
  return result;
}
