// The whole race frame on the ring-road level built in code (see RaceFrameScene.h): the player and
// 12 opponents, and 1 and 48 cars, at difficulty 2 and 0, with frame steps of 1/60, 1/30 and
// 0.05 s, five simulated minutes each, every car firing every 0.2 s. Timed against the reference
// measured in the same binary: the physics library's step of the physics benchmark's resting
// scene with 500 boxes. Heap allocations are counted per frame after the warm-up; the main run is
// made twice and its pose hashes compared. KELVANE_RACE_BENCH_SECONDS shortens the runs.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "PhysBenchScene.h"
#include "RaceFrameScene.h"

namespace {

// Takes the place of the 50 boxes that BenchConfig has by default. The number is printed beside
// the reference, so timings taken with another count can't be set against these ratios.
constexpr int kReferenceBoxes = 500;

// An unset variable, text that atof can't read, zero and negative values all end up as 0 or less
// and fall back to the default length in RaceSceneConfig.
float Seconds() {
  const char* text = std::getenv("KELVANE_RACE_BENCH_SECONDS");
  const float seconds = text ? static_cast<float>(std::atof(text)) : 0.0f;
  return seconds > 0.0f ? seconds : RaceSceneConfig{}.seconds;
}

// Terrain size, step count and car count stay at the BenchConfig defaults: 128 cells of 1 m a
// side, 1200 steps and 8 cars beside the 500 boxes. The mean returned here is the divisor of the
// three "x ref" columns.
double ReferenceMilliseconds() {
  BenchTerrain terrain;
  terrain.Build(BenchConfig{}.terrainCells, 1.0f);
  BenchConfig config;
  config.boxes = kReferenceBoxes;
  config.scene = BenchScene::Resting;
  return BenchRunKelvane(terrain, config).Mean();
}

// One table row: the result stays empty until main has run the config.
struct Run {
  std::string label;
  RaceSceneConfig config;
  RaceSceneResult result;
};

// The peak belongs to the whole process, so it covers the reference scene and every run made
// before the call, not one run alone. Linux gives ru_maxrss in KiB, the unit main prints.
long PeakRssKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void PrintRuns(const std::vector<Run>& runs, double reference) {
  std::printf(
      "\n| run | N | diff | dt | mean ms | p50 | p99 | max | mean x ref | p99 x ref | max x ref | "
      "AI | Simulate | race | shots | allocs after warm-up (per frame) | live shots mean/max | "
      "shots made | NaN | "
      "empty-ground respawns | empty gathers | AI laps | pose hash |\n");
  std::printf(
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---"
      "|\n");
  for (const Run& run : runs) {
    const RaceSceneResult& r = run.result;
    // A run without frames counts as one frame here, which keeps the allocations per frame from
    // dividing by zero.
    const double frames = static_cast<double>(r.frames.empty() ? 1 : r.frames.size());
    // The arguments must keep the order of the 23 header columns. Mean, Percentile and Max without
    // a member pointer work on the whole frame; with one they pick a single part.
    std::printf(
        "| %s | %d | %d | %.4f | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.2f | %.3f | %.3f | "
        "%.3f | %.3f | %lld (%.4f) | %.0f/%d | %d | %d | %d | %d | %d | %016llx |\n",
        run.label.c_str(), run.config.cars, run.config.difficulty,
        static_cast<double>(run.config.dt), r.Mean(), r.Percentile(0.5), r.Percentile(0.99),
        r.Max(), r.Mean() / reference, r.Percentile(0.99) / reference, r.Max() / reference,
        r.Mean(&RaceFrameTimes::ai), r.Mean(&RaceFrameTimes::simulate),
        r.Mean(&RaceFrameTimes::race), r.Mean(&RaceFrameTimes::shots), r.allocationsAfterWarmup,
        static_cast<double>(r.allocationsAfterWarmup) / frames, r.meanLiveShots, r.mostLiveShots,
        r.shotsOwned, r.nanCount, r.emptyGroundRespawns, r.emptyGathers, r.aiLaps,
        static_cast<unsigned long long>(r.poseHash));
  }
  std::printf("\nPer part, p99 / max ms:\n");
  for (const Run& run : runs) {
    const RaceSceneResult& r = run.result;
    std::printf("  %s: AI %.3f/%.3f, Simulate %.3f/%.3f, race %.3f/%.3f, shots %.3f/%.3f\n",
                run.label.c_str(), r.Percentile(0.99, &RaceFrameTimes::ai),
                r.Max(&RaceFrameTimes::ai), r.Percentile(0.99, &RaceFrameTimes::simulate),
                r.Max(&RaceFrameTimes::simulate), r.Percentile(0.99, &RaceFrameTimes::race),
                r.Max(&RaceFrameTimes::race), r.Percentile(0.99, &RaceFrameTimes::shots),
                r.Max(&RaceFrameTimes::shots));
  }
  std::printf("\nPool high-water marks: ");
  for (const Run& run : runs)
    std::printf("%s: physics objects %d, AI-driven opponents %d, live shots %d, shots made %d; ",
                run.label.c_str(), run.result.physicsObjects, run.result.drivenByAI,
                run.result.mostLiveShots, run.result.shotsOwned);
  std::printf("\n");
}

}  // namespace

