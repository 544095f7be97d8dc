// The OpenGL backend on a real context (Mesa's llvmpipe in CI): frames are drawn through the
// Direct3D-shaped API and read back through a lockable back buffer.
#include "Platform/GraphicsGL/GLBackend.h"

#include "Platform/FileSystem/FileSystem.h"
#include "Platform/Graphics/D3DX9.h"
#include "Platform/Graphics/HeadlessGraphics.h"
#include "Platform/Platform.h"
#include "Platform/PlatformLog.h"
#include "Platform/GraphicsGL/FixtureScene.h"
#include "Platform/GraphicsGL/FramePacer.h"
#include "Platform/GraphicsGL/GLSideBySide.h"
#include "Platform/GraphicsGL/GLTranslate.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "Core/Log.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace platform::gfx;

namespace {

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;
constexpr D3DCOLOR kClearColor = 0xFF203040u;

struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(sizeof(ScreenVertex) == 28);

struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A quad covering pixels [left, right) x [top, bottom) under Direct3D 9's pixel centres, listed
// clockwise on the screen as a triangle strip.
void Quad(ScreenVertex* out, float left, float top, float right, float bottom, D3DCOLOR color) {
  out[0] = {left - 0.5f, top - 0.5f, 0.5f, 1.0f, color, 0.0f, 0.0f};
  out[1] = {right - 0.5f, top - 0.5f, 0.5f, 1.0f, color, 1.0f, 0.0f};
  out[2] = {left - 0.5f, bottom - 0.5f, 0.5f, 1.0f, color, 0.0f, 1.0f};
  out[3] = {right - 0.5f, bottom - 0.5f, 0.5f, 1.0f, color, 1.0f, 1.0f};
}

int Channel(std::uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

class GLBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    // Held for the whole run: were the driver unloaded with the window, the leak checker at exit
    // could no longer tell the driver's own allocations from ours.
    if (SDL_GL_LoadLibrary(nullptr) != 0) return;
    window_ = SDL_CreateWindow("test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth,
                               kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_) return;
    // Only a machine without any OpenGL 3.3 context skips these tests.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext probe = SDL_GL_CreateContext(window_);
    if (!probe) return;
    SDL_GL_DeleteContext(probe);
    available_ = true;
  }

  static void TearDownTestSuite() {
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void SetUp() override {
    if (!available_) GTEST_SKIP() << "no OpenGL 3.3 context: " << SDL_GetError();
    Open({});
  }

  void Open(const GLBackendOptions& options) {
    SafeRelease(device_);
    SafeRelease(d3d_);
    d3d_ = CreateDirect3D(CreateGLFactory(options));
    ASSERT_NE(d3d_, nullptr);
    params_.BackBufferWidth = kWidth;
    params_.BackBufferHeight = kHeight;
    params_.BackBufferFormat = D3DFMT_X8R8G8B8;
    params_.Windowed = TRUE;
    params_.EnableAutoDepthStencil = TRUE;
    params_.AutoDepthStencilFormat = D3DFMT_D24S8;
    params_.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    params_.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    params_.hDeviceWindow = window_;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                 &params_, &device_),
              D3D_OK);
  }

  void TearDown() override {
    SafeRelease(device_);
    SafeRelease(d3d_);
  }

  // The back buffer as ARGB pixels, row 0 at the top.
  std::vector<std::uint32_t> BackBufferPixels() {
    IDirect3DSurface9* backBuffer = nullptr;
    EXPECT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    std::vector<std::uint32_t> pixels;
    if (!backBuffer) return pixels;
    D3DSURFACE_DESC desc;
    backBuffer->GetDesc(&desc);
    D3DLOCKED_RECT locked;
    if (backBuffer->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      width_ = desc.Width;
      for (UINT y = 0; y < desc.Height; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.pBits) +
                                                   static_cast<std::size_t>(y) * locked.Pitch);
        for (UINT x = 0; x < desc.Width; ++x) pixels.push_back(row[x] | 0xFF000000u);
      }
      backBuffer->UnlockRect();
    }
    backBuffer->Release();
    return pixels;
  }

  std::uint32_t At(const std::vector<std::uint32_t>& pixels, UINT x, UINT y) const {
    const std::size_t index = static_cast<std::size_t>(y) * width_ + x;
    return index < pixels.size() ? pixels[index] : 0;
  }

  // The window's pixels as the last Present left them, as ARGB with row 0 at the top. SDL's
  // offscreen driver draws into a single-buffered surface, which a swap leaves as it is.
  std::vector<std::uint32_t> WindowPixels(int& width, int& height) {
    SDL_GL_GetDrawableSize(window_, &width, &height);
    auto getIntegerv =
        reinterpret_cast<PFNGLGETINTEGERVPROC>(SDL_GL_GetProcAddress("glGetIntegerv"));
    auto bindFramebuffer =
        reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    auto readPixels = reinterpret_cast<PFNGLREADPIXELSPROC>(SDL_GL_GetProcAddress("glReadPixels"));
    std::vector<std::uint32_t> pixels;
    if (!getIntegerv || !bindFramebuffer || !readPixels || width <= 0 || height <= 0) return pixels;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    GLint bound = 0;  // the backend's binding, which its state cache expects back
    getIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    readPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(bound));
    for (int y = height - 1; y >= 0; --y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        pixels.push_back(0xFF000000u | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) |
                         p[2]);
      }
    return pixels;
  }

  // A managed A8R8G8B8 texture filled row by row from `texels`.
  IDirect3DTexture9* MakeTexture(UINT width, UINT height,
                                 const std::vector<std::uint32_t>& texels) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device_->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     &texture, nullptr),
              D3D_OK);
    if (!texture) return nullptr;
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < height; ++y)
      std::memcpy(
          static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
          texels.data() + static_cast<std::size_t>(y) * width, width * 4);
    texture->UnlockRect(0);
    return texture;
  }

  ID3DXEffect* MakeEffect(const std::string& text, ID3DXEffectPool* pool) {
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT result = D3DXCreateEffect(device_, text.data(), static_cast<UINT>(text.size()),
                                            nullptr, nullptr, 0, pool, &effect, &errors);
    EXPECT_EQ(result, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer())
                                         : "");
    SafeRelease(errors);
    return effect;
  }

  // One frame: the whole view covered by an unlit square of `colour` through the effect's first
  // pass, fogged towards black when `fog` is set.
  void DrawSquareThroughEffect(ID3DXEffect* effect, D3DCOLOR colour, BOOL fog) {
    struct ColouredVertex {
      float x, y, z;
      D3DCOLOR color;
    };
    const ColouredVertex square[4] = {
        {-1, 1, 0.5f, colour}, {1, 1, 0.5f, colour}, {-1, -1, 0.5f, colour}, {1, -1, 0.5f, colour}};
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_FOGENABLE, fog);
    device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000u);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    UINT passes = 0;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(ColouredVertex));
    effect->EndPass();
    effect->End();
    device_->EndScene();
  }

  inline static SDL_Window* window_ = nullptr;
  inline static bool available_ = false;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  D3DPRESENT_PARAMETERS params_;
  UINT width_ = kWidth;
};

TEST_F(GLBackendTest, ClearFillsTheViewportAndOnlyTheGivenRectangles) {
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0),
            D3D_OK);
  const D3DRECT rect{10, 5, 20, 8};
  ASSERT_EQ(device_->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  const auto pixels = BackBufferPixels();
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth) * kHeight);
  EXPECT_EQ(At(pixels, 0, 0), kClearColor);
  EXPECT_EQ(At(pixels, kWidth - 1, kHeight - 1), kClearColor);
  EXPECT_EQ(At(pixels, 10, 5), 0xFFFF0000u);  // the rectangle's top-left stays at the top
  EXPECT_EQ(At(pixels, 19, 7), 0xFFFF0000u);
  EXPECT_EQ(At(pixels, 20, 7), kClearColor);
  EXPECT_EQ(At(pixels, 19, 8), kClearColor);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(GLBackendTest, TexturedScreenQuadCoversExactPixelsWithTexelsInPlace) {
  // Texels: red, green / blue, white; row 0 is the top of the image.
  IDirect3DTexture9* texture =
      MakeTexture(2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu});
  ASSERT_NE(texture, nullptr);
  ScreenVertex quad[4];
  Quad(quad, 8, 4, 16, 12, 0xFFFFFFFFu);
  // Listed anticlockwise on the screen: the default cull mode removes it.
  ScreenVertex culled[3] = {{40, 40, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                            {30, 47, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                            {47, 47, 0.5f, 1, 0xFFFFFFFFu, 0, 0}};
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
  device_->SetFVF(kScreenFvf);
  device_->SetTexture(0, texture);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, culled, sizeof(ScreenVertex)), D3D_OK);
  device_->EndScene();
  const auto pixels = BackBufferPixels();
  EXPECT_EQ(At(pixels, 8, 4), 0xFFFF0000u);
  EXPECT_EQ(At(pixels, 15, 4), 0xFF00FF00u);
  EXPECT_EQ(At(pixels, 8, 11), 0xFF0000FFu);
  EXPECT_EQ(At(pixels, 15, 11), 0xFFFFFFFFu);
  EXPECT_EQ(At(pixels, 11, 7), 0xFFFF0000u);  // point filtering: the top-left texel's quarter
  EXPECT_EQ(At(pixels, 12, 8), 0xFFFFFFFFu);
  for (auto [x, y] : {std::pair{7u, 4u}, {16u, 4u}, {8u, 3u}, {8u, 12u}, {15u, 12u}, {16u, 11u}})
    EXPECT_EQ(At(pixels, x, y), kClearColor) << x << "," << y;
  EXPECT_EQ(At(pixels, 44, 45), kClearColor);

  // Culling off draws the anticlockwise triangle; its grey modulates the red texel it reads.
  for (ScreenVertex& v : culled) v.color = 0xFF808080u;
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->BeginScene();
  device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, culled, sizeof(ScreenVertex));
  device_->EndScene();
  const auto drawn = BackBufferPixels();
  EXPECT_EQ(At(drawn, 44, 45), 0xFF800000u);
  texture->Release();
}

