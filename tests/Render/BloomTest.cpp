#include "Render/RenderTestUtil.h"

namespace {

using namespace render_test;
using platform::gfx::DrawRecord;
using platform::gfx::LogEntry;
using platform::gfx::LogKind;
using platform::gfx::testing::Parameter;
using platform::gfx::testing::RenderState;
using platform::gfx::testing::SamplerState;
using platform::gfx::testing::TextureAt;
using platform::gfx::testing::VertexAt;

struct StubLevel : CPRenderLevelView {
  CPPerspectiveCamera* ViewCamera() override { return nullptr; }
  CPPerspectiveCamera* SkyCamera() override { return nullptr; }
  bool PlayerOrientation(D3DXVECTOR4& out) override {
    out = orientation;
    return hasPlayer;
  }
  bool IsGameOver() override { return gameOver; }
  D3DLIGHT9& SunLight() override { return sun; }

  D3DXVECTOR4 orientation{0, 0, 0, 0};
  bool hasPlayer = true;
  bool gameOver = false;
  D3DLIGHT9 sun;
};

// The post-processing files: the blur effect reads its speed through a state so the log shows it.
class BloomTest : public RenderTaskFixture {
 protected:
  void SetUp() override {
    const std::string bloom =
        "texture glow;\ntexture source;\ntechnique T { pass P0 { Texture[0] = <source>; } }\n";
    ASSERT_TRUE(tree.WriteFile("data/effects/bloom.fx", bloom));
    ASSERT_TRUE(tree.WriteFile("data/effects/bloom2.fx", bloom));
    if (writeBlur) {
      ASSERT_TRUE(
          tree.WriteFile("data/effects/blur.fx",
                         "texture tex0;\ntexture tex1;\nfloat SpeedRatio;\nint Forward;\n"
                         "technique T { pass P0 { Texture[0] = <tex0>; Texture[1] = <tex1>; "
                         "FogDensity = <SpeedRatio>; } }\n"));
    }
    ASSERT_TRUE(tree.WriteFile("data/textures/blurmask_2.tga", SolidTga(4, 4, 0xFFFFFFFF)));
    ASSERT_TRUE(tree.WriteFile("data/textures/noise.tga", SolidTga(4, 4, 0x20FFFFFF)));
    WriteEffect("a.fx", PlainEffect());
    ASSERT_TRUE(StartRenderer());
    Log()->SetFramesKept(0);
  }
  void TearDown() override {
    owned.clear();
    render.reset();
  }

  // A frame with something on layers 20 and 200: motion blur runs before the interface layer
  // 195, bloom before 200. Without the 3-D layer 20 only the interface is drawn.
  void DrawFrame(bool scene = true) {
    for (std::int32_t layer : {20, 200}) {
      if (layer == 20 && !scene) continue;
      CPMaterial* m = materials->GetMaterial(layer, "a.fx", {}).Get();
      render->GetRenderBlock()->AddRenderable(Own<StubRenderable>(m, 3, 3));
    }
    Log()->Clear();
    Frame();
  }
  // Draws between two markers.
  std::vector<DrawRecord> DrawsAfter(const std::string& marker) {
    std::vector<DrawRecord> out;
    bool inside = false;
    for (LogEntry& e : Entries()) {
      if (e.kind == LogKind::Marker) inside = e.text == marker;
      if (inside && e.kind == LogKind::Draw) out.push_back(std::move(e.draw));
    }
    return out;
  }
  std::optional<float> SpeedRatio() {
    for (const DrawRecord& d : DrawsAfter("motion blur"))
      if (const auto* p = Parameter(d, "SpeedRatio")) return p->floats.at(0);
    return std::nullopt;
  }

