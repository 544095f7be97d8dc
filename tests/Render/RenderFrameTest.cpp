#include <algorithm>
#include <cmath>

#include "Platform/Graphics/FrameCapture.h"
#include "Render/RenderLevelView.h"
#include "Render/RenderTestUtil.h"

namespace {

using namespace render_test;
using platform::gfx::DrawRecord;
using platform::gfx::LogEntry;
using platform::gfx::LogKind;
using platform::gfx::testing::Parameter;
using platform::gfx::testing::RenderState;
using platform::gfx::testing::TextureAt;
using platform::gfx::testing::VertexAt;

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

void ExpectMatrix(const std::vector<float>& logged, const D3DXMATRIX& expected) {
  ASSERT_EQ(logged.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(logged[i], (&expected._11)[i], 1e-4f) << i;
}

class RenderFrameTest : public RenderTaskFixture {
 protected:
  void SetUp() override {
    WriteEffect("a.fx", PlainEffect("A"));
    WriteEffect("b.fx", PlainEffect("B"));
    ASSERT_TRUE(tree.WriteFile("Data/Textures/t1.tga", SolidTga(2, 2, 0xFFFF0000)));
    ASSERT_TRUE(tree.WriteFile("Data/Textures/t2.tga", SolidTga(2, 2, 0xFF00FF00)));
    ASSERT_TRUE(StartRenderer());
    Log()->SetFramesKept(0);
    camera.eye = D3DXVECTOR3(0, -10, 2);
    camera.target = D3DXVECTOR3(0, 0, 0);
    camera.up = D3DXVECTOR3(0, 0, 1);
    camera.fieldOfView = 1.0f;
    camera.nearPlane = 0.5f;
    camera.farPlane = 500.0f;
    camera.viewDirty = camera.projectionDirty = true;
    camera.Update();
  }
  // The layers hold the camera: the renderer goes first.
  void TearDown() override {
    owned.clear();
    render.reset();
  }

  CPMaterial* Material(std::int32_t layer, const std::string& effect,
                       const std::string& texture = "t1.tga") {
    return materials->GetMaterial(layer, effect, {texture}).Get();
  }
  StubRenderable* File(CPMaterial* material, std::int32_t vertices, std::int32_t indices,
                       float tag = 0) {
    auto* r = Own<StubRenderable>(material, vertices, indices, tag);
    render->GetRenderBlock()->AddRenderable(r);
    return r;
  }
  std::vector<DrawRecord> IndexedDraws() {
    std::vector<DrawRecord> out;
    for (DrawRecord& d : Draws())
      if (d.indexed) out.push_back(std::move(d));
    return out;
  }
  std::vector<std::string> Markers() {
    std::vector<std::string> out;
    for (const LogEntry& e : Entries())
      if (e.kind == LogKind::Marker) out.push_back(e.text);
    return out;
  }
  int Count(LogKind kind) {
    auto entries = Entries();
    return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                          [&](const LogEntry& e) { return e.kind == kind; }));
  }

  CPPerspectiveCamera camera;
};

