// One sky frame: a dome of 200 segments (10251 vertices, 60000 indices, all recoloured, turned
// and uploaded every frame) with a sun and a moon, on the headless device with its geometry
// capture off. Heap allocations are counted per frame after a warm-up: the sky's own share is
// measured with no device, the whole frame's with the headless device, whose draw log allocates
// records of its own (a log entry per lock, draw and clear).
#include "AllocationCounter.h"
#include <benchmark/benchmark.h>

#include "DynamicSky/SkyDome.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Graphics/HeadlessGraphics.h"
#include "Platform/Platform.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {}  // namespace

namespace {

constexpr const char* kEffect = R"(
texture tex0;
technique Plain { pass P0 { Lighting = false; CullMode = None; Texture[0] = <tex0>; } }
)";

std::string WhiteTga() {
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = 2;
  tga[14] = 2;
  tga[16] = 32;
  tga[17] = 0x28;
  return tga + std::string(16, '\xFF');
}

std::string Skyscape() {
  std::string text =
      "timescale 4\nstart 0\nradius 800\nheight 0.6\nsegments 200\ncentre 0 0 -50\n"
      "texture tex.tga\neffect sky.fx\ncolours 5\nkeys 2\nobjects 2\neffect1 sky.fx\n"
      "effect2 sky.fx\nsets 0\nweather weather.txt\n";
  for (int key = 0; key < 2; ++key) {
    text += "duration 30\nalpha 255\nangle 0\nchannel 3\n";
    for (int i = 0; i < 5; ++i) text += key ? "g 200 120 60\n" : "g 60 120 200\n";
    text += "sun 255 240 220\nambient 60 60 70\nspareA 0 0 0\nspareB 0 0 0\nfog 100 110 120\n";
    text += "fogstart 10\nfogend 500\nspare 0\nboost 0\n";
    text += "a 0\ne 0\ns 1\nadv 1\na 180\ne 1\ns 0.8\nadv 1\n";
  }
  for (int object = 0; object < 2; ++object)
    text += "axis 1 0.2 0\nsize 40\ndistance 600\nphase 0\nframes 2\nf tex.tga\nf tex2.tga\n";
  return text;
}

std::string Weather() {
  std::string text = "count 2\n";
  for (int overcast = 0; overcast < 2; ++overcast)
    text +=
        "fade 5\nmean 20\nvariation 0.5\nset none\na 0\nb 0\nc 0\nd 0\ne 0\nf 0\ng 0\nlog 0\n"
        "overcast " +
        std::to_string(overcast) + "\nprobability 1\nh 0\n";
  return text;
}

// The renderer and the level as the sky sees them, without allocating.
class BenchServices : public SkyFrameServices {
 public:
  void StoreFogColour(D3DCOLOR colour) override { fog_ = colour; }
  void SetAmbient(D3DCOLOR colour, float, float, float) override { ambient_ = colour; }
  D3DLIGHT9* SunLight() override { return &sun_; }
  void AddSunLight() override { ++queued_; }
  void ApplyLights() override { queued_ = 0; }

 private:
  D3DCOLOR fog_ = 0, ambient_ = 0;
  D3DLIGHT9 sun_;
  int queued_ = 0;
};

void RunFrames(benchmark::State& state, bool withDevice) {
  platform::TempDataTree tree;
  tree.WriteFile("sky.fx", kEffect);
  tree.WriteFile("tex.tga", WhiteTga());
  tree.WriteFile("tex2.tga", WhiteTga());
  tree.WriteFile("Data/Clouds/skyscape1.txt", Skyscape());
  tree.WriteFile("Data/Clouds/weather.txt", Weather());

  platform::SetHeadlessBackend(true);
  platform::gfx::ResetHeadlessGraphics();
  platform::gfx::HeadlessSettings().captureGeometry = false;
  platform::gfx::HeadlessSettings().framesKept = 1;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS params;
  params.Windowed = TRUE;
  params.BackBufferWidth = 640;
  params.BackBufferHeight = 480;
  params.BackBufferFormat = D3DFMT_A8R8G8B8;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D16;
  IDirect3DDevice9* device = nullptr;
  if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &params, &device) != D3D_OK) {
    state.SkipWithError("no headless device");
    SafeRelease(d3d);
    return;
  }
  // Without a device the sky makes no buffers, textures or effects: the frame then runs every
  // computation and copy of the sky and nothing of the device's.
  VertexObject::Device = withDevice ? device : nullptr;
  BenchServices services;
  {
    SkyDome sky;
    sky.SetFrameServices(&services);
    sky.Load("skyscape1.txt");
    auto frame = [&] {
      if (withDevice) device->BeginScene();
      sky.Render(0.016f);
      if (withDevice) {
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
      }
    };
    // Warm-up: a whole key cycle and a weather change or two, so every vector has its size.
    for (int i = 0; i < 2000; ++i) frame();
    // Counted over a fixed run of frames, outside the timing loop and its own bookkeeping.
    constexpr int kCountedFrames = 4000;
    const long long before = AllocationCount();
    for (int i = 0; i < kCountedFrames; ++i) frame();
    state.counters["allocations_per_frame"] =
        static_cast<double>(AllocationCount() - before) / kCountedFrames;
    for (auto _ : state) frame();
    state.counters["dome_vertices"] = static_cast<double>(sky.SourceVertices().size());
  }
  VertexObject::Device = nullptr;
  SafeRelease(device);
  SafeRelease(d3d);
  platform::gfx::ResetHeadlessGraphics();
}

void BM_SkyFrameSkyOnly(benchmark::State& state) { RunFrames(state, false); }
void BM_SkyFrameHeadless(benchmark::State& state) { RunFrames(state, true); }

BENCHMARK(BM_SkyFrameSkyOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkyFrameHeadless)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
