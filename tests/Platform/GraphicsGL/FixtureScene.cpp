/*
 * Draws a test scene through a Direct3D 9 style device, and can also make the window's device for
 * it. A static Create loads an effect and an image, and Draw then renders one frame as a function
 * of the time passed in, so no animation state is kept between frames. Draw works in layers:
 * fixed-function ground and pyramid, the effect's quad, then a screen-space badge, each setting
 * the vertex format it needs. The presenter creates factory, device and scene in that order and
 * releases them in reverse. A failed Create returns null, and the half-built object's destructor
 * releases what had been made.
 */
#include "Platform/GraphicsGL/FixtureScene.h"

#include "Platform/FileSystem/FileSystem.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace platform::gfx {

namespace {

// The member order has to match the FVF code below, since the device reads position and then
// normal from raw memory.
struct LitVertex {
  D3DXVECTOR3 position;
  D3DXVECTOR3 normal;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

struct ColouredVertex {
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kColouredFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Already in pixels: with XYZRHW the device skips the world, view and projection transforms and
// lighting.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Float render states travel through a DWORD parameter as their bit pattern, not as a converted
// number: 6.0f becomes 0x40C00000, where a cast would pass 6.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

constexpr float kPi = 3.14159265f;

}  // namespace

// Takes its own reference on the device, which the destructor gives back, so the device outlives
// the scene's resources.
FixtureScene::FixtureScene(IDirect3DDevice9* device) : device_(device) { device_->AddRef(); }

FixtureScene::~FixtureScene() {
  SafeRelease(texture_);
  SafeRelease(effect_);
  SafeRelease(pool_);
  SafeRelease(device_);
}

std::unique_ptr<FixtureScene> FixtureScene::Create(IDirect3DDevice9* device, std::string& error) {
  if (!device) {
    error = "no device";
    return nullptr;
  }
  std::unique_ptr<FixtureScene> scene(new FixtureScene(device));
  std::vector<std::uint8_t> bytes;
  if (ReadWholeFile("Data\\Effects\\Demo.fx", bytes) != ReadStatus::Ok) {
    error = "cannot read Data\\Effects\\Demo.fx";
    return nullptr;
  }
  if (FAILED(D3DXCreateEffectPool(&scene->pool_))) {
    error = "no effect pool";
    return nullptr;
  }
  ID3DXBuffer* errors = nullptr;
  if (FAILED(D3DXCreateEffect(device, bytes.data(), static_cast<UINT>(bytes.size()), nullptr,
                              nullptr, 0, scene->pool_, &scene->effect_, &errors))) {
    // The compiler's text is copied into the string before its buffer is released. The buffer can
    // be null, hence the fallback wording.
    error = "Data\\Effects\\Demo.fx: ";
    error += errors ? static_cast<const char*>(errors->GetBufferPointer()) : "not an effect";
    SafeRelease(errors);
    return nullptr;
  }
  D3DXHANDLE technique = nullptr;
  // A null start handle searches from the first technique. The search can succeed with a null
  // handle when none validates, so the handle is checked as well.
  if (FAILED(scene->effect_->FindNextValidTechnique(nullptr, &technique)) || !technique ||
      FAILED(scene->effect_->SetTechnique(technique))) {
    error = "Data\\Effects\\Demo.fx: no technique runs on this device";
    return nullptr;
  }
  if (ReadWholeFile("Data\\Textures\\Demo.tga", bytes) != ReadStatus::Ok) {
    error = "cannot read Data\\Textures\\Demo.tga";
    return nullptr;
  }
  D3DXIMAGE_INFO info;
  if (FAILED(D3DXCreateTextureFromFileInMemoryEx(
          device, bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT,
          D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info,
          nullptr, &scene->texture_))) {
    error = "Data\\Textures\\Demo.tga: not an image";
    return nullptr;
  }
  // Draw sizes the badge from the image's dimensions, giving it one pixel for each texel.
  scene->textureWidth_ = info.Width;
  scene->textureHeight_ = info.Height;
  // Set once here; Draw relies on the effect keeping this texture from frame to frame.
  scene->effect_->SetTexture("g_tDiffuse", scene->texture_);
  return scene;
}

HRESULT FixtureScene::Draw(float seconds) {
  IDirect3DDevice9* d = device_;
  D3DVIEWPORT9 viewport;
  d->GetViewport(&viewport);
  // A viewport of height 0 divides by 1 instead.
  const float aspect = static_cast<float>(viewport.Width) /
                       static_cast<float>(viewport.Height ? viewport.Height : 1);

  D3DXMATRIX identity, view, projection, viewProjection;
  D3DXMatrixIdentity(&identity);
  const D3DXVECTOR3 eye(0.0f, 1.6f, -5.0f), at(0.0f, 0.2f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, kPi / 3.0f, aspect, 0.5f, 60.0f);
  // D3DX uses row vectors, so view comes before projection in the product.
  D3DXMatrixMultiply(&viewProjection, &view, &projection);

  HRESULT result = d->BeginScene();
  if (FAILED(result)) return result;
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);

