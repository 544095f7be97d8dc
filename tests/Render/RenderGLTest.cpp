// The demo tree's "simple.fx", "error.fx" and "error.tga" through the resource managers on a real
// OpenGL context (Mesa's llvmpipe in CI), read back through a lockable back buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/GraphicsGL/GLBackend.h"
#include "Platform/Platform.h"
#include "Core/FrameValues.h"
#include "Core/Settings.h"
#include "Render/DemoGLTest.h"
#include "Render/MaterialManager.h"
#include "Render/Render.h"
#include "Render/BoxScene.h"

using namespace platform::gfx;

namespace {

constexpr std::uint32_t kMagenta = 0xFFFF00FFu;
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

struct Vertex {
  float x, y, z;
  float nx, ny, nz;
  D3DCOLOR diffuse;
  float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct Lighting {
  D3DXVECTOR4 ambient{1, 1, 1, 1};
  D3DXVECTOR4 sunColour{0, 0, 0, 0};
  D3DXVECTOR4 sunDirection{0, 0, 1, 1};  // the direction the light travels
};

// The back buffer is as large as "error.tga".
class RenderGL : public render_test::DemoGLTest {
 protected:
  void SetUp() override {
    DemoGLTest::SetUp();
    if (!Ready()) return;
    manager_ = std::make_unique<CPMaterialManager>();
    manager_->SetDevice(device_);
  }

  void TearDown() override {
    manager_.reset();
    DemoGLTest::TearDown();
  }

  // A quad over the whole target at view depth 0.5 facing the viewer (normal -z), texture
  // (0, 0) at the top left, drawn with the material's effect in its chosen technique. By default
  // fully ambient-lit, so the texels arrive unchanged.
  void DrawQuad(CPMaterial& material, const Lighting& lighting = Lighting()) {
    ID3DXEffect* effect = material.effect->effect;
    ASSERT_NE(effect, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (const char* matrix : {"g_mWorldViewProjection", "g_mWorldView", "g_mWorld"})
      effect->SetMatrix(matrix, &identity);
    effect->SetVector("g_vAmbient", &lighting.ambient);
    effect->SetVector("g_vLightColor", &lighting.sunColour);
    effect->SetVector("g_vLight", &lighting.sunDirection);
    material.effect->SetTextures(*material.textureBlock);
    const Vertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, kWhite, 0, 0},
                            {1, 1, 0.5f, 0, 0, -1, kWhite, 1, 0},
                            {-1, -1, 0.5f, 0, 0, -1, kWhite, 0, 1},
                            {1, -1, 0.5f, 0, 0, -1, kWhite, 1, 1}};
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060u, 1.0f, 0);
    device_->BeginScene();
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetFVF(kFvf);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    for (UINT pass = 0; pass < passes; ++pass) {
      effect->BeginPass(pass);
      device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
      effect->EndPass();
    }
    effect->End();
    device_->EndScene();
  }

  std::unique_ptr<CPMaterialManager> manager_;
};

TEST_F(RenderGL, DemoEffectsBuildEveryTechniqueTheyDeclare) {
  for (const char* name :
       {"simple.fx", "error.fx", "shad2.fx", "bloom.fx", "bloom2.fx", "blur.fx"}) {
    CPRefPtr<CPEffect> effect = manager_->EffectManager()->GetEffect(name);
    ASSERT_NE(effect->effect, nullptr) << name;
    D3DXEFFECT_DESC desc;
    ASSERT_EQ(effect->effect->GetDesc(&desc), D3D_OK);
    ASSERT_GT(desc.Techniques, 0u) << name;
    for (UINT i = 0; i < desc.Techniques; ++i)
      EXPECT_EQ(effect->effect->ValidateTechnique(effect->effect->GetTechnique(i)), D3D_OK)
          << name << " technique " << i;
    // The file itself compiled (a substitute would carry no "FixedFunction" technique).
    if (std::string(name) != "error.fx") {
      EXPECT_NE(effect->effect->GetTechniqueByName("FixedFunction"), nullptr) << name;
    }
    // The first technique is the one chosen: programs where the machine has them.
    EXPECT_EQ(effect->effect->GetCurrentTechnique(), effect->effect->GetTechnique(0)) << name;
  }
}

TEST_F(RenderGL, SimpleDrawsTheErrorCheckerTexelForTexel) {
  CPRefPtr<CPMaterial> material = manager_->GetMaterial(0, "simple.fx", {"error.tga"});
  DrawQuad(*material);
  // 8-pixel cells, magenta at the top left; sampled in the middle of cells.
  struct Probe {
    UINT x, y;
    std::uint32_t colour;
  };
  const Probe probes[] = {{4, 4, kMagenta},   {12, 4, kBlack},    {4, 12, kBlack},
                          {12, 12, kMagenta}, {60, 60, kMagenta}, {52, 60, kBlack}};
  for (const Probe& p : probes)
    EXPECT_EQ(Pixel(p.x, p.y), p.colour) << std::hex << "at " << std::dec << p.x << ", " << p.y;
}

DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Channels within 2 of each other (fog and light are interpolated in floating point).
bool NearColour(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2)
      return false;
  return true;
}

