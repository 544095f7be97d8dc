// The AI task alone, headless: a ring of about 190 path lines, eleven opponents moved round it at
// 30 units per second and the player's line on it, one kernel pass of AI_Task::Update per frame
// of 1/60 s (the race frame's SetDriverState for every driver included). Not the whole race frame.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Files/FileReader.h"
#include "Game/AITask.h"
#include "Game/Level.h"
#include "Game/Spline.h"
#include "Game/Vehicle.h"
#include "LevelBuild.h"
#include "Platform/FileSystem/TempDataTree.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kRadius = 318.0f;  // about 2000 units round: some 190 lines of 10.5
constexpr int kChords = 24;

levelbuild::Vec3 OnRing(float a) { return {kRadius * std::cos(a), kRadius * std::sin(a), 0.0f}; }

void BM_AITaskPass(benchmark::State& state) {
  platform::TempDataTree tree;
  levelbuild::Path ring{"c_path", true, {}};
  for (int i = 0; i < kChords; ++i) {
    const levelbuild::Vec3 a = OnRing(2 * kPi * static_cast<float>(i) / kChords);
    const levelbuild::Vec3 b = OnRing(2 * kPi * static_cast<float>(i + 1) / kChords);
    auto at = [&](float f) {
      return levelbuild::Vec3{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, 0.0f};
    };
    ring.segments.push_back({a, at(1.0f / 3), at(2.0f / 3), b});
  }
  std::vector<std::uint8_t> bytes;
  levelbuild::AppendPath(bytes, ring);
  tree.WriteFile("ring.bin", bytes);
  CPFileReader reader("ring.bin");
  reader.Load();

  auto* level = new CPLevel();
  auto* path = new CPSpline();
  KeepUntilExit(path);
  path->Read(reader);
  level->racePath = path;
  level->pathCursor = path->FirstLine();
  {
    AI_Task ai;
    std::vector<CPVehicle*> cars;
    for (int i = 0; i < AI_Task::kDriverCount - 1; ++i) {
      auto* car = new CPVehicle();
      KeepUntilExit(car);
      cars.push_back(car);
      ai.SetDriverPath(i, 0, path->FirstLine());
    }
    float travelled = 0.0f;
    FrameDeltaTime = 1.0f / 60.0f;
    for (auto _ : state) {
      travelled += 30.0f / 60.0f;
      for (std::size_t i = 0; i < cars.size(); ++i) {
        const float a = (travelled + 6.0f * static_cast<float>(i)) / kRadius;
        cars[i]->position = D3DXVECTOR3(kRadius * std::cos(a), kRadius * std::sin(a), 0.0f);
        ai.SetDriverState(static_cast<std::int32_t>(i), cars[i],
                          D3DXVECTOR3(-std::sin(a), std::cos(a), 0.0f), 30.0f, 5, 40);
      }
      ai.Update();
      benchmark::DoNotOptimize(ai.drivers[0]->steering);
    }
    ai.ClearDrivers();
  }
  DeleteLevel();
  DeleteKeptObjects();
  ResetFrameValues();
}
BENCHMARK(BM_AITaskPass);

}  // namespace

BENCHMARK_MAIN();
