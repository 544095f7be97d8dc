// The game as a whole, in figures:
//  1. The whole kernel pass of a race (scripts, AI, physics, race frame, particles, renderer on
//     the headless device with its draw log off) for 13 cars: the application started in this
//     process on a copy of the demo tree whose level1 is bench_level12.txt (the player and twelve
//     opponents), each pass and each task timed, heap allocations per pass counted.
//  2. The real binary, headless: the 13-car race's CPU time per simulated second (median of 3);
//     start-up to the main menu's first presented frame and a cold InitLevel("level1") on the
//     demo tree, median of 5 runs each.
//  3. The real binary on OpenGL (llvmpipe where there is no GPU) at 640x480: a race on level1
//     reached through the demo's menus and driven by its autopilot, frames per second with the
//     post passes on and off, uncapped; and the idle main menu's CPU time, paced to the display.
//     Skipped without a display.
// Prints a table with the aims beside the figures. --pass-only: the first part alone;
// --no-screen: all but the third; --screen-only: the third alone.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "Core/Kernel.h"
#include "Core/Random.h"
#include "Game/Level.h"
#include "LevelBuild.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Graphics/HeadlessGraphics.h"
#include "Platform/Machine/MachinePlatform.h"
#include "Platform/Window/Window.h"
#include "app/Application.h"
#include "app/ProgramFactories.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUpPasses = 300;  // race passes before measuring: the start's settling
constexpr int kMeasuredPasses = 3000;
constexpr int kBinaryRuns = 5;
constexpr std::uint64_t kStepMicroseconds = 16667;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

double Mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A copy of the demo tree with `main.lua` replaced (when given).
void CopyDemo(const platform::TempDataTree& tree, const std::string& mainScript) {
  fs::copy(fs::path(KELVANE_SOURCE_DIR) / "demo", tree.Root(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  if (!mainScript.empty())
    const_cast<platform::TempDataTree&>(tree).WriteFile("Data/Scripts/main.lua", mainScript);
}

// A race on level1 started at once and run until the program is told to close.
constexpr const char* kRaceScript = R"(InitPlayer()
CommitCarSettings()
InitLevel("level1")
StartLevel()
SetLevelStarted(true)
SetUpdateTime(true)
while true do Update() end
)";

// ---------------------------------------------------------------------------------------------
// 1. The whole pass, in process.

// The headless window with the platform's per-pass work run before each poll, as the program's
// own window does.
class PassWindow : public platform::ForwardingWindowSystem {
 public:
  PassWindow(std::unique_ptr<platform::WindowSystem> inner, std::function<void()> eachPass)
      : ForwardingWindowSystem(std::move(inner)), eachPass_(std::move(eachPass)) {}
  bool PollEvent(platform::WindowEvent& event) override {
    eachPass_();
    return ForwardingWindowSystem::PollEvent(event);
  }

 private:
  std::function<void()> eachPass_;
};

struct TaskFigures {
  const CPKernelTask* task = nullptr;
  std::string name;
  std::vector<double> ms;  // one per measured pass, 0 when it did not run
  long long allocations = 0;
};

struct WholePassFigures {
  bool raced = false;
  int cars = 0;
  std::vector<double> passMs;
  std::vector<double> passCpuMs;  // the thread's CPU time: what preemption on a busy machine adds
                                  // to the wall time is left out
  long long allocations = 0;
  std::vector<TaskFigures> tasks;
  const CPKernelTask* raceFrame = nullptr;
  long peakRssKb = 0;
  // Every car's world matrix after every measured pass: a change that should leave the game as it
  // was must leave this as it was.
  std::uint64_t poseHash = 0;
};

void MixBytes(std::uint64_t& hash, const void* bytes, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
}

// Once the race has run its warm-up passes, takes over the loop from inside the poll: runs the
// measured passes itself (the clock stepped by the platform's pass work, each active task updated
// in the kernel's order and timed), then asks the program to close.
class PassMeter {
 public:
  PassMeter(platform::Platform& machine, WholePassFigures& figures)
      : machine_(machine), figures_(figures) {}

  void operator()() {
    if (inside_ || done_) return;
    CPLevel* level = CPLevel::Instance;
    CPKernel* kernel = CPKernel::Instance();
    if (++polls_ > 20000 || !kernel) return Finish();
    if (!level || !level->raceUpdater) return;
    if (++racePasses_ < kWarmUpPasses) return;
    inside_ = true;
    Measure(*kernel, *level);
    inside_ = false;
    Finish();
  }

 private:
  void Finish() {
    done_ = true;
    if (machine_.Window()) machine_.Window()->PostQuit();
  }

  TaskFigures& Slot(const CPKernelTask* task) {
    for (TaskFigures& t : figures_.tasks)
      if (t.task == task) return t;
    // A task that came during the measured passes (rare: the slots are made before).
    figures_.tasks.push_back({task, const_cast<CPKernelTask*>(task)->TypeName(), {}, 0});
    figures_.tasks.back().ms.assign(static_cast<std::size_t>(kMeasuredPasses), 0.0);
    return figures_.tasks.back();
  }

  void Measure(CPKernel& kernel, CPLevel& level) {
    figures_.raced = true;
    figures_.poseHash = 1469598103934665603ull;
    figures_.cars = static_cast<int>(level.vehicles.size());
    if (level.playerVehicle && std::find(level.vehicles.begin(), level.vehicles.end(),
                                         level.playerVehicle) == level.vehicles.end())
      ++figures_.cars;
    figures_.raceFrame = level.raceUpdater.Get();
    figures_.tasks.reserve(64);
    for (const auto& task : kernel.ActiveTasks()) Slot(task.Get());
    figures_.passMs.reserve(static_cast<std::size_t>(kMeasuredPasses));
    figures_.passCpuMs.reserve(static_cast<std::size_t>(kMeasuredPasses));

    for (int pass = 0; pass < kMeasuredPasses; ++pass) {
      machine_.BeginPass();
      const long long before = AllocationCount();
      const double cpuStart = ThreadCpuMs();
      const Clock::time_point passStart = Clock::now();
      const auto& active = kernel.ActiveTasks();
      for (std::size_t i = 0; i < active.size(); ++i) {
        CPKernelTask* task = active[i].Get();
        if (task->stopRequested) continue;
        TaskFigures& slot = Slot(task);
        const long long taskBefore = AllocationCount();
        const Clock::time_point start = Clock::now();
        task->Update();
        slot.ms[static_cast<std::size_t>(pass)] += Milliseconds(Clock::now() - start);
        slot.allocations += AllocationCount() - taskBefore;
      }
      figures_.passMs.push_back(Milliseconds(Clock::now() - passStart));
      figures_.passCpuMs.push_back(ThreadCpuMs() - cpuStart);
      figures_.allocations += AllocationCount() - before;
      for (const auto& vehicle : level.vehicles)
        if (vehicle) MixBytes(figures_.poseHash, &vehicle->worldMatrix, sizeof(D3DXMATRIX));
      if (level.playerVehicle)
        MixBytes(figures_.poseHash, &level.playerVehicle->worldMatrix, sizeof(D3DXMATRIX));
    }
  }

  platform::Platform& machine_;
  WholePassFigures& figures_;
  bool inside_ = false;
  bool done_ = false;
  int polls_ = 0;
  int racePasses_ = 0;
};

// The demo tree with bench_level12.txt as its level1 and the opponents' meshes 4 to 12 copied
// from the first.
bool MakeTwelveOpponentTree(const platform::TempDataTree& tree) {
  CopyDemo(tree, kRaceScript);
  std::optional<std::string> source =
      ReadText(std::string(KELVANE_SOURCE_DIR) + "/tools/levelbuild/bench_level12.txt");
  levelbuild::Level level;
  std::string error;
  if (!source || !levelbuild::ParseLevel(*source, level, error)) {
    std::fprintf(stderr, "bench_level12.txt: %s\n", source ? error.c_str() : "cannot read");
    return false;
  }
  auto& writable = const_cast<platform::TempDataTree&>(tree);
  writable.WriteFile("Data/Levels/level1.lvl", levelbuild::WriteLevel(level));
  std::optional<std::string> first = tree.ReadFile("Data/Meshes/subaru1_enemy.rdf");
  if (!first) return false;
  for (int n = 4; n <= 12; ++n)
    writable.WriteFile("Data/Meshes/subaru" + std::to_string(n) + "_enemy.rdf", *first);
  return true;
}

WholePassFigures RunWholePass() {
  WholePassFigures figures;
  platform::TempDataTree tree;
  if (!MakeTwelveOpponentTree(tree)) return figures;
  const fs::path previous = fs::current_path();
  fs::current_path(tree.Root());

  platform::MachineChoice choice;
  choice.headless = true;
  choice.fixedStepsMicroseconds = {kStepMicroseconds};
  std::unique_ptr<platform::Platform> machine = platform::MakeMachinePlatform(choice);
  platform::Platform* p = machine.get();
  machine->SetWindow(std::make_unique<PassWindow>(machine->TakeWindow(), [p] { p->BeginPass(); }));
  machine->Install();
  platform::gfx::HeadlessSettings().logging = false;
  platform::gfx::HeadlessSettings().captureGeometry = false;
  EngineSrand(1);
  PassMeter meter(*machine, figures);
  machine->AddPassWork([&meter] { meter(); });

  CPAppEnvironment environment;
  environment.platform = machine.get();
  environment.window = machine->Window();
  environment.dialogs = machine->Dialogs();
  environment.links = machine->Links();
  environment.factories = ProgramFactories([](const std::string&) {});
  RunProgram(std::move(environment));

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  figures.peakRssKb = usage.ru_maxrss;
  fs::current_path(previous);
  return figures;
}

// ---------------------------------------------------------------------------------------------
// 2 and 3. The real binary.

struct BinaryRun {
  int exitCode = -1;
  long peakRssKb = 0;
  double cpuMs = 0.0;  // user and system time of the whole process
  double wallSeconds = 0.0;
  // Seconds from the start of the process to each line of the record that contains the marker.
  std::vector<double> markerSeconds;
};

// Starts the binary in the tree and polls its record (written line by line) for `marker`.
BinaryRun RunBinary(const platform::TempDataTree& tree, const std::vector<std::string>& args,
                    const std::string& timetable, const std::string& marker, bool onScreen,
                    bool uncapped = false) {
  BinaryRun run;
  const std::string record = tree.NativePath("record.txt");
  const_cast<platform::TempDataTree&>(tree).WriteFile("events.txt", timetable);
  std::remove(record.c_str());
  std::vector<std::string> argvText{KELVANE_BINARY};
  if (!onScreen) argvText.push_back("--headless");
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(tree.Root().c_str()) != 0) _exit(120);
    setenv("KELVANE_RECORD", record.c_str(), 1);
    setenv("KELVANE_HEADLESS_EVENTS", tree.NativePath("events.txt").c_str(), 1);
    unsetenv("KELVANE_HEADLESS_FAIL");
    unsetenv("KELVANE_LOG");
    if (onScreen) {
      unsetenv("KELVANE_HEADLESS");
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("ALSOFT_DRIVERS", "null", 1);
    }
    if (uncapped)
      setenv("KELVANE_UNCAPPED", "1", 1);
    else
      unsetenv("KELVANE_UNCAPPED");
    alarm(120);
    execv(argv[0], argv.data());
    _exit(121);
  }
  if (pid < 0) return run;
  std::size_t seenLines = 0;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
    // The record is small and flushed line by line: read it whole, look at the new full lines.
    if (std::optional<std::string> text = marker.empty() ? std::nullopt : ReadText(record)) {
      std::size_t lines = 0;
      for (std::size_t pos = 0, end; (end = text->find('\n', pos)) != std::string::npos;
           pos = end + 1, ++lines) {
        if (lines >= seenLines && text->substr(pos, end - pos).find(marker) != std::string::npos)
          run.markerSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      }
      seenLines = lines;
    }
    if (ended == pid) break;
    usleep(200);
  }
  run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  run.peakRssKb = usage.ru_maxrss;
  run.cpuMs = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3);
  return run;
}