TEST_F(RenderFrameTest, LayersDrawInOrderGroupedByEffectAndTextureBlockOneDrawPerChunk) {
  CPMaterial* a16 = Material(16, "a.fx");
  CPMaterial* a20 = Material(20, "a.fx");
  CPMaterial* a20t2 = Material(20, "a.fx", "t2.tga");
  CPMaterial* b20 = Material(20, "b.fx");
  CPMaterial* a120 = Material(120, "a.fx");
  CPMaterial* b200 = Material(200, "b.fx");
  CPMaterial* a201 = Material(201, "a.fx");
  render->SetLayerCamera(19, &camera);
  File(a16, 3, 3);
  File(a20, 3, 3);
  File(b20, 3, 3);
  File(a20t2, 3, 3);
  File(a20, 4, 6);  // joins the first chunk of layer 20
  File(a120, 3, 3);
  File(b200, 3, 3);
  File(a201, 3, 3);
  Log()->Clear();
  Frame();

  // Chunks in the ring in the order they first received something; draws by layer, then effect
  // (in filing order), then texture block.
  struct Expected {
    const char* technique;
    UINT firstVertex, vertices, firstIndex, primitives;
    const char* texture;
  };
  const Expected expected[] = {{"A", 0, 3, 0, 1, "t1"},   {"A", 3, 7, 3, 3, "t1"},
                               {"A", 13, 3, 15, 1, "t2"}, {"B", 10, 3, 12, 1, "t1"},
                               {"A", 16, 3, 18, 1, "t1"}, {"B", 19, 3, 21, 1, "t1"},
                               {"A", 22, 3, 24, 1, "t1"}};
  const auto draws = IndexedDraws();
  ASSERT_EQ(draws.size(), std::size(expected));
  for (std::size_t i = 0; i < draws.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(draws[i].technique, expected[i].technique);
    EXPECT_EQ(draws[i].minIndex, expected[i].firstVertex);
    EXPECT_EQ(draws[i].numVertices, expected[i].vertices);
    EXPECT_EQ(draws[i].startIndex, expected[i].firstIndex);
    EXPECT_EQ(draws[i].primitiveCount, expected[i].primitives);
    EXPECT_EQ(draws[i].baseVertex, 0);
    EXPECT_EQ(draws[i].stride, 48u);
    ASSERT_NE(TextureAt(draws[i], 0), nullptr);
    EXPECT_EQ(TextureAt(draws[i], 0)->object,
              materials->TextureManager()
                  ->GetTexture(std::string(expected[i].texture) + ".tga")
                  ->BaseTexture());
  }
  // Layer 19's camera places layers 20 and 120, the interface camera of 195 what follows.
  for (std::size_t i = 1; i < draws.size(); ++i) {
    const CPBaseCamera& expectedCamera = i < 5 ? camera : *render->layers.at(195).camera;
    EXPECT_EQ(std::memcmp(&draws[i].view, &expectedCamera.view, sizeof(D3DMATRIX)), 0) << i;
    EXPECT_EQ(std::memcmp(&draws[i].projection, &expectedCamera.projection, sizeof(D3DMATRIX)), 0);
  }
  EXPECT_EQ(Markers(), (std::vector<std::string>{"layer 16", "layer 19", "layer 20", "motion blur",
                                                 "layer 120", "bloom", "layer 195", "layer 200",
                                                 "layer 201"}));
  EXPECT_EQ(Count(LogKind::Present), 1);
  for (CPMaterial* m : {a16, a20, a20t2, b20, a120, b200, a201})
    EXPECT_TRUE(m->queuedChunks.empty());
}

// Motion blur before the first layer numbered 120 or more, bloom before the next one numbered 195
// or more (the interface layer is left out here to show the rule).
TEST_F(RenderFrameTest, PostPassesAreSplicedInByLayerNumber) {
  struct Case {
    std::vector<std::int32_t> layers;
    std::vector<std::string> markers;
  };
  const Case cases[] = {
      {{16, 19, 20, 200, 201},
       {"layer 16", "layer 19", "layer 20", "motion blur", "layer 200", "bloom", "layer 201"}},
      {{16, 19, 20, 200}, {"layer 16", "layer 19", "layer 20", "motion blur", "layer 200"}},
      {{150}, {"motion blur"}},
  };
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  for (const Case& c : cases) {
    render->layers.clear();
    for (std::int32_t n : c.layers) {
      if (n == 150)
        render->layers[n].number = n;  // a layer with nothing in it
      else
        render->SetLayerTransform(n, identity);
    }
    Log()->Clear();
    Frame();
    EXPECT_EQ(Markers(), c.markers);
  }
}

TEST_F(RenderFrameTest, AnIdleMaterialStaysFiledForTenFramesThenIsUnfiledAndRefiled) {
  CPMaterial* m = Material(20, "a.fx");
  File(m, 3, 3);
  Frame();  // n: drawn
  const std::int32_t n = FrameNumber;
  EXPECT_TRUE(m->filed);
  while (FrameNumber < n + 10) Frame();
  EXPECT_TRUE(m->filed);
  EXPECT_EQ(render->layers.at(20).entryCount, 1);
  Frame();  // n + 11
  EXPECT_FALSE(m->filed);
  EXPECT_EQ(render->layers.at(20).entryCount, 0);
  File(m, 3, 3);
  Log()->Clear();
  Frame();
  EXPECT_TRUE(m->filed);
  EXPECT_EQ(IndexedDraws().size(), 1u);
}

