#pragma once
// The base of every drawable sky element: one vertex and one index buffer of fixed capacity, two
// copies of the vertices (the owner's and the transformed working copy), one texture and two
// effects. Sky elements read their own texture and effect files instead of going through the
// renderer's managers, and draw with the device the renderer hands to VertexObject::Device.

#include "Platform/Graphics/D3DX9.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Position, normal, diffuse, specular and two texture coordinate sets (FVF 0x2D2).
struct CPSkyVertex {
  D3DXVECTOR3 position;
  D3DXVECTOR3 normal;
  D3DCOLOR diffuse = 0;
  D3DCOLOR specular = 0;
  float u0 = 0, v0 = 0;
  float u1 = 0, v1 = 0;
};
static_assert(sizeof(CPSkyVertex) == 48);

constexpr DWORD kSkyVertexFvf =
    D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
static_assert(kSkyVertexFvf == 0x2D2);

class VertexObject {
 public:
  static constexpr UINT kVertexCapacity = 20000;
  static constexpr UINT kIndexCapacity = 60000;
  static constexpr UINT kVertexBufferBytes = kVertexCapacity * sizeof(CPSkyVertex);     // 960000
  static constexpr UINT kIndexBufferBytes = kIndexCapacity * sizeof(std::uint16_t);  // 120000

  // The device every sky element draws with; null until the renderer has made its device.
  static IDirect3DDevice9* Device;

  VertexObject() = default;
  virtual ~VertexObject();
  VertexObject(const VertexObject&) = delete;
  VertexObject& operator=(const VertexObject&) = delete;

  virtual void OnLostDevice();
  virtual void OnResetDevice();

  // Stores the geometry and uploads the working copy; keepWork leaves workVertices as the caller
  // prepared it. Geometry beyond the buffers' capacity is refused (E_INVALIDARG) and logged.
  HRESULT SetGeometry(const std::vector<CPSkyVertex>& vertices,
                      const std::vector<std::uint16_t>& indices, bool keepWork);
  // Positions of workVertices := positions of sourceVertices transformed as points.
  void TransformWork(const D3DXMATRIX& matrix);

  // Files are read through the file layer; a file read once is kept by name for this object.
  HRESULT LoadTexture(std::string_view fileName);
  HRESULT LoadEffect(std::string_view fileName);
  HRESULT LoadAltEffect(std::string_view fileName);

  // One indexed triangle list through the chosen effect with the texture as "tex0".
  HRESULT Draw();

  const std::vector<CPSkyVertex>& WorkVertices() const { return workVertices_; }
  const std::vector<CPSkyVertex>& SourceVertices() const { return sourceVertices_; }
  const std::vector<std::uint16_t>& Indices() const { return indices_; }
  IDirect3DTexture9* Texture() const { return texture_; }
  ID3DXEffect* Effect() const { return effect_; }
  ID3DXEffect* AltEffect() const { return altEffect_; }
  bool UseAltEffect() const { return useAltEffect_; }
  void SetUseAltEffect(bool use) { useAltEffect_ = use; }
  IDirect3DVertexBuffer9* VertexBuffer() const { return vertexBuffer_; }
  IDirect3DIndexBuffer9* IndexBuffer() const { return indexBuffer_; }

 protected:
  std::vector<CPSkyVertex> workVertices_;
  std::vector<CPSkyVertex> sourceVertices_;
  std::vector<std::uint16_t> indices_;
  IDirect3DTexture9* texture_ = nullptr;
  ID3DXEffect* effect_ = nullptr;
  ID3DXEffect* altEffect_ = nullptr;
  bool useAltEffect_ = false;
  IDirect3DVertexBuffer9* vertexBuffer_ = nullptr;
  IDirect3DIndexBuffer9* indexBuffer_ = nullptr;

 private:
  template <class Resource>
  struct Cached {
    std::string name;
    Resource* resource = nullptr;  // one reference held by the cache
    HRESULT result = S_OK;
  };

  HRESULT LoadEffectInto(std::string_view fileName, ID3DXEffect*& slot);
  HRESULT DrawWith(ID3DXEffect* chosen);

  // What the buffers hold: a failed creation or lock leaves nothing to draw.
  UINT uploadedVertices_ = 0;
  UINT uploadedIndices_ = 0;
  std::vector<Cached<IDirect3DTexture9>> textureCache_;
  std::vector<Cached<ID3DXEffect>> effectCache_;
};