TEST_F(GLBackendTest, LitFoggedTriangleThroughTheFixedFunctionPipeline) {
  // An orthographic camera 10 units deep; the triangle faces it at depth 5 and fills the centre.
  D3DXMATRIX projection;
  D3DXMatrixOrthoLH(&projection, 2.0f, 2.0f, 0.0f, 10.0f);
  device_->SetTransform(D3DTS_PROJECTION, &projection);
  const LitVertex triangle[3] = {{-1, -1, 5, 0, 0, -1}, {0, 1, 5, 0, 0, -1}, {1, -1, 5, 0, 0, -1}};

  D3DLIGHT9 light;
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  light.Direction = {0, 0, 1};
  device_->SetLight(3, &light);
  device_->LightEnable(3, TRUE);
  D3DMATERIAL9 material;
  material.Diffuse = {1, 0, 0, 1};
  material.Ambient = {0, 1, 0, 1};
  device_->SetMaterial(&material);
  device_->SetRenderState(D3DRS_AMBIENT, 0xFF404040u);  // a quarter of the material's green
  device_->SetFVF(kLitFvf);

  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(LitVertex));
  device_->EndScene();
  const std::uint32_t lit = At(BackBufferPixels(), kWidth / 2, kHeight / 2);
  EXPECT_EQ(Channel(lit, 16), 255);
  EXPECT_NEAR(Channel(lit, 8), 64, 1);
  EXPECT_EQ(Channel(lit, 0), 0);

  // Linear fog halfway between start and end mixes in half of the fog colour.
  device_->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device_->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  device_->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f));
  device_->SetRenderState(D3DRS_FOGEND, FloatBits(10.0f));
  device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu);
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(LitVertex));
  device_->EndScene();
  const auto pixels = BackBufferPixels();
  const std::uint32_t fogged = At(pixels, kWidth / 2, kHeight / 2);
  EXPECT_NEAR(Channel(fogged, 16), 128, 2);
  EXPECT_NEAR(Channel(fogged, 8), 32, 2);
  EXPECT_NEAR(Channel(fogged, 0), 128, 2);
  // The apex is at the top of the frame: y up in the world is up on the screen.
  EXPECT_EQ(At(pixels, kWidth / 2, 1), At(pixels, kWidth / 2, kHeight / 2));
  EXPECT_EQ(At(pixels, 1, 1), kClearColor);

  // A light turned away leaves only the ambient part.
  device_->LightEnable(3, FALSE);
  device_->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device_->BeginScene();
  device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(LitVertex));
  device_->EndScene();
  const std::uint32_t ambientOnly = At(BackBufferPixels(), kWidth / 2, kHeight / 2);
  EXPECT_EQ(Channel(ambientOnly, 16), 0);
  EXPECT_NEAR(Channel(ambientOnly, 8), 64, 1);

  // A point light at the eye, attenuated to a half: lit per vertex, where it falls at a slant
  // (5 / sqrt(27) and 5 / sqrt(26)), the centre gets a little less than half red. Out of its
  // range it adds nothing.
  D3DLIGHT9 point;
  point.Type = D3DLIGHT_POINT;
  point.Diffuse = {1, 1, 1, 1};
  point.Position = {0, 0, 0};
  point.Range = 100.0f;
  point.Attenuation0 = 2.0f;
  device_->SetLight(0, &point);
  device_->LightEnable(0, TRUE);
  device_->BeginScene();
  device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(LitVertex));
  device_->EndScene();
  EXPECT_NEAR(Channel(At(BackBufferPixels(), kWidth / 2, kHeight / 2), 16), 124, 2);
  point.Range = 4.0f;
  device_->SetLight(0, &point);
  device_->BeginScene();
  device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(LitVertex));
  device_->EndScene();
  EXPECT_EQ(Channel(At(BackBufferPixels(), kWidth / 2, kHeight / 2), 16), 0);
}

TEST_F(GLBackendTest, TargetWithoutAlphaReadsDestinationAlphaAsOne) {
  ScreenVertex clearAlpha[4], white[4];
  Quad(clearAlpha, 0, 0, 8, 8, 0x00FF0000u);  // writes alpha 0 where a target keeps alpha
  Quad(white, 0, 0, 8, 8, 0xFFFFFFFFu);
  device_->SetFVF(kScreenFvf);
  device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColor, 1.0f, 0);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, clearAlpha, sizeof(ScreenVertex));
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, white, sizeof(ScreenVertex));
  device_->EndScene();
  EXPECT_EQ(At(BackBufferPixels(), 4, 4), 0xFFFFFFFFu);
}

struct CombinerCase {
  const char* name;
  DWORD op0, arg01, arg02;
  DWORD op1, arg11, arg12;
  D3DCOLOR expected;
};

TEST_F(GLBackendTest, TextureStagesCombineLikeDirect3D) {
  constexpr D3DCOLOR texel = 0xFF8040C0u, diffuse = 0xFF804020u;
  IDirect3DTexture9* texture = MakeTexture(1, 1, {texel});
  ASSERT_NE(texture, nullptr);
  const CombinerCase cases[] = {
      {"texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, 0, texel},
      {"diffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, 0, diffuse},
      {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, 0,
       0xFF401018u},
      {"second stage", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_MODULATE,
       D3DTA_TEXTURE, D3DTA_CURRENT, 0xFF401018u},
      {"first disabled", D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_TEXTURE, D3DTOP_SELECTARG1,
       D3DTA_TEXTURE, 0, diffuse},
      {"factor", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, 0,
       0xFF00FF00u},
      {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, 0, D3DTOP_DISABLE, 0, 0,
       0xFF7FBF3Fu},
      {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, 0, 0xFFFF80E0u},
  };
  device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00u);
  device_->SetFVF(kScreenFvf);
  device_->SetTexture(0, texture);
  device_->SetTexture(1, texture);
  ScreenVertex quad[4];
  Quad(quad, 0, 0, 8, 8, diffuse);
  for (const CombinerCase& c : cases) {
    device_->SetTextureStageState(0, D3DTSS_COLOROP, c.op0);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg01);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg02);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, c.op1);
    device_->SetTextureStageState(1, D3DTSS_COLORARG1, c.arg11);
    device_->SetTextureStageState(1, D3DTSS_COLORARG2, c.arg12);
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    device_->EndScene();
    const std::uint32_t got = At(BackBufferPixels(), 4, 4);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(Channel(got, shift), Channel(c.expected, shift), 1) << c.name;
  }
  texture->Release();
}

// The fixed-function programs are generated for the lights, fog, specular, alpha test and stages
// a draw uses; these read back what each choice draws.

// An orthographic camera 10 units deep looking at a triangle that faces it at depth 5 and fills
// the centre of the frame.
void FacingTriangle(IDirect3DDevice9* device, LitVertex (&triangle)[3]) {
  D3DXMATRIX projection;
  D3DXMatrixOrthoLH(&projection, 2.0f, 2.0f, 0.0f, 10.0f);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  triangle[0] = {-1, -1, 5, 0, 0, -1};
  triangle[1] = {0, 1, 5, 0, 0, -1};
  triangle[2] = {1, -1, 5, 0, 0, -1};
  device->SetFVF(kLitFvf);
}

struct LightCase {
  const char* name;
  struct Light {
    DWORD index;
    D3DLIGHTTYPE type;
    D3DCOLORVALUE diffuse;
    float phi;  // spot lights' outer cone
    bool enabled;
  } lights[3];
  int count;
  D3DCOLOR expected;
};

