#pragma once
// Textures of "Data\Textures" in the managed pool (they survive a device reset by themselves),
// and the ordered texture sets that materials bind. Both are shared through the texture manager.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/RefObject.h"
#include "Platform/Graphics/D3DX9.h"

class CPTexture : public CPRefObject {
 public:
  CPTexture() = default;
  ~CPTexture() override;
  CP_OBJECT_SIZE(CPTexture)
  std::string TypeName() const override { return "CPTexture - " + name; }

  // Options after ",": "nomip" (one level) and "cube" (a cube map). A missing file is tried as
  // its ".jpg" variant; false when neither can be read or decoded, or there is no device.
  bool Load(const std::string& specification);

  // What an effect binds: the cube map for a cube texture, else the plain one; may be null (a
  // video texture before its first frame).
  IDirect3DBaseTexture9* BaseTexture() const;
  // The video players' textures belong to the players, never to this object.
  bool IsVideoTexture() const;

  IDirect3DTexture9* texture = nullptr;
  IDirect3DCubeTexture9* cubeTexture = nullptr;
  std::string name;
  bool isCube = false;
  std::uint32_t width = 0;  // of level 0
  std::uint32_t height = 0;
};

class CPTextureBlock : public CPRefObject {
 public:
  // Takes a reference on each texture.
  explicit CPTextureBlock(std::vector<CPTexture*> blockTextures);
  ~CPTextureBlock() override;
  CP_OBJECT_SIZE(CPTextureBlock)
  std::string TypeName() const override { return "CPTextureBlock"; }

  std::vector<CPTexture*> textures;  // in the order named
  std::int32_t count = 0;
};
