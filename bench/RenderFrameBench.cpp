// The renderer's frame: 2,000 small objects over 40 materials on 6 layers (a quarter instanced on
// 4 shared meshes) filed and drawn by CPRender on the headless backend with its log off, against
// the same objects drawn by a direct loop (one draw each); heap allocations per frame counted by
// a replaced operator new. Then the tests' box scene on OpenGL (llvmpipe where there is no GPU) at
// 640x480, with the post passes on and off.
#include "AllocationCounter.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/Log.h"
#include "Core/Settings.h"
#include "Files/PackArchive.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Graphics/HeadlessGraphics.h"
#include "Platform/GraphicsGL/GLBackend.h"
#include "Platform/Platform.h"
#include "Platform/Window/Window.h"
#include "Render/MaterialManager.h"
#include "Render/Render.h"
#include "tests/Render/BoxScene.h"

// ---------------------------------------------------------------------------------------------
// Every heap allocation of the process is counted; the frame benchmark reads the count around
// its own work only.
namespace {}
// The replacements below pair malloc with free; the compiler cannot see that once it inlines
// operator new into the callers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

constexpr int kObjects = 2000;
constexpr int kMaterials = 40;
constexpr int kMeshes = 4;
constexpr int kWarmUpFrames = 10;
const std::int32_t kLayers[] = {16, 18, 20, 120, 200, 201};

// A box of 24 vertices and 36 indices at a fixed place.
class BenchBox : public CPRenderable {
 public:
  CP_OBJECT_SIZE(BenchBox)
  std::string TypeName() const override { return "BenchBox"; }
  bool IsInstanced() const override { return mesh != nullptr; }
  void SetInstanced(bool) override {}
  std::int32_t GetVertexCount() override { return 24; }
  std::int32_t GetIndexCount() override { return 36; }
  void FillVertices(CPVertex* out, std::uint16_t* indices, std::uint16_t base,
                    std::int32_t) override {
    for (int i = 0; i < 24; ++i) out[i] = vertices[i];
    for (int i = 0; i < 36; ++i) indices[i] = static_cast<std::uint16_t>(kIndices[i] + base);
  }
  void FillIndices(std::uint16_t*, std::int32_t, std::int32_t*, std::int32_t*) override {}
  CPRefPtr<CPMaterial> GetMaterial() override { return material; }
  CPSharedMesh* InstanceMesh() const override { return mesh; }
  const D3DXMATRIX* InstanceWorld() const override { return &world; }

  static const std::uint16_t kIndices[36];
  CPVertex vertices[24];
  CPMaterial* material = nullptr;
  D3DXHANDLE viewProjection = nullptr;  // of the material's effect, for the direct loop
  CPSharedMesh* mesh = nullptr;
  D3DXMATRIX world;
};

const std::uint16_t BenchBox::kIndices[36] = {0,  1,  2,  2,  1,  3,  4,  5,  6,  6,  5,  7,
                                              8,  9,  10, 10, 9,  11, 12, 13, 14, 14, 13, 15,
                                              16, 17, 18, 18, 17, 19, 20, 21, 22, 22, 21, 23};

// "prefix<n>suffix" without string concatenation (which trips a false -Wrestrict in GCC 12).
std::string Name(const char* prefix, int n, const char* suffix) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%d%s", prefix, n, suffix);
  return text;
}

std::string Effect(int n) {
  return "texture tex0;\nfloat4x4 g_mViewProjection;\nfloat4x4 g_mView;\n"
         "float4x4 g_mWorldViewProjection;\nfloat4x4 g_mWorldView;\nfloat4x4 g_mWorld;\n"
         "vertexshader VS" +
         std::to_string(n) +
         " { void main() { gl_Position = vec4(in_Position, 1.0) * g_mViewProjection * g_mView "
         "* g_mWorldViewProjection * g_mWorldView * g_mWorld; } }\n"
         "technique T { pass P0 { Texture[0] = <tex0>; VertexShader = VS" +
         std::to_string(n) + "; } }\n";
}

