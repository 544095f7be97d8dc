/*
 * Starts CPRender on the headless backend and checks what Start, Stop, ResetDevice,
 * SetDefaultStates and DrawLoadingScreen leave behind. The inputs are the global Setting
 * variables, the headless adapter, armed failures and files in the temporary data tree, and they
 * have to be in place before StartRenderer when Start is to see them. Results are read back from
 * the public fields, the device's own getters, the draw log and the collected report texts.
 * Reports pile up for the length of a test, while the draw log can be cleared to isolate one call.
 */
#include <cmath>
#include <cstring>

#include "Render/RenderTestUtil.h"

namespace {

using namespace render_test;
using platform::gfx::FailNext;
using platform::gfx::GraphicsOp;
using platform::gfx::LogKind;
using platform::gfx::testing::VertexAt;

using RenderTaskTest = RenderTaskFixture;

// Render states travel as DWORDs, and the float ones carry the float's bit pattern: 180.0f comes
// back as 0x43340000. A numeric cast would give a huge number, so the bytes are copied, which also
// avoids reading a DWORD through a float pointer.
float FloatOf(DWORD bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST_F(RenderTaskTest, StartFailsWithoutAFactoryOrADeviceAndReportsTheDevice) {
  // The failure has to be armed before StartRenderer, which builds a new CPRender and starts it at
  // once.
  FailNext(GraphicsOp::CreateFactory);
  EXPECT_FALSE(StartRenderer());
  // A start without a factory may report something, but nothing that names this source.
  EXPECT_TRUE(reports.empty() || ReportsNaming("Render\\PRender") == 0);

  FailNext(GraphicsOp::CreateDevice);
  EXPECT_FALSE(StartRenderer());
  // Reports from both starts are still in the list, so a count of one also shows that the first
  // start added no such line.
  EXPECT_EQ(ReportsNaming("DXError if Render\\PRender"), 1);
  EXPECT_EQ(render->device, nullptr);
  EXPECT_FALSE(render->running);
}

TEST_F(RenderTaskTest, StartMakesTheDeviceBlockShadowMaterialAndPresentsOneBlackFrame) {
  // The effect has to be on disk before Start, because the shadow material checked below is built
  // from it.
  WriteEffect("shad2.fx", PlainEffect());
  for (int isStatic : {0, 1}) {
    SCOPED_TRACE(isStatic);
    SettingStatic = isStatic;
    ASSERT_TRUE(StartRenderer());
    EXPECT_TRUE(render->running);
    // The static setting halves the ring from 4 to 2, yet the block's own isStatic flag stays
    // false for both values.
    EXPECT_EQ(render->renderBlock->buffer->ringSize, isStatic ? 2 : 4);
    EXPECT_FALSE(render->renderBlock->isStatic);
    EXPECT_EQ(render->maxAnisotropy, 16u);
    ASSERT_TRUE(render->shadowMaterial);
    EXPECT_EQ(render->shadowMaterial->layer, 16);
    EXPECT_EQ(render->shadowMaterial->effect->name, "shad2.fx");
    EXPECT_EQ(CPRender::SharedDevice, render->device);
    // A grid of 5 x 5 vertices has 4 x 4 cells, and two triangles of three indices in each cell
    // make 96.
    EXPECT_EQ(render->blurGrid.vertices.size(), 25u);
    EXPECT_EQ(render->blurGrid.indices.size(), 96u);
    EXPECT_EQ(render->postProcess.device, render->device);
    const auto clears =
        platform::gfx::testing::DrawLogReader(render->device).Entries(LogKind::Clear);
    // Nothing has called Update yet, so this single clear and the single present below come from
    // Start itself.
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].clearColour, 0xFF000000u);
    EXPECT_EQ(clears[0].clearFlags, static_cast<DWORD>(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    EXPECT_EQ(
        platform::gfx::testing::DrawLogReader(render->device).Entries(LogKind::Present).size(), 1u);
    // Stop has to drop the static SharedDevice along with the member, or later users would reach a
    // released device. The loop then starts a second renderer in the same process.
    render->Stop();
    EXPECT_EQ(render->device, nullptr);
    EXPECT_EQ(CPRender::SharedDevice, nullptr);
  }
}

// The present parameters for every combination the settings and the adapter give.
TEST_F(RenderTaskTest, CreateDeviceFillsThePresentParametersFromSettingsAndAdapter) {
  // One row holds the settings and adapter abilities that go in, then the format, multisampling
  // type and quality expected out. Quality is the highest index below the number of levels, so 4
  // levels give 3 and 2 levels give 1.
  struct Case {
    int fullScreen, bits;
    bool adapterHas1555;
    int contrast;
    DWORD levels;  // 0: the adapter offers no non-maskable multisampling
    D3DFORMAT format;
    D3DMULTISAMPLE_TYPE multisample;
    DWORD quality;
  };
  // Windowed rows get A8R8G8B8 and no multisampling whatever the bit depth. In full screen, 16
  // bits needs A1R5G5B5 from the adapter and otherwise leaves the format unknown. Multisampling
  // there also needs contrast on and at least one level.
  const Case cases[] = {
      {0, 16, true, 1, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0},
      {0, 32, false, 1, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0},
      {1, 16, true, 1, 4, D3DFMT_A1R5G5B5, D3DMULTISAMPLE_NONMASKABLE, 3},
      {1, 16, false, 1, 4, D3DFMT_UNKNOWN, D3DMULTISAMPLE_NONMASKABLE, 3},
      {1, 32, false, 1, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONMASKABLE, 1},
      {1, 32, true, 0, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0},
      {1, 32, true, 1, 0, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fullScreen << " " << c.bits << " " << c.adapterHas1555
                                      << " " << c.contrast << " " << c.levels);
    // Formats are only ever appended to the adapter, so without this reset a row that has A1R5G5B5
    // would leak it into the next row.
    platform::gfx::ResetHeadlessGraphics();
    auto& adapter = platform::gfx::HeadlessSettings().adapter;
    if (c.adapterHas1555) adapter.fullScreenFormats.push_back({D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5});
    // The adapter's own list is emptied first, so that a row with 0 levels really offers none.
    adapter.multiSample.clear();
    if (c.levels) adapter.multiSample.push_back({D3DMULTISAMPLE_NONMASKABLE, c.levels});
    SettingFullScreen = c.fullScreen;
    SettingScreenBPP = c.bits;
    SettingContrast = c.contrast;
    EXPECT_TRUE(StartRenderer());
    EXPECT_NE(render->device, nullptr);
    const D3DPRESENT_PARAMETERS& p = render->presentParameters;
    EXPECT_EQ(p.Windowed, c.fullScreen ? FALSE : TRUE);
    EXPECT_EQ(p.BackBufferFormat, c.format);
    EXPECT_EQ(p.MultiSampleType, c.multisample);
    EXPECT_EQ(p.MultiSampleQuality, c.quality);
    EXPECT_EQ(render->multisampleOn, c.multisample != D3DMULTISAMPLE_NONE && render->device);
    EXPECT_EQ(p.BackBufferWidth, 640u);
    EXPECT_EQ(p.BackBufferHeight, 480u);
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_EQ(p.EnableAutoDepthStencil, TRUE);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(p.Flags, c.fullScreen ? D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL : 0u);
    if (c.fullScreen) {
      EXPECT_EQ(render->format16, c.adapterHas1555 ? D3DFMT_A1R5G5B5 : D3DFMT_UNKNOWN);
      EXPECT_EQ(render->format32, D3DFMT_A8R8G8B8);
      if (render->device) {
        // Begins as TRUE so that a getter that writes nothing fails the check. Antialiasing is
        // expected off as a render state even in the rows whose device was made with
        // multisampling.
        DWORD antialias = TRUE;
        render->device->GetRenderState(D3DRS_MULTISAMPLEANTIALIAS, &antialias);
        EXPECT_EQ(antialias, static_cast<DWORD>(FALSE));
      }
    }
    // The old renderer goes before the next row resets the graphics. StartRenderer alone would
    // construct the new CPRender first and destroy the old one only on assignment.
    render.reset();
  }
}

// The default 16 bits on an adapter without A1R5G5B5 (the OpenGL one): the recorded format stays
// unknown, which full screen on the desktop takes as the display's, at a size no mode has.
TEST_F(RenderTaskTest, FullScreenWithoutA1R5G5B5MakesTheDeviceAtTheSettingsSize) {
  SettingFullScreen = 1;
  SettingScreenBPP = 16;
  SettingScreenWidth = 1000;
  SettingScreenHeight = 700;
  ASSERT_TRUE(StartRenderer());
  ASSERT_NE(render->device, nullptr);
  EXPECT_EQ(render->format16, D3DFMT_UNKNOWN);
  EXPECT_EQ(render->presentParameters.BackBufferFormat, D3DFMT_UNKNOWN);
  // Asks the device for the real back buffer, since the recorded format stays unknown and can't
  // show what was made. GetBackBuffer adds a reference, hence the Release. A failed ASSERT leaves
  // only this lambda, not the test.
  const auto expectBackBuffer = [&] {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(render->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    back->Release();
    EXPECT_EQ(desc.Width, 1000u);
    EXPECT_EQ(desc.Height, 700u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);  // the headless display's format
  };
  expectBackBuffer();

  // Reset goes through the same rule with the recorded parameters.
  render->ResetDevice();
  EXPECT_EQ(render->device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(render->presentParameters.BackBufferFormat, D3DFMT_UNKNOWN);
  expectBackBuffer();
  // Covers the start and the reset together, as the reports are not cleared in between.
  EXPECT_EQ(ReportsNaming("Render\\PRender"), 0);
}

TEST_F(RenderTaskTest, VideoModesListTheStandardSizesOncePerFormat) {
  auto& adapter = platform::gfx::HeadlessSettings().adapter;
  // The default adapter does not offer A1R5G5B5, so it is added to go with the 16-bit modes below.
  adapter.fullScreenFormats.push_back({D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5});
  adapter.modes.clear();
  // Each format gets five modes: 640x480 twice, 800x600, 1920x1080 and 1280x1024. The repeat must
  // collapse into one entry and 1920x1080 must be dropped, so ten modes become the six expected.
  for (D3DFORMAT format : {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8})
    for (UINT w : {640u, 800u, 1920u, 1280u, 640u})
      adapter.modes.push_back({w,
                               w == 640    ? 480u
                               : w == 800  ? 600u
                               : w == 1280 ? 1024u
                                           : 1080u,
                               w == 640 ? 60u : 75u, format});
  SettingFullScreen = 1;
  SettingScreenBPP = 32;
  StartRenderer();
  using Mode = CPRender::VideoMode;
  EXPECT_EQ(render->videoModes, (std::vector<Mode>{{640, 480, D3DFMT_A1R5G5B5},
                                                   {800, 600, D3DFMT_A1R5G5B5},
                                                   {1280, 1024, D3DFMT_A1R5G5B5},
                                                   {640, 480, D3DFMT_A8R8G8B8},
                                                   {800, 600, D3DFMT_A8R8G8B8},
                                                   {1280, 1024, D3DFMT_A8R8G8B8}}));
  // The report gives the format as its bit depth: A1R5G5B5 reads as 16 and A8R8G8B8 as 32. One hit
  // for 640x480 shows that the duplicate mode is not reported either.
  EXPECT_EQ(ReportsNaming("640x480x16"), 1);
  EXPECT_EQ(ReportsNaming("1280x1024x32"), 1);
  EXPECT_EQ(ReportsNaming("Доступные видеорежимы"), 1);
}

TEST_F(RenderTaskTest, DefaultStatesFogAnisotropyAndTheInterfaceCamera) {
  // The setting is a share of the device maximum of 16: 0.5 gives 8, and 2.0 would give 32 but is
  // held at 16. Zero turns anisotropic filtering off, leaving linear with a level of 1.
  struct Case {
    float aniso;
    DWORD minFilter;
    DWORD maxAnisotropy;
  };
  const Case cases[] = {
      {0.5f, D3DTEXF_ANISOTROPIC, 8}, {2.0f, D3DTEXF_ANISOTROPIC, 16}, {0.0f, D3DTEXF_LINEAR, 1}};
  // Both fog values below belong to this distance: fog is complete at 180, short of 200, and
  // begins at 10.
  SettingDistance = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aniso);
    SettingAniso = c.aniso;
    ASSERT_TRUE(StartRenderer());
    IDirect3DDevice9* device = render->device;
    DWORD value = 0;
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, c.minFilter);
    device->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &value);
    EXPECT_EQ(value, c.maxAnisotropy);
    // Read on stage 1, to show that stages after the first are set too and that magnification
    // stays linear whatever the anisotropy.
    device->GetSamplerState(1, D3DSAMP_MAGFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_LINEAR));
    device->GetRenderState(D3DRS_FOGEND, &value);
    EXPECT_EQ(FloatOf(value), 180.0f);
    device->GetRenderState(D3DRS_FOGSTART, &value);
    EXPECT_EQ(FloatOf(value), 10.0f);
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CCW));
    device->GetFVF(&value);
    EXPECT_EQ(value, 0x2D2u);
    render.reset();
  }
  // Every call re-aims one interface camera on layer 195 (a pixel projection, y downwards).
  ASSERT_TRUE(StartRenderer());
  CPBaseCamera* camera = render->layers.at(195).camera.Get();
  ASSERT_NE(camera, nullptr);
  // The width changes after Start, so only the explicit SetDefaultStates call can pick it up. The
  // camera must be the same object, re-aimed and not replaced.
  SettingScreenWidth = 800;
  render->SetDefaultStates();
  EXPECT_EQ(render->layers.at(195).camera.Get(), camera);
  // The top right pixel corner has to land on (1, 1) in clip space. With the old width of 640 its
  // x would come out as 2 x 800 / 640 - 1 = 1.5.
  D3DXVECTOR3 corner(800, 0, 0), projected;
  D3DXVec3TransformCoord(&projected, &corner, &camera->projection);
  EXPECT_FLOAT_EQ(projected.x, 1.0f);
  EXPECT_FLOAT_EQ(projected.y, 1.0f);
}

