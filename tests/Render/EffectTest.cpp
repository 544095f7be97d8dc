/*
 * Checks how effect files are loaded by name, cached, and replaced by a substitute when they are
 * missing or do not compile. A test writes small effect sources, asks Effects().GetEffect for a
 * specification (a file name, optionally followed by a comma and an option) and inspects the D3DX
 * effect behind the result. SetUp puts working simple.fx and error.fx files in place first, and
 * some tests overwrite them to break the fallback itself. What was drawn is read back from the
 * device's draw log, and complaints are counted with ReportsNaming.
 */
#include <gtest/gtest.h>

#include <string>

#include "RenderTestSupport.h"

using namespace render_test;
using namespace platform::gfx;
using namespace platform::gfx::testing;

namespace {

// Technique names tell the files apart in the tests.
constexpr const char* kSimple =
    "texture tex0;\ntechnique Simple { pass P { Texture[0] = <tex0>; } }";
constexpr const char* kError = "technique Error { pass P { Lighting = false; } }";
// Pooled effects reading a shared value in their program.
std::string Pooled(const std::string& technique) {
  // The light is shared and read by the vertex program, so a value set through one pooled effect
  // shows up in the draw log of another. g_mViewInv is merely declared, which is enough for its
  // handle to be found. g_mWorld lacks "shared" and stays private to each effect.
  return "shared float4 g_vLight = {0, 0, 1, 1};\n"
         "shared float4x4 g_mViewInv;\n"
         "float4x4 g_mWorld;\n"
         "vertexshader VS { void main() { gl_Position = g_vLight * g_mWorld; } }\n"
         "technique " +
         technique + " { pass P { VertexShader = VS; } }\n";
}

class EffectLoading : public RenderResources {
 protected:
  void SetUp() override {
    WriteEffect("simple.fx", kSimple);
    WriteEffect("error.fx", kError);
  }
  // The name of the technique an effect runs, "" for none.
  static std::string Technique(const CPRefPtr<CPEffect>& effect) {
    // A null reference and an effect without a D3DX object both end here, which keeps them
    // distinct from a loaded effect that has no current technique, for which the result is "".
    if (!effect || !effect->effect) return "<no effect>";
    D3DXHANDLE technique = effect->effect->GetCurrentTechnique();
    D3DXTECHNIQUE_DESC desc;
    if (!technique || FAILED(effect->effect->GetTechniqueDesc(technique, &desc))) return "";
    return desc.Name;
  }
  static bool InPool(const CPRefPtr<CPEffect>& effect) {
    ID3DXEffectPool* pool = nullptr;
    // GetPool adds a reference to the pool it hands out, so it must be released again or the pool
    // would outlive its effects. The effect must have a D3DX object.
    effect->effect->GetPool(&pool);
    const bool pooled = pool != nullptr;
    SafeRelease(pool);
    return pooled;
  }
  // One triangle drawn through the effect's first pass.
  void DrawWith(ID3DXEffect* effect) {
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    IDirect3DDevice9* device = gfx.device;
    device->BeginScene();
    device->SetFVF(D3DFVF_XYZ);
    UINT passes = 0;
    // ASSERT_EQ returns from the enclosing function on failure, so this helper has to return void.
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    effect->BeginPass(0);
    // The stride is 12 bytes, three floats of 4 bytes for a position, so the nine floats make
    // three vertices.
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 12);
    effect->EndPass();
    effect->End();
    device->EndScene();
  }
};

TEST_F(EffectLoading, AMissingFileIsDrawnWithSimpleOutsideThePoolUnderItsOwnName) {
  for (const char* specification : {"foo.fx", "bar.fx,shared"}) {
    CPRefPtr<CPEffect> effect = Effects().GetEffect(specification);
    EXPECT_EQ(Technique(effect), "Simple") << specification;
    EXPECT_EQ(effect->name, specification);
    EXPECT_EQ(effect->TypeName(), std::string("CPEffect - ") + specification);
    EXPECT_FALSE(InPool(effect)) << specification;
  }
  // A substitute outside the pool cannot hand the shared values on.
  EXPECT_EQ(Effects().sharedEffect, nullptr);
  // A missing file is not a compile error, so nothing naming the effect source is reported, only
  // the two messages below.
  EXPECT_EQ(ReportsNaming("PEffect"), 0);
  // Named once each, however often asked for.
  Effects().GetEffect("foo.fx");
  // foo.fx has been requested twice by now; the second request was answered from the cache and
  // added no message.
  EXPECT_EQ(ReportsNaming("Data\\Effects\\foo.fx is missing, simple.fx stands in"), 1);
  EXPECT_EQ(ReportsNaming("Data\\Effects\\bar.fx is missing, simple.fx stands in"), 1);
}

