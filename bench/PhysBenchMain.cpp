// Our physics library against Bullet on the same scene: Google Benchmark runs each engine once per
// body count, then the comparison table is printed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "PhysBenchScene.h"
#ifdef KELVANE_BENCH_BULLET
#include "PhysBenchBullet.h"
#endif

namespace {

const BenchTerrain& Terrain() {
  static BenchTerrain terrain = [] {
    BenchTerrain t;
    t.Build(BenchConfig{}.terrainCells, 1.0f);
    return t;
  }();
  return terrain;
}

std::map<std::pair<int, int>, BenchResult>& Results() {  // (engine, N)
  static std::map<std::pair<int, int>, BenchResult> results;
  return results;
}

template <int Engine>
void RunScene(benchmark::State& state) {
  BenchConfig config;
  config.boxes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    BenchResult r;
#ifdef KELVANE_BENCH_BULLET
    r = Engine == 0 ? BenchRunKelvane(Terrain(), config) : BenchRunBullet(Terrain(), config);
#else
    r = BenchRunKelvane(Terrain(), config);
#endif
    double total = 0.0;
    for (double ms : r.stepMilliseconds) total += ms;
    state.SetIterationTime(total / 1000.0);
    state.counters["mean_ms"] = r.Mean();
    state.counters["p95_ms"] = r.Percentile(0.95);
    state.counters["asleep10"] = r.asleepAt10s;
    state.counters["asleep20"] = r.asleepAt20s;
    state.counters["max_pen"] = r.maxPenetration;
    Results()[{Engine, config.boxes}] = std::move(r);
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {50, 100, 200, 500}) b->Arg(n);
  b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(RunScene<0>)->Name("Kelvane/scene")->Apply(Sizes);
#ifdef KELVANE_BENCH_BULLET
BENCHMARK(RunScene<1>)->Name("Bullet/scene")->Apply(Sizes);
#endif

const char* Trouble(const BenchResult& r) {
  if (r.sawNaN && r.escaped) return "NaN+escape";
  if (r.sawNaN) return "NaN";
  if (r.escaped) return "escape";
  return "none";
}

void PrintTable() {
  std::printf("\nScene: %zu terrain triangles, 8 spring-sensor cars, dt 1/60, 1200 steps\n",
              Terrain().triangles.size());
  std::printf("%5s | %18s | %18s | %6s | %15s | %15s | %15s | %s\n", "N", "ours mean/p95 ms",
              "bullet mean/p95 ms", "ratio", "asleep 10s o/b", "asleep 20s o/b", "max pen o/b m",
              "NaN/escape o/b");
  for (int n : {50, 100, 200, 500}) {
    auto ours = Results().find({0, n});
    if (ours == Results().end()) continue;
    const BenchResult& o = ours->second;
    auto theirs = Results().find({1, n});
    if (theirs == Results().end()) {
      std::printf(
          "%5d | %8.3f /%8.3f | %18s | %6s | %6.0f%% /   -  | %6.0f%% /   -  | %6.3f /   -   | %s "
          "/ -\n",
          n, o.Mean(), o.Percentile(0.95), "-", "-", 100 * o.asleepAt10s, 100 * o.asleepAt20s,
          o.maxPenetration, Trouble(o));
      continue;
    }
    const BenchResult& b = theirs->second;
    std::printf(
        "%5d | %8.3f /%8.3f | %8.3f /%8.3f | %6.2f | %5.0f%% / %5.0f%% | %5.0f%% / %5.0f%% | %6.3f "
        "/ %6.3f | %s / %s\n",
        n, o.Mean(), o.Percentile(0.95), b.Mean(), b.Percentile(0.95), o.Mean() / b.Mean(),
        100 * o.asleepAt10s, 100 * b.asleepAt10s, 100 * o.asleepAt20s, 100 * b.asleepAt20s,
        o.maxPenetration, b.maxPenetration, Trouble(o), Trouble(b));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