  bool writeBlur = true;
  StubLevel level;
};

TEST_F(BloomTest, MotionBlurSpeedFollowsThePlayerUntilTheRaceEnds) {
  struct Case {
    bool level;
    float length;
    bool gameOver;
    float ratio;
  };
  // At a ratio of 0 the blur would lay the picture over itself unchanged: the pass draws nothing.
  const Case cases[] = {{false, 30, false, 0.0f},
                        {true, 30, false, 1.0f},
                        {true, 10, false, 0.4f},
                        {true, 30, true, 0.0f},
                        {true, 0, false, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    level.orientation = D3DXVECTOR4(0, c.length * 0.6f, c.length * 0.8f, 7);
    level.gameOver = c.gameOver;
    render->SetLevelView(c.level ? &level : nullptr);
    DrawFrame();
    if (c.ratio == 0.0f) {
      EXPECT_TRUE(DrawsAfter("motion blur").empty());
      continue;
    }
    ASSERT_TRUE(SpeedRatio().has_value());
    EXPECT_NEAR(*SpeedRatio(), c.ratio, 1e-5f);
  }
}

// The 2-D screens alone: neither pass draws, and the frame still presents.
TEST_F(BloomTest, PostPassesRunOnlyOverA3DPicture) {
  render->SetMotionBlur(0.5f);
  DrawFrame(/*scene=*/false);
  EXPECT_TRUE(DrawsAfter("motion blur").empty());
  EXPECT_TRUE(DrawsAfter("bloom").empty());
  EXPECT_EQ(platform::gfx::testing::DrawLogReader(render->device).Entries(LogKind::Present).size(),
            1u);
  DrawFrame();
  EXPECT_EQ(DrawsAfter("motion blur").size(), 1u);
  EXPECT_EQ(DrawsAfter("bloom").size(), 3u);
}

TEST_F(BloomTest, TheMotionBlurPassCopiesBlursAndBlendsTheCopyBack) {
  level.orientation = D3DXVECTOR4(0, 6, 8, 0);
  render->SetLevelView(&level);
  DrawFrame();
  const auto stretches =
      platform::gfx::testing::DrawLogReader(render->device).Entries(LogKind::StretchRect);
  ASSERT_GE(stretches.size(), 2u);  // the copy for the blur, the small copy for bloom
  EXPECT_EQ(stretches[0].target, render->postProcess.copySurface->GetSerial());
  EXPECT_EQ(stretches[0].filter, D3DTEXF_LINEAR);
  // Opaque, the blurred copy is drawn straight over the screen.
  auto draws = DrawsAfter("motion blur");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].renderTarget, render->postProcess.backBuffer->GetSerial());
  EXPECT_TRUE(draws[0].inEffectPass);
  EXPECT_EQ(TextureAt(draws[0], 0)->object, render->postProcess.copyTexture);
  EXPECT_EQ(TextureAt(draws[0], 1)->object, render->postProcess.blurMask);
  EXPECT_EQ(VertexAt<CPScreenVertex>(draws[0], 1).x, 639.5f);
  EXPECT_EQ(VertexAt<CPScreenVertex>(draws[0], 1).y, 479.5f);

  // The gloom's motion blur: at least its amount, blurred into its target and composited with
  // its alpha.
  render->SetMotionBlur(0.7f);
  render->SetBlurAlpha(0x80);
  DrawFrame();
  EXPECT_NEAR(*SpeedRatio(), 0.7f, 1e-6f);
  draws = DrawsAfter("motion blur");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].renderTarget, render->postProcess.blurSurface->GetSerial());
  EXPECT_EQ(TextureAt(draws[0], 0)->object, render->postProcess.copyTexture);
  const DrawRecord& composite = draws[1];
  EXPECT_EQ(composite.renderTarget, render->postProcess.backBuffer->GetSerial());
  EXPECT_EQ(TextureAt(composite, 0)->object, render->postProcess.blurTexture);
  EXPECT_EQ(RenderState(composite, D3DRS_ALPHABLENDENABLE), std::optional<DWORD>(TRUE));
  EXPECT_EQ(VertexAt<CPScreenVertex>(composite, 0).diffuse, 0x80FFFFFFu);
}

