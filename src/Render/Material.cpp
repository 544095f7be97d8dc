/*
 * Collects the chunks to draw with a material and files that material for rendering through
 * replaceable hooks shared by all materials.
 */
#include "Render/Material.h"

namespace {
CPMaterialQueueHooks g_queueHooks;
}

CPMaterial::CPMaterial(std::int32_t materialLayer, const CPRefPtr<CPEffect>& materialEffect,
                       const CPRefPtr<CPTextureBlock>& materialTextures)
    : effect(materialEffect), textureBlock(materialTextures), layer(materialLayer) {}

std::string CPMaterial::TypeName() const {
  return "CPMaterial - " + (effect ? effect->name : std::string());
}

void CPMaterial::Queue(CPIVBlock* chunk) {
  if (!chunk) return;
  if (g_queueHooks.chunkIsEmpty && g_queueHooks.chunkIsEmpty(*chunk)) return;
  queuedChunks.push_back(chunk);
  // Three chunks queued in one frame give three entries but one filing. Without a filing hook the
  // flag stays false, so a later call can still file.
  if (filed || !g_queueHooks.fileMaterial) return;
  g_queueHooks.fileMaterial(*this);
  filed = true;
}

CPMaterialQueueHooks& CPMaterial::QueueHooks() { return g_queueHooks; }

void CPMaterial::ResetQueueHooks() { g_queueHooks = CPMaterialQueueHooks{}; }
