// The demo particle effects on a real OpenGL context (Mesa's llvmpipe in CI): a particle square
// written by its type object, drawn with each effect, blended over the cleared target and read
// back through a lockable back buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Render/Camera.h"
#include "Render/DemoGLTest.h"
#include "Render/MaterialManager.h"
#include "Render/ParticleObject.h"

using namespace platform::gfx;

namespace {

constexpr std::uint32_t kBackground = 0xFF204060u;

// Channels within 2 of each other (blending rounds).
bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2)
      return false;
  return true;
}

class ParticleGL : public render_test::DemoGLTest {
 protected:
  void SetUp() override {
    DemoGLTest::SetUp();
    if (!Ready()) return;
    ResetFrameValues();
    manager_ = std::make_unique<CPMaterialManager>();
    manager_->SetDevice(device_);
    // Camera axes are the world axes: a square at z 0.5 of half-size 1 fills the clip square.
    D3DXMatrixIdentity(&camera_.viewInverse);
    CPPerspectiveCamera::Current = &camera_;
  }
  void TearDown() override {
    CPPerspectiveCamera::ResetCurrent();
    manager_.reset();
    DemoGLTest::TearDown();
  }

  // One fading particle of error.tga (magenta and black 8-pixel cells) at half its life, so its
  // vertex alpha is 256 × 0.5 = 128, drawn with the effect's chosen technique.
  void DrawHalfFadedParticle(const std::string& effectName) {
    CPParticleObject type;
    type.SetMaterial(manager_->GetMaterial(22, effectName, {"error.tga"}));
    CPParticle particle;
    particle.position = {0, 0, 0.5f};
    particle.size = 1;
    particle.lifetime = 1;
    particle.fades = true;
    type.AddParticle(particle);
    type.particles.front().age = 0.5f;
    std::vector<CPVertex> vertices(4);
    std::vector<std::uint16_t> indices(6);
    type.FillVertices(vertices.data(), indices.data(), 0, 0);
    ASSERT_EQ(vertices[0].diffuse >> 24, 128u);

    ID3DXEffect* effect = type.GetMaterial()->effect->effect;
    ASSERT_NE(effect, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Particles are plain world-space geometry: the frame places them with the view-projection.
    effect->SetMatrix("g_mViewProjection", &identity);
    type.GetMaterial()->effect->SetTextures(*type.GetMaterial()->textureBlock);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
    device_->BeginScene();
    device_->SetFVF(kVertexFvf);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    for (UINT pass = 0; pass < passes; ++pass) {
      effect->BeginPass(pass);
      device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices.data(), D3DFMT_INDEX16,
                                      vertices.data(), sizeof(CPVertex));
      effect->EndPass();
    }
    effect->End();
    device_->EndScene();
  }

  std::unique_ptr<CPMaterialManager> manager_;
  CPPerspectiveCamera camera_;
};

TEST_F(ParticleGL, DemoParticleEffectsBuildEveryTechnique) {
  for (const char* name : {"particle.fx", "particle_add.fx", "spot.fx", "shadow.fx"}) {
    CPRefPtr<CPEffect> effect = manager_->EffectManager()->GetEffect(name);
    ASSERT_NE(effect->effect, nullptr) << name;
    D3DXEFFECT_DESC desc;
    ASSERT_EQ(effect->effect->GetDesc(&desc), D3D_OK);
    ASSERT_EQ(desc.Techniques, 2u) << name;
    for (UINT i = 0; i < desc.Techniques; ++i)
      EXPECT_EQ(effect->effect->ValidateTechnique(effect->effect->GetTechnique(i)), D3D_OK)
          << name << " technique " << i;
    EXPECT_EQ(effect->effect->GetCurrentTechnique(), effect->effect->GetTechnique(0)) << name;
  }
}

TEST_F(ParticleGL, AHalfFadedParticleIsBlendedOverTheScene) {
  // The corner square's texture rows run bottom to top: screen pixel (12, 4) samples the cell in
  // column 1, row 7 (magenta), (4, 4) the cell in column 0, row 7 (black). Source weight 128/255.
  struct Case {
    const char* effect;
    std::uint32_t overMagenta, overBlack;
  };
  const Case cases[] = {
      // src × a + dst × (1 − a): magenta (255, 0, 255) over (32, 64, 96).
      {"particle.fx", 0xFF9020B0u, 0xFF10202Fu},
      // src × a + dst: the glow adds, black adds nothing.
      {"particle_add.fx", 0xFFA040E0u, kBackground},
  };
  for (const Case& c : cases) {
    DrawHalfFadedParticle(c.effect);
    EXPECT_TRUE(Near(Pixel(12, 4), c.overMagenta)) << c.effect << std::hex << ": " << Pixel(12, 4);
    EXPECT_TRUE(Near(Pixel(4, 4), c.overBlack)) << c.effect << std::hex << ": " << Pixel(4, 4);
  }
}

}  // namespace
