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

} // namespace platform::gfx