struct Spread {
  std::vector<double> values;
  long peakRssKb = 0;
  bool ok = true;
};

// Start-up to the main menu: the menu is activated by the demo's main script in the first pass,
// its first frame is the one presented after the second poll.
Spread StartUpToMenu() {
  Spread spread;
  for (int i = 0; i < kBinaryRuns; ++i) {
    platform::TempDataTree tree;
    CopyDemo(tree, "");
    BinaryRun run = RunBinary(tree, {"--fixed-step=0.0166667", "--seed=1"},
                              "2 screenshot menu.png\n4 close\n", " screenshot ", false);
    if (run.exitCode != 0 || run.markerSeconds.empty()) {
      spread.ok = false;
      continue;
    }
    spread.values.push_back(run.markerSeconds.front() * 1000.0);
    spread.peakRssKb = std::max(spread.peakRssKb, run.peakRssKb);
  }
  return spread;
}

// A cold InitLevel of the level in a fresh process, timed by the script around the call (os.clock:
// the process's CPU time).
Spread ColdInitLevel(const std::string& level) {
  Spread spread;
  const std::string script = R"(Update()
InitPlayer()
CommitCarSettings()
local wall = os.clock()
InitLevel(")" + level + R"(")
wall = os.clock() - wall
local out = io.open("initlevel.txt", "w")
out:write(string.format("%.6f", wall))
out:close()
StopLevel()
DeleteLevel()
KillAllTasks()
Update()
)";
  for (int i = 0; i < kBinaryRuns; ++i) {
    platform::TempDataTree tree;
    CopyDemo(tree, script);
    BinaryRun run = RunBinary(tree, {"--fixed-step=0.0166667", "--seed=1"}, "", "", false);
    std::optional<std::string> seconds = tree.ReadFile("initlevel.txt");
    if (run.exitCode != 0 || !seconds) {
      spread.ok = false;
      continue;
    }
    spread.values.push_back(std::atof(seconds->c_str()) * 1000.0);
    spread.peakRssKb = std::max(spread.peakRssKb, run.peakRssKb);
  }
  return spread;
}