  // Fixed function: a directional light, a fogged ground and a lit, turning pyramid.
  d->SetTransform(D3DTS_VIEW, &view);
  d->SetTransform(D3DTS_PROJECTION, &projection);
  d->SetTransform(D3DTS_WORLD, &identity);
  D3DLIGHT9 sun;
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {1.0f, 0.95f, 0.85f, 1.0f};
  sun.Direction = {0.5f, -1.0f, 0.6f};
  d->SetLight(0, &sun);
  d->LightEnable(0, TRUE);
  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  d->SetRenderState(D3DRS_AMBIENT, 0xFF303030u);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_FOGENABLE, TRUE);
  d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  d->SetRenderState(D3DRS_FOGSTART, FloatBits(6.0f));
  d->SetRenderState(D3DRS_FOGEND, FloatBits(40.0f));
  // Fog ends in the clear colour, so distant ground melts into the background. The linear factor
  // is (40 - d) / (40 - 6): at distance 23 half the ground's colour is left, from 40 on none.
  d->SetRenderState(D3DRS_FOGCOLOR, kBackground);
  d->SetTexture(0, nullptr);
  d->SetFVF(kLitFvf);

  D3DMATERIAL9 groundMaterial;
  groundMaterial.Diffuse = {0.35f, 0.6f, 0.3f, 1.0f};
  groundMaterial.Ambient = groundMaterial.Diffuse;
  d->SetMaterial(&groundMaterial);
  const D3DXVECTOR3 upward(0.0f, 1.0f, 0.0f);
  // Rows of strips, so that the fog, worked out per vertex, fades with the distance.
  for (int row = 0; row < 12; ++row) {
    // Row 0 spans z -4 to 0 and row 11 spans 40 to 44, so neighbouring rows share an edge and the
    // last one lies beyond the fog's end yet inside the far plane of 60.
    const float nearZ = -4.0f + static_cast<float>(row) * 4.0f, farZ = nearZ + 4.0f;
    const LitVertex strip[4] = {{{-30.0f, -1.0f, nearZ}, upward},
                                {{-30.0f, -1.0f, farZ}, upward},
                                {{30.0f, -1.0f, nearZ}, upward},
                                {{30.0f, -1.0f, farZ}, upward}};
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(LitVertex));
  }

  D3DMATERIAL9 pyramidMaterial;
  pyramidMaterial.Diffuse = {0.9f, 0.35f, 0.2f, 1.0f};
  pyramidMaterial.Ambient = pyramidMaterial.Diffuse;
  d->SetMaterial(&pyramidMaterial);
  D3DXMATRIX spin, place, world;
  D3DXMatrixRotationY(&spin, seconds * 0.8f);
  D3DXMatrixTranslation(&place, -1.7f, -1.0f, 0.5f);
  // Spin first, then place: the pyramid turns about its own axis. The other order would swing it
  // around the world's origin.
  D3DXMatrixMultiply(&world, &spin, &place);
  d->SetTransform(D3DTS_WORLD, &world);
  const D3DXVECTOR3 apex(0.0f, 1.6f, 0.0f);
  const D3DXVECTOR3 base[4] = {
      {-0.8f, 0.0f, -0.8f}, {0.8f, 0.0f, -0.8f}, {0.8f, 0.0f, 0.8f}, {-0.8f, 0.0f, 0.8f}};
  LitVertex faces[12];
  for (int i = 0; i < 4; ++i) {
    const D3DXVECTOR3& a = base[i];
    // The modulo closes the ring: face 3 joins corner 3 to corner 0.
    const D3DXVECTOR3& b = base[(i + 1) % 4];
    D3DXVECTOR3 ab = b - a, aApex = apex - a, normal;
    // This operand order makes the normal point outwards. For face 0, (0.8, 1.6, 0.8) x (1.6, 0,
    // 0) gives (0, 1.28, -2.56), up and towards the camera. All three vertices share it, so the
    // face is shaded flat.
    D3DXVec3Cross(&normal, &aApex, &ab);
    D3DXVec3Normalize(&normal, &normal);
    faces[i * 3] = {a, normal};
    faces[i * 3 + 1] = {apex, normal};
    faces[i * 3 + 2] = {b, normal};
  }
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, faces, sizeof(LitVertex));
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);

  // The effect: the texture on a quad turning about its upright axis, its tint slowly pulsing.
  D3DXMATRIX quadSpin, quadPlace, quadWorld;
  D3DXMatrixRotationY(&quadSpin, seconds * 1.3f);
  D3DXMatrixTranslation(&quadPlace, 1.1f, 0.4f, 0.0f);
  D3DXMatrixMultiply(&quadWorld, &quadSpin, &quadPlace);
  effect_->SetMatrix("g_mWorld", &quadWorld);
  effect_->SetMatrix("g_mViewProjection", &viewProjection);
  // Swings between 0.5 and 1.0, starting at 0.75 for time 0, and scales just the green of the
  // tint.
  const float pulse = 0.75f + 0.25f * std::sin(seconds * 2.0f);
  const D3DXVECTOR4 tint(1.0f, pulse, 1.0f, 1.0f);
  effect_->SetVector("g_vTint", &tint);
  const ColouredVertex quad[4] = {{-1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                                  {1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
                                  {-1.0f, -1.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
                                  {1.0f, -1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f}};
  d->SetFVF(kColouredFvf);
  // A pass without its own vertex program places the quad by the device transforms, not by the
  // effect's matrices.
  d->SetTransform(D3DTS_WORLD, &quadWorld);
  UINT passes = 0;
  // With flags 0, Begin saves the device state and End restores it, so the passes' states do not
  // leak into the badge. Begin also reports how many passes to run.
  if (SUCCEEDED(effect_->Begin(&passes, 0))) {
    for (UINT pass = 0; pass < passes; ++pass) {
      effect_->BeginPass(pass);
      d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColouredVertex));
      effect_->EndPass();
    }
    effect_->End();
  }

  // The badge: the texture one texel per pixel in the top-left corner, its hole cut by alpha test.
  const float left = static_cast<float>(kBadgeLeft) - 0.5f,
              top = static_cast<float>(kBadgeTop) - 0.5f;
  const float right = left + static_cast<float>(textureWidth_),
              bottom = top + static_cast<float>(textureHeight_);
  const ScreenVertex badge[4] = {{left, top, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                                 {right, top, 0.0f, 1.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
                                 {left, bottom, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
                                 {right, bottom, 0.0f, 1.0f, 0xFFFFFFFFu, 1.0f, 1.0f}};
  d->SetTexture(0, texture_);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // Alpha 0x80 and above is drawn, 0x7F and below is discarded.
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  d->SetRenderState(D3DRS_ALPHAREF, 0x80);
  d->SetFVF(kScreenFvf);
  result = d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, badge, sizeof(ScreenVertex));
  // Left on, the alpha test would also apply to the ground and pyramid of the next frame.
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetTexture(0, nullptr);
  d->EndScene();
  return result;
}

// ---------------------------------------------------------------------------------------------
std::unique_ptr<FixturePresenter> FixturePresenter::Create(void* nativeWindow, UINT width, UINT height,
                                                     bool fullScreen, std::string& error) {
  std::unique_ptr<FixturePresenter> presenter(new FixturePresenter());
  presenter->direct3D_ = Direct3DCreate9(D3D_SDK_VERSION);
  if (!presenter->direct3D_) {
    error = "no graphics backend";
    return nullptr;
  }
  D3DPRESENT_PARAMETERS params;
  params.BackBufferWidth = width;
  params.BackBufferHeight = height;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.Windowed = fullScreen ? FALSE : TRUE;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D24S8;
  params.hDeviceWindow = nativeWindow;
  // Present does not wait for the display's refresh.
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  const HRESULT created = presenter->direct3D_->CreateDevice(
      D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nativeWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING,
      &params, &presenter->device_);
  if (FAILED(created)) {
    error = "the graphics device could not be made";
    return nullptr;
  }
  presenter->scene_ = FixtureScene::Create(presenter->device_, error);
  // The scene's Create has already put the reason in the error string.
  if (!presenter->scene_) return nullptr;
  return presenter;
}

FixturePresenter::~FixturePresenter() {
  // The scene's resources go before the device that made them, and the device before its factory.
  scene_.reset();
  SafeRelease(device_);
  SafeRelease(direct3D_);
}

HRESULT FixturePresenter::Frame(float seconds) {
  const HRESULT level = device_->TestCooperativeLevel();
  // A lost device, or one waiting for a Reset, is reported to the caller; no Reset is made here.
  if (FAILED(level)) return level;
  const HRESULT drawn = scene_->Draw(seconds);
  const HRESULT presented = device_->Present(nullptr, nullptr, nullptr, nullptr);
  // Present runs even after a failed draw, and the draw's failure takes precedence in the result.
  return FAILED(drawn) ? drawn : presented;
}

}  // namespace platform::gfx