TEST_F(BloomTest, BloomPingPongsThroughTheSmallTargetsAndAddsTheResult) {
  DrawFrame();
  const CPBloom& post = render->postProcess;
  const auto draws = DrawsAfter("bloom");
  ASSERT_EQ(draws.size(), 3u);
  // No pass samples the target it draws into.
  EXPECT_TRUE(
      platform::gfx::testing::DrawLogReader(render->device).Entries(LogKind::Fault).empty());
  EXPECT_EQ(draws[0].renderTarget, post.small2Surface->GetSerial());
  EXPECT_EQ(TextureAt(draws[0], 0)->object, post.smallTexture);
  EXPECT_EQ(draws[1].renderTarget, post.smallSurface->GetSerial());
  EXPECT_EQ(TextureAt(draws[1], 0)->object, post.small2Texture);
  EXPECT_EQ(VertexAt<CPScreenVertex>(draws[0], 1).x, 511.5f);
  EXPECT_EQ(VertexAt<CPScreenVertex>(draws[0], 1).y, 383.5f);
  // One pass over the screen: the glow squared, the noise mixed in by its alpha, the screen kept
  // by one minus that alpha.
  const DrawRecord& composite = draws[2];
  EXPECT_EQ(composite.renderTarget, post.backBuffer->GetSerial());
  EXPECT_EQ(TextureAt(composite, 0)->object, post.smallTexture);
  EXPECT_EQ(TextureAt(composite, 1)->object, post.noise);
  using platform::gfx::testing::StageState;
  EXPECT_EQ(StageState(composite, 0, D3DTSS_COLOROP).value_or(D3DTOP_MODULATE),
            DWORD{D3DTOP_MODULATE});
  EXPECT_EQ(StageState(composite, 0, D3DTSS_COLORARG2), std::optional<DWORD>(D3DTA_TEXTURE));
  EXPECT_EQ(StageState(composite, 1, D3DTSS_COLOROP),
            std::optional<DWORD>(D3DTOP_BLENDTEXTUREALPHA));
  EXPECT_EQ(StageState(composite, 1, D3DTSS_TEXCOORDINDEX), std::optional<DWORD>(0));
  EXPECT_EQ(RenderState(composite, D3DRS_SRCBLEND).value_or(D3DBLEND_ONE), DWORD{D3DBLEND_ONE});
  EXPECT_EQ(RenderState(composite, D3DRS_DESTBLEND), std::optional<DWORD>(D3DBLEND_INVSRCALPHA));
  EXPECT_EQ(RenderState(composite, D3DRS_ALPHABLENDENABLE), std::optional<DWORD>(TRUE));
  EXPECT_EQ(post.bloomTextures.size(), 2u);
  // The stages are as they were for what comes after.
  DWORD op = 0, index = 0;
  render->device->GetTextureStageState(1, D3DTSS_COLOROP, &op);
  render->device->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &index);
  EXPECT_EQ(op, DWORD{D3DTOP_DISABLE});
  EXPECT_EQ(index, 1u);
}

// A full-screen device may be multisampled: its depth surface then fits no single-sampled target
// of the passes, and is bound again for the composites over the back buffer only.
TEST_F(BloomTest, EveryMultisampleSettingDrawsThePassesWithADepthSurfaceThatFits) {
  struct Case {
    int fullScreen, contrast;
    bool multisampled;
  };
  const Case cases[] = {{0, 1, false}, {1, 0, false}, {1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "full screen " << c.fullScreen << " contrast " << c.contrast);
    render.reset();
    platform::gfx::ResetHeadlessGraphics();
    platform::gfx::HeadlessSettings().adapter.multiSample = {{D3DMULTISAMPLE_NONMASKABLE, 4}};
    SettingFullScreen = c.fullScreen;
    SettingContrast = c.contrast;
    ASSERT_TRUE(StartRenderer());
    ASSERT_EQ(render->multisampleOn, c.multisampled);
    render->SetMotionBlur(0.5f);
    render->SetBlurAlpha(0x80);  // the blur through its own target
    DrawFrame();
    const CPBloom& post = render->postProcess;
    for (const LogEntry& fault :
         platform::gfx::testing::DrawLogReader(render->device).Entries(LogKind::Fault))
      ADD_FAILURE() << fault.text;
    const auto blur = DrawsAfter("motion blur");
    const auto bloom = DrawsAfter("bloom");
    ASSERT_EQ(blur.size(), 2u);
    ASSERT_EQ(bloom.size(), 3u);
    for (const auto* draws : {&blur, &bloom})
      for (const DrawRecord& d : *draws)
        EXPECT_EQ(d.depthStencil == 0, d.renderTarget != post.backBuffer->GetSerial());
    EXPECT_EQ(blur[1].depthStencil, post.depthSurface->GetSerial());
  }
}