TEST_F(RenderTaskTest, TheLoadingScreenDrawsItsTwoStripsAndRetriesAMissingTexture) {
  ASSERT_TRUE(StartRenderer());
  // Only the background is written. The bar's load.tga is left out on purpose, so the first call
  // meets a missing file.
  ASSERT_TRUE(tree.WriteFile("data/textures/back2.jpg",
                             Tga(4, 4, std::vector<std::uint32_t>(16, 0xFF00FF00))));
  auto& log = *Log();
  // Drops what Start logged, so that Draws returns this call's strips alone.
  log.Clear();
  render->DrawLoadingScreen(50);
  EXPECT_EQ(ReportsNaming("DXError if Render\\PRender"), 1);  // load.tga is missing
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 2u);
  // Corners come in strip order: right top, right bottom, left top, left bottom. The background is
  // shifted by half a pixel and stops at v = 0.75, while the bar has whole pixels and a u that
  // reaches the percent itself.
  struct Expected {
    float x, y, u, v;
  };
  const Expected background[4] = {{639.5f, -0.5f, 1, 0},
                                  {639.5f, 479.5f, 1, 0.75f},
                                  {-0.5f, -0.5f, 0, 0},
                                  {-0.5f, 479.5f, 0, 0.75f}};
  // The bar lies along the bottom of this 640 x 480 screen: half its width at 50 per cent.
  const Expected bar[4] = {{320, 465, 50, 0}, {320, 480, 50, 1}, {0, 465, 0, 0}, {0, 480, 0, 1}};
  for (int strip = 0; strip < 2; ++strip) {
    const auto& draw = draws[static_cast<std::size_t>(strip)];
    EXPECT_EQ(draw.type, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(draw.primitiveCount, 2u);
    EXPECT_EQ(draw.fvf, 0x144u);
    for (int i = 0; i < 4; ++i) {
      const Expected& e = strip == 0 ? background[i] : bar[i];
      const auto v = VertexAt<CPScreenVertex>(draw, static_cast<std::size_t>(i));
      EXPECT_FLOAT_EQ(v.x, e.x);
      EXPECT_FLOAT_EQ(v.y, e.y);
      EXPECT_FLOAT_EQ(v.u, e.u);
      EXPECT_FLOAT_EQ(v.v, e.v);
      EXPECT_EQ(v.z, 1.0f);
      EXPECT_EQ(v.rhw, 1.0f);
    }
  }
  // A missing texture does not cancel the bar: it is drawn untextured in opaque white.
  EXPECT_NE(platform::gfx::testing::TextureAt(draws[0], 0), nullptr);
  EXPECT_EQ(platform::gfx::testing::TextureAt(draws[1], 0), nullptr);
  EXPECT_EQ(VertexAt<CPScreenVertex>(draws[1], 0).diffuse, 0xFFFFFFFFu);

  // The bar's texture arrives: the next call loads it.
  ASSERT_TRUE(tree.WriteFile("data/textures/load.tga", SolidTga(2, 2, 0xFFFFFFFF)));
  log.Clear();
  render->DrawLoadingScreen(100);
  draws = Draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_NE(platform::gfx::testing::TextureAt(draws[1], 0), nullptr);
  EXPECT_FLOAT_EQ(VertexAt<CPScreenVertex>(draws[1], 0).x, 640.0f);
  // Still one report in total, the one from the first call, so the successful retry added none.
  EXPECT_EQ(ReportsNaming("DXError if Render\\PRender"), 1);
}

