/*
 * Runs two full-screen passes over the picture in the back buffer: a motion blur and a glow with
 * noise. Init stores the device, loads the effects and textures and builds the render targets; a
 * load that fails leaves a null pointer, and the passes test those pointers instead of the
 * results. Both passes set the post states, copy the back buffer with StretchRect, draw quads
 * through effects or fixed texture stages, and end by setting fixed render states. Release drops
 * everything and also forgets the device, so Init has to run again before anything is drawn.
 */
#include "Render/Bloom.h"

#include "Core/Log.h"
#include "Core/Settings.h"
#include "Files/FileReader.h"
#include "Platform/Graphics/DXErr.h"
#include "Render/Render.h"
#include "Render/RenderBlock.h"

namespace {

constexpr const char* kSource = "Render\\Bloom";

template <class T>
void Drop(T*& object) {
  SafeRelease(object);
}

}  // namespace

CPBloom::CPBloom() = default;

CPBloom::~CPBloom() { Release(); }

void CPBloom::ReportDX(int line, HRESULT hr) const {
  CPLog::Instance().DXError(kSource, line, DXGetErrorString(hr), DXGetErrorDescription(hr));
}

// Leaves *effect null whenever it fails, so Init can ignore the result and the passes just test
// the pointer. The device member must be set first.
HRESULT CPBloom::LoadEffect(const std::string& path, ID3DXEffect** effect) {
  *effect = nullptr;
  CPFileReader reader(path);
  HRESULT hr = reader.Load();
  if (FAILED(hr)) return hr;
  hr = D3DXCreateEffect(device, reader.GetData(), reader.GetSize(), nullptr, nullptr, 0, nullptr,
                        effect, nullptr);
  if (FAILED(hr)) {
    ReportDX(__LINE__, hr);
    *effect = nullptr;
    return hr;
  }
  // A null start asks for the first technique that validates on this device, so the order of
  // techniques in the effect file decides.
  D3DXHANDLE technique = nullptr;
  (*effect)->FindNextValidTechnique(nullptr, &technique);
  (*effect)->SetTechnique(technique);
  return S_OK;
}

