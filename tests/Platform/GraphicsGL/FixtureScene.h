// A small scene that shows the graphics layer working end to end: the demo effect's textured quad
// turning, a lit pyramid and a fogged ground through the fixed-function pipeline, and the demo
// texture as a screen-space badge. Works on any device of the layer; the backend's tests draw it.
#pragma once

#include "Platform/Graphics/D3DX9.h"

#include <memory>
#include <string>

namespace platform::gfx {

class FixtureScene {
 public:
  // Reads "Data\Effects\Demo.fx" and "Data\Textures\Demo.tga" from the data root. Null, with the
  // reason in `error`, when a file is missing or broken or the device refuses something.
  static std::unique_ptr<FixtureScene> Create(IDirect3DDevice9* device, std::string& error);
  ~FixtureScene();
  FixtureScene(const FixtureScene&) = delete;
  FixtureScene& operator=(const FixtureScene&) = delete;

  // Draws the frame at `seconds` into the current render target (Present is the caller's).
  HRESULT Draw(float seconds);

  // Where the badge's top-left texel lands, in pixels of the render target.
  static constexpr int kBadgeLeft = 8;
  static constexpr int kBadgeTop = 8;
  static constexpr D3DCOLOR kBackground = 0xFF1A2233u;

 private:
  explicit FixtureScene(IDirect3DDevice9* device);

  IDirect3DDevice9* device_;
  ID3DXEffectPool* pool_ = nullptr;
  ID3DXEffect* effect_ = nullptr;
  IDirect3DTexture9* texture_ = nullptr;
  UINT textureWidth_ = 0;
  UINT textureHeight_ = 0;
};

// The whole scene on a window: the graphics factory of the running backend, the device and the
// scene, one call per frame.
class FixturePresenter {
 public:
  // `nativeWindow` is the window system's NativeWindow() (the SDL window); a zero size takes the
  // adapter's default. Null, with the reason in `error`, when something cannot be made.
  static std::unique_ptr<FixturePresenter> Create(void* nativeWindow, UINT width, UINT height,
                                               bool fullScreen, std::string& error);
  ~FixturePresenter();
  FixturePresenter(const FixturePresenter&) = delete;
  FixturePresenter& operator=(const FixturePresenter&) = delete;

  // Draws and presents the frame at `seconds`; nothing while the device is lost.
  HRESULT Frame(float seconds);
  IDirect3DDevice9* Device() const { return device_; }

 private:
  FixturePresenter() = default;

  IDirect3D9* direct3D_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  std::unique_ptr<FixtureScene> scene_;
};

}  // namespace platform::gfx