std::vector<std::uint8_t> Tga(std::uint32_t colour) {
  std::vector<std::uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28};
  for (int i = 0; i < 4; ++i)
    for (int shift : {0, 8, 16, 24}) out.push_back(static_cast<std::uint8_t>(colour >> shift));
  return out;
}

// The headless world of the frame benchmark.
struct FrameScene {
  FrameScene() {
    platform::SetHeadlessBackend(true);
    platform::gfx::ResetHeadlessGraphics();
    platform::gfx::HeadlessSettings().logging = false;
    platform::gfx::HeadlessSettings().captureGeometry = false;
    ResetSettingVariables();
    CPPackArchive::ResetAll();
    for (int e = 0; e < 4; ++e) tree.WriteFile(Name("Data/Effects/e", e, ".fx"), Effect(e));
    for (int t = 0; t < 10; ++t)
      tree.WriteFile(Name("Data/Textures/t", t, ".tga"), Tga(0xFF101010u * (t + 1)));
    tree.WriteFile("Data/Effects/shad2.fx", Effect(9));
    platform::SetDataRoot(tree.Root());
    materials = std::make_unique<CPMaterialManager>();
    render = std::make_unique<CPRender>();
    render->Start();
    SettingBloom = 0;  // the direct loop has no post passes either

    camera.eye = D3DXVECTOR3(0, -50, 10);
    camera.up = D3DXVECTOR3(0, 0, 1);
    camera.fieldOfView = 1.0f;
    camera.nearPlane = 1;
    camera.farPlane = 500;
    camera.viewDirty = camera.projectionDirty = true;
    camera.Update();
    CPPerspectiveCamera::Current = &camera;

    // Material k: its layer, effect and texture by k modulo 6, 4 and 10 (all 40 distinct).
    for (int k = 0; k < kMaterials; ++k)
      palette.push_back(
          materials
              ->GetMaterial(kLayers[k % 6], Name("e", k % 4, ".fx"), {Name("t", k % 10, ".tga")})
              .Get());
    boxes.resize(kObjects);
    for (int i = 0; i < kObjects; ++i) {
      BenchBox& box = boxes[static_cast<std::size_t>(i)];
      for (int v = 0; v < 24; ++v) {
        box.vertices[v].x = static_cast<float>(i % 50) + (v & 1);
        box.vertices[v].y = static_cast<float>(i / 50) + ((v >> 1) & 1);
        box.vertices[v].z = static_cast<float>((v >> 2) & 1);
        box.vertices[v].diffuse = 0xFFFFFFFF;
      }
      box.material = palette[static_cast<std::size_t>(i % kMaterials)];
      box.viewProjection =
          box.material->effect->effect->GetParameterByName(nullptr, "g_mViewProjection");
      D3DXMatrixTranslation(&box.world, static_cast<float>(i % 50), static_cast<float>(i / 50), 0);
    }
    for (int m = 0; m < kMeshes; ++m) {
      meshes.push_back(
          render->GetMesh(Name("mesh", m, ""), boxes[0].vertices, BenchBox::kIndices, 24, 36));
    }
    for (int i = 0; i < kObjects; i += 4)
      boxes[static_cast<std::size_t>(i)].mesh =
          meshes[static_cast<std::size_t>((i / 4) % kMeshes)].get();
  }
  ~FrameScene() {
    CPPerspectiveCamera::Current = nullptr;
    render.reset();
    materials.reset();
    platform::gfx::ResetHeadlessGraphics();
  }

  void RendererFrame() {
    ++FrameNumber;
    CPRefPtr<CPRenderBlock> block = render->GetRenderBlock();
    for (BenchBox& box : boxes) block->AddRenderable(&box);
    render->Update();
  }