TEST_F(GLBackendTest, LightsOfEachKindAddUpWhicheverSlotsAreEnabled) {
  // Directional lights shine along +z onto the triangle: their whole colour. Spot lights sit at
  // the eye aimed along +z: a wide cone lights each vertex by the cosine of its slant (5 /
  // sqrt(27), 5 / sqrt(26)), about 0.97 at the centre; a narrow one misses every vertex.
  const LightCase cases[] = {
      {"one directional", {{0, D3DLIGHT_DIRECTIONAL, {1, 0, 0, 1}, 0, true}}, 1, 0xFFFF0000u},
      {"directional slots 0 and 5 around a disabled 2",
       {{0, D3DLIGHT_DIRECTIONAL, {1, 0, 0, 1}, 0, true},
        {2, D3DLIGHT_DIRECTIONAL, {0, 0, 1, 1}, 0, false},
        {5, D3DLIGHT_DIRECTIONAL, {0, 1, 0, 1}, 0, true}},
       3,
       0xFFFFFF00u},
      {"wide spot and a directional",
       {{1, D3DLIGHT_SPOT, {1, 0, 0, 1}, 2.0f, true},
        {3, D3DLIGHT_DIRECTIONAL, {0, 0, 1, 1}, 0, true}},
       2,
       0xFFF700FFu},
      {"narrow spot", {{1, D3DLIGHT_SPOT, {1, 1, 1, 1}, 0.2f, true}}, 1, 0xFF000000u},
  };
  LitVertex triangle[3];
  FacingTriangle(device_, triangle);
  D3DMATERIAL9 material;
  material.Diffuse = {1, 1, 1, 1};
  device_->SetMaterial(&material);
  for (const LightCase& c : cases) {
    for (DWORD i = 0; i < 8; ++i) device_->LightEnable(i, FALSE);
    for (int i = 0; i < c.count; ++i) {
      const LightCase::Light& l = c.lights[i];
      D3DLIGHT9 light;
      light.Type = l.type;
      light.Diffuse = l.diffuse;
      light.Direction = {0, 0, 1};
      light.Position = {0, 0, 0};
      light.Range = 100.0f;
      light.Attenuation0 = 1.0f;
      light.Theta = l.phi * 0.5f;
      light.Phi = l.phi;
      light.Falloff = 1.0f;
      device_->SetLight(l.index, &light);
      device_->LightEnable(l.index, l.enabled);
    }
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(LitVertex));
    device_->EndScene();
    const std::uint32_t got = At(BackBufferPixels(), kWidth / 2, kHeight / 2);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(Channel(got, shift), Channel(c.expected, shift), 2) << c.name;
  }
}

// A lit program whose colours all come from the material has them folded into its uniforms; one
// that reads a colour from the vertex multiplies per vertex. Both light alike.
TEST_F(GLBackendTest, MaterialColoursLightAlikeFoldedOrReadFromTheVertex) {
  struct ColouredLitVertex {
    float x, y, z, nx, ny, nz;
    D3DCOLOR diffuse;
  };
  LitVertex lit[3];
  FacingTriangle(device_, lit);
  ColouredLitVertex coloured[3];
  for (int i = 0; i < 3; ++i)
    coloured[i] = {lit[i].x, lit[i].y, lit[i].z, lit[i].nx, lit[i].ny, lit[i].nz, 0xFF80FFFFu};
  // Red light on a half-red diffuse: 128 red; the light's ambient green on a green ambient
  // material: 128 green; half-blue emissive: 128 blue.
  D3DLIGHT9 light;
  light.Diffuse = {1, 0, 0, 1};
  light.Ambient = {0, 0.5f, 0, 1};
  light.Direction = {0, 0, 1};
  device_->SetLight(0, &light);
  device_->LightEnable(0, TRUE);
  D3DMATERIAL9 material;
  material.Diffuse = {128.0f / 255.0f, 1, 1, 1};
  material.Ambient = {0, 1, 0, 1};
  material.Emissive = {0, 0, 0.5f, 0};
  device_->SetMaterial(&material);
  auto draw = [&](bool fromVertex) {
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    if (fromVertex) {
      device_->SetFVF(kLitFvf | D3DFVF_DIFFUSE);
      device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, coloured, sizeof(ColouredLitVertex));
    } else {
      device_->SetFVF(kLitFvf);
      device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, lit, sizeof(LitVertex));
    }
    device_->EndScene();
    return At(BackBufferPixels(), kWidth / 2, kHeight / 2);
  };
  for (bool fromVertex : {false, true}) {
    const std::uint32_t got = draw(fromVertex);
    for (int shift : {16, 8, 0}) EXPECT_NEAR(Channel(got, shift), 128, 1) << fromVertex;
  }
}

struct FogCase {
  const char* name;
  DWORD enable, vertexMode, tableMode;
  float density;
  bool pretransformed;
  int expected;  // of white fogged towards black at depth 5
};

TEST_F(GLBackendTest, FogModesFadeByDepthAndSkipPretransformedVertices) {
  const FogCase cases[] = {
      {"off", FALSE, D3DFOG_LINEAR, D3DFOG_NONE, 0.1f, false, 255},
      {"linear 0 to 10", TRUE, D3DFOG_LINEAR, D3DFOG_NONE, 0.1f, false, 128},
      {"exp, density 0.1: e^-0.5", TRUE, D3DFOG_EXP, D3DFOG_NONE, 0.1f, false, 155},
      {"exp2, density 0.1: e^-0.25", TRUE, D3DFOG_EXP2, D3DFOG_NONE, 0.1f, false, 199},
      {"table mode over vertex mode", TRUE, D3DFOG_EXP, D3DFOG_LINEAR, 0.1f, false, 128},
      {"pre-transformed", TRUE, D3DFOG_LINEAR, D3DFOG_NONE, 0.1f, true, 255},
  };
  LitVertex triangle[3];
  FacingTriangle(device_, triangle);
  ScreenVertex quad[4];
  Quad(quad, 0, 0, kWidth, kHeight, 0xFFFFFFFFu);
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000u);
  device_->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f));
  device_->SetRenderState(D3DRS_FOGEND, FloatBits(10.0f));
  for (const FogCase& c : cases) {
    device_->SetRenderState(D3DRS_FOGENABLE, c.enable);
    device_->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
    device_->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
    device_->SetRenderState(D3DRS_FOGDENSITY, FloatBits(c.density));
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    if (c.pretransformed) {
      device_->SetFVF(kScreenFvf);
      device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    } else {
      device_->SetFVF(kLitFvf);
      device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(LitVertex));
    }
    device_->EndScene();
    const std::uint32_t got = At(BackBufferPixels(), kWidth / 2, kHeight / 2);
    for (int shift : {16, 8, 0}) EXPECT_NEAR(Channel(got, shift), c.expected, 2) << c.name;
  }
}

TEST_F(GLBackendTest, SpecularIsAddedOnlyWhenEnabledAndReadByStagesAlways) {
  // A red material under a white light along the view axis: the halfway vector is the normal,
  // so a blue specular material adds all its blue.
  LitVertex triangle[3];
  FacingTriangle(device_, triangle);
  D3DLIGHT9 light;
  light.Diffuse = {1, 1, 1, 1};
  light.Specular = {1, 1, 1, 1};
  light.Direction = {0, 0, 1};
  device_->SetLight(0, &light);
  device_->LightEnable(0, TRUE);
  D3DMATERIAL9 material;
  material.Diffuse = {1, 0, 0, 1};
  material.Specular = {0, 0, 1, 1};
  material.Power = 1.0f;
  device_->SetMaterial(&material);
  struct SpecularVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
  };
  SpecularVertex quad[4];
  const float corners[4][2] = {{-0.5f, -0.5f},
                               {kWidth - 0.5f, -0.5f},
                               {-0.5f, kHeight - 0.5f},
                               {kWidth - 0.5f, kHeight - 0.5f}};
  for (int i = 0; i < 4; ++i)
    quad[i] = {corners[i][0], corners[i][1], 0.5f, 1.0f, 0xFF400000u, 0xFF002000u};
  auto draw = [&](bool lit) {
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    if (lit) {
      device_->SetFVF(kLitFvf);
      device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(LitVertex));
    } else {
      device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
      device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SpecularVertex));
    }
    device_->EndScene();
    return At(BackBufferPixels(), kWidth / 2, kHeight / 2);
  };
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);  // no texture: diffuse
  EXPECT_EQ(draw(true), 0xFFFF0000u);
  EXPECT_EQ(draw(false), 0xFF400000u);
  device_->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  const std::uint32_t highlighted = draw(true);
  EXPECT_EQ(highlighted & 0xFFFFFF00u, 0xFFFF0000u);
  EXPECT_NEAR(Channel(highlighted, 0), 255, 2);
  EXPECT_EQ(draw(false), 0xFF402000u);
  // A stage reads the specular colour whether or not it is added.
  device_->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_SPECULAR);
  device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  EXPECT_EQ(draw(false), 0xFF402000u);
}

struct AlphaTestCase {
  DWORD enable, func, ref, alpha;
  bool drawn;
};

const char kAlphaEffect[] = R"(
float g_fAlpha;
vertexshader PlaceVS { void main() { gl_Position = in_Position; } }
pixelshader AlphaPS { void main() { out_Color = vec4(0.0, 1.0, 0.0, g_fAlpha); } }
technique T { pass { CullMode = None; VertexShader = PlaceVS; PixelShader = AlphaPS; } }
)";