TEST_F(RenderGL, SimpleIsLitByTheSunAndAmbientAndFoggedByTheDevice) {
  CPRefPtr<CPMaterial> material = manager_->GetMaterial(0, "simple.fx", {"error.tga"});
  struct Case {
    const char* what;
    Lighting lighting;
    bool fog;
    std::uint32_t magentaCell, blackCell;
  };
  const Case cases[] = {
      // The sun travels along +z onto a surface facing -z: full strength, here half bright.
      {"sun head-on",
       {{0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 1, 1}},
       false,
       0xFF800080u,
       kBlack},
      {"sun from behind", {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, -1, 1}}, false, kBlack, kBlack},
      {"ambient and sun add up and saturate",
       {{0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1}, {0, 0, 1, 1}},
       false,
       kMagenta,
       kBlack},
      // Linear fog from 0 to 1 at depth 0.5: halfway to the white fog colour.
      {"linear fog", Lighting(), true, 0xFFFF80FFu, 0xFF808080u},
  };
  for (const Case& c : cases) {
    device_->SetRenderState(D3DRS_FOGENABLE, c.fog ? TRUE : FALSE);
    device_->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device_->SetRenderState(D3DRS_FOGCOLOR, kWhite);
    device_->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f));
    device_->SetRenderState(D3DRS_FOGEND, FloatBits(1.0f));
    DrawQuad(*material, c.lighting);
    EXPECT_TRUE(NearColour(Pixel(4, 4), c.magentaCell))
        << c.what << std::hex << ": " << Pixel(4, 4);
    EXPECT_TRUE(NearColour(Pixel(12, 4), c.blackCell))
        << c.what << std::hex << ": " << Pixel(12, 4);
  }
}

TEST_F(RenderGL, AVideoTextureWithoutAFrameSamplesAsOpaqueWhite) {
  CPRefPtr<CPMaterial> material = manager_->GetMaterial(0, "simple.fx", {"video"});
  DrawQuad(*material);
  EXPECT_EQ(Pixel(10, 10), kWhite);
  EXPECT_EQ(Pixel(40, 30), kWhite);
}

TEST_F(RenderGL, ErrorIsPlainMagenta) {
  CPRefPtr<CPMaterial> material = manager_->GetMaterial(0, "error.fx", {"error.tga"});
  DrawQuad(*material);
  EXPECT_EQ(Pixel(4, 4), kMagenta);
  EXPECT_EQ(Pixel(12, 4), kMagenta);
}

}  // namespace

// The engine's renderer itself on OpenGL: its own device on the test window, a box scene
// filed each pass, the frame read back through a lockable copy of the back buffer.
class RenderTaskGL : public RenderGL {
 protected:
  void SetUp() override {
    // The renderer makes its own device on the run's window; a probe device says whether it can.
    if (!gltest::GLTestDevice::Probe(kSide, kSide)) GTEST_SKIP() << "no OpenGL 3.3 device";
    ASSERT_TRUE(demoData_.Enter()) << "KELVANE_TEST_SOURCE_DIR is not set";
    ResetSettingVariables();
    ResetFrameValues();
    SettingScreenWidth = kSide;
    SettingScreenHeight = kSide;
    platform::SetHeadlessBackend(false);
    RegisterGLBackend();
    manager_ = std::make_unique<CPMaterialManager>();
    render_ = std::make_unique<CPRender>();
    render_->deviceWindow = gltest::SharedWindow(kSide, kSide);
    ASSERT_TRUE(render_->Start());
    scene_ = render_fixture::MakeBoxScene();
    ASSERT_TRUE(scene_->Start());
  }
  void TearDown() override {
    if (scene_) scene_->Stop();
    CPKernelTask* scene = scene_.Get();
    scene_ = nullptr;
    delete scene;
    render_.reset();
    CPMaterial::ResetQueueHooks();
    CPPerspectiveCamera::ResetCurrent();
    platform::SetHeadlessBackend(true);
    ResetSettingVariables();
    ResetFrameValues();
    RenderGL::TearDown();
  }

  void Pass(double seconds) {
    ++FrameNumber;
    GameTime += seconds;
    FrameDeltaTime = static_cast<float>(seconds);
    scene_->Update();
    render_->Update();
  }
  // The presented frame's pixel, through a lockable copy of the back buffer.
  std::uint32_t FramePixel(UINT x, UINT y) { return gltest::PresentedPixel(render_->device, x, y); }

  std::unique_ptr<CPRender> render_;
  CPRefPtr<CPKernelTask> scene_;
};

TEST_F(RenderTaskGL, AFadedOutFrameIsBlackAndAFadedInOneShowsTheScene) {
  render_->SetFade(0.0f);
  Pass(0.0);
  EXPECT_EQ(FramePixel(kSide / 2, kSide / 2), kBlack);
  EXPECT_EQ(FramePixel(2, 2), kBlack);
  render_->SetFade(1.0f);
  Pass(2.0);  // the box in the middle, the backdrop around it
  const std::uint32_t box = FramePixel(kSide / 2, kSide / 2);
  const std::uint32_t backdrop = FramePixel(1, kSide - 2);
  EXPECT_NE(box, kBlack);
  EXPECT_NE(box, backdrop);
  EXPECT_NE(backdrop, kBlack);
  EXPECT_EQ(render_->postProcess.blurSurface != nullptr, true);
}

// The loading screen on a 64 x 64 screen: the demo's orange bar lies along the bottom 15 rows,
// half the width at 50 per cent, over the dark blue background.
TEST_F(RenderTaskGL, TheLoadingBarLiesAlongTheBottomOfTheScreen) {
  auto orange = [](std::uint32_t pixel) {
    const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return r >= 180 && r >= g + 40 && g >= b + 40;
  };
  render_->DrawLoadingScreen(50);
  EXPECT_TRUE(orange(FramePixel(4, kSide - 2))) << std::hex << FramePixel(4, kSide - 2);
  EXPECT_TRUE(orange(FramePixel(kSide / 2 - 4, kSide - 14)));
  EXPECT_FALSE(orange(FramePixel(kSide / 2 + 4, kSide - 2)));
  EXPECT_FALSE(orange(FramePixel(4, kSide - 17)));
  render_->DrawLoadingScreen(100);
  EXPECT_TRUE(orange(FramePixel(kSide - 2, kSide - 2)));
}