TEST_F(EffectLoading, AFileThatDoesNotCompileIsReportedOnceAndDrawnWithError) {
  WriteEffect("broken.fx", "technique { pass P { NoSuchState = 1; } }");
  CPRefPtr<CPEffect> effect = Effects().GetEffect("broken.fx");
  EXPECT_EQ(Technique(effect), "Error");
  EXPECT_EQ(ReportsNaming("DXError if Render\\PEffect"), 1);
  // Cached under the requested specification: neither loaded nor reported again.
  EXPECT_EQ(Effects().GetEffect("broken.fx"), effect);
  EXPECT_EQ(ReportsNaming("DXError if Render\\PEffect"), 1);
  EXPECT_EQ(ReportsNaming("effect broken.fx cannot be used, error.fx stands in"), 1);
}

TEST_F(EffectLoading, AMissingFileWithSimpleBrokenIsDrawnWithError) {
  // Replaces the working file from SetUp. The chain is then foo.fx missing, simple.fx not
  // compiling, error.fx drawn, and the single DXError belongs to simple.fx.
  WriteEffect("simple.fx", "not an effect");
  EXPECT_EQ(Technique(Effects().GetEffect("foo.fx")), "Error");
  EXPECT_EQ(ReportsNaming("DXError if Render\\PEffect"), 1);
}

TEST_F(EffectLoading, ASecondRequestDoesNotReloadAndOptionsMakeAnotherEffect) {
  WriteEffect("water.fx", Pooled("Water"));
  CPRefPtr<CPEffect> plain = Effects().GetEffect("water.fx");
  // Changing the file on disk makes a reload visible: the technique would turn from "Water" into
  // "Error".
  WriteEffect("water.fx", kError);
  EXPECT_EQ(Effects().GetEffect("water.fx"), plain);
  EXPECT_EQ(Technique(plain), "Water");
  // The whole specification is the cache key, so adding an option makes a separate effect even
  // though the file is the same.
  CPRefPtr<CPEffect> shared = Effects().GetEffect("water.fx,shared");
  EXPECT_NE(shared, plain);
  EXPECT_FALSE(InPool(plain));
}

TEST_F(EffectLoading, TheFirstPooledEffectCarriesSharedValuesToEveryPooledEffect) {
  WriteEffect("water.fx", Pooled("Water"));
  WriteEffect("fire.fx", Pooled("Fire"));
  // A missing shared file comes first: its substitute is not pooled and does not take the role.
  Effects().GetEffect("gone.fx,shared");
  EXPECT_EQ(Effects().sharedEffect, nullptr);
  // The order matters: the first effect that really lands in the pool becomes sharedEffect, here
  // water and not fire.
  CPRefPtr<CPEffect> water = Effects().GetEffect("water.fx,shared");
  CPRefPtr<CPEffect> fire = Effects().GetEffect("fire.fx,shared");
  ASSERT_TRUE(InPool(water));
  EXPECT_EQ(Effects().sharedEffect, water->effect);
  EXPECT_NE(Effects().lightHandle, nullptr);
  EXPECT_NE(Effects().viewInverseHandle, nullptr);
  EXPECT_EQ(Effects().cameraPositionHandle, nullptr);  // not declared by these files

  const D3DXVECTOR4 sun(0.25f, -0.5f, 0.75f, 1.0f);
  // The value is set through water but drawn with fire, so it can reach the draw only by way of
  // the pool.
  Effects().sharedEffect->SetVector(Effects().lightHandle, &sun);
  DrawWith(fire->effect);
  const auto draws = DrawLogReader(gfx.device).Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].technique, "Fire");
  const LoggedParameter* light = Parameter(draws[0], "g_vLight");
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->floats, (std::vector<float>{0.25f, -0.5f, 0.75f, 1.0f}));
}

// Handles are looked up as tex0, tex1 and so on until a name is not found. In gap.fx tex1 is
// missing, so tex2 is never reached and one handle remains.
TEST_F(EffectLoading, TextureHandlesStopAtTheFirstMissingName) {
  WriteEffect("gap.fx", "texture tex0; texture tex2;\ntechnique T { pass P { } }");
  WriteEffect("two.fx", "texture tex0; texture tex1;\ntechnique T { pass P { } }");
  EXPECT_EQ(Effects().GetEffect("gap.fx")->textureHandles.size(), 1u);
  EXPECT_EQ(Effects().GetEffect("two.fx")->textureHandles.size(), 2u);
}

