#pragma once
// The renderer's post passes. Both copy what has been drawn so far out of the back buffer,
// process the copy with an effect and blend it back, so later layers (the shadow, the interface)
// stay sharp. Motion blur runs before the first layer numbered 120 or more, bloom before the next
// one numbered 195 or more. A missing effect, texture or target skips the step that needs it.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Graphics/D3DX9.h"

struct CPScreenVertex;

class CPBloom {
 public:
  static constexpr UINT kSmallWidth = 512;
  static constexpr UINT kSmallHeight = 384;

  CPBloom();
  ~CPBloom();
  CPBloom(const CPBloom&) = delete;
  CPBloom& operator=(const CPBloom&) = delete;

  // Loads the effects and textures, then makes the targets; E_FAIL without a device.
  HRESULT Init(IDirect3DDevice9* device);
  HRESULT CreateTargets();
  // Targets and kept surfaces, then the effects and textures.
  HRESULT Release();
  HRESULT ReleaseTextures();
  HRESULT BeginFrame() { return S_OK; }
  // speedRatio feeds "SpeedRatio"; alpha is the composite's diffuse alpha.
  HRESULT RenderMotionBlur(float speedRatio, std::uint8_t alpha = 255);
  HRESULT RenderBloom();
  HRESULT LoadEffect(const std::string& path, ID3DXEffect** effect);
  HRESULT LoadTexture(const std::string& path, IDirect3DTexture9** texture);

  // The full-screen quad's corners follow the back buffer; the small quad is fixed.
  struct Quad {
    float right = 0;
    float bottom = 0;
  };
  Quad FullQuad() const { return fullQuad_; }

  IDirect3DDevice9* device = nullptr;
  IDirect3DTexture9* smallTexture = nullptr;
  IDirect3DSurface9* smallSurface = nullptr;
  // The second small target the bloom effects ping-pong through.
  IDirect3DTexture9* small2Texture = nullptr;
  IDirect3DSurface9* small2Surface = nullptr;
  IDirect3DTexture9* blurTexture = nullptr;
  IDirect3DSurface9* blurSurface = nullptr;
  IDirect3DTexture9* copyTexture = nullptr;
  IDirect3DSurface9* copySurface = nullptr;
  IDirect3DSurface9* backBuffer = nullptr;
  IDirect3DSurface9* depthSurface = nullptr;
  IDirect3DTexture9* blurMask = nullptr;
  IDirect3DTexture9* noise = nullptr;
  ID3DXEffect* bloomEffect = nullptr;
  ID3DXEffect* bloom2Effect = nullptr;
  ID3DXEffect* blurEffect = nullptr;
  std::vector<D3DXHANDLE> bloomTextures;
  std::vector<D3DXHANDLE> bloom2Textures;
  std::vector<D3DXHANDLE> blurTextures;
  bool enabled = true;

 private:
  void CollectTextureParameters(ID3DXEffect* effect, std::vector<D3DXHANDLE>& handles);
  void SetPostStates();
  void EndPostStates();
  void DetachDepth();
  bool NoiseMagnified() const;
  void CompositeGlowAndNoise();
  void DrawQuad(float right, float bottom, D3DCOLOR diffuse);
  // Runs every pass of the effect over the small quad, its texture parameters set to `source`.
  void RunSmallEffect(ID3DXEffect* effect, const std::vector<D3DXHANDLE>& handles,
                      IDirect3DTexture9* source, IDirect3DSurface9* target);
  void ReportDX(int line, HRESULT hr) const;

  Quad fullQuad_{1024.0f - 0.5f, 768.0f - 0.5f};
  // The blur effect's parameters, looked up once per load.
  struct BlurHandles {
    D3DXHANDLE source = nullptr;
    D3DXHANDLE mask = nullptr;
    D3DXHANDLE speedRatio = nullptr;
    D3DXHANDLE forward = nullptr;
  } blurHandles_;
};
