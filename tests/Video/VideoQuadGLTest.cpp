// The demo video on the OpenGL backend (Mesa's llvmpipe in CI): the player fills its texture from
// ffmpeg, and a screen quad that shows the video rectangle reads the film's colours back.

#include <gtest/gtest.h>

#include <cstdlib>

#include "Core/FrameValues.h"
#include "Core/Kernel.h"
#include "Core/Settings.h"
#include "Platform/Clock/Clock.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/GraphicsGL/GLBackend.h"
#include "Platform/Window/Window.h"
#include "Video/AVIPlayer.h"

namespace {

using namespace platform::gfx;

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;

struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

std::uint32_t BackBufferPixel(IDirect3DDevice9* device, UINT x, UINT y) {
  IDirect3DSurface9* backBuffer = nullptr;
  if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer) != D3D_OK) return 0;
  std::uint32_t pixel = 0;
  D3DLOCKED_RECT locked;
  if (backBuffer->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    pixel = static_cast<const std::uint32_t*>(static_cast<const void*>(
        static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch))[x];
    backBuffer->UnlockRect();
  }
  backBuffer->Release();
  return pixel | 0xFF000000u;
}

int Channel(std::uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

TEST(VideoQuadGL, ShowsTheDemoVideosBarsThroughItsTexture) {
  // Kept to the end of the run: were the driver unloaded with the window, the leak checker at exit
  // could no longer tell the driver's own allocations from ours.
  static platform::WindowSystem* windows = platform::CreateSdlWindowSystem().release();
  if (!windows ||
      !windows->CreateMainWindow({"video", static_cast<int>(kWidth), static_cast<int>(kHeight)}))
    GTEST_SKIP() << "no window";
  IDirect3D9* d3d = CreateDirect3D(CreateGLFactory());
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS params;
  params.BackBufferWidth = kWidth;
  params.BackBufferHeight = kHeight;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.Windowed = TRUE;
  params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  params.hDeviceWindow = windows->NativeWindow();
  IDirect3DDevice9* device = nullptr;
  if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, windows->NativeWindow(), 0, &params, &device) !=
      D3D_OK) {
    d3d->Release();
    GTEST_SKIP() << "no OpenGL 3.3 context";
  }

  ResetSettingVariables();
  ResetFrameValues();
  AppActive = true;
  SettingScreenBPP = 32;
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  platform::SetDataRoot(std::string(source ? source : ".") + "/demo");
  platform::ManualClock clock;
  platform::ScopedClock useClock(clock);
  std::unique_ptr<platform::VideoDecoder> decoder = platform::CreateFfmpegVideoDecoder(true);
  {
    CPVideoConnections connections;
    connections.decoder = [&decoder] { return decoder.get(); };
    connections.device = [device] { return device; };
    CPVideoPlayers players(connections);
    CPAVIPlayer1& player = players.Second();
    ASSERT_EQ(player.Open("demo.avi"), S_OK);
    ASSERT_TRUE(player.Start());
    player.Update();

    // The quad covers the back buffer and shows the video rectangle only: u up to 320 / 512,
    // v up to 240 / 256.
    const float u = static_cast<float>(player.VideoRect().right) / player.TextureWidth();
    const float v = static_cast<float>(player.VideoRect().bottom) / player.TextureHeight();
    const float w = kWidth - 0.5f, h = kHeight - 0.5f;
    ScreenVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                            {w, -0.5f, 0.5f, 1, 0xFFFFFFFFu, u, 0},
                            {-0.5f, h, 0.5f, 1, 0xFFFFFFFFu, 0, v},
                            {w, h, 0.5f, 1, 0xFFFFFFFFu, u, v}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    device->SetFVF(kScreenFvf);
    device->SetTexture(0, player.Texture());
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
    device->SetTexture(0, nullptr);
    device->EndScene();

    // Eight bars over 64 pixels: 8 pixels each. Pixel 3 is in the white bar, 11 in the yellow
    // one, 27 in the green one, 59 in the black one; JPEG rounding allows a little.
    std::uint32_t white = BackBufferPixel(device, 3, 24);
    std::uint32_t yellow = BackBufferPixel(device, 11, 24);
    std::uint32_t green = BackBufferPixel(device, 27, 40);
    std::uint32_t black = BackBufferPixel(device, 59, 4);
    for (int shift : {0, 8, 16}) EXPECT_GE(Channel(white, shift), 235) << shift;
    EXPECT_GE(Channel(yellow, 16), 235);
    EXPECT_GE(Channel(yellow, 8), 235);
    EXPECT_LE(Channel(yellow, 0), 20);
    EXPECT_LE(Channel(green, 16), 20);
    EXPECT_GE(Channel(green, 8), 235);
    for (int shift : {0, 8, 16}) EXPECT_LE(Channel(black, shift), 20) << shift;
    player.Stop();
  }
  device->Release();
  d3d->Release();
  platform::ResetFileSystemForTests();
  ResetSettingVariables();
  ResetFrameValues();
}

}  // namespace