  // The same objects, one draw each: the material's effect begun around a user-pointer draw.
  void DirectFrame() {
    IDirect3DDevice9* device = render->device;
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    for (BenchBox& box : boxes) {
      ID3DXEffect* effect = box.material->effect->effect;
      UINT passes = 0;
      effect->Begin(&passes, 0);
      box.material->effect->SetTextures(*box.material->textureBlock);
      effect->SetMatrix(box.viewProjection, &camera.viewProjection);
      effect->BeginPass(0);
      box.FillVertices(scratchVertices, scratchIndices, 0, 0);
      device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 24, 12, scratchIndices, D3DFMT_INDEX16,
                                     scratchVertices, sizeof(CPVertex));
      effect->EndPass();
      effect->End();
    }
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }

  platform::TempDataTree tree;
  std::unique_ptr<CPMaterialManager> materials;
  std::unique_ptr<CPRender> render;
  CPPerspectiveCamera camera;
  std::vector<CPMaterial*> palette;
  std::vector<BenchBox> boxes;
  std::vector<std::shared_ptr<CPSharedMesh>> meshes;
  CPVertex scratchVertices[24];
  std::uint16_t scratchIndices[36];
};

void RendererFrame(benchmark::State& state) {
  FrameScene scene;
  for (int i = 0; i < kWarmUpFrames; ++i) scene.RendererFrame();
  std::size_t allocations = 0;
  std::size_t frames = 0;
  for (auto _ : state) {
    const long long before = AllocationCount();
    scene.RendererFrame();
    allocations += AllocationCount() - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] =
      frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0;
}

void DirectLoop(benchmark::State& state) {
  FrameScene scene;
  for (int i = 0; i < kWarmUpFrames; ++i) scene.DirectFrame();
  for (auto _ : state) scene.DirectFrame();
}

BENCHMARK(RendererFrame)->Name("Frame/CPRender/2000")->Unit(benchmark::kMillisecond);
BENCHMARK(DirectLoop)->Name("Frame/DirectLoop/2000")->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// The tests' box scene on the real OpenGL backend.
void DemoScene(benchmark::State& state) {
  const bool postPasses = state.range(0) != 0;
  platform::SetHeadlessBackend(false);
  platform::gfx::RegisterGLBackend();
  ResetSettingVariables();
  SettingScreenWidth = 640;
  SettingScreenHeight = 480;
  SettingBloom = postPasses ? 1 : 0;
  SettingBlur = postPasses ? 1 : 0;
  CPPackArchive::ResetAll();
  platform::SetDataRoot(std::string(KELVANE_SOURCE_DIR) + "/demo");
  auto windows = platform::CreateSdlWindowSystem();
  platform::WindowDesc desc;
  desc.title = "bench";
  if (!windows || !windows->CreateMainWindow(desc)) {
    state.SkipWithError("no window");
    return;
  }
  {
    auto materials = std::make_unique<CPMaterialManager>();
    auto render = std::make_unique<CPRender>();
    render->deviceWindow = windows->NativeWindow();
    if (!render->Start()) {
      state.SkipWithError("no OpenGL device");
      return;
    }
    CPRefPtr<CPKernelTask> scene = render_fixture::MakeBoxScene();
    scene->Start();
    auto pass = [&] {
      ++FrameNumber;
      GameTime += 1.0 / 60.0;
      scene->Update();
      render->Update();
    };
    for (int i = 0; i < kWarmUpFrames; ++i) pass();
    std::size_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      pass();
      ++frames;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Frames per second of wall time: llvmpipe draws on threads of its own.
    state.counters["fps"] = elapsed.count() > 0 ? static_cast<double>(frames) / elapsed.count() : 0;
    scene->Stop();
    CPKernelTask* sceneObject = scene.Get();
    scene = nullptr;
    delete sceneObject;
    render.reset();
  }
  windows->DestroyMainWindow();
  platform::SetHeadlessBackend(true);
}

BENCHMARK(DemoScene)
    ->Name("DemoScene/llvmpipe/640x480/post")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