// The queue entries of an effect that went idle serve the next material filed, with another
// effect (its parameters declared in another order) and texture: it draws with its own.
TEST_F(RenderFrameTest, AMaterialFiledAfterAnotherWentIdleDrawsWithItsOwnEffectAndTexture) {
  WriteEffect("c.fx", "float4 g_tint;\n" + PlainEffect("C"));
  CPPerspectiveCamera::Current = &camera;
  CPMaterial* first = Material(20, "a.fx");
  File(first, 3, 3);
  for (int i = 0; i < 25; ++i) Frame();
  ASSERT_FALSE(first->filed);
  // The layer is drawn again with the next material: the first effect's entry is dropped then.
  File(Material(20, "b.fx", "t2.tga"), 3, 3);
  Frame();
  ASSERT_EQ(render->layers.at(20).effects.size(), 1u);
  CPMaterial* next = Material(20, "c.fx", "t2.tga");
  File(next, 3, 3);
  Log()->Clear();
  Frame();
  const auto draws = IndexedDraws();
  ASSERT_EQ(draws.size(), 1u);
  ExpectMatrix(Parameter(draws[0], "g_mViewProjection")->floats, camera.viewProjection);
  ASSERT_NE(TextureAt(draws[0], 0), nullptr);
  EXPECT_EQ(TextureAt(draws[0], 0)->object,
            materials->TextureManager()->GetTexture("t2.tga")->BaseTexture());
  EXPECT_EQ(render->layers.at(20).effects.size(), 2u);
}

TEST_F(RenderFrameTest, AStoppedRendererUnfilesItsMaterialsForTheNextOne) {
  CPMaterial* m = Material(20, "a.fx");
  File(m, 3, 3);
  Frame();
  ASSERT_TRUE(m->filed);
  render->Stop();
  EXPECT_FALSE(m->filed);
  EXPECT_TRUE(render->layers.empty());
  ASSERT_TRUE(StartRenderer());
  File(m, 3, 3);
  Frame();
  EXPECT_EQ(IndexedDraws().size(), 1u);
}

// A negative layer, and an effect that could not be made at all: nothing drawn, nothing left
// queued for a later frame.
TEST_F(RenderFrameTest, UndrawableMaterialsAreEmptiedAtTheFramesEnd) {
  CPMaterial* hidden = Material(-5, "a.fx");
  auto nothing = std::make_unique<CPEffect>();  // no D3DX effect
  auto broken = std::make_unique<CPMaterial>(20, nothing.get(),
                                             materials->TextureManager()->GetTextureBlock({}));
  for (CPMaterial* m : {hidden, broken.get()}) File(m, 3, 3);
  Log()->Clear();
  Frame();
  EXPECT_TRUE(IndexedDraws().empty());
  EXPECT_TRUE(hidden->queuedChunks.empty());
  EXPECT_TRUE(broken->queuedChunks.empty());
  EXPECT_EQ(Count(LogKind::Present), 1);
  // The queue refers to the material: the renderer goes before it.
  owned.clear();
  render.reset();
}

// What a capture at Present sees: the renderables the queue drew in that frame, and only those;
// an unfiled layer or an undrawable effect leaves its renderables out, and the list does not
// outlive its frame.
TEST_F(RenderFrameTest, ThePresentedFrameListsTheRenderablesItDrew) {
  auto nothing = std::make_unique<CPEffect>();  // no D3DX effect
  auto broken = std::make_unique<CPMaterial>(20, nothing.get(),
                                             materials->TextureManager()->GetTextureBlock({}));
  StubRenderable* late = File(Material(30, "a.fx"), 3, 3);
  File(Material(-5, "a.fx"), 3, 3);
  File(broken.get(), 3, 3);
  StubRenderable* early = File(Material(10, "b.fx"), 3, 3);
  StubRenderable* second = File(Material(10, "b.fx"), 6, 6);
  std::vector<const CPRenderable*> seen;
  auto capture = [&] {
    platform::gfx::RequestFrameCapture(
        [&](const platform::gfx::FrameImage&) { seen = render->FrameRenderables(); });
  };
  capture();
  Frame();
  const std::vector<const CPRenderable*> drawn{early, second, late};
  EXPECT_EQ(seen, drawn);
  EXPECT_TRUE(render->FrameRenderables().empty());

  capture();
  Frame();  // nothing filed again
  EXPECT_TRUE(seen.empty());
  platform::gfx::ResetFrameCapture();
  owned.clear();
  render.reset();
}

