// N cars on the ring road through the car physics layer (1, 13, 50 and 200 cars, five simulated
// minutes each), against the reference measured in the same binary: the physics library's step
// of the physics benchmark's resting scene with 500 boxes. Heap allocations are counted per frame
// after the warm-up. KELVANE_CAR_BENCH_FRAMES shortens the runs.
#include "AllocationCounter.h"
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

#include "CarPhysicsScene.h"
#include "PhysBenchScene.h"

namespace {
long long Allocations() { return AllocationCount(); }
}  // namespace

namespace {

constexpr int kCarCounts[] = {1, 13, 50, 200};
constexpr int kReferenceBoxes = 500;

// An unset variable, text that atoi reads as 0, and zero or negative numbers all fall back to the
// scene's default of 18000 frames.
int Frames() {
  const char* text = std::getenv("KELVANE_CAR_BENCH_FRAMES");
  const int frames = text ? std::atoi(text) : 0;
  return frames > 0 ? frames : CarSceneConfig{}.frames;
}

// Results keyed by car count, stored by RunCars and read by PrintTables once the benchmarks have
// ended. A benchmark filter can leave counts out, so readers must look up with find: operator[]
// would insert an empty result.
std::map<int, CarSceneResult>& Results() {
  static std::map<int, CarSceneResult> results;
  return results;
}
BenchResult& Reference() {
  static BenchResult reference;
  return reference;
}

// Reports manual time: only the measured physics updates count, not the building of the scene, the
// warm-up or the steering. Mean times frame count gives back the total in milliseconds, and
// SetIterationTime wants seconds: 18000 frames at 0.5 ms are 9 s.
void RunCars(benchmark::State& state) {
  CarSceneConfig config;
  config.cars = static_cast<int>(state.range(0));
  config.frames = Frames();
  // The game's pools hold 50 controllers.
  config.largeCapacities = config.cars > 50;
  for (auto _ : state) {
    CarSceneResult r = RunCarScene(config, &Allocations);
    state.SetIterationTime(r.Mean() * static_cast<double>(r.frameMilliseconds.size()) / 1000.0);
    state.counters["mean_ms"] = r.Mean();
    state.counters["p99_ms"] = r.Percentile(0.99);
    // The move comes last because the counters above still read r.
    Results()[config.cars] = std::move(r);
  }
}

// The terrain is built once, before the loop, and the iteration time is the sum of the step times
// alone. The stored result is what PrintTables divides by for its "x ref" column.
void RunReference(benchmark::State& state) {
  BenchTerrain terrain;
  terrain.Build(BenchConfig{}.terrainCells, 1.0f);
  BenchConfig config;
  config.boxes = kReferenceBoxes;
  config.scene = BenchScene::Resting;
  for (auto _ : state) {
    BenchResult r = BenchRunKelvane(terrain, config);
    double total = 0.0;
    for (double ms : r.stepMilliseconds) total += ms;
    state.SetIterationTime(total / 1000.0);
    state.counters["mean_ms"] = r.Mean();
    Reference() = std::move(r);
  }
}

BENCHMARK(RunReference)
    ->Name("Reference/resting500")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// One iteration is already a full run of thousands of frames, so the library is kept from
// repeating it. The arguments must match kCarCounts, since PrintTables looks up only those counts.
BENCHMARK(RunCars)
    ->Name("CarPhysics")
    ->ArgName("N")
    ->Arg(1)
    ->Arg(13)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void PrintTables() {
  const double reference = Reference().Mean();
  std::printf("\nReference: the library's step of the resting scene, %d boxes: %.3f ms mean\n",
              kReferenceBoxes, reference);
  std::printf(
      "Ring road: %d triangles; dt 1/60 s per frame (two library steps), %d frames after "
      "a warm-up of %d\n",
      Results().empty() ? 0 : Results().begin()->second.triangles, Frames(),
      CarSceneConfig{}.warmupFrames);
  std::printf(
      "\n| N | mean ms | p50 | p99 | x ref | ms/car | library | terrain | controllers | "
      "sync | idx/query | max idx | cap hits | empty | NaN frames | allocs/frame | "
      "off road | speed |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (int n : kCarCounts) {
    auto found = Results().find(n);
    if (found == Results().end()) continue;
    const CarSceneResult& r = found->second;
    const CPPhysicsProfile& p = r.profile;
    // At least 1, so that a result without frames does not divide by zero.
    const double frames = static_cast<double>(std::max<std::size_t>(r.frameMilliseconds.size(), 1));
    // What remains of the simulation time after terrain and controllers, in milliseconds over the
    // whole run. With 9 s simulated, 3 s of terrain and 2 s of controllers this is 4000 ms, or
    // 0.22 ms per frame over 18000 frames.
    const double library = (p.simulateSeconds - p.terrainSeconds - p.controllerSeconds) * 1000.0;
    std::printf(
        "| %d | %.3f | %.3f | %.3f | %.2f | %.4f | %.3f | %.3f | %.3f | %.3f | %.1f | %d | "
        "%lld | %lld | %d | %.2f | %d | %.1f |\n",
        n, r.Mean(), r.Percentile(0.5), r.Percentile(0.99),
        reference > 0 ? r.Mean() / reference : 0.0, r.Mean() / n, library / frames,
        p.terrainSeconds * 1000.0 / frames, p.controllerSeconds * 1000.0 / frames,
        p.syncSeconds * 1000.0 / frames,
        p.queries ? static_cast<double>(p.gatheredIndices) / static_cast<double>(p.queries) : 0.0,
        p.mostIndices, static_cast<long long>(p.capHits), static_cast<long long>(p.emptyGathers),
        r.nanFrames, static_cast<double>(r.allocationsAfterWarmup) / frames, r.offRoadCars,
        static_cast<double>(r.meanSpeed));
  }
  // The frame printed here counts from the start of the warm-up, so with the default 120 warm-up
  // frames, 120 is the first measured one.
  for (int n : kCarCounts) {
    auto found = Results().find(n);
    if (found != Results().end() && found->second.firstOffRoadCar >= 0)
      std::printf("N=%d: car %d left the road first, in frame %d\n", n,
                  found->second.firstOffRoadCar, found->second.firstOffRoadFrame);
  }
  std::printf("\nPools (used / capacity): ");
  for (int n : kCarCounts) {
    auto found = Results().find(n);
    if (found == Results().end()) continue;
    const CarSceneResult& r = found->second;
    std::printf("N=%d bodies %d/%d, geometries %d/%d, sensors %d/%d, controllers %d/%d; ", n,
                r.bodies, r.capacities.rigidBodiesCount, r.geometries, r.capacities.geometriesCount,
                r.sensors, r.capacities.sensorsCount, r.controllers,
                r.capacities.constraintSetsCount);
  }
  std::printf("\n");
}

}  // namespace

// The tables are printed after the run because they read what the benchmarks stored.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTables();
  return 0;
}