// The 13-car race on the bench level in the real binary, headless at a fixed step of 1/60: the
// process CPU time of a race closed after kLongPasses passes minus one closed after kShortPasses,
// over the simulated seconds between them (start-up and loading cancel out), in ms per simulated
// second. One figure per pair of runs.
constexpr int kShortPasses = 600;
constexpr int kLongPasses = 2400;

Spread RaceCpuPerSimulatedSecond() {
  Spread spread;
  for (int i = 0; i < 3; ++i) {
    double cpu[2] = {0.0, 0.0};
    const int passes[2] = {kShortPasses, kLongPasses};
    for (int k = 0; k < 2; ++k) {
      platform::TempDataTree tree;
      if (!MakeTwelveOpponentTree(tree)) return Spread{{}, 0, false};
      BinaryRun run = RunBinary(tree, {"--fixed-step=0.0166667", "--seed=1"},
                                std::to_string(passes[k]) + " close\n", "", false);
      if (run.exitCode != 0) spread.ok = false;
      cpu[k] = run.cpuMs;
      spread.peakRssKb = std::max(spread.peakRssKb, run.peakRssKb);
    }
    spread.values.push_back((cpu[1] - cpu[0]) / ((kLongPasses - kShortPasses) / 60.0));
  }
  return spread;
}

struct ScreenFigures {
  bool ran = false;
  double framesPerSecond = 0.0;
  long peakRssKb = 0;
};

// The demo's own way to a race at 640x480: past the intro, New game, the profile's OK, the shop's
// Race, level1's Start (the 1024 x 768 layout's button centres moved onto the 640 x 480 window).
constexpr const char* kIntroToMenu =
    "wait intro add_object\n"
    "+5 key Space down\n"
    "+7 key Space up\n"
    "wait menu add_object\n";
constexpr const char* kMenuToRace =
    "+15 mouse 320 116\n"
    "+17 button 0 down\n"
    "+19 button 0 up\n"
    "wait profile add_object\n"
    "+8 mouse 320 248\n"
    "+10 button 0 down\n"
    "+12 button 0 up\n"
    "wait shop add_object\n"
    "+5 mouse 446 459\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "wait levels add_object\n"
    "+5 mouse 320 303\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "wait jeep add_object\n";

void WriteScreenConfig(platform::TempDataTree& tree, bool bloom, bool blur) {
  tree.WriteFile("config.cfg", std::string("screenWidth=640\nscreenHeight=480\nbloom=") +
                                   (bloom ? "1" : "0") + "\nblur=" + (blur ? "1" : "0") + "\n");
}

// 300 frames of a race on level1 in a 640x480 window, driven by the autopilot from the end of the
// countdown (3 s), timed between two screenshots; uncapped, so the figure is the frame's own.
ScreenFigures OnScreen(bool bloom, bool blur) {
  ScreenFigures figures;
  platform::TempDataTree tree;
  CopyDemo(tree, "");
  WriteScreenConfig(tree, bloom, blur);
  BinaryRun run = RunBinary(tree, {"--windowed", "--fixed-step=0.0166667", "--seed=1"},
                            std::string(kIntroToMenu) + kMenuToRace +
                                "+190 key A down\n+192 key A up\n+300 screenshot a.png\n"
                                "+600 screenshot b.png\n+605 close\n",
                            " screenshot ", true, true);
  if (run.exitCode != 0 || run.markerSeconds.size() != 2) return figures;
  figures.ran = true;
  figures.framesPerSecond = 300.0 / (run.markerSeconds[1] - run.markerSeconds[0]);
  figures.peakRssKb = run.peakRssKb;
  return figures;
}