HRESULT CPBloom::LoadTexture(const std::string& path, IDirect3DTexture9** texture) {
  *texture = nullptr;
  CPFileReader reader(path);
  HRESULT hr = reader.Load();
  if (FAILED(hr)) return hr;
  // The managed pool lets Direct3D restore the texture after a device reset, unlike the
  // default-pool targets. The level argument builds a full mip chain, which is what NoiseMagnified
  // is concerned with.
  hr = D3DXCreateTextureFromFileInMemoryEx(
      device, reader.GetData(), reader.GetSize(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_FILTER_BOX | D3DX_FILTER_DITHER, 0,
      nullptr, nullptr, texture);
  if (FAILED(hr)) {
    ReportDX(__LINE__, hr);
    *texture = nullptr;
  }
  return hr;
}

// Gathers the effect's top-level texture parameters, so RunSmallEffect can bind its source without
// knowing their names. The list is cleared first, so a missing effect yields an empty list.
void CPBloom::CollectTextureParameters(ID3DXEffect* effect, std::vector<D3DXHANDLE>& handles) {
  handles.clear();
  if (!effect) return;
  D3DXEFFECT_DESC desc;
  if (FAILED(effect->GetDesc(&desc))) return;
  for (UINT k = 0; k < desc.Parameters; ++k) {
    D3DXHANDLE parameter = effect->GetParameter(nullptr, k);
    if (!parameter) break;
    D3DXPARAMETER_DESC parameterDesc;
    if (SUCCEEDED(effect->GetParameterDesc(parameter, &parameterDesc)) &&
        parameterDesc.Type == D3DXPT_TEXTURE)
      handles.push_back(parameter);
  }
}

HRESULT CPBloom::Init(IDirect3DDevice9* newDevice) {
  device = newDevice;
  if (!device) return E_FAIL;
  LoadEffect("data/effects/bloom.fx", &bloomEffect);
  CollectTextureParameters(bloomEffect, bloomTextures);
  LoadEffect("data/effects/bloom2.fx", &bloom2Effect);
  CollectTextureParameters(bloom2Effect, bloom2Textures);
  // These are loaded when the setting is on during Init. Turning it on later draws no blur until
  // Init runs again, since RenderMotionBlur also tests blurEffect.
  if (SettingBlur) {
    LoadTexture("data/TEXTUREs/blurmask_2.tga", &blurMask);
    LoadEffect("data/effects/blur.fx", &blurEffect);
    CollectTextureParameters(blurEffect, blurTextures);
    if (blurEffect) {
      blurHandles_.source = blurEffect->GetParameterByName(nullptr, "tex0");
      blurHandles_.mask = blurEffect->GetParameterByName(nullptr, "tex1");
      blurHandles_.speedRatio = blurEffect->GetParameterByName(nullptr, "SpeedRatio");
      blurHandles_.forward = blurEffect->GetParameterByName(nullptr, "Forward");
    }
  }
  LoadTexture("data/TEXTUREs/noise.tga", &noise);
  CreateTargets();
  return S_OK;
}

HRESULT CPBloom::CreateTargets() {
  if (!device) return S_OK;
  // Both getters add a reference, which Release gives back. Release must come before a second
  // call, because the pointers here, the targets' included, are simply overwritten.
  device->GetRenderTarget(0, &backBuffer);
  device->GetDepthStencilSurface(&depthSurface);
  D3DSURFACE_DESC desc;
  D3DFORMAT format = D3DFMT_A8R8G8B8;
  if (backBuffer && SUCCEEDED(backBuffer->GetDesc(&desc))) {
    format = desc.Format;
    // Direct3D 9 puts pixel centres on whole coordinates, so a quad from -0.5 to 1023.5 covers a
    // width of 1024 exactly. Adding 0.5 below gives the size back; without a back buffer
    // description the 1024 x 768 default stays.
    fullQuad_ = {static_cast<float>(desc.Width) - 0.5f, static_cast<float>(desc.Height) - 0.5f};
  }
  const UINT width = static_cast<UINT>(fullQuad_.right + 0.5f);
  const UINT height = static_cast<UINT>(fullQuad_.bottom + 0.5f);
  struct Target {
    UINT width, height;
    IDirect3DTexture9** texture;
    IDirect3DSurface9** surface;
  };
  const Target targets[] = {{kSmallWidth, kSmallHeight, &smallTexture, &smallSurface},
                            {kSmallWidth, kSmallHeight, &small2Texture, &small2Surface},
                            {width, height, &blurTexture, &blurSurface},
                            {width, height, &copyTexture, &copySurface}};
  // A surface is fetched once its texture exists, so a non-null surface implies its texture; the
  // passes rely on this and test the surface.
  for (const Target& target : targets) {
    if (SUCCEEDED(device->CreateTexture(target.width, target.height, 1, D3DUSAGE_RENDERTARGET,
                                        format, D3DPOOL_DEFAULT, target.texture, nullptr)))
      (*target.texture)->GetSurfaceLevel(0, target.surface);
  }
  return S_OK;
}

// Has to run before a device reset, which cannot succeed while default-pool targets or references
// to the back buffer and depth surface are still held.
HRESULT CPBloom::Release() {
  Drop(smallSurface);
  Drop(smallTexture);
  Drop(small2Surface);
  Drop(small2Texture);
  Drop(blurSurface);
  Drop(blurTexture);
  Drop(copySurface);
  Drop(copyTexture);
  Drop(backBuffer);
  Drop(depthSurface);
  return ReleaseTextures();
}

HRESULT CPBloom::ReleaseTextures() {
  Drop(blurMask);
  Drop(noise);
  Drop(bloomEffect);
  Drop(bloom2Effect);
  Drop(blurEffect);
  // With no device the render calls return early. The handle lists are emptied too, because the
  // handles belong to the effects just released.
  device = nullptr;
  bloomTextures.clear();
  bloom2Textures.clear();
  blurTextures.clear();
  blurHandles_ = BlurHandles();
  return S_OK;
}

void CPBloom::SetPostStates() {
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  for (DWORD sampler : {0u, 1u}) {
    device->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  }
  device->SetFVF(kScreenVertexFvf);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

// Sets fixed values instead of saved ones: wrap addressing, depth test, fog and lighting come back
// on whatever they were before.
void CPBloom::EndPostStates() {
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetFVF(kVertexFvf);
  // The textures the passes bound would otherwise stay bound as render targets' textures.
  device->SetTexture(0, nullptr);
  if (CPRender::Instance) CPRender::Instance->SetTextureFilters();
}

// The screen's depth surface may be multisampled or larger than a target of these passes, and
// no such surface can serve with it; the post states test no depth, so none is bound there.
void CPBloom::DetachDepth() { device->SetDepthStencilSurface(nullptr); }

// The corners run top right, bottom right, top left, bottom left, as a strip needs. Texture
// coordinates from 0 to 1 stretch the whole source over the quad, whatever its size.
void CPBloom::DrawQuad(float right, float bottom, D3DCOLOR diffuse) {
  const CPScreenVertex quad[4] = {{right, -0.5f, 1, 1, diffuse, 1, 0},
                                  {right, bottom, 1, 1, diffuse, 1, 1},
                                  {-0.5f, -0.5f, 1, 1, diffuse, 0, 0},
                                  {-0.5f, bottom, 1, 1, diffuse, 0, 1}};
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CPScreenVertex));
}

