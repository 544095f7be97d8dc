#pragma once
// Hands out one shared material per (layer, effect, texture block) and owns the texture and
// effect managers. Materials are never removed while the manager lives; it is the last renderer
// object deleted at shutdown, and it deletes them then.

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Core/RefObject.h"
#include "Core/Singleton.h"
#include "Render/EffectManager.h"
#include "Render/Material.h"
#include "Render/TextureManager.h"

class CPMaterialManager : public CPSingleton<CPMaterialManager> {
 public:
  // Creates the texture manager, then the effect manager.
  CPMaterialManager();
  virtual ~CPMaterialManager();

  CPRefPtr<CPMaterial> GetMaterial(std::int32_t layer, const std::string& effectSpecification,
                                   const std::vector<std::string>& textureSpecifications);
  // Empties every material's chunk queue (once the main loop has ended).
  void ClearQueues();

  // Hands the renderer's device to the effect and texture managers (null lets go of it).
  void SetDevice(IDirect3DDevice9* device);

  CPTextureManager* TextureManager() const { return textureManager_; }
  CPEffectManager* EffectManager() const { return effectManager_; }

  std::list<CPMaterial*> materials;  // creation order

 private:
  CPTextureManager* textureManager_ = nullptr;
  CPEffectManager* effectManager_ = nullptr;
};

CPMaterialManager* GetResourceManager();
