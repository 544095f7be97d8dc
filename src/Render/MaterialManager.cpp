/*
 * Owns the shared materials together with the texture and effect managers they draw from, handing
 * out one material per combination of layer, effect and texture block.
 */
#include "Render/MaterialManager.h"

CPMaterialManager::CPMaterialManager()
    : textureManager_(new CPTextureManager()), effectManager_(new CPEffectManager()) {}

CPMaterialManager::~CPMaterialManager() {
  // Materials hold references into both managers: they go first.
  std::list<CPMaterial*> owned;
  // Swapping first leaves the member list empty while the materials are being deleted, so it never
  // holds dangling pointers.
  owned.swap(materials);
  for (CPMaterial* material : owned) delete material;
  delete textureManager_;
  delete effectManager_;
}

CPRefPtr<CPMaterial> CPMaterialManager::GetMaterial(
    std::int32_t layer, const std::string& effectSpecification,
    const std::vector<std::string>& textureSpecifications) {
  const CPRefPtr<CPEffect> effect = effectManager_->GetEffect(effectSpecification);
  const CPRefPtr<CPTextureBlock> block = textureManager_->GetTextureBlock(textureSpecifications);
  // Sharing depends on both managers returning the same effect and block for equal specifications;
  // otherwise a new material is added.
  for (CPMaterial* material : materials)
    if (material->layer == layer && material->effect == effect && material->textureBlock == block)
      return material;
  auto* material = new CPMaterial(layer, effect, block);
  materials.push_back(material);
  return material;
}

void CPMaterialManager::ClearQueues() {
  // Leaves the filed flag alone, as the render queue clears that itself.
  for (CPMaterial* material : materials) material->ClearQueue();
}

void CPMaterialManager::SetDevice(IDirect3DDevice9* device) {
  textureManager_->SetDevice(device);
  effectManager_->SetDevice(device);
}

CPMaterialManager* GetResourceManager() { return CPMaterialManager::Instance(); }