int main() {
  const double reference = ReferenceMilliseconds();
  std::printf("Reference: the library's step of the resting scene, %d boxes: %.3f ms mean\n",
              kReferenceBoxes, reference);
  const float seconds = Seconds();
  std::printf("Each run: %.0f simulated seconds after a warm-up of %.0f s; fire every %.1f s\n",
              static_cast<double>(seconds), static_cast<double>(RaceSceneConfig{}.warmupSeconds),
              static_cast<double>(RaceSceneConfig{}.fireInterval));

  // The defaults describe the ordinary run: a shot every 0.2 s, no nitro and the governed AI. A
  // fire interval of 0 turns shooting off.
  auto config = [seconds](int cars, int difficulty, float dt, float fire = 0.2f, float nitro = 0.0f,
                          bool govern = true) {
    RaceSceneConfig c;
    c.cars = cars;
    c.difficulty = difficulty;
    c.dt = dt;
    c.seconds = seconds;
    c.fireInterval = fire;
    c.nitroReserve = nitro;
    c.governAI = govern;
    return c;
  };
  // 13 cars are the player and 12 opponents, 11 of them driven by the AI. With 48 cars the AI
  // still drives 11, and the scene itself steers the other 36 and the player. The first two
  // entries must stay equal and in front, since the hash comparison reads runs[0] and runs[1].
  std::vector<Run> runs = {
      {"main", config(13, 2, 1.0f / 60.0f), {}},
      {"main again", config(13, 2, 1.0f / 60.0f), {}},
      {"no shots", config(13, 2, 1.0f / 60.0f, 0.0f), {}},
      {"N=1", config(1, 2, 1.0f / 60.0f), {}},
      {"N=48", config(48, 2, 1.0f / 60.0f), {}},
      {"N=48 no shots", config(48, 2, 1.0f / 60.0f, 0.0f), {}},
      {"diff 0", config(13, 0, 1.0f / 60.0f), {}},
      {"dt 1/30", config(13, 2, 1.0f / 30.0f), {}},
      {"dt 0.05", config(13, 2, 0.05f), {}},
      {"AI ungoverned, full nitro", config(13, 2, 1.0f / 60.0f, 0.2f, 100.0f, false), {}},
  };
  // The runs go one after another because each scene installs process-wide state. The flush shows
  // progress at once even when stdout is a buffered file.
  for (Run& run : runs) {
    run.result = RunRaceScene(run.config, &AllocationCount);
    std::printf("%s done: %.3f ms mean\n", run.label.c_str(), run.result.Mean());
    std::fflush(stdout);
  }
  PrintRuns(runs, reference);
  // Equal hashes mean that every car had bit-identical poses in every frame of both runs. A
  // difference is only printed and leaves the exit code at 0.
  std::printf("Main run twice: pose hashes %s\n",
              runs[0].result.poseHash == runs[1].result.poseHash ? "identical" : "DIFFER");
  std::printf("Peak RSS: %ld KiB\n", PeakRssKilobytes());
  return 0;
}
