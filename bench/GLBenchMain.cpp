// The graphics layer against hand-written OpenGL 3.3: every scene drawn through both paths in one
// process, alternating, for several rounds. Prints frames per second of each path from its fastest
// round (other work on the machine only ever slows a round down), their ratio (the layer's time
// over OpenGL's) and the heap allocations per frame made while the layer draws: the layer's and,
// apart, those of the driver's shader compiler (llvmpipe builds a shader variant with LLVM the
// first time it meets a state).
//
//   SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=4 build/bench/bench/bench_graphics
//     [--rounds N] [--frames N] [--width W] [--height H] [--scene TEXT] [--path layer|gl]
// (--path draws one path alone, for a profiler.)
#include "Platform/GraphicsGL/GLSideBySide.h"

#include <atomic>
#include <dlfcn.h>
#include <execinfo.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<long long> g_allocations{0};        // C++ allocations outside the driver
std::atomic<long long> g_driverAllocations{0};  // the driver's: llvmpipe compiles with LLVM (C++)
std::atomic<bool> g_measuring{false};           // only while the layer draws measured frames
thread_local bool t_counting = false;

// Whether the allocation comes from inside the OpenGL driver (its shader compiler), by the
// libraries on the stack.
bool FromDriver() {
  void* frames[24];
  const int count = backtrace(frames, 24);
  for (int i = 1; i < count; ++i) {
    Dl_info info;
    if (dladdr(frames[i], &info) && info.dli_fname &&
        (std::strstr(info.dli_fname, "LLVM") || std::strstr(info.dli_fname, "dri") ||
         std::strstr(info.dli_fname, "gallium")))
      return true;
  }
  return false;
}

}  // namespace