TEST_F(GLBackendTest, AlphaTestComparesTheAlphaRoundedToEightBits) {
  const AlphaTestCase cases[] = {
      {TRUE, D3DCMP_GREATEREQUAL, 0x80, 0x80, true}, {TRUE, D3DCMP_GREATEREQUAL, 0x80, 0x7F, false},
      {TRUE, D3DCMP_LESS, 0x80, 0x7F, true},         {TRUE, D3DCMP_LESS, 0x80, 0x80, false},
      {TRUE, D3DCMP_EQUAL, 0x40, 0x40, true},        {TRUE, D3DCMP_NOTEQUAL, 0x40, 0x40, false},
      {TRUE, D3DCMP_NEVER, 0x00, 0xFF, false},       {TRUE, D3DCMP_ALWAYS, 0xFF, 0x00, true},
      {FALSE, D3DCMP_NEVER, 0x00, 0xFF, true},
  };
  ScreenVertex quad[4];
  device_->SetFVF(kScreenFvf);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  for (const AlphaTestCase& c : cases) {
    Quad(quad, 0, 0, 8, 8, (c.alpha << 24) | 0x00FF00u);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, c.enable);
    device_->SetRenderState(D3DRS_ALPHAFUNC, c.func);
    device_->SetRenderState(D3DRS_ALPHAREF, c.ref);
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    device_->EndScene();
    EXPECT_EQ(At(BackBufferPixels(), 4, 4), c.drawn ? 0xFF00FF00u : kClearColor)
        << "func " << c.func << " ref " << c.ref << " alpha " << c.alpha;
  }

  // An effect's pixel program ends with the test of the draw, not of the pass's first draw.
  ID3DXEffect* effect = MakeEffect(kAlphaEffect, nullptr);
  ASSERT_NE(effect, nullptr);
  ASSERT_EQ(effect->SetTechnique("T"), D3D_OK);
  effect->SetFloat("g_fAlpha", 0.25f);
  const LitVertex square[4] = {{-1, 1, 0.5f, 0, 0, 0},
                               {1, 1, 0.5f, 0, 0, 0},
                               {-1, -1, 0.5f, 0, 0, 0},
                               {1, -1, 0.5f, 0, 0, 0}};
  device_->SetFVF(kLitFvf);
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device_->SetRenderState(D3DRS_ALPHAREF, 0x80);
  for (DWORD func : {D3DCMP_ALWAYS, D3DCMP_GREATER, D3DCMP_LESS}) {
    device_->SetRenderState(D3DRS_ALPHAFUNC, func);
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    UINT passes = 0;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(LitVertex));
    effect->EndPass();
    effect->End();
    device_->EndScene();
    EXPECT_EQ(At(BackBufferPixels(), 4, 4), func == D3DCMP_GREATER ? kClearColor : 0xFF00FF00u)
        << "func " << func;
  }
  effect->Release();
}

TEST_F(GLBackendTest, TextureCoordinatesGoThroughTransformsAndCubes) {
  // Four texels across: red, green, blue, white. A quad of the whole frame samples u from 0 on
  // the left to 1 on the right; a pixel at 90% reads white.
  IDirect3DTexture9* strip =
      MakeTexture(4, 1, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu});
  ASSERT_NE(strip, nullptr);
  struct TexturedVertex {
    float x, y, z;
    float u, v;
  };
  const TexturedVertex square[4] = {
      {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  device_->SetTexture(0, strip);
  auto draw = [&] {
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(TexturedVertex));
    device_->EndScene();
    return At(BackBufferPixels(), kWidth * 9 / 10, kHeight / 2);
  };
  EXPECT_EQ(draw(), 0xFFFFFFFFu);
  // (u, v, 1, 0) times the matrix: its third row adds a quarter to u, which wraps 0.9 to 0.15.
  D3DXMATRIX shift;
  D3DXMatrixIdentity(&shift);
  shift.m[2][0] = 0.25f;
  device_->SetTransform(D3DTS_TEXTURE0, &shift);
  device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  EXPECT_EQ(draw(), 0xFFFF0000u);
  // Projected by the third component, which the matrix makes 2: u 0.9 reads at 0.45.
  D3DXMATRIX halve;
  D3DXMatrixIdentity(&halve);
  halve.m[2][2] = 2.0f;
  device_->SetTransform(D3DTS_TEXTURE0, &halve);
  device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS,
                                D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
  EXPECT_EQ(draw(), 0xFF00FF00u);
  device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);

  // A cube map looked up with the coordinates as a direction (u, v, 0): +x on the right.
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(device_->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
            D3D_OK);
  for (UINT face = 0; face < 6; ++face) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0), D3D_OK);
    *static_cast<std::uint32_t*>(locked.pBits) = face == 0 ? 0xFFFF0000u : 0xFF0000FFu;
    cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
  }
  device_->SetTexture(0, cube);
  EXPECT_EQ(draw(), 0xFFFF0000u);
  device_->SetTexture(0, nullptr);
  cube->Release();
  strip->Release();
}

TEST_F(GLBackendTest, TextureLodStartsTheChainFurtherDown) {
  // Level 0 red, level 1 green: a managed texture's LOD 1 samples only level 1.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(2, 2, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
  for (UINT level = 0; level < 2; ++level) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    const UINT size = 2 >> level;
    for (UINT y = 0; y < size; ++y)
      for (UINT x = 0; x < size; ++x)
        reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) +
                                         y * locked.Pitch)[x] =
            level == 0 ? 0xFFFF0000u : 0xFF00FF00u;
    texture->UnlockRect(level);
  }
  ScreenVertex quad[4];
  Quad(quad, 0, 0, 2, 2, 0xFFFFFFFFu);
  device_->SetFVF(kScreenFvf);
  device_->SetTexture(0, texture);
  device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  auto drawn = [&] {
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    device_->EndScene();
    return At(BackBufferPixels(), 0, 0);
  };
  EXPECT_EQ(drawn(), 0xFFFF0000u);
  texture->SetLOD(1);
  EXPECT_EQ(drawn(), 0xFF00FF00u);
  texture->Release();
}

const char kTintEffect[] = R"(
shared float4 g_vTint;
float4x4 g_mTransform;

vertexshader TintVS {
  void main() { gl_Position = in_Position * g_mTransform; }
}
pixelshader TintPS {
  void main() { out_Color = g_vTint; }
}
pixelshader BrokenPS {
  void main() { out_Color = undefined_value; }
}

technique Broken {
  pass { VertexShader = TintVS; PixelShader = BrokenPS; }
}
technique Tint {
  pass { CullMode = None; ZEnable = false; VertexShader = TintVS; PixelShader = TintPS; }
}
)";

const char kSetterEffect[] = R"(
shared float4 g_vTint;
technique Nothing { pass { } }
)";

TEST_F(GLBackendTest, EffectReadsSharedParameterAndKeepsMatrixOrder) {
  ID3DXEffectPool* pool = nullptr;
  ASSERT_EQ(D3DXCreateEffectPool(&pool), D3D_OK);
  ID3DXEffect* drawer = MakeEffect(kTintEffect, pool);
  ID3DXEffect* setter = MakeEffect(kSetterEffect, pool);
  ASSERT_TRUE(drawer && setter);

  // The technique whose pixel program does not compile is not valid.
  D3DXHANDLE technique = nullptr;
  ASSERT_EQ(drawer->FindNextValidTechnique(nullptr, &technique), D3D_OK);
  ASSERT_NE(technique, nullptr);
  D3DXTECHNIQUE_DESC desc;
  drawer->GetTechniqueDesc(technique, &desc);
  EXPECT_STREQ(desc.Name, "Tint");
  ASSERT_EQ(drawer->SetTechnique(technique), D3D_OK);

  // The shared tint is set through the other effect of the pool.
  const D3DXVECTOR4 tint(1.0f, 0.5f, 0.0f, 1.0f);
  ASSERT_EQ(setter->SetVector("g_vTint", &tint), D3D_OK);
  // A unit square moved right by one: row vectors times a D3DX translation.
  D3DXMATRIX move;
  D3DXMatrixTranslation(&move, 1.0f, 0.0f, 0.0f);
  ASSERT_EQ(drawer->SetMatrix("g_mTransform", &move), D3D_OK);
  const LitVertex square[4] = {{-1, 1, 0.5f, 0, 0, 0},
                               {0, 1, 0.5f, 0, 0, 0},
                               {-1, -1, 0.5f, 0, 0, 0},
                               {0, -1, 0.5f, 0, 0, 0}};
  device_->SetFVF(kLitFvf);
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
  UINT passes = 0;
  ASSERT_EQ(drawer->Begin(&passes, 0), D3D_OK);
  ASSERT_EQ(passes, 1u);
  drawer->BeginPass(0);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(LitVertex)), D3D_OK);
  drawer->EndPass();
  drawer->End();
  device_->EndScene();

  const auto pixels = BackBufferPixels();
  EXPECT_EQ(At(pixels, kWidth / 4, kHeight / 2), kClearColor);
  const std::uint32_t right = At(pixels, 3 * kWidth / 4, kHeight / 2);
  EXPECT_EQ(Channel(right, 16), 255);
  EXPECT_NEAR(Channel(right, 8), 128, 1);
  EXPECT_EQ(Channel(right, 0), 0);
  // The pass's cull and depth states were put back by End.
  DWORD cull = 0;
  device_->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));

  setter->Release();
  drawer->Release();
  pool->Release();
}

const char kHalfEffect[] = R"(
float4x4 g_mTransform;
float4 g_vColour;

vertexshader MoveVS {
  void main() { gl_Position = in_Position * g_mTransform; ff_Diffuse = g_vColour; }
}
pixelshader HalvePS {
  void main() { out_Color = vec4(ff_Diffuse.rgb * 0.5, 1.0); }
}

technique VertexOnly { pass { CullMode = None; VertexShader = MoveVS; } }
technique PixelOnly { pass { CullMode = None; PixelShader = HalvePS; } }
)";