// The 4x4 noise is magnified over the whole screen: its draw needs no mip filter. One wider than
// the screen is shrunk somewhere and keeps it; either way the filter is back after the pass.
TEST_F(BloomTest, TheNoiseDropsTheMipFilterOnlyWhenMagnifiedEverywhere) {
  const std::optional<DWORD> linear(D3DTEXF_LINEAR);
  DrawFrame();
  auto draws = DrawsAfter("bloom");
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(SamplerState(draws[2], 0, D3DSAMP_MIPFILTER), linear);
  EXPECT_EQ(SamplerState(draws[2], 1, D3DSAMP_MIPFILTER), std::nullopt);  // D3DTEXF_NONE
  DWORD after = 0;
  render->device->GetSamplerState(1, D3DSAMP_MIPFILTER, &after);
  EXPECT_EQ(after, DWORD{D3DTEXF_LINEAR});

  render->postProcess.Release();
  ASSERT_TRUE(tree.WriteFile("data/textures/noise.tga", SolidTga(2048, 4, 0x20FFFFFF)));
  render->postProcess.Init(render->device);
  DrawFrame();
  draws = DrawsAfter("bloom");
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(SamplerState(draws[2], 1, D3DSAMP_MIPFILTER), linear);
}

TEST_F(BloomTest, SettingsSwitchThePassesOff) {
  render->SetMotionBlur(0.5f);
  SettingBloom = 0;
  DrawFrame();
  EXPECT_TRUE(DrawsAfter("motion blur").empty());
  EXPECT_TRUE(DrawsAfter("bloom").empty());
  SettingBloom = 1;
  SettingBlur = 0;  // bloom without the blur: no motion blur
  DrawFrame();
  EXPECT_TRUE(DrawsAfter("motion blur").empty());
  EXPECT_EQ(DrawsAfter("bloom").size(), 3u);
}

TEST_F(BloomTest, WithoutItsEffectsBloomAddsNothingButTheNoise) {
  render->postProcess.Release();
  ASSERT_TRUE(tree.WriteFile("data/effects/bloom2.fx", "not an effect"));
  render->postProcess.Init(render->device);
  ASSERT_EQ(render->postProcess.bloom2Effect, nullptr);
  DrawFrame();
  const auto draws = DrawsAfter("bloom");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(TextureAt(draws[0], 0)->object, render->postProcess.noise);
  EXPECT_EQ(ReportsNaming("DXError if Render\\Bloom"), 1);
}

class BloomWithoutBlurEffectTest : public BloomTest {
 protected:
  BloomWithoutBlurEffectTest() { writeBlur = false; }
};

TEST_F(BloomWithoutBlurEffectTest, AMissingBlurEffectSkipsThePassAndTheFrameStillPresents) {
  EXPECT_EQ(render->postProcess.blurEffect, nullptr);
  render->SetMotionBlur(0.5f);
  DrawFrame();
  EXPECT_TRUE(DrawsAfter("motion blur").empty());
  EXPECT_EQ(DrawsAfter("bloom").size(), 3u);
  EXPECT_EQ(platform::gfx::testing::DrawLogReader(render->device).Entries(LogKind::Present).size(),
            1u);
}

}  // namespace