// Every C++ heap allocation of the process is counted, the driver's apart; the driver's C
// allocations are not seen.
void* operator new(std::size_t size) {
  if (g_measuring.load(std::memory_order_relaxed) && !t_counting) {
    t_counting = true;
    (FromDriver() ? g_driverAllocations : g_allocations).fetch_add(1, std::memory_order_relaxed);
    t_counting = false;
  }
  void* p = std::malloc(size ? size : 1);
  if (!p) std::abort();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using platform::gfx::GLSideBySide;
using Clock = std::chrono::steady_clock;

// The CPU time of every thread of the process: llvmpipe draws on the CPU, and unlike the time on
// the clock it does not grow while other work on the machine holds the cores.
double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Totals {
  double layerSeconds = 0.0, referenceSeconds = 0.0;  // on the clock, of the fastest round
  double layerCpu = 0.0, referenceCpu = 0.0;          // of all rounds
  long long layerFrames = 0;
  long long layerAllocations = 0;
  long long driverAllocations = 0;
};

int Argument(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return fallback;
}

const char* TextArgument(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = Argument(argc, argv, "--rounds", 3);
  const int frames = Argument(argc, argv, "--frames", 20);
  const auto width = static_cast<unsigned>(Argument(argc, argv, "--width", 640));
  const auto height = static_cast<unsigned>(Argument(argc, argv, "--height", 480));
  const char* only = TextArgument(argc, argv, "--scene");
  const char* onlyPath = TextArgument(argc, argv, "--path");
  if (rounds <= 0 || frames <= 0 || width == 0 || height == 0) {
    std::fprintf(stderr,
                 "usage: bench_graphics [--rounds N] [--frames N] [--width W] [--height H] "
                 "[--scene TEXT]\n");
    return 2;
  }
  // The unwinder loads and allocates on its first use.
  void* frames0[1];
  backtrace(frames0, 1);
  std::string error;
  std::unique_ptr<GLSideBySide> bench = GLSideBySide::Create(width, height, error);
  if (!bench) {
    std::fprintf(stderr, "bench_graphics: %s\n", error.c_str());
    return 1;
  }
  using Path = GLSideBySide::Path;
  std::vector<int> scenes;
  for (int s = 0; s < GLSideBySide::SceneCount(); ++s)
    if (!only || std::strstr(GLSideBySide::SceneName(s), only)) scenes.push_back(s);

  std::vector<Totals> totals(static_cast<std::size_t>(GLSideBySide::SceneCount()));
  int frame = 0;
  // Programs are built and buffers filled on the first frames; those are not measured. Twice
  // round, so that the driver has met each scene after the one before it.
  for (int pass = 0; pass < 2; ++pass)
    for (int scene : scenes)
      for (int i = 0; i < 3; ++i)
        for (Path path : {Path::Layer, Path::Reference})
          if (!bench->Frame(path, scene, frame++)) {
            std::fprintf(stderr, "bench_graphics: %s\n", bench->Error().c_str());
            return 1;
          }

  for (int round = 0; round < rounds; ++round) {
    for (int scene : scenes) {
      Totals& t = totals[static_cast<std::size_t>(scene)];
      // Which path goes first alternates, so that neither always runs on a warmer machine.
      const Path order[2] = {round % 2 ? Path::Reference : Path::Layer,
                             round % 2 ? Path::Layer : Path::Reference};
      for (Path path : order) {
        if (onlyPath && std::strcmp(onlyPath, path == Path::Layer ? "layer" : "gl") != 0) continue;
        bench->Finish(path);
        const long long allocationsBefore = g_allocations.load();
        const long long driverAllocationsBefore = g_driverAllocations.load();
        g_measuring = path == Path::Layer;
        const Clock::time_point start = Clock::now();
        const double cpuStart = ProcessSeconds();
        for (int i = 0; i < frames; ++i)
          if (!bench->Frame(path, scene, frame++)) {
            std::fprintf(stderr, "bench_graphics: %s\n", bench->Error().c_str());
            return 1;
          }
        bench->Finish(path);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        (path == Path::Layer ? t.layerCpu : t.referenceCpu) += ProcessSeconds() - cpuStart;
        g_measuring = false;
        double& best = path == Path::Layer ? t.layerSeconds : t.referenceSeconds;
        if (best == 0.0 || seconds < best) best = seconds;
        if (path == Path::Layer) {
          t.layerFrames += frames;
          t.layerAllocations += g_allocations.load() - allocationsBefore;
          t.driverAllocations += g_driverAllocations.load() - driverAllocationsBefore;
        }
      }
    }
  }

  std::printf("%ux%u, the fastest of %d rounds of %d frames a path\n", width, height, rounds,
              frames);
  std::printf(
      "(f/s and their ratio on the clock; CPU ratio: the layer's CPU time over OpenGL's)\n");
  std::printf("| %-28s | %10s | %10s | %6s | %9s | %12s | %13s |\n", "scene", "layer f/s",
              "OpenGL f/s", "ratio", "CPU ratio", "allocs/frame", "driver allocs");
  std::printf(
      "|------------------------------|-----------:|-----------:|-------:|----------:|-------"
      "------:|--------------:|\n");
  for (int scene : scenes) {
    const Totals& t = totals[static_cast<std::size_t>(scene)];
    const double layerFps = t.layerSeconds > 0.0 ? frames / t.layerSeconds : 0.0;
    const double referenceFps = t.referenceSeconds > 0.0 ? frames / t.referenceSeconds : 0.0;
    const double measured = t.layerFrames ? static_cast<double>(t.layerFrames) : 1.0;
    std::printf("| %-28s | %10.1f | %10.1f | %6.2f | %9.2f | %12.2f | %13.2f |\n",
                GLSideBySide::SceneName(scene), layerFps, referenceFps,
                layerFps > 0.0 ? referenceFps / layerFps : 0.0,
                t.referenceCpu > 0.0 ? t.layerCpu / t.referenceCpu : 0.0,
                static_cast<double>(t.layerAllocations) / measured,
                static_cast<double>(t.driverAllocations) / measured);
  }
  return 0;
}
