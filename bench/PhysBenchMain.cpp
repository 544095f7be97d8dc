// Our physics library against Bullet on the same scenes: Google Benchmark runs each engine once
// per scene and body count, then the comparison tables are printed with the settings of each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "PhysBenchScene.h"
#ifdef KELVANE_BENCH_BULLET
#include "PhysBenchBullet.h"
#endif

namespace {

// Both the registered benchmarks and the table rows come from this list, so a size added here
// shows up in both.
constexpr int kSizes[] = {50, 100, 200, 500, 1000, 2000};
// 1200 steps of 1/60 s are 20 s, long enough for both sleep samples; the thrown scene's 600 steps
// reach only the one at 10 s.
constexpr int kRestingSteps = 1200;
constexpr int kThrownSteps = 600;

// Built on first use and then shared, so every run of either engine meets the same triangles.
const BenchTerrain& Terrain() {
  static BenchTerrain terrain = [] {
    BenchTerrain t;
    t.Build(BenchConfig{}.terrainCells, 1.0f);
    return t;
  }();
  return terrain;
}

// Filled by RunScene and read by PrintTable after all benchmarks have finished. Engine 0 is our
// library and 1 is Bullet; a repeated key replaces the earlier result.
std::map<std::tuple<int, int, int>, BenchResult>& Results() {  // (scene, engine, N)
  static std::map<std::tuple<int, int, int>, BenchResult> results;
  return results;
}

// Without KELVANE_BENCH_BULLET only engine 0 is registered, so the parameter then serves just as
// the result key.
template <int Engine>
void RunScene(benchmark::State& state) {
  BenchConfig config;
  config.boxes = static_cast<int>(state.range(0));
  config.scene = static_cast<BenchScene>(state.range(1));
  config.steps = config.scene == BenchScene::Thrown ? kThrownSteps : kRestingSteps;
  for (auto _ : state) {
    BenchResult r;
#ifdef KELVANE_BENCH_BULLET
    r = Engine == 0 ? BenchRunKelvane(Terrain(), config) : BenchRunBullet(Terrain(), config);
#else
    r = BenchRunKelvane(Terrain(), config);
#endif
    double total = 0.0;
    for (double ms : r.stepMilliseconds) total += ms;
    // The manual time is the sum of the steps alone, in seconds, so building the world and
    // sampling the bodies are not counted.
    state.SetIterationTime(total / 1000.0);
    state.counters["mean_ms"] = r.Mean();
    state.counters["p95_ms"] = r.Percentile(0.95);
    state.counters["worst_ms"] = r.Worst();
    state.counters["first_ms"] = r.stepMilliseconds.empty() ? 0.0 : r.stepMilliseconds[0];
    // The move empties r, so it has to come after the counters that read it.
    Results()[{static_cast<int>(config.scene), Engine, config.boxes}] = std::move(r);
  }
}

// The order of the arguments is a contract with RunScene: range(0) is the body count and range(1)
// the scene. One iteration is enough, since a single run already holds hundreds of timed steps.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int scene : {0, 1})
    for (int n : kSizes) b->Args({n, scene});
  b->ArgNames({"N", "scene"});
  b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(RunScene<0>)->Name("Kelvane")->Apply(Sizes);
#ifdef KELVANE_BENCH_BULLET
BENCHMARK(RunScene<1>)->Name("Bullet")->Apply(Sizes);
#endif

// The step that inserts N bodies into a fresh world against the steps that follow it: each
// iteration builds a new world (fresh memory), so the first step pays whatever the insertion
// costs. Reported: the first step, the median of the next ones, and their ratio (aim: at most 2).
void FirstStep(benchmark::State& state) {
  BenchConfig config;
  config.boxes = static_cast<int>(state.range(0));
  // One inserting step and 20 that follow it.
  config.steps = 21;
  std::vector<double> firsts, ordinaries;
  for (auto _ : state) {
    BenchResult r = BenchRunKelvane(Terrain(), config);
    // BenchRunKelvane returns no step times when the simulator can't be created. Skipping such a
    // run also keeps the median below from indexing an empty vector.
    if (r.stepMilliseconds.size() < 2) continue;
    std::vector<double> rest(r.stepMilliseconds.begin() + 1, r.stepMilliseconds.end());
    std::sort(rest.begin(), rest.end());
    firsts.push_back(r.stepMilliseconds[0]);
    ordinaries.push_back(rest[rest.size() / 2]);
    state.SetIterationTime(r.stepMilliseconds[0] / 1000.0);
  }
  if (firsts.empty()) return;
  std::sort(firsts.begin(), firsts.end());
  std::sort(ordinaries.begin(), ordinaries.end());
  // With five runs this is the third smallest. The two medians are taken separately, so the ratio
  // compares typical values and need not belong to one run.
  const double first = firsts[firsts.size() / 2];
  const double ordinary = ordinaries[ordinaries.size() / 2];
  state.counters["first_ms"] = first;
  state.counters["ordinary_ms"] = ordinary;
  state.counters["first_over_ordinary"] = ordinary > 0.0 ? first / ordinary : 0.0;
}
BENCHMARK(FirstStep)
    ->ArgName("N")
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Short label for the table's last column, with both problems named when both occurred.
const char* Trouble(const BenchResult& r) {
  if (r.sawNaN && r.escaped) return "NaN+escape";
  if (r.sawNaN) return "NaN";
  if (r.escaped) return "escape";
  return "none";
}

void PrintSettings() {
  std::printf("\nSettings, both engines: step %.6f s (1/60), one step per call, gravity -9.8 z,\n",
              kBenchStep);
  std::printf("  unit boxes of 1 kg, %zu terrain triangles, 8 spring-sensor cars of %.0f kg.\n",
              Terrain().triangles.size(), kBenchCarMass);
  std::printf("  ours:   material 0 friction %.2f restitution %.2f (boxes and terrain); each\n",
              kBenchFriction, kBenchRestitution);
  std::printf("          contact resolved once when found, resting stacks 2 solver iterations.\n");
#ifdef KELVANE_BENCH_BULLET
  std::printf("  Bullet: boxes friction %.2f restitution %.2f, terrain 1.00 / 1.00 (products:\n",
              kBenchFriction, kBenchRestitution);
  std::printf("          %.2f / %.2f), sequential-impulse solver %d iterations, axis sweep.\n",
              kBenchFriction, kBenchRestitution, kBenchBulletIterations);
#endif
}

// Prints one row per size that our engine ran, so sizes left out by a benchmark filter are
// skipped. If only Bullet's result is absent, a default BenchResult stands in and its times print
// as 0.
void PrintTable(int scene) {
  std::printf("\n%s scene, %d steps; times in ms per step (first step = the one that inserts)\n",
              scene == 0 ? "Resting" : "Thrown", scene == 0 ? kRestingSteps : kThrownSteps);
  std::printf("%5s | %26s | %26s | %15s | %15s | %s\n", "N", "ours mean/p95/worst/first",
              "bullet mean/p95/worst/first", "asleep 10s o/b", "max pen o/b m", "trouble o/b");
  for (int n : kSizes) {
    auto ours = Results().find({scene, 0, n});
    if (ours == Results().end()) continue;
    const BenchResult& o = ours->second;
    auto theirs = Results().find({scene, 1, n});
    BenchResult none;
    const BenchResult& b = theirs == Results().end() ? none : theirs->second;
    auto first = [](const BenchResult& r) {
      return r.stepMilliseconds.empty() ? 0.0 : r.stepMilliseconds[0];
    };
    std::printf(
        "%5d | %5.2f %6.2f %6.2f %6.2f | %5.2f %6.2f %6.2f %6.2f | %5.0f%% / %5.0f%% | %6.3f / "
        "%6.3f "
        "| %s / %s\n",
        n, o.Mean(), o.Percentile(0.95), o.Worst(), first(o), b.Mean(), b.Percentile(0.95),
        b.Worst(), first(b), 100 * o.asleepAt10s, 100 * b.asleepAt10s, o.maxPenetration,
        b.maxPenetration, Trouble(o), Trouble(b));
  }
  // The hash covers the final poses of our engine; Bullet's run computes none. Comparing it
  // between two runs of a build shows whether the simulation repeated bit for bit.
  for (int n : kSizes) {
    auto ours = Results().find({scene, 0, n});
    if (ours != Results().end())
      std::printf("  ours N=%d pose hash %016" PRIx64 "\n", n, ours->second.poseHash);
  }
}

}  // namespace

// The tables can only be printed after the benchmarks have run, because those fill Results. An
// unknown argument ends the program with 1 before anything is measured.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSettings();
  PrintTable(0);
  PrintTable(1);
  return 0;
}
