// The particles manager under a steady stream: emitters spawning every frame into one type, the
// manager ageing it and the type writing its squares into a reused buffer, with heap allocations
// counted per frame; and one full type (16,383 particles) written as billboards and as streaks.
#include "AllocationCounter.h"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/Random.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Render/Camera.h"
#include "Render/ParticleSystem.h"
#include "Render/ParticlesManager.h"

namespace {}
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

constexpr int kSystems = 20;
constexpr float kFrame = 1.0f / 60;

class ParticleScene {
 public:
  ParticleScene() {
    tree.WriteFile("Data/particles.dat", "smoke smoke.tga smoke.fx 1 1 0 0 0\n");
    tree.WriteFile("Data/spots.dat", "");
    // 2 s particles, a 30-degree cone, rising and drifting.
    tree.WriteFile("Data/particlesystems.dat",
                   "chimney smoke 2 0.3 0.3 1 1.5 30 0 0 1 0.2 0 0.3 0.1 0.1 0\n");
    tree.WriteFile("Data/flames.dat", "");
    particles.Start();
    D3DXMatrixIdentity(&camera.viewInverse);
    camera.eye = {0, -10, 2};
    CPPerspectiveCamera::Current = &camera;
    ResetEngineRandom();
    FrameDeltaTime = kFrame;
    for (int i = 0; i < kSystems; ++i) {
      systems.push_back(new CPParticleSystem(nullptr, {"chimney"}));
      systems.back()->SetEmitInterval(0.005f);  // about 3.3 spawns per frame each
      systems.back()->Start();
    }
    type = particles.types.at("smoke").Get();
  }
  ~ParticleScene() {
    particles.Clear();
    for (CPParticleSystem* system : systems) delete system;
    CPPerspectiveCamera::ResetCurrent();
    ResetFrameValues();
  }

  void Frame() {
    for (CPParticleSystem* system : systems) system->Update();
    particles.Update();
    Fill();
  }
  void Fill() {
    vertices.resize(static_cast<std::size_t>(type->GetVertexCount()));
    indices.resize(static_cast<std::size_t>(type->GetIndexCount()));
    type->FillVertices(vertices.data(), indices.data(), 0, 0);
  }

  platform::TempDataTree tree;
  CPParticlesManager particles;
  CPPerspectiveCamera camera;
  std::vector<CPParticleSystem*> systems;
  CPParticleObject* type = nullptr;
  std::vector<CPVertex> vertices;
  std::vector<std::uint16_t> indices;
};

void SteadyStream(benchmark::State& state) {
  ParticleScene scene;
  // Past one lifetime the stream is steady: as many die as are born.
  for (int i = 0; i < 180; ++i) scene.Frame();
  std::size_t allocations = 0, frames = 0;
  for (auto _ : state) {
    const long long before = AllocationCount();
    scene.Frame();
    allocations += AllocationCount() - before;
    ++frames;
  }
  state.counters["particles"] = static_cast<double>(scene.type->ParticleCount());
  state.counters["allocs_per_frame"] =
      frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0;
}

void FullType(benchmark::State& state) {
  ParticleScene scene;
  CPParticleSpawnDesc request;
  request.typeName = "smoke";
  request.lifetime = 10;
  request.startSize = 0.5f;
  request.fades = true;
  request.streak = state.range(0) != 0;
  for (int i = 0; i < kMaxParticlesPerType; ++i) {
    request.position = {static_cast<float>(i % 128), static_cast<float>(i / 128), 0};
    request.velocity = {0.1f, 0.2f, 1};
    scene.particles.Spawn(request);
  }
  scene.particles.Update();
  for (auto _ : state) scene.Fill();
  state.counters["particles"] = static_cast<double>(scene.type->ParticleCount());
}

BENCHMARK(SteadyStream)->Name("Particles/SteadyStream/20emitters")->Unit(benchmark::kMicrosecond);
BENCHMARK(FullType)->Name("Particles/Fill16383/billboards")->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullType)->Name("Particles/Fill16383/streaks")->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