void CPBloom::RunSmallEffect(ID3DXEffect* effect, const std::vector<D3DXHANDLE>& handles,
                             IDirect3DTexture9* source, IDirect3DSurface9* target) {
  if (!effect || !source || !target) return;
  device->SetRenderTarget(0, target);
  DetachDepth();
  UINT passes = 0;
  if (FAILED(effect->Begin(&passes, 0))) return;
  // Set between Begin and BeginPass, so BeginPass applies them and no CommitChanges is needed.
  for (D3DXHANDLE handle : handles) effect->SetTexture(handle, source);
  for (UINT pass = 0; pass < passes; ++pass) {
    if (FAILED(effect->BeginPass(pass))) continue;
    DrawQuad(kSmallWidth - 0.5f, kSmallHeight - 0.5f, 0xFFFFFFFF);
    effect->EndPass();
  }
  effect->End();
}

HRESULT CPBloom::RenderMotionBlur(float speedRatio, std::uint8_t alpha) {
  if (!enabled || !SettingBlur || !device) return S_OK;
  // The blur writes opaque pixels, so an opaque composite would only copy them over the screen:
  // then it draws onto the screen itself, one full-screen pass fewer.
  const bool direct = alpha == 255;
  if (!backBuffer || !copySurface || (!direct && !blurSurface) || !blurEffect) return S_OK;
  SetPostStates();
  device->StretchRect(backBuffer, nullptr, copySurface, nullptr, D3DTEXF_LINEAR);
  if (!direct) {
    device->SetRenderTarget(0, blurSurface);
    DetachDepth();
  }
  UINT passes = 0;
  if (SUCCEEDED(blurEffect->Begin(&passes, 0))) {
    if (blurHandles_.source) blurEffect->SetTexture(blurHandles_.source, copyTexture);
    if (blurHandles_.mask) blurEffect->SetTexture(blurHandles_.mask, blurMask);
    if (blurHandles_.speedRatio) blurEffect->SetFloat(blurHandles_.speedRatio, speedRatio);
    if (blurHandles_.forward) blurEffect->SetInt(blurHandles_.forward, 1);
    for (UINT pass = 0; pass < passes; ++pass) {
      if (FAILED(blurEffect->BeginPass(pass))) continue;
      DrawQuad(fullQuad_.right, fullQuad_.bottom, 0xFFFFFFFF);
      blurEffect->EndPass();
    }
    blurEffect->End();
  }
  if (!direct) {
    device->SetDepthStencilSurface(depthSurface);
    device->SetRenderTarget(0, backBuffer);
    // No blend factors are set here. With the source-alpha pair that RenderBloom leaves behind,
    // alpha 64 mixes about a quarter of the blur with three quarters of the screen.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetTexture(0, blurTexture);
    DrawQuad(fullQuad_.right, fullQuad_.bottom, D3DCOLOR_ARGB(alpha, 0xFF, 0xFF, 0xFF));
  }
  EndPostStates();
  return S_OK;
}