// A pass with one program takes the other half from the fixed-function pipeline.
TEST_F(GLBackendTest, PassWithOneProgramCompletesWithFixedFunction) {
  ID3DXEffect* effect = MakeEffect(kHalfEffect, nullptr);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->ValidateTechnique("VertexOnly"), D3D_OK);
  EXPECT_EQ(effect->ValidateTechnique("PixelOnly"), D3D_OK);
  struct ColouredVertex {
    float x, y, z;
    D3DCOLOR color;
  };
  // The left half of the frame, in clip space.
  const ColouredVertex square[4] = {{-1, 1, 0.5f, 0xFFFFFF00u},
                                    {0, 1, 0.5f, 0xFFFFFF00u},
                                    {-1, -1, 0.5f, 0xFFFFFF00u},
                                    {0, -1, 0.5f, 0xFFFFFF00u}};
  D3DXMATRIX move;
  D3DXMatrixTranslation(&move, 1.0f, 0.0f, 0.0f);
  effect->SetMatrix("g_mTransform", &move);
  const D3DXVECTOR4 colour(0.0f, 1.0f, 1.0f, 1.0f);
  effect->SetVector("g_vColour", &colour);
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
  for (const char* technique : {"VertexOnly", "PixelOnly"}) {
    ASSERT_EQ(effect->SetTechnique(technique), D3D_OK);
    UINT passes = 0;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(ColouredVertex));
    effect->EndPass();
    effect->End();
  }
  device_->EndScene();
  const auto pixels = BackBufferPixels();
  // Moved right by the vertex program, coloured by it, through the default stages.
  EXPECT_EQ(At(pixels, 3 * kWidth / 4, kHeight / 2), 0xFF00FFFFu);
  // Placed by the device transforms (identity), halved by the pixel program.
  const std::uint32_t left = At(pixels, kWidth / 4, kHeight / 2);
  EXPECT_NEAR(Channel(left, 16), 128, 1);
  EXPECT_NEAR(Channel(left, 8), 128, 1);
  EXPECT_EQ(Channel(left, 0), 0);
  effect->Release();
}

const char kTwoSetsEffect[] = R"(
pixelshader SetsPS {
  void main() { out_Color = vec4(ff_TexCoord0.x, ff_TexCoord1.y, ff_TexCoord2.x, 1.0); }
}
technique T { pass { CullMode = None; Lighting = false; PixelShader = SetsPS; } }
)";

// Under a pixel program the fixed vertex half hands on every stage's coordinate set, though the
// stages' colour operations beyond the first are disabled (the device's defaults): the pass
// validates and the program reads the second and third sets.
TEST_F(GLBackendTest, PixelProgramReadsEveryStagesCoordinatesWhateverTheStageOperations) {
  ID3DXEffect* effect = MakeEffect(kTwoSetsEffect, nullptr);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->ValidateTechnique("T"), D3D_OK);
  struct ThreeSetVertex {
    float x, y, z;
    float u0, v0, u1, v1, u2, v2;
  };
  const ThreeSetVertex square[4] = {{-1, 1, 0.5f, 1, 0, 0, 0.5f, 0.25f, 0},
                                    {1, 1, 0.5f, 1, 0, 0, 0.5f, 0.25f, 0},
                                    {-1, -1, 0.5f, 1, 0, 0, 0.5f, 0.25f, 0},
                                    {1, -1, 0.5f, 1, 0, 0, 0.5f, 0.25f, 0}};
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX3);
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
  ASSERT_EQ(effect->SetTechnique("T"), D3D_OK);
  UINT passes = 0;
  effect->Begin(&passes, 0);
  effect->BeginPass(0);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(ThreeSetVertex));
  effect->EndPass();
  effect->End();
  device_->EndScene();
  // Red from set 0 (1), green from set 1 (0.5), blue from set 2 (0.25).
  const std::uint32_t pixel = At(BackBufferPixels(), kWidth / 2, kHeight / 2);
  EXPECT_EQ(Channel(pixel, 16), 255);
  EXPECT_NEAR(Channel(pixel, 8), 128, 1);
  EXPECT_NEAR(Channel(pixel, 0), 64, 1);
  effect->Release();
}

// The minimap's effect: its program technique, a pixel program over the mask's and the frame's
// second coordinates, validates.
TEST_F(GLBackendTest, TheMiniMapEffectsProgramTechniqueValidates) {
  std::ifstream file(std::string(KELVANE_SOURCE_DIR) + "/demo/Data/Effects/interface3.fx");
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  ID3DXEffect* effect = MakeEffect(text.str(), nullptr);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->ValidateTechnique("Programs"), D3D_OK);
  D3DXHANDLE chosen = nullptr;
  ASSERT_EQ(effect->FindNextValidTechnique(nullptr, &chosen), D3D_OK);
  EXPECT_EQ(chosen, effect->GetTechniqueByName("Programs"));
  effect->Release();
}

const char kFogWritingEffect[] = R"(
vertexshader FogVS { void main() { gl_Position = in_Position; ff_Fog = 0.5; } }
technique T { pass { CullMode = None; VertexShader = FogVS; } }
)";

// After an effect's vertex program the fixed-function pixel half fogs by the program's ff_Fog
// when fog is enabled, whatever the vertex fog mode, and not at all when it is off.
TEST_F(GLBackendTest, VertexProgramFogIsAppliedOnlyWhenFogIsEnabled) {
  ID3DXEffect* effect = MakeEffect(kFogWritingEffect, nullptr);
  ASSERT_NE(effect, nullptr);
  ASSERT_EQ(effect->SetTechnique("T"), D3D_OK);
  for (BOOL fog : {TRUE, FALSE}) {
    DrawSquareThroughEffect(effect, 0xFFFFFFFFu, fog);
    const std::uint32_t got = At(BackBufferPixels(), kWidth / 2, kHeight / 2);
    for (int shift : {16, 8, 0}) EXPECT_NEAR(Channel(got, shift), fog ? 128 : 255, 1) << fog;
  }
  effect->Release();
}

// A factor that runs from -1 at the left edge to 2 at the right, as a large polygon's vertices far
// beyond the fog's ends give it: interpolated first and clamped after, so at three quarters across
// (1.25) the pixel is not fogged at all and its colour does not overshoot. Grey 808080 fogged
// towards black: the middle (0.5) is 404040, the first quarter (-0.25) black.
const char kFogBeyondRangeEffect[] = R"(
vertexshader FogVS {
  void main() { gl_Position = in_Position; ff_Fog = 0.5 + 1.5 * in_Position.x; }
}
technique T { pass { CullMode = None; VertexShader = FogVS; } }
)";

TEST_F(GLBackendTest, VertexProgramFogIsInterpolatedBeforeItIsClamped) {
  ID3DXEffect* effect = MakeEffect(kFogBeyondRangeEffect, nullptr);
  ASSERT_NE(effect, nullptr);
  ASSERT_EQ(effect->SetTechnique("T"), D3D_OK);
  DrawSquareThroughEffect(effect, 0xFF808080u, TRUE);
  const auto pixels = BackBufferPixels();
  const struct {
    int x, expected;
  } columns[] = {{kWidth / 4, 0}, {kWidth / 2, 64}, {kWidth * 3 / 4, 128}};
  for (const auto& column : columns) {
    const std::uint32_t got = At(pixels, column.x, kHeight / 2);
    for (int shift : {16, 8, 0}) EXPECT_NEAR(Channel(got, shift), column.expected, 2) << column.x;
  }
  effect->Release();
}

TEST_F(GLBackendTest, RenderTargetIsBlittedToTheBackBufferTopDown) {
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(32, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                        &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* backBuffer = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);

  ASSERT_EQ(device_->SetRenderTarget(0, target), D3D_OK);
  D3DVIEWPORT9 viewport;
  device_->GetViewport(&viewport);
  EXPECT_EQ(viewport.Width, 32u);
  EXPECT_EQ(viewport.Height, 16u);
  ScreenVertex quad[4];
  Quad(quad, 0, 0, 8, 4, 0xFF00FF00u);  // the target's top-left corner
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
  device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device_->SetFVF(kScreenFvf);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
  device_->EndScene();

  ASSERT_EQ(device_->SetRenderTarget(0, backBuffer), D3D_OK);
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColor, 1.0f, 0);
  device_->EndScene();
  const RECT dest{0, 0, 64, 32};  // twice the size
  ASSERT_EQ(device_->StretchRect(target, nullptr, backBuffer, &dest, D3DTEXF_POINT), D3D_OK);
  const auto pixels = BackBufferPixels();
  EXPECT_EQ(At(pixels, 0, 0), 0xFF00FF00u);
  EXPECT_EQ(At(pixels, 15, 7), 0xFF00FF00u);
  EXPECT_EQ(At(pixels, 16, 7), 0xFFFF0000u);
  EXPECT_EQ(At(pixels, 15, 8), 0xFFFF0000u);
  EXPECT_EQ(At(pixels, 63, 31), 0xFFFF0000u);
  EXPECT_EQ(At(pixels, 0, 32), kClearColor);
  // A linear copy at the same size reads each texel alone (it is made as a nearest copy): the
  // quad's edges stay sharp and in place.
  const RECT same{0, 32, 32, 48};
  ASSERT_EQ(device_->StretchRect(target, nullptr, backBuffer, &same, D3DTEXF_LINEAR), D3D_OK);
  const auto copied = BackBufferPixels();
  EXPECT_EQ(At(copied, 0, 32), 0xFF00FF00u);
  EXPECT_EQ(At(copied, 7, 35), 0xFF00FF00u);
  EXPECT_EQ(At(copied, 8, 35), 0xFFFF0000u);
  EXPECT_EQ(At(copied, 7, 36), 0xFFFF0000u);
  EXPECT_EQ(At(copied, 31, 47), 0xFFFF0000u);
  EXPECT_EQ(At(copied, 32, 47), kClearColor);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  backBuffer->Release();
  target->Release();
}

