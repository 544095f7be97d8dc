#pragma once
// Shares textures by specification and texture blocks by the identity and order of their
// textures. Also holds the two textures the video players draw into ("video", "video1").

#include <list>
#include <string>
#include <vector>

#include "Core/HashMap.h"
#include "Core/RefObject.h"
#include "Core/Singleton.h"
#include "Render/Texture.h"

class CPTextureManager : public CPSingleton<CPTextureManager> {
 public:
  CPTextureManager();
  virtual ~CPTextureManager();

  // The cached texture, or a new one; one that cannot be loaded gets "error.tga", cached under
  // the requested specification so the load is not tried again.
  CPRefPtr<CPTexture> GetTexture(const std::string& specification);
  // The first block with the same textures in the same order, else a new one.
  CPRefPtr<CPTextureBlock> GetTextureBlock(const std::vector<std::string>& specifications);
  // Drop the entries that hold this very object.
  void Remove(CPTexture* removed);
  void RemoveBlock(CPTextureBlock* removed);

  // The device textures are created on; the renderer sets it once it has one.
  void SetDevice(IDirect3DDevice9* device);
  IDirect3DDevice9* Device() const { return device_; }

  std::list<CPTextureBlock*> blocks;
  CPHashMap<CPRefPtr<CPTexture>> textures{100};

 private:
  IDirect3DDevice9* device_ = nullptr;
};