// A noise no larger than the screen is magnified all over it, so no pixel reads below its top
// level; without the mip filter a software rasteriser skips the per-pixel level choice. The end
// states put the filter back.
bool CPBloom::NoiseMagnified() const {
  D3DSURFACE_DESC top;
  // On a 1024 x 768 screen a 256 x 256 noise passes and a 2048 wide one does not. The noise must
  // not be null here; both callers test it.
  return SUCCEEDED(noise->GetLevelDesc(0, &top)) &&
         top.Width <= static_cast<UINT>(fullQuad_.right + 0.5f) &&
         top.Height <= static_cast<UINT>(fullQuad_.bottom + 0.5f);
}

// The glow is added as its own square (source colour times source colour, plus the screen), and
// the noise then blended over by its alpha a: (screen + glow²)(1 - a) + noise · a. One pass gives
// the same: stage 0 squares the glow, stage 1 mixes in the noise by its alpha, and the blend adds
// the screen times 1 - a.
void CPBloom::CompositeGlowAndNoise() {
  // EndPostStates does not reset these stage settings, so they are saved here and put back after
  // the draw; otherwise later drawing would go on mixing in a second stage.
  DWORD saved[5] = {};
  const D3DTEXTURESTAGESTATETYPE kept[5] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                            D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1};
  DWORD savedIndex = 1;
  for (int i = 0; i < 5; ++i) device->GetTextureStageState(1, kept[i], &saved[i]);
  device->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &savedIndex);
  DWORD stage0[3] = {};
  device->GetTextureStageState(0, D3DTSS_COLOROP, &stage0[0]);
  device->GetTextureStageState(0, D3DTSS_COLORARG1, &stage0[1]);
  device->GetTextureStageState(0, D3DTSS_COLORARG2, &stage0[2]);

  // Per channel, with glow 0.5, noise 0.2, its alpha 0.25 and screen 0.4: stage 0 gives 0.25,
  // stage 1 gives 0.05 + 0.1875 = 0.2375, and the blend adds 0.4 * 0.75 = 0.3, making 0.5375, the
  // same as two passes.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTexture(0, smallTexture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  device->SetTexture(1, noise);
  // The quad has one set of texture coordinates, so stage 1 has to read set 0 as well.
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  // The noise's alpha becomes the output alpha, from which INVSRCALPHA takes the screen's share.
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  if (NoiseMagnified()) device->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  DrawQuad(fullQuad_.right, fullQuad_.bottom, 0xFFFFFFFF);

  device->SetTexture(1, nullptr);
  for (int i = 0; i < 5; ++i) device->SetTextureStageState(1, kept[i], saved[i]);
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, savedIndex);
  device->SetTextureStageState(0, D3DTSS_COLOROP, stage0[0]);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, stage0[1]);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, stage0[2]);
}

HRESULT CPBloom::RenderBloom() {
  if (!enabled || !device || !backBuffer || !smallSurface) return S_OK;
  SetPostStates();
  device->StretchRect(backBuffer, nullptr, smallSurface, nullptr, D3DTEXF_LINEAR);
  // small -> small2 -> small: no pass samples the target it writes. Without both effects the
  // unprocessed copy would only brighten the picture, so nothing is added.
  const bool glow = bloomEffect && bloom2Effect && small2Surface;
  if (glow) {
    RunSmallEffect(bloomEffect, bloomTextures, smallTexture, small2Surface);
    RunSmallEffect(bloom2Effect, bloom2Textures, small2Texture, smallSurface);
  }
  device->SetDepthStencilSurface(depthSurface);
  device->SetRenderTarget(0, backBuffer);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  if (glow && noise) {
    CompositeGlowAndNoise();
  } else if (glow) {
    // Source colour times itself plus the screen: a glow of 0.5 adds 0.25, while a faint one
    // nearly vanishes, 0.1 adding 0.01.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetTexture(0, smallTexture);
    DrawQuad(fullQuad_.right, fullQuad_.bottom, 0xFFFFFFFF);
  } else if (noise) {
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTexture(0, noise);
    if (NoiseMagnified()) device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    DrawQuad(fullQuad_.right, fullQuad_.bottom, 0xFFFFFFFF);
  }
  // Sets the source-alpha factors again, since EndPostStates does not touch them and the blur's
  // composite sets none.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  EndPostStates();
  return S_OK;
}