TEST_F(GLBackendTest, TextureRenderedIntoIsSampledTopDown) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                   D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  IDirect3DSurface9* backBuffer = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  // Into the texture: green everywhere, blue along its top rows.
  device_->SetRenderTarget(0, level);
  device_->SetDepthStencilSurface(nullptr);
  ScreenVertex band[4];
  Quad(band, 0, 0, 16, 4, 0xFF0000FFu);
  device_->SetFVF(kScreenFvf);
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, band, sizeof(ScreenVertex));
  device_->EndScene();
  // Then onto the back buffer, one texel per pixel.
  device_->SetRenderTarget(0, backBuffer);
  ScreenVertex quad[4];
  Quad(quad, 0, 0, 16, 16, 0xFFFFFFFFu);
  device_->SetTexture(0, texture);
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColor, 1.0f, 0);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
  device_->EndScene();
  device_->SetTexture(0, nullptr);
  const auto pixels = BackBufferPixels();
  EXPECT_EQ(At(pixels, 3, 0), 0xFF0000FFu);
  EXPECT_EQ(At(pixels, 3, 3), 0xFF0000FFu);
  EXPECT_EQ(At(pixels, 3, 4), 0xFF00FF00u);
  EXPECT_EQ(At(pixels, 15, 15), 0xFF00FF00u);
  backBuffer->Release();
  level->Release();
  texture->Release();
}

// Every user-pointer draw streams through one ring: a draw larger than the ring grows it, and
// later draws wrap it; each column below is one draw and must come out in its own colour.
TEST_F(GLBackendTest, UserPointerDrawsStreamThroughTheRing) {
  device_->SetFVF(kScreenFvf);
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
  auto colourOf = [](UINT column) {
    return 0xFF000000u | ((column * 4) << 16) | ((255 - column * 4) << 8) | 0x80u;
  };
  std::vector<ScreenVertex> vertices;
  std::vector<std::uint16_t> indices;
  for (UINT column = 0; column < kWidth; ++column) {
    // 4.5 MB of vertices for the first draw, 84 kB for each of the others: 9.8 MB in all.
    const UINT count = column == 0 ? 160002 : 3000;
    vertices.assign(count, ScreenVertex{-10.0f, -10.0f, 0.5f, 1.0f, 0, 0.0f, 0.0f});
    ScreenVertex quad[4];
    Quad(quad, static_cast<float>(column), 0, static_cast<float>(column + 1), kHeight,
         colourOf(column));
    const UINT last = count - 6;
    const int order[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) vertices[last + i] = quad[order[i]];
    if (column % 2 == 0) {
      ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count / 3, vertices.data(),
                                         sizeof(ScreenVertex)),
                D3D_OK);
      continue;
    }
    // Indexed from vertex 1 on: the ring holds only the declared range and rebases it.
    indices.clear();
    for (UINT i = 0; i < 6; ++i) indices.push_back(static_cast<std::uint16_t>(last + i));
    ASSERT_EQ(
        device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, count - 1, 2, indices.data(),
                                        D3DFMT_INDEX16, vertices.data(), sizeof(ScreenVertex)),
        D3D_OK);
  }
  device_->EndScene();
  const auto pixels = BackBufferPixels();
  for (UINT column = 0; column < kWidth; ++column)
    EXPECT_EQ(At(pixels, column, kHeight / 2), colourOf(column)) << "column " << column;
}

const char kMismatchedEffect[] = R"(
vertexshader ShadeVS {
  out vec3 v_Shade;
  void main() { gl_Position = in_Position; v_Shade = vec3(1.0); }
}
pixelshader ShadePS {
  in vec4 v_Shade;
  void main() { out_Color = v_Shade; }
}
technique Mismatched { pass { VertexShader = ShadeVS; PixelShader = ShadePS; } }
)";

// A program that does not link and a texture sampled while drawn into both reach the platform's
// report sink, the second once however often it is drawn.
TEST_F(GLBackendTest, FailuresReachThePlatformReportSink) {
  std::vector<platform::PlatformReport> reports;
  platform::SetPlatformReportSink(
      [&](const platform::PlatformReport& report) { reports.push_back(report); });
  auto countContaining = [&](const std::string& text) {
    int count = 0;
    for (const platform::PlatformReport& report : reports)
      if (report.description.find(text) != std::string::npos) ++count;
    return count;
  };

  ID3DXEffect* effect = MakeEffect(kMismatchedEffect, nullptr);
  ASSERT_NE(effect, nullptr);
  EXPECT_NE(effect->ValidateTechnique("Mismatched"), D3D_OK);
  ASSERT_EQ(countContaining("GLSL program not built"), 1);
  EXPECT_NE(reports[0].description.find("link"), std::string::npos) << reports[0].description;
  EXPECT_STREQ(reports[0].source, "Platform\\GraphicsGL");
  effect->Release();

  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                   D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  IDirect3DSurface9* backBuffer = nullptr;
  texture->GetSurfaceLevel(0, &level);
  device_->GetRenderTarget(0, &backBuffer);
  device_->SetRenderTarget(0, level);
  device_->SetDepthStencilSurface(nullptr);
  device_->SetTexture(0, texture);
  device_->SetFVF(kScreenFvf);
  ScreenVertex quad[4];
  Quad(quad, 0, 0, 16, 16, 0xFFFFFFFFu);
  for (int frame = 0; frame < 2; ++frame) {
    device_->BeginScene();
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    device_->EndScene();
  }
  EXPECT_EQ(countContaining("is sampled while it is the render target"), 1);
  device_->SetTexture(0, nullptr);
  device_->SetRenderTarget(0, backBuffer);
  backBuffer->Release();
  level->Release();
  texture->Release();
  platform::SetPlatformReportSink(nullptr);
}

// With the program's routing, a program that does not link reaches the engine log as a DXError
// report (what KELVANE_LOG=stderr prints).
TEST_F(GLBackendTest, LinkFailureReachesTheEngineLog) {
  std::vector<std::string> logged;
  CPLog::Instance().SetSink([&](int, const std::string& text) { logged.push_back(text); });
  SendPlatformReportsToLog();

  ID3DXEffect* effect = MakeEffect(kMismatchedEffect, nullptr);
  ASSERT_NE(effect, nullptr);
  EXPECT_NE(effect->ValidateTechnique("Mismatched"), D3D_OK);
  effect->Release();
  platform::SetPlatformReportSink(nullptr);
  CPLog::Instance().Reset();

  ASSERT_EQ(logged.size(), 1u) << ::testing::PrintToString(logged);
  EXPECT_EQ(logged[0].rfind("DXError if Platform\\GraphicsGL on line ", 0), 0u) << logged[0];
  EXPECT_NE(logged[0].find("\nE_FAIL\nGLSL program not built"), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("link"), std::string::npos) << logged[0];
}

class ClipRangeTest : public GLBackendTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClipRangeTest, DepthKeepsDirect3DClipRange) {
  if (GetParam()) Open(GLBackendOptions{false, true});
  D3DXMATRIX projection;
  D3DXMatrixOrthoLH(&projection, 2.0f, 2.0f, 1.0f, 11.0f);  // z from 1 to 11 maps to depth 0 to 1
  device_->SetTransform(D3DTS_PROJECTION, &projection);
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  struct ColouredVertex {
    float x, y, z;
    D3DCOLOR color;
  };
  auto triangle = [&](float z, D3DCOLOR color) {
    const ColouredVertex v[3] = {{-1, -1, z, color}, {0, 1, z, color}, {1, -1, z, color}};
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ColouredVertex));
  };
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
  triangle(3.0f, 0xFFFF0000u);   // near
  triangle(9.0f, 0xFF00FF00u);   // farther: hidden
  triangle(0.5f, 0xFF0000FFu);   // in front of the near plane: clipped away
  triangle(11.5f, 0xFF0000FFu);  // beyond the far plane: clipped away
  device_->EndScene();
  EXPECT_EQ(At(BackBufferPixels(), kWidth / 2, kHeight / 2), 0xFFFF0000u);

  // The near triangle wrote depth 0.2, as Direct3D puts it ((3 - 1) / (11 - 1)): a screen-space
  // quad at 0.19 passes LessEqual, one at 0.21 does not.
  ScreenVertex front[4], back[4];
  Quad(front, 0, 0, kWidth / 2, kHeight, 0xFFFFFFFFu);
  Quad(back, kWidth / 2, 0, kWidth, kHeight, 0xFFFFFFFFu);
  for (ScreenVertex& v : front) v.z = 0.19f;
  for (ScreenVertex& v : back) v.z = 0.21f;
  device_->SetFVF(kScreenFvf);
  device_->BeginScene();
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, front, sizeof(ScreenVertex));
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, back, sizeof(ScreenVertex));
  device_->EndScene();
  const auto pixels = BackBufferPixels();
  EXPECT_EQ(At(pixels, kWidth / 2 - 2, kHeight / 2), 0xFFFFFFFFu);
  EXPECT_EQ(At(pixels, kWidth / 2 + 2, kHeight / 2), 0xFFFF0000u);
}

INSTANTIATE_TEST_SUITE_P(ClipControlOrNot, ClipRangeTest, ::testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? "WithoutClipControl" : "ClipControl";
                         });