TEST_F(EffectLoading, SetTexturesBindsAsManyAsBothHaveAndCubeMapsAsCubes) {
  WriteEffect("two.fx", "texture tex0; textureCUBE tex1;\ntechnique T { pass P { } }");
  WriteTexture("a.tga", SolidTga(4, 4, 0xFFFF0000));
  WriteTexture("b.tga", SolidTga(4, 4, 0xFF00FF00));
  WriteTexture("sky.dds", CubeDds(4));
  CPRefPtr<CPEffect> effect = Effects().GetEffect("two.fx");
  auto bound = [&](const char* parameter) {
    IDirect3DBaseTexture9* texture = nullptr;
    effect->effect->GetTexture(parameter, &texture);
    if (texture) texture->Release();  // still held by the effect
    return texture;
  };

  // One texture for two handles: tex0 is bound and tex1 is left empty.
  effect->SetTextures(*Textures().GetTextureBlock({"a.tga"}));
  EXPECT_EQ(bound("tex0"), Textures().GetTexture("a.tga")->texture);
  EXPECT_EQ(bound("tex1"), nullptr);

  // Three textures for two handles: the third is ignored. The second was requested as a cube, so
  // its cubeTexture is what must be bound.
  effect->SetTextures(*Textures().GetTextureBlock({"b.tga", "sky.dds,cube", "a.tga"}));
  EXPECT_EQ(bound("tex0"), Textures().GetTexture("b.tga")->texture);
  IDirect3DBaseTexture9* cube = bound("tex1");
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube, Textures().GetTexture("sky.dds,cube")->cubeTexture);
  EXPECT_EQ(cube->GetType(), D3DRTYPE_CUBETEXTURE);
}

// Direct3D 9 devices do not offer pixel shader 4.0, so a technique requiring ps_4_0 never
// validates. In picky.fx the choice moves on to Small; hopeless.fx has nothing left to choose, and
// Begin then fails.
TEST_F(EffectLoading, NoValidTechniqueLeavesNoneAndTheFirstValidOneIsChosen) {
  WriteEffect("picky.fx",
              "technique Big requires ps_4_0 { pass P { } }\ntechnique Small { pass P { } }");
  WriteEffect("hopeless.fx", "technique Big requires ps_4_0 { pass P { } }");
  EXPECT_EQ(Technique(Effects().GetEffect("picky.fx")), "Small");
  CPRefPtr<CPEffect> hopeless = Effects().GetEffect("hopeless.fx");
  EXPECT_EQ(Technique(hopeless), "");
  UINT passes = 0;
  EXPECT_NE(hopeless->effect->Begin(&passes, 0), D3D_OK);
}

// The last step of the fallback: GetEffect still returns an object, but its D3DX effect is null.
// Texture binding and both device notifications must cope with that, and the empty effect is
// cached like any other.
TEST_F(EffectLoading, WithErrorBrokenTooTheEffectHasNoD3DXEffectAndIsHarmless) {
  WriteEffect("error.fx", "this is not an effect");
  WriteEffect("broken.fx", "neither is this");
  CPRefPtr<CPEffect> effect = Effects().GetEffect("broken.fx");
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->effect, nullptr);
  EXPECT_TRUE(effect->textureHandles.empty());
  effect->SetTextures(*Textures().GetTextureBlock({"a.tga"}));
  effect->OnLostDevice();
  effect->OnResetDevice();
  EXPECT_EQ(Effects().GetEffect("broken.fx"), effect);
}

TEST_F(EffectLoading, DeviceLossReachesEveryEffectSoTheDeviceCanReset) {
  WriteEffect("water.fx", Pooled("Water"));
  Effects().GetEffect("water.fx");
  // This file is missing, so a substitute is alive as well and has to be told about the loss too.
  Effects().GetEffect("other.fx");
  ASSERT_TRUE(SimulateDeviceLoss(gfx.device, 0));
  // An effect that was not told blocks the reset.
  EXPECT_NE(gfx.device->Reset(&gfx.params), D3D_OK);
  // The order is fixed: resources let go first, then the device resets, and only after a
  // successful reset are they restored.
  CPDeviceResource::LostAll();
  EXPECT_EQ(gfx.device->Reset(&gfx.params), D3D_OK);
  CPDeviceResource::ResetAll();
  DrawWith(Effects().GetEffect("water.fx")->effect);
  EXPECT_EQ(DrawLogReader(gfx.device).Draws().size(), 1u);
}

TEST_F(EffectLoading, RemovingASubstituteKeepsTheGenuineEntryOfItsName) {
  WriteEffect("broken.fx", "not an effect");
  CPRefPtr<CPEffect> genuine = Effects().GetEffect("error.fx");
  // The returned reference ends with this statement while the effect lives on, which leaves a
  // plain pointer to delete.
  CPEffect* substitute = Effects().GetEffect("broken.fx").Get();
  // The substitute carries the name error.fx but is cached under broken.fx. Its destruction must
  // therefore remove the entry that holds it, not the entry that matches its name, or the genuine
  // effect would be lost from the cache.
  EXPECT_EQ(substitute->name, "error.fx");
  delete substitute;
  EXPECT_EQ(Effects().effects.Find("broken.fx"), nullptr);
  EXPECT_EQ(Effects().GetEffect("error.fx"), genuine);
}

TEST_F(EffectLoading, WithoutADeviceNothingIsCreatedAndNothingFails) {
  // The file exists and is valid, so the missing device alone accounts for the null D3DX effect.
  manager->SetDevice(nullptr);
  CPRefPtr<CPEffect> effect = Effects().GetEffect("simple.fx");
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->effect, nullptr);
}

}  // namespace
