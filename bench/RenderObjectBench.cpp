// 2,000 copies of the demo crate (box.rdf) handed to the renderer's block and drawn by its frame
// each iteration, once drawn from the shared mesh and once copied into the frame's buffer, on the
// headless device with its geometry capture off. Heap allocations are counted per frame after a
// warm-up; the headless draw log allocates records of its own.
#include "AllocationCounter.h"
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Settings.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/Graphics/HeadlessGraphics.h"
#include "Platform/Platform.h"
#include "Render/Animation.h"
#include "Render/MaterialManager.h"
#include "Render/Render.h"
#include "Render/RenderObject.h"
#include "Render/RenderObjectLoader.h"

namespace {}  // namespace

namespace {

constexpr int kObjects = 2000;

void RunFrames(benchmark::State& state, bool instanced) {
  const std::string previousRoot = platform::DataRoot();
  platform::SetDataRoot(std::string(KELVANE_SOURCE_DIR) + "/demo");
  platform::SetHeadlessBackend(true);
  platform::gfx::ResetHeadlessGraphics();
  platform::gfx::HeadlessSettings().captureGeometry = false;
  platform::gfx::HeadlessSettings().framesKept = 1;
  platform::gfx::HeadlessSettings().logging = false;  // the draw log records every draw
  ResetSettingVariables();
  ResetFrameValues();
  {
    auto materials = std::make_unique<CPMaterialManager>();
    auto render = std::make_unique<CPRender>();
    if (!render->Start()) {
      state.SkipWithError("no headless renderer");
      return;
    }
    auto cache = std::make_unique<CPAnimationCache>();
    auto loader = std::make_unique<CPRenderObjectLoader>();
    CPRefPtr<CPGameObject> crate = loader->Load("box.rdf", 0);
    std::vector<CPRefPtr<CPGameObject>> objects;
    for (int i = 0; i < kObjects; ++i) {
      auto* copy = new CPGameObject(crate->name);
      KeepUntilExit(copy);
      copy->CopyFrom(crate);
      if (!instanced)
        if (auto* mesh = dynamic_cast<CPRenderObject*>(copy->VisualOfKind(VISUAL_RENDER_OBJECT)))
          mesh->SetInstanced(false);
      copy->SetPosition({static_cast<float>(i % 50) * 3, static_cast<float>(i / 50) * 3, 0});
      copy->UpdateTransform();
      objects.push_back(copy);
    }
    auto frame = [&] {
      CPRefPtr<CPRenderBlock> block = render->GetRenderBlock();
      for (const auto& object : objects) block->AddObjectTree(object);
      ++FrameNumber;
      render->Update();
    };
    for (int i = 0; i < 20; ++i) frame();
    long long allocations = 0;
    long long frames = 0;
    for (auto _ : state) {
      const long long before = AllocationCount();
      frame();
      allocations += AllocationCount() - before;
      ++frames;
    }
    state.counters["allocations/frame"] =
        frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0;
    state.counters["objects"] = kObjects;
    objects.clear();
    crate = nullptr;
    DeleteKeptObjects();
    loader.reset();
    cache.reset();
    render.reset();
    materials.reset();
  }
  platform::gfx::ResetHeadlessGraphics();
  platform::SetDataRoot(previousRoot);
}

void BM_DemoCratesInstanced(benchmark::State& state) { RunFrames(state, true); }
void BM_DemoCratesCopied(benchmark::State& state) { RunFrames(state, false); }
BENCHMARK(BM_DemoCratesInstanced)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoCratesCopied)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