TEST_F(GLBackendTest, ResetMakesTheBackBufferAtTheNewSize) {
  D3DPRESENT_PARAMETERS params = params_;
  params.BackBufferWidth = 32;
  params.BackBufferHeight = 24;
  ASSERT_EQ(device_->Reset(&params), D3D_OK);
  ASSERT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FFFFu, 1.0f, 0);
  device_->EndScene();
  const auto pixels = BackBufferPixels();
  ASSERT_EQ(pixels.size(), 32u * 24u);
  EXPECT_EQ(At(pixels, 31, 23), 0xFF00FFFFu);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Full screen on the desktop: the back buffer keeps the size asked for (any size; an unknown
// format is the display's) and Present scales it into the window with its shape kept. SDL's
// offscreen driver marks a hidden window full screen without resizing it, so the 64x48 window
// stands in for the desktop.
TEST_F(GLBackendTest, FullScreenSwitchesTheWindowAndPresentsTheBackBufferScaledIntoIt) {
  const auto fullScreenFlags = [] {
    return SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  };
  D3DPRESENT_PARAMETERS full = params_;
  full.Windowed = FALSE;
  full.BackBufferWidth = 32;
  full.BackBufferHeight = 12;
  full.BackBufferFormat = D3DFMT_UNKNOWN;
  ASSERT_EQ(device_->Reset(&full), D3D_OK);
  EXPECT_EQ(fullScreenFlags(), static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  back->Release();
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 12u);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);

  // Top half red, bottom half green.
  const D3DRECT top{0, 0, 32, 6}, bottom{0, 6, 32, 12};
  device_->BeginScene();
  device_->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
  device_->Clear(1, &bottom, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
  device_->EndScene();
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  int width = 0, height = 0;
  const std::vector<std::uint32_t> pixels = WindowPixels(width, height);
  ASSERT_EQ(width, 64);
  ASSERT_EQ(height, 48);
  ASSERT_EQ(pixels.size(), 64u * 48u);
  // 32x12 doubles into rows 12..35, with black bars of 12 rows above and below. Window row r
  // samples back-buffer row (r - 12 + 0.5) / 2 - 0.5, so linear filtering mixes red and green only
  // in rows 23 and 24; the edge rows clamp to their own colour.
  const struct {
    int firstRow, lastRow;
    std::uint32_t colour;
  } bands[] = {
      {0, 11, 0xFF000000u}, {12, 22, 0xFFFF0000u}, {25, 35, 0xFF00FF00u}, {36, 47, 0xFF000000u}};
  for (const auto& band : bands)
    for (int row : {band.firstRow, band.lastRow})
      for (int column : {0, 31, 63}) {
        SCOPED_TRACE(::testing::Message() << "row " << row << " column " << column);
        EXPECT_EQ(pixels[static_cast<std::size_t>(row) * 64 + column], band.colour);
      }

  // Windowed again, and full screen given back when the device goes.
  ASSERT_EQ(device_->Reset(&params_), D3D_OK);
  EXPECT_EQ(fullScreenFlags(), 0u);
  ASSERT_EQ(device_->Reset(&full), D3D_OK);
  EXPECT_NE(fullScreenFlags(), 0u);
  SafeRelease(device_);
  EXPECT_EQ(fullScreenFlags(), 0u);
}

// Full screen keeps the back buffer's shape, centred; a window is filled, as Direct3D stretches a
// windowed present.
TEST(GLPresentArea, FullScreenFitsWithItsShapeAndAWindowIsFilled) {
  using platform::gfx::gl::PresentArea;
  using platform::gfx::gl::WindowArea;
  const struct {
    UINT backWidth, backHeight;
    int drawableWidth, drawableHeight;
    bool fullScreen;
    WindowArea area;
  } cases[] = {
      // 1080 / 480 = 2.25, so 640 becomes 1440 with (1920 - 1440) / 2 = 240 on each side.
      {640, 480, 1920, 1080, true, {240, 0, 1440, 1080}},
      // 1280 / 640 = 2, so 480 becomes 960 with (1024 - 960) / 2 = 32 above and below.
      {640, 480, 1280, 1024, true, {0, 32, 1280, 960}},
      {800, 600, 1024, 768, true, {0, 0, 1024, 768}},
      // 1000 * 768 / 700 = 1097.1 rounds to 1097, leaving 1366 - 1097 = 269: 134 on the left.
      {1000, 700, 1366, 768, true, {134, 0, 1097, 768}},
      {640, 480, 1920, 1080, false, {0, 0, 1920, 1080}},
      {640, 480, 0, 0, true, {}},  // minimised
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.backWidth << "x" << c.backHeight << " in "
                                      << c.drawableWidth << "x" << c.drawableHeight);
    const WindowArea area =
        PresentArea(c.backWidth, c.backHeight, c.drawableWidth, c.drawableHeight, c.fullScreen);
    EXPECT_EQ(area.x, c.area.x);
    EXPECT_EQ(area.y, c.area.y);
    EXPECT_EQ(area.width, c.area.width);
    EXPECT_EQ(area.height, c.area.height);
  }
}

// Swaps `count` frames that each take `frame` microseconds to draw, sleeping as the pacer says;
// the swap itself takes `swapWaitsTo` > 0 to the next multiple of that period (a display that
// waits). Returns the time the last swap returned.
std::int64_t RunFrames(platform::gfx::gl::FramePacer& pacer, std::int64_t start, int count,
                       std::int64_t frame, std::int64_t swapWaitsTo = 0) {
  std::int64_t now = start;
  for (int i = 0; i < count; ++i) {
    now += frame;
    now += pacer.WaitBeforeSwap(now);
    if (swapWaitsTo > 0) now = (now + swapWaitsTo - 1) / swapWaitsTo * swapWaitsTo;
    pacer.Swapped(now);
  }
  return now;
}

TEST(GLFramePacer, SleepsToTheRefreshOnlyWhenTheSwapDoesNotWait) {
  using platform::gfx::gl::FramePacer;
  constexpr int kFrames = 600;
  FramePacer pacer;
  // The swap cannot wait (no interval): 2 ms frames go out at 60 Hz, one slot after another.
  pacer.Begin(60, false, false);
  EXPECT_TRUE(pacer.Limiting());
  EXPECT_EQ(pacer.Period(), 16667);
  std::int64_t end = RunFrames(pacer, 0, kFrames, 2000);
  EXPECT_NEAR(static_cast<double>(end), 2000.0 + (kFrames - 1) * 16667.0, 16667.0);
  // Frames slower than the refresh are never held back.
  const std::int64_t slow = RunFrames(pacer, end, 100, 30000);
  EXPECT_EQ(slow, end + 100 * 30000);

  // The driver takes the interval and its swap waits for the display: the pacer never sleeps.
  pacer.Begin(60, true, false);
  end = RunFrames(pacer, 0, kFrames, 2000, 16667);
  EXPECT_FALSE(pacer.Limiting());
  EXPECT_NEAR(static_cast<double>(end), kFrames * 16667.0, 16667.0);

  // It takes the interval but the swap returns at once: after the probe the pacer sleeps.
  pacer.Begin(75, true, false);
  const std::int64_t probed = RunFrames(pacer, 0, FramePacer::kProbeSwaps + 1, 2000);
  EXPECT_TRUE(pacer.Limiting());
  const std::int64_t paced = RunFrames(pacer, probed, kFrames, 2000);
  EXPECT_NEAR(static_cast<double>(paced - probed), kFrames * 13333.0, 13333.0);

  // Uncapped, or a display without a refresh rate (taken as 60 Hz).
  pacer.Begin(60, false, true);
  EXPECT_EQ(RunFrames(pacer, 0, kFrames, 2000), kFrames * 2000);
  pacer.Begin(0, false, false);
  EXPECT_EQ(pacer.Period(), 16667);
}

TEST(GLFramePacer, ARepeatedFrameWaitsForItsSlotEvenWhereTheSwapWouldWait) {
  using platform::gfx::gl::FramePacer;
  FramePacer pacer;
  // Frames of 1 ms that are not swapped: a swap that waits for the display cannot hold them
  // back, so they wait one refresh after the last frame, slot after slot.
  for (bool swapWaits : {true, false}) {
    pacer.Begin(60, swapWaits, false);
    std::int64_t now = 0;
    pacer.Swapped(now);
    for (int i = 0; i < 120; ++i) {
      now += 1000;
      now += pacer.WaitBeforeRepeat(now);
      pacer.Repeated(now);
    }
    EXPECT_NEAR(static_cast<double>(now), 120 * 16667.0, 16667.0) << swapWaits;
  }
  // Uncapped (benchmarks): never.
  pacer.Begin(60, false, true);
  pacer.Swapped(0);
  EXPECT_EQ(pacer.WaitBeforeRepeat(1000), 0);
}