TEST_F(RenderFrameTest, TheFadeQuadCoversThePictureByTheFadeValue) {
  struct Case {
    float value;
    int quads;
    D3DCOLOR colour;
  };
  const Case cases[] = {{1.0f, 0, 0}, {0.0f, 1, 0xFF000000},  {0.5f, 1, 0x7F000000},
                        {2.0f, 0, 0}, {-1.0f, 1, 0xFF000000}, {NAN, 1, 0xFF000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    render->SetFade(c.value);
    Log()->Clear();
    Frame();
    std::vector<DrawRecord> quads;
    for (DrawRecord& d : Draws())
      if (d.userPointer && d.fvf == 0x144) quads.push_back(d);
    ASSERT_EQ(static_cast<int>(quads.size()), c.quads);
    if (!c.quads) continue;
    const auto corner = VertexAt<CPScreenVertex>(quads[0], 1);
    EXPECT_EQ(corner.diffuse, c.colour);
    EXPECT_FLOAT_EQ(corner.x, 639.5f);
    EXPECT_FLOAT_EQ(corner.y, 479.5f);
    EXPECT_EQ(RenderState(quads[0], D3DRS_ZENABLE), std::optional<DWORD>(FALSE));
    EXPECT_EQ(RenderState(quads[0], D3DRS_ALPHABLENDENABLE), std::optional<DWORD>(TRUE));
  }
}

// A running fade covers the world and the interface; while the game stands (a pause menu over
// the race) it goes under the interface, after the bloom.
TEST_F(RenderFrameTest, TheFadeGoesUnderTheInterfaceOnlyWhileTheGameStands) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  render->layers.clear();
  for (std::int32_t n : {20, 120, 195, 200}) render->SetLayerTransform(n, identity);
  render->SetFade(0.5f);
  struct Case {
    float timeScale;
    std::vector<std::string> markers;
  };
  const Case cases[] = {
      {1.0f, {"layer 20", "motion blur", "layer 120", "bloom", "layer 195", "layer 200", "fade"}},
      {0.0f, {"layer 20", "motion blur", "layer 120", "bloom", "fade", "layer 195", "layer 200"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeScale);
    TimeScale = c.timeScale;
    Log()->Clear();
    Frame();
    EXPECT_EQ(Markers(), c.markers);
  }
  // Clear, nothing is drawn either way.
  render->SetFade(1.0f);
  Log()->Clear();
  Frame();
  const std::vector<std::string> clear = Markers();
  EXPECT_EQ(std::count(clear.begin(), clear.end(), "fade"), 0);
}

TEST_F(RenderFrameTest, InstancedRenderablesDrawTheirMeshWithTheirWorldAndRestoreIt) {
  CPPerspectiveCamera::Current = &camera;
  CPVertex vertices[4];
  const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  std::shared_ptr<CPSharedMesh> mesh = render->GetMesh("Wheel", vertices, indices, 4, 6);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(render->GetMesh("WHEEL", nullptr, nullptr, 0, 0), mesh);
  CPMaterial* wheels = Material(20, "a.fx");
  CPMaterial* body = Material(20, "a.fx", "t2.tga");
  StubRenderable* wheel = File(wheels, 4, 6);
  wheel->instanced = true;
  wheel->mesh = mesh.get();
  wheel->world = Translation(1, 2, 3);
  File(body, 3, 3);
  Log()->Clear();
  Frame();

  const auto draws = IndexedDraws();
  ASSERT_EQ(draws.size(), 2u);
  const DrawRecord& instance = draws[0];
  EXPECT_EQ(instance.minIndex, 0u);
  EXPECT_EQ(instance.numVertices, 4u);
  EXPECT_EQ(instance.startIndex, 0u);
  EXPECT_EQ(instance.primitiveCount, 2u);
  EXPECT_EQ(instance.vertexBuffer, mesh->vertexBuffer->GetSerial());
  EXPECT_EQ(std::memcmp(&instance.world, &wheel->world, sizeof(D3DMATRIX)), 0);
  D3DXMATRIX wvp, wv;
  D3DXMatrixMultiply(&wvp, &wheel->world, &camera.viewProjection);
  D3DXMatrixMultiply(&wv, &wheel->world, &camera.view);
  ExpectMatrix(Parameter(instance, "g_mWorldViewProjection")->floats, wvp);
  ExpectMatrix(Parameter(instance, "g_mWorldView")->floats, wv);
  ExpectMatrix(Parameter(instance, "g_mWorld")->floats, wheel->world);
  // The copied chunk after it is drawn with the layer's world again.
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(std::memcmp(&draws[1].world, &identity, sizeof(D3DMATRIX)), 0);
  ExpectMatrix(Parameter(draws[1], "g_mViewProjection")->floats, camera.viewProjection);
  // ...and an effect that reads the world matrices places it by that world, not the wheel's.
  ExpectMatrix(Parameter(draws[1], "g_mWorldViewProjection")->floats, camera.viewProjection);
  ExpectMatrix(Parameter(draws[1], "g_mWorld")->floats, identity);
  EXPECT_EQ(wheel->fills, 0);

  // Released meshes stay drawable for the objects that hold them.
  render->ReleaseMeshes();
  EXPECT_EQ(mesh->vertexBuffer, nullptr);
  File(wheels, 4, 6)->instanced = true;
  // (the new stub has no mesh: it is skipped; the old one draws from the kept copies)
  render->GetRenderBlock()->AddRenderable(wheel);
  Log()->Clear();
  Frame();
  EXPECT_EQ(IndexedDraws().size(), 1u);
  EXPECT_NE(mesh->vertexBuffer, nullptr);
}

TEST_F(RenderFrameTest, WithoutACurrentCameraTheEffectMatricesKeepTheirValues) {
  CPPerspectiveCamera::Current = &camera;
  CPMaterial* m = Material(20, "a.fx");
  File(m, 3, 3);
  Frame();
  CPPerspectiveCamera::Current = nullptr;
  File(m, 3, 3);
  Log()->Clear();
  Frame();
  const auto draws = IndexedDraws();
  ASSERT_EQ(draws.size(), 1u);
  ExpectMatrix(Parameter(draws[0], "g_mViewProjection")->floats, camera.viewProjection);
}

// The level's view as the frame reads it: one camera for the sky and the screen.
struct CameraLevelView : CPRenderLevelView {
  explicit CameraLevelView(CPPerspectiveCamera& c) : camera(c) {}
  CPPerspectiveCamera* ViewCamera() override { return &camera; }
  CPPerspectiveCamera* SkyCamera() override { return &camera; }
  bool PlayerOrientation(D3DXVECTOR4&) override { return false; }
  bool IsGameOver() override { return false; }
  D3DLIGHT9& SunLight() override { return sun; }
  CPPerspectiveCamera& camera;
  D3DLIGHT9 sun{};
};

// In the menus there is no level and no game camera: the loaded sky waits, the screens draw.
TEST_F(RenderFrameTest, WithoutALevelTheSkyWaitsAndTheInterfaceStillDraws) {
  CPPerspectiveCamera::ResetCurrent();
  render->LoadSky(7);
  ASSERT_NE(render->Sky(), nullptr);
  CPMaterial* screen = Material(CPRender::kInterfaceLayer + 5, "a.fx");
  File(screen, 4, 6);
  Log()->Clear();
  Frame();
  auto markers = Markers();
  EXPECT_EQ(std::count(markers.begin(), markers.end(), "sky"), 0);
  EXPECT_EQ(IndexedDraws().size(), 1u);
  EXPECT_EQ(Count(LogKind::Present), 1);
  EXPECT_EQ(Count(LogKind::Fault), 0);

  CameraLevelView level(camera);
  render->SetLevelView(&level);
  File(screen, 4, 6);
  Log()->Clear();
  Frame();
  markers = Markers();
  EXPECT_EQ(std::count(markers.begin(), markers.end(), "sky"), 1);
  EXPECT_EQ(IndexedDraws().size(), 1u);
  EXPECT_EQ(Count(LogKind::Fault), 0);
  render->SetLevelView(nullptr);
}

TEST_F(RenderFrameTest, ALostDeviceSkipsFramesAndAResetBringsTheRendererBackAtTheNewSize) {
  CPMaterial* m = Material(20, "a.fx");
  ASSERT_TRUE(platform::gfx::SimulateDeviceLoss(render->device, 1));
  File(m, 3, 3);
  render->AddLight(D3DLIGHT9());
  Log()->Clear();
  Frame();
  EXPECT_EQ(Count(LogKind::Present), 0);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(render->lightCount, 0);
  EXPECT_TRUE(m->queuedChunks.empty());

  SettingScreenWidth = 800;
  SettingScreenHeight = 600;
  render->presentParameters.BackBufferWidth = 800;
  render->presentParameters.BackBufferHeight = 600;
  render->ResetDevice();
  EXPECT_EQ(ReportsNaming("DXError"), 0);
  EXPECT_EQ(render->postProcess.FullQuad().right, 799.5f);
  EXPECT_EQ(render->postProcess.FullQuad().bottom, 599.5f);
  D3DSURFACE_DESC desc;
  ASSERT_NE(render->postProcess.smallSurface, nullptr);
  render->postProcess.smallSurface->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 512u);
  EXPECT_EQ(desc.Height, 384u);
  render->postProcess.blurSurface->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 800u);
  EXPECT_EQ(desc.Height, 600u);

  File(m, 3, 3);
  Log()->Clear();
  Frame();
  EXPECT_EQ(IndexedDraws().size(), 1u);
  EXPECT_EQ(Count(LogKind::Present), 1);

  // A failed reset leaves the device lost and reports it.
  platform::gfx::FailNext(platform::gfx::GraphicsOp::Reset);
  render->AddLight(D3DLIGHT9());
  render->ResetDevice();
  EXPECT_EQ(ReportsNaming("DXError if Render\\PRender"), 1);
  EXPECT_EQ(render->lightCount, 0);
}

}  // namespace