// The idle main menu in a 640x480 window at the display's pace, post passes on: the process CPU
// of a run closed 1,260 passes after the menu opened minus one closed after 60 passes, over the
// wall time between them, in percent of one core. One figure per pair of runs.
Spread IdleMenuCpu() {
  Spread spread;
  for (int i = 0; i < 3; ++i) {
    double cpu[2] = {0.0, 0.0}, wall[2] = {0.0, 0.0};
    const int passes[2] = {60, 1260};
    for (int k = 0; k < 2; ++k) {
      platform::TempDataTree tree;
      CopyDemo(tree, "");
      WriteScreenConfig(tree, true, true);
      BinaryRun run = RunBinary(
          tree, {"--windowed"},
          std::string(kIntroToMenu) + "+" + std::to_string(passes[k]) + " close\n", "", true);
      if (run.exitCode != 0) spread.ok = false;
      cpu[k] = run.cpuMs;
      wall[k] = run.wallSeconds;
      spread.peakRssKb = std::max(spread.peakRssKb, run.peakRssKb);
    }
    if (wall[1] > wall[0]) spread.values.push_back((cpu[1] - cpu[0]) / (wall[1] - wall[0]) / 10.0);
  }
  return spread;
}

// ---------------------------------------------------------------------------------------------

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

void WholeGame(bool passOnly) {
  WholePassFigures whole = RunWholePass();
  std::printf(
      "== Whole kernel pass, headless, draw log off (%d measured passes of 1/60 s after "
      "%d warm-up race passes)\n",
      kMeasuredPasses, kWarmUpPasses);
  if (!whole.raced) {
    std::printf("the race did not start: no figures\n");
  } else {
    std::printf("cars in the race: %d\n", whole.cars);
    const double passMean = Mean(whole.passMs);
    std::printf("%-28s %10s %10s %10s %12s\n", "task", "mean ms", "p99 ms", "max ms",
                "allocs/pass");
    // Aims: mean 0.35 ms, p99 1 ms, no allocations.
    const double passP99 = Percentile(whole.passMs, 0.99);
    std::printf("%-28s %10.4f %10.4f %10.4f %12.2f   aims mean <= 0.35, p99 <= 1, 0 allocs: %s\n",
                "whole pass", passMean, passP99,
                *std::max_element(whole.passMs.begin(), whole.passMs.end()),
                static_cast<double>(whole.allocations) / kMeasuredPasses,
                Verdict(passMean <= 0.35 && passP99 <= 1.0 && whole.allocations == 0));
    const double cpuMean = Mean(whole.passCpuMs);
    const double cpuP99 = Percentile(whole.passCpuMs, 0.99);
    std::printf("%-28s %10.4f %10.4f %10.4f %12s   aims mean <= 0.35, p99 <= 1: %s\n",
                "whole pass, thread CPU", cpuMean, cpuP99,
                *std::max_element(whole.passCpuMs.begin(), whole.passCpuMs.end()), "",
                Verdict(cpuMean <= 0.35 && cpuP99 <= 1.0));
    for (const TaskFigures& task : whole.tasks) {
      const std::string name =
          task.task == whole.raceFrame ? task.name + " (race frame)" : task.name;
      std::printf("%-28s %10.4f %10.4f %10.4f %12.2f\n", name.c_str(), Mean(task.ms),
                  Percentile(task.ms, 0.99), *std::max_element(task.ms.begin(), task.ms.end()),
                  static_cast<double>(task.allocations) / kMeasuredPasses);
    }
    std::printf("heap allocations in the measured passes: %lld\n", whole.allocations);
    std::printf("pose hash of the cars after every measured pass: %016llx\n",
                static_cast<unsigned long long>(whole.poseHash));
    std::printf("peak RSS of the bench process: %.1f MiB\n",
                static_cast<double>(whole.peakRssKb) / 1024.0);
  }

  if (passOnly) return;
  std::printf("\n== The real binary, headless: the 13-car race on the bench level\n");
  Spread race = RaceCpuPerSimulatedSecond();
  if (race.values.empty()) {
    std::printf("race CPU per simulated second: no run\n");
  } else {
    std::printf(
        "race CPU per simulated second (%d minus %d passes): median %.1f ms (min %.1f, max "
        "%.1f)%s\n",
        kLongPasses, kShortPasses, Median(race.values),
        *std::min_element(race.values.begin(), race.values.end()),
        *std::max_element(race.values.begin(), race.values.end()),
        race.ok ? "" : " (some runs failed)");
    std::printf("  the other games' figures and their commands: bench/README.md\n");
  }

  std::printf("\n== The real binary, headless, median of %d runs\n", kBinaryRuns);
  Spread startUp = StartUpToMenu();
  if (startUp.values.empty()) {
    std::printf("start-up to the menu's first frame: no run reached it\n");
  } else {
    const double median = Median(startUp.values);
    std::printf(
        "start-up to the menu's first frame: median %.1f ms (min %.1f, max %.1f)   aim "
        "<= 1000 ms: %s%s\n",
        median, *std::min_element(startUp.values.begin(), startUp.values.end()),
        *std::max_element(startUp.values.begin(), startUp.values.end()), Verdict(median <= 1000.0),
        startUp.ok ? "" : " (some runs failed)");
    std::printf("peak RSS at the menu: %.1f MiB\n",
                static_cast<double>(startUp.peakRssKb) / 1024.0);
  }
  for (const char* level : {"level1", "level2"}) {
    Spread initLevel = ColdInitLevel(level);
    if (initLevel.values.empty()) {
      std::printf("InitLevel(\"%s\") cold: no run reported it\n", level);
      continue;
    }
    const double median = Median(initLevel.values);
    std::printf(
        "InitLevel(\"%s\") cold (process CPU time): median %.1f ms (min %.1f, max "
        "%.1f)   aim <= 100 ms: %s%s\n",
        level, median, *std::min_element(initLevel.values.begin(), initLevel.values.end()),
        *std::max_element(initLevel.values.begin(), initLevel.values.end()),
        Verdict(median <= 100.0), initLevel.ok ? "" : " (some runs failed)");
    std::printf("peak RSS with %s loaded: %.1f MiB\n", level,
                static_cast<double>(initLevel.peakRssKb) / 1024.0);
  }
}

