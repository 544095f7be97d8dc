/*
 * Holds the single link through which the level reaches the renderer; a null pointer falls back to
 * g_nullLink, so callers always get a usable reference.
 */
#include "Game/LevelRenderLink.h"

#include "Core/KeepAlive.h"

namespace {
CPLevelRenderLink g_nullLink;
CPLevelRenderLink* g_link = nullptr;
}  // namespace

CPLevelRenderLink& LevelRenderLink() { return g_link ? *g_link : g_nullLink; }

// Since the link is not owned, reset it before destroying it.
void SetLevelRenderLink(CPLevelRenderLink* link) { g_link = link; }

CPRefPtr<CPGameObject> LoadLevelObject(const std::string& name, std::int32_t layerOffset) {
  CPRefPtr<CPGameObject> object = LevelRenderLink().LoadRenderObject(name, layerOffset);
  KeepWithCurrentOwner(object.Get());
  return object;
}