// The post passes of a multisampled full-screen device: a single-sampled render target drawn
// with no depth surface, then read back; nothing is reported as incomplete.
TEST_F(GLBackendTest, AMultisampledDeviceDrawsIntoASingleSampledTargetWithoutDepth) {
  std::vector<std::string> reports;
  platform::SetPlatformReportSink(
      [&](const platform::PlatformReport& report) { reports.push_back(report.description); });
  D3DPRESENT_PARAMETERS params = params_;
  params.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
  params.MultiSampleQuality = 1;
  params.AutoDepthStencilFormat = D3DFMT_D16;
  params.Flags = 0;
  ASSERT_EQ(device_->Reset(&params), D3D_OK);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(32, 24, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                   D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  IDirect3DSurface9* backBuffer = nullptr;
  IDirect3DSurface9* depth = nullptr;
  texture->GetSurfaceLevel(0, &level);
  device_->GetRenderTarget(0, &backBuffer);
  device_->GetDepthStencilSurface(&depth);
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
  device_->StretchRect(backBuffer, nullptr, level, nullptr, D3DTEXF_LINEAR);
  device_->SetRenderTarget(0, level);
  device_->SetDepthStencilSurface(nullptr);
  device_->SetRenderState(D3DRS_ZENABLE, FALSE);
  device_->SetFVF(kScreenFvf);
  ScreenVertex quad[4];
  Quad(quad, 0, 0, 16, 24, 0xFFFFFF00u);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
  device_->SetDepthStencilSurface(depth);
  device_->SetRenderTarget(0, backBuffer);
  device_->SetRenderState(D3DRS_ZENABLE, TRUE);
  Quad(quad, 0, 0, 8, 8, 0xFF00FFFFu);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
  device_->EndScene();
  for (const std::string& report : reports) ADD_FAILURE() << report;

  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(32, 24, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                        &copy, nullptr),
            D3D_OK);
  ASSERT_EQ(device_->StretchRect(level, nullptr, copy, nullptr, D3DTEXF_NONE), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const auto* row = static_cast<const std::uint32_t*>(locked.pBits);
  EXPECT_EQ(row[0] | 0xFF000000u, 0xFFFFFF00u);
  EXPECT_EQ(row[31] | 0xFF000000u, kClearColor);
  copy->UnlockRect();
  copy->Release();
  depth->Release();
  backBuffer->Release();
  level->Release();
  texture->Release();
  platform::SetPlatformReportSink(nullptr);
}

TEST_F(GLBackendTest, MultisampledBackBufferResolvesIntoARenderTarget) {
  D3DPRESENT_PARAMETERS params = params_;
  params.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
  params.Flags = 0;  // a multisampled back buffer cannot be locked
  ASSERT_EQ(device_->Reset(&params), D3D_OK);
  ScreenVertex quad[4];
  Quad(quad, 0, 0, 32, 48, 0xFFFFFF00u);
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
  device_->SetFVF(kScreenFvf);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
  device_->EndScene();
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  IDirect3DSurface9* backBuffer = nullptr;
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  ASSERT_EQ(device_->CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                        TRUE, &copy, nullptr),
            D3D_OK);
  ASSERT_EQ(device_->StretchRect(backBuffer, nullptr, copy, nullptr, D3DTEXF_NONE), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const auto* row = static_cast<const std::uint32_t*>(locked.pBits);
  EXPECT_EQ(row[0] | 0xFF000000u, 0xFFFFFF00u);
  EXPECT_EQ(row[kWidth - 1] | 0xFF000000u, kClearColor);
  copy->UnlockRect();
  copy->Release();
  backBuffer->Release();
}

class CompressedTextureTest : public GLBackendTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CompressedTextureTest, IsSampled) {
  if (GetParam()) Open(GLBackendOptions{true});
  // One DXT1 block: both end colours pure blue (565: 0x001F), every index 0.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  const std::uint8_t block[8] = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
  std::memcpy(locked.pBits, block, sizeof block);
  texture->UnlockRect(0);
  ScreenVertex quad[4];
  Quad(quad, 0, 0, 16, 16, 0xFFFFFFFFu);
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
  device_->SetFVF(kScreenFvf);
  device_->SetTexture(0, texture);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
  device_->EndScene();
  EXPECT_EQ(At(BackBufferPixels(), 5, 5), 0xFF0000FFu);
  texture->Release();
}

INSTANTIATE_TEST_SUITE_P(S3tcOrCpu, CompressedTextureTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DecodedOnCpu" : "S3tc"; });

// The fixture scene; KELVANE_SCREENSHOT=<file.png> keeps a picture of the frame.
TEST_F(GLBackendTest, FixtureSceneDrawsItsEffectTextureAndLitGround) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  platform::SetDataRoot(std::string(source) + "/demo");
  D3DPRESENT_PARAMETERS params = params_;
  params.BackBufferWidth = 320;
  params.BackBufferHeight = 240;
  ASSERT_EQ(device_->Reset(&params), D3D_OK);
  std::string error;
  auto scene = FixtureScene::Create(device_, error);
  platform::ResetFileSystemForTests();
  ASSERT_NE(scene, nullptr) << error;
  ASSERT_EQ(scene->Draw(0.0f), D3D_OK);
  const auto pixels = BackBufferPixels();
  ASSERT_EQ(pixels.size(), 320u * 240u);

  // The badge: texel for pixel, the white frame, a checker cell, the hole cut by the alpha test.
  const UINT left = FixtureScene::kBadgeLeft, top = FixtureScene::kBadgeTop;
  EXPECT_EQ(At(pixels, left, top), 0xFFFFFFFFu);
  EXPECT_EQ(At(pixels, left - 1, top), FixtureScene::kBackground);
  const std::uint32_t cell = At(pixels, left + 10, top + 3);
  EXPECT_EQ(Channel(cell, 16), 255);
  EXPECT_EQ(Channel(cell, 0), 40);
  EXPECT_EQ(At(pixels, left + 32, top + 32), FixtureScene::kBackground);
  // The lit ground fills the bottom of the frame and fades into the background far away.
  const std::uint32_t ground = At(pixels, 160, 235);
  EXPECT_GT(Channel(ground, 8), Channel(ground, 16));
  EXPECT_GT(Channel(ground, 8), Channel(FixtureScene::kBackground, 8) + 40);
  // The effect's quad, facing the camera at time 0, shows the texture's orange and blue cells.
  int orange = 0, blue = 0;
  for (UINT y = 60; y < 180; ++y) {
    for (UINT x = 160; x < 320; ++x) {
      const std::uint32_t p = At(pixels, x, y);
      orange += Channel(p, 16) > 200 && Channel(p, 0) < 80;
      blue += Channel(p, 0) > 150 && Channel(p, 16) < 80;
    }
  }
  EXPECT_GT(orange, 500);
  EXPECT_GT(blue, 500);

  if (const char* path = std::getenv("KELVANE_SCREENSHOT")) {
    std::vector<std::uint8_t> rgb;
    for (std::uint32_t p : pixels) {
      rgb.push_back(static_cast<std::uint8_t>(p >> 16));
      rgb.push_back(static_cast<std::uint8_t>(p >> 8));
      rgb.push_back(static_cast<std::uint8_t>(p));
    }
    EXPECT_NE(stbi_write_png(path, 320, 240, 3, rgb.data(), 320 * 3), 0);
  }
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// What the program does at start: register the backend, then Direct3DCreate9 picks it.
TEST_F(GLBackendTest, RegisteredBackendRunsTheFixtureSceneThroughDirect3DCreate9) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  platform::SetDataRoot(std::string(source) + "/demo");
  platform::SetHeadlessBackend(false);
  RegisterGLBackend();
  std::string error;
  auto presenter = FixturePresenter::Create(window_, 160, 120, false, error);
  RegisterRealBackend(nullptr);
  platform::SetHeadlessBackend(true);
  platform::ResetFileSystemForTests();
  ASSERT_NE(presenter, nullptr) << error;
  EXPECT_EQ(HeadlessLog(presenter->Device()), nullptr);  // not the recording backend
  EXPECT_EQ(presenter->Frame(0.0f), D3D_OK);
  EXPECT_EQ(presenter->Frame(0.5f), D3D_OK);
}

// The benchmark compares the layer with hand-written OpenGL; that is honest only while both draw
// the same picture: every scene, a few frames in, within 1/255 per channel everywhere.
TEST_F(GLBackendTest, BenchmarkScenesDrawTheSamePictureThroughBothPaths) {
  std::string error;
  auto sideBySide = GLSideBySide::Create(160, 120, error);
  ASSERT_NE(sideBySide, nullptr) << error;
  using Path = GLSideBySide::Path;
  for (int scene = 0; scene < GLSideBySide::SceneCount(); ++scene) {
    const char* name = GLSideBySide::SceneName(scene);
    for (int frame = 0; frame < 3; ++frame)
      for (Path path : {Path::Layer, Path::Reference})
        ASSERT_TRUE(sideBySide->Frame(path, scene, frame)) << sideBySide->Error();
    const auto layer = sideBySide->Pixels(Path::Layer);
    const auto reference = sideBySide->Pixels(Path::Reference);
    ASSERT_EQ(layer.size(), reference.size()) << name;
    int differing = 0, drawn = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < layer.size(); ++i) {
      if (layer[i] != layer[0]) ++drawn;
      for (int shift : {16, 8, 0})
        if (std::abs(Channel(layer[i], shift) - Channel(reference[i], shift)) > 1) {
          if (differing++ == 0) first = i;
          break;
        }
    }
    EXPECT_GT(drawn, 100) << name << ": nothing drawn";
    EXPECT_EQ(differing, 0) << name << ": first at " << first % 160 << "," << first / 160
                            << std::hex << " layer " << layer[first] << " OpenGL "
                            << reference[first];
    if (differing && std::getenv("KELVANE_DUMP_PICTURES")) {
      const std::string base = std::string("side_by_side_") + std::to_string(scene);
      for (auto [pixels, suffix] : {std::pair{&layer, "_layer.png"}, {&reference, "_gl.png"}}) {
        std::vector<std::uint8_t> rgb;
        for (std::uint32_t p : *pixels)
          rgb.insert(rgb.end(), {static_cast<std::uint8_t>(p >> 16),
                                 static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)});
        stbi_write_png((base + suffix).c_str(), 160, 120, 3, rgb.data(), 160 * 3);
      }
    }
  }
}

}  // namespace
