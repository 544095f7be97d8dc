// A small scene that shows the graphics layer working end to end: the demo effect's textured quad
// turning, a lit pyramid and a fogged ground through the fixed-function pipeline, and the demo
// texture as a screen-space badge. Works on any device of the layer; the program draws it on the
// OpenGL backend until its own renderer takes over.
#pragma once

#include "Platform/Graphics/D3DX9.h"

#include <memory>
#include <string>

namespace platform::gfx {

class DemoScene {
 public:
  // Reads "Data\Effects\Demo.fx" and "Data\Textures\Demo.tga" from the data root. Null, with the
  // reason in `error`, when a file is missing or broken or the device refuses something.
  static std::unique_ptr<DemoScene> Create(IDirect3DDevice9* device, std::string& error);
  ~DemoScene();
  DemoScene(const DemoScene&) = delete;
  DemoScene& operator=(const DemoScene&) = delete;

  // Draws the frame at `seconds` into the current render target (Present is the caller's).
  HRESULT Draw(float seconds);

  // Where the badge's top-left texel lands, in pixels of the render target.
  static constexpr int kBadgeLeft = 8;
  static constexpr int kBadgeTop = 8;
  static constexpr D3DCOLOR kBackground = 0xFF1A2233u;

 private:
  explicit DemoScene(IDirect3DDevice9* device);

  IDirect3DDevice9* device_;
  ID3DXEffectPool* pool_ = nullptr;
  ID3DXEffect* effect_ = nullptr;
  IDirect3DTexture9* texture_ = nullptr;
  UINT textureWidth_ = 0;
  UINT textureHeight_ = 0;
};

// The whole demo on a window: the graphics factory of the running backend, the device and the
// scene, one call per frame. For the program's start-up until its renderer is in place.
class DemoPresenter {
 public:
  // `nativeWindow` is the window system's NativeWindow() (the SDL window); a zero size takes the
  // adapter's default. Null, with the reason in `error`, when something cannot be made.
  static std::unique_ptr<DemoPresenter> Create(void* nativeWindow, UINT width, UINT height,
                                               bool fullScreen, std::string& error);
  ~DemoPresenter();
  DemoPresenter(const DemoPresenter&) = delete;
  DemoPresenter& operator=(const DemoPresenter&) = delete;

  // Draws and presents the frame at `seconds`; nothing while the device is lost.
  HRESULT Frame(float seconds);
  IDirect3DDevice9* Device() const { return device_; }

 private:
  DemoPresenter() = default;

  IDirect3D9* direct3D_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  std::unique_ptr<DemoScene> scene_;
};

}  // namespace platform::gfx