TEST_F(RenderTaskTest, TheLoadingBarFollowsTheScreenSizeAndKeepsWithinIt) {
  ASSERT_TRUE(StartRenderer());
  ASSERT_TRUE(tree.WriteFile("data/textures/load.tga", SolidTga(2, 2, 0xFFFFFFFF)));
  // The right edge is width x percent / 100, so 1024 at 50 gives 512. The bar is 15 pixels high at
  // the bottom, 753 to 768 on a height of 768. 250 per cent is drawn as 100 and -20 as 0.
  struct Case {
    int width, height, percent;
    float right, top, bottom;
  };
  // 1024 x 768 keeps the layout's own bar (753..768, 10.24 pixels a per cent); a percent outside
  // 0..100 draws as its nearest end.
  const Case cases[] = {{1024, 768, 50, 512, 753, 768},
                        {800, 600, 100, 800, 585, 600},
                        {640, 480, 250, 640, 465, 480},
                        {640, 480, -20, 0, 465, 480}};
  for (const Case& c : cases) {
    // The size changes with the device already made, so DrawLoadingScreen has to read the settings
    // on each call.
    SettingScreenWidth = c.width;
    SettingScreenHeight = c.height;
    Log()->Clear();
    render->DrawLoadingScreen(c.percent);
    const auto draws = Draws();
    // back2.jpg is not written in this test, yet the background strip is still expected, which
    // keeps the bar at index 1.
    ASSERT_EQ(draws.size(), 2u);
    const auto right = VertexAt<CPScreenVertex>(draws[1], 0);
    const auto rightBottom = VertexAt<CPScreenVertex>(draws[1], 1);
    EXPECT_FLOAT_EQ(right.x, c.right) << c.width << " " << c.percent;
    EXPECT_FLOAT_EQ(right.y, c.top) << c.width;
    EXPECT_FLOAT_EQ(rightBottom.y, c.bottom) << c.width;
  }
}

}  // namespace
