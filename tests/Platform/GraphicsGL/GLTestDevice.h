// A device of the OpenGL backend on a hidden window, for tests that read pixels back from a real
// driver (Mesa's llvmpipe in CI, through SDL's offscreen driver). One window serves the whole run
// and is never closed: unloading the driver would hide its allocations from the leak checker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Graphics/D3D9.h"
#include "Platform/GraphicsGL/GLBackend.h"
#include "Platform/Window/Window.h"

namespace gltest {

using namespace platform::gfx;

// The run's window, made at the first caller's size; null without a video driver.
inline void* SharedWindow(int width, int height) {
  static platform::WindowSystem* windows = platform::CreateSdlWindowSystem().release();
  if (!windows) return nullptr;
  if (!windows->HasMainWindow() && !windows->CreateMainWindow({"test", width, height, false}))
    return nullptr;
  return windows->NativeWindow();
}

// One pixel of a device's lockable back buffer, opaque; 0 when it cannot be read.
inline std::uint32_t BackBufferPixel(IDirect3DDevice9* device, UINT x, UINT y) {
  IDirect3DSurface9* backBuffer = nullptr;
  std::uint32_t value = 0;
  if (!device || device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer) != D3D_OK)
    return 0;
  D3DLOCKED_RECT locked;
  if (backBuffer->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    value = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.pBits) +
                                                   static_cast<std::size_t>(y) * locked.Pitch)[x];
    backBuffer->UnlockRect();
  }
  backBuffer->Release();
  return value | 0xFF000000u;
}

// One pixel of a device's presented frame, read through a lockable copy of its back buffer (a
// renderer's back buffer is not lockable), opaque; 0 when it cannot be read.
inline std::uint32_t PresentedPixel(IDirect3DDevice9* device, UINT x, UINT y) {
  IDirect3DSurface9* backBuffer = nullptr;
  IDirect3DSurface9* copy = nullptr;
  std::uint32_t value = 0;
  D3DSURFACE_DESC desc;
  if (device && device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer) == D3D_OK &&
      backBuffer->GetDesc(&desc) == D3D_OK &&
      device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                 &copy, nullptr) == D3D_OK &&
      device->StretchRect(backBuffer, nullptr, copy, nullptr, D3DTEXF_NONE) == D3D_OK) {
    D3DLOCKED_RECT locked;
    if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      value =
          reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.pBits) +
                                                 static_cast<std::size_t>(y) * locked.Pitch)[x];
      copy->UnlockRect();
    }
  }
  SafeRelease(copy);
  SafeRelease(backBuffer);
  return value | 0xFF000000u;
}

class GLTestDevice {
 public:
  GLTestDevice() = default;
  GLTestDevice(const GLTestDevice&) = delete;
  GLTestDevice& operator=(const GLTestDevice&) = delete;
  ~GLTestDevice() { Close(); }

  // Whether a device can be made on the run's window; asked once per run.
  static bool Probe(UINT width, UINT height) {
    static const bool available = [&] {
      GLTestDevice probe;
      return probe.Open(width, height);
    }();
    return available;
  }

  // A lockable X8R8G8B8 back buffer of the given size with a D24S8 depth buffer; false when the
  // machine has no OpenGL 3.3 context.
  bool Open(UINT width, UINT height, const GLBackendOptions& options = {}) {
    Close();
    void* window = SharedWindow(static_cast<int>(width), static_cast<int>(height));
    if (!window) return false;
    d3d = CreateDirect3D(CreateGLFactory(options));
    if (!d3d) return false;
    params = {};
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.Windowed = TRUE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D24S8;
    params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    params.hDeviceWindow = window;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                          &device) != D3D_OK) {
      Close();
      return false;
    }
    return true;
  }

  void Close() {
    SafeRelease(device);
    SafeRelease(d3d);
  }

  // The back buffer as opaque X8R8G8B8 words, rows from the top; empty when it cannot be read.
  std::vector<std::uint32_t> BackBufferPixels() const {
    std::vector<std::uint32_t> pixels;
    IDirect3DSurface9* backBuffer = nullptr;
    if (!device || device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer) != D3D_OK)
      return pixels;
    D3DLOCKED_RECT locked;
    if (backBuffer->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      pixels.reserve(static_cast<std::size_t>(params.BackBufferWidth) * params.BackBufferHeight);
      for (UINT y = 0; y < params.BackBufferHeight; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.pBits) +
                                                   static_cast<std::size_t>(y) * locked.Pitch);
        for (UINT x = 0; x < params.BackBufferWidth; ++x) pixels.push_back(row[x] | 0xFF000000u);
      }
      backBuffer->UnlockRect();
    }
    backBuffer->Release();
    return pixels;
  }

  // One back-buffer pixel, opaque; 0 when it cannot be read.
  std::uint32_t Pixel(UINT x, UINT y) const {
    const std::vector<std::uint32_t> pixels = BackBufferPixels();
    const std::size_t at = static_cast<std::size_t>(y) * params.BackBufferWidth + x;
    return at < pixels.size() ? pixels[at] : 0;
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3DPRESENT_PARAMETERS params{};
};

}  // namespace gltest