void OnOpenGL(bool wantScreen) {
  std::printf(
      "\n== The real binary on OpenGL, 640x480, racing on level1 on the autopilot (300 frames, "
      "uncapped)\n");
  if (!wantScreen) {
    std::printf("skipped (--no-screen)\n");
  } else if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::printf("skipped: no display (run under xvfb-run, or on a desktop)\n");
  } else {
    struct PostCase {
      const char* name;
      bool bloom, blur;
      bool aimed;  // the aim holds for both passes on and both off
    };
    const PostCase cases[] = {{"post passes on ", true, true, true},
                              {"post passes off", false, false, true},
                              {"bloom alone    ", true, false, false},
                              {"blur alone     ", false, true, false}};
    for (const PostCase& c : cases) {
      ScreenFigures screen = OnScreen(c.bloom, c.blur);
      if (!screen.ran) {
        std::printf("%s: the run failed\n", c.name);
        continue;
      }
      std::printf("%s: %6.1f frames/s%s%s   peak RSS %.1f MiB\n", c.name, screen.framesPerSecond,
                  c.aimed ? "   aim >= 60: " : "",
                  c.aimed ? Verdict(screen.framesPerSecond >= 60.0) : "",
                  static_cast<double>(screen.peakRssKb) / 1024.0);
    }
    const Spread menu = IdleMenuCpu();
    if (menu.values.empty()) {
      std::printf("idle main menu: no run\n");
    } else {
      const double median = Median(menu.values);
      std::printf(
          "idle main menu, paced: median %.1f%% of one core (min %.1f, max %.1f)   aim <= 30%%: "
          "%s%s\n",
          median, *std::min_element(menu.values.begin(), menu.values.end()),
          *std::max_element(menu.values.begin(), menu.values.end()), Verdict(median <= 30.0),
          menu.ok ? "" : " (some runs failed)");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool wantScreen = true;
  bool passOnly = false;
  bool screenOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-screen") wantScreen = false;
    if (std::string(argv[i]) == "--pass-only") passOnly = true;
    if (std::string(argv[i]) == "--screen-only") screenOnly = true;
  }

  if (!screenOnly) WholeGame(passOnly);
  if (passOnly) return 0;
  OnOpenGL(wantScreen);
  return 0;
}
