// The program entry: reads the command line, makes the platform once, runs the application.
// `kelvane --help` lists the flags and the environment variables.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>

#include "Core/FrameValues.h"
#include "Core/Log.h"
#include "Core/Random.h"
#include "Input/KeyNames.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Graphics/HeadlessGraphics.h"
#include "Platform/Link/Link.h"
#include "Platform/Machine/MachinePlatform.h"
#include "Platform/PlatformLog.h"
#include "Platform/Window/EventTimetable.h"
#include "Platform/Window/Window.h"
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/ProgramFactories.h"
#include "app/RunRecord.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
volatile std::sig_atomic_t g_loopRunning = 0;

void OnSignal(int) {
  // Before the main loop nothing is open that needs saving: leave at once.
  if (!g_loopRunning) _exit(130);
  g_interrupted = 1;
}

// The program's main window: runs the platform's per-pass work before each poll, turns an
// interrupt into the quit message, as closing the window would, so the game shuts down in its
// order and saves its files; and remembers a window that could not be made.
class ProgramWindow : public platform::ForwardingWindowSystem {
 public:
  ProgramWindow(std::unique_ptr<platform::WindowSystem> inner, std::function<void()> eachPass)
      : ForwardingWindowSystem(std::move(inner)), eachPass_(std::move(eachPass)) {}

  bool CreateMainWindow(const platform::WindowDesc& desc) override {
    bool created = ForwardingWindowSystem::CreateMainWindow(desc);
    creationFailed_ = !created;
    return created;
  }
  bool CreationFailed() const { return creationFailed_; }
  // Without a display the platform stands a window system in whose window cannot be made.
  bool NoDisplay() const {
    platform::WindowSystem* chosen = &Inner();
    if (auto* timetabled = dynamic_cast<platform::TimetableWindowSystem*>(chosen))
      chosen = &timetabled->Inner();
    return dynamic_cast<platform::HeadlessWindowSystem*>(chosen) != nullptr;
  }

  // The kernel polls once per main-loop pass.
  bool PollEvent(platform::WindowEvent& event) override {
    g_loopRunning = 1;
    eachPass_();
    if (g_interrupted && !quitSent_) {
      quitSent_ = true;
      event = {platform::WindowEventType::Quit, 0};
      return true;
    }
    return ForwardingWindowSystem::PollEvent(event);
  }

 private:
  std::function<void()> eachPass_;
  bool quitSent_ = false;
  bool creationFailed_ = false;
};

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// What a repeated run must reproduce: frames, game time, the generator and the local time.
std::string EndOfRun() {
  const platform::SystemTime now = platform::LocalTime();
  char line[160];
  std::snprintf(line, sizeof line,
                "end frames %d time %.6f random %d local %04u-%02u-%02u %02u:%02u:%02u.%03u",
                static_cast<int>(FrameNumber), GameTime, EngineRand(), now.year, now.month, now.day,
                now.hour, now.minute, now.second, now.milliseconds);
  return line;
}

// The machine's services as the command line and the environment choose them, with the program's
// window wrapped around the chosen one.
std::unique_ptr<platform::Platform> MakePlatform(const CPCommandLine& commandLine,
                                                 const std::set<std::string>& failing,
                                                 ProgramWindow*& window) {
  platform::MachineChoice choice;
  choice.headless = commandLine.headless;
  choice.launcherAnswer = commandLine.launcherAnswer;
  choice.fixedStepsMicroseconds = commandLine.fixedStepsMicroseconds;
  choice.eventTimetable = Environment("KELVANE_HEADLESS_EVENTS");
  choice.keyCode = [](std::string_view name) { return FindKeyCode(name); };
  choice.failKeyboard = failing.count("input") > 0;
  choice.failGraphics = failing.count("renderer") > 0;
  choice.uncapped = Environment("KELVANE_UNCAPPED") == "1";
  std::unique_ptr<platform::Platform> machine = platform::MakeMachinePlatform(choice);
  platform::Platform* p = machine.get();
  auto wrapped = std::make_unique<ProgramWindow>(machine->TakeWindow(), [p] { p->BeginPass(); });
  window = wrapped.get();
  machine->SetWindow(std::move(wrapped));
  return machine;
}

CPAppEnvironment ProgramEnvironment(platform::Platform& machine, ProgramWindow& window,
                                    CPRunRecord& record) {
  CPAppEnvironment environment;
  environment.platform = &machine;
  environment.window = &window;
  environment.dialogs = machine.Dialogs();
  environment.links = machine.Links();
  environment.factories = ProgramFactories([&record](const std::string& line) { record(line); });
  environment.trace = [&record](const std::string& line) { record(line); };
  return environment;
}

}  // namespace

int main(int argc, char** argv) {
  const CPCommandLine commandLine = ReadCommandLine(argc, argv);
  if (commandLine.help) {
    PrintUsage();
    return 0;
  }
  if (!commandLine.error.empty()) {
    PrintProblem("cannot read " + commandLine.error + " (see kelvane --help)");
    return 2;
  }
  SendPlatformReportsToLog();
  platform::EndForWantOfMemoryOnUncaughtFailure();
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  const bool headless = commandLine.headless;
  // The headless device's draw log is read by tests in process only; the program has no reader.
  if (headless) platform::gfx::HeadlessSettings().logging = false;
  const std::set<std::string> failing =
      headless ? ParseFailingList(Environment("KELVANE_HEADLESS_FAIL")) : std::set<std::string>();
  ProgramWindow* window = nullptr;
  std::unique_ptr<platform::Platform> machine = MakePlatform(commandLine, failing, window);
  machine->Install();
  if (commandLine.seed) EngineSrand(*commandLine.seed);

  CPRunRecord record(Environment("KELVANE_RECORD"), machine->Timetable());
  record.SampleHeapEvery(std::atoi(Environment("KELVANE_HEAP_EVERY").c_str()));
  machine->AddPassWork([&record] { record.EachPass(); });
  int result = RunProgram(ProgramEnvironment(*machine, *window, record));

  if (auto* recorded = dynamic_cast<platform::HeadlessLinkOpener*>(machine->Links()))
    for (const std::string& address : recorded->Opened()) record("link " + address);
  record(EndOfRun());
  if (window->CreationFailed()) {
    PrintProblem(window->NoDisplay()
                     ? "cannot open the game window: no display (set DISPLAY, or play with "
                       "--headless)"
                     : "cannot open the game window (KELVANE_LOG=stderr says why)");
    result = 1;
  }
  window->DestroyMainWindow();
  return result;
}
