#pragma once
// The unit the renderer draws by: one effect, one texture block and the layer that decides when
// in the frame it is drawn. Materials are shared through the material manager.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/RefObject.h"
#include "Render/Effect.h"
#include "Render/Texture.h"

class CPIVBlock;
class CPMaterial;

// The renderer's side of queueing, set where those pieces live (the chunk type and the render
// queue): without them every chunk counts as drawable and nothing is filed.
struct CPMaterialQueueHooks {
  // True for a chunk with neither vertices nor renderables.
  bool (*chunkIsEmpty)(const CPIVBlock& chunk) = nullptr;
  // Files the material in the frame's render queue (CPRender::QueueMaterial).
  void (*fileMaterial)(CPMaterial& material) = nullptr;
};

class CPMaterial : public CPRefObject {
 public:
  CPMaterial(std::int32_t materialLayer, const CPRefPtr<CPEffect>& materialEffect,
             const CPRefPtr<CPTextureBlock>& materialTextures);
  CP_OBJECT_SIZE(CPMaterial)
  std::string TypeName() const override;

  // Appends a drawable chunk and files the material the first time in a frame.
  void Queue(CPIVBlock* chunk);
  void ClearQueue() { queuedChunks.clear(); }

  static CPMaterialQueueHooks& QueueHooks();
  static void ResetQueueHooks();

  CPRefPtr<CPEffect> effect;
  CPRefPtr<CPTextureBlock> textureBlock;
  std::vector<CPIVBlock*> queuedChunks;
  std::int32_t layer = 0;
  // Filed in the render queue; the queue clears it when it unfiles an idle material.
  bool filed = false;
};
