/*
 * Caches textures by specification and blocks by their list of textures, creating either on the
 * first request. A failed load is replaced by the substitute and cached like any other result.
 * Since the destructors of textures and blocks call back into the removal methods here, shutdown
 * empties both containers before it deletes what they held.
 */
#include "Render/TextureManager.h"

#include <algorithm>

#include "Core/Log.h"

namespace {
constexpr const char* kFailedTextureSubstitute = "error.tga";
constexpr const char* kVideoTextures[] = {"video", "video1"};
}  // namespace

CPTextureManager::CPTextureManager() {
  // Empty until a video player gives them a frame.
  for (const char* video : kVideoTextures) {
    // These are never passed to Load, so they need no device and a later request for either name
    // finds them cached.
    auto* texture = new CPTexture();
    texture->name = video;
    textures.Insert(video, texture);
  }
}

CPTextureManager::~CPTextureManager() {
  // Detached first: each destructor below removes itself from containers that no longer hold it.
  std::vector<CPTexture*> owned;
  // One object may stand under several keys, so duplicates are left out to delete it just once.
  textures.ForEach([&](const std::string&, CPRefPtr<CPTexture>& texture) {
    if (texture && std::find(owned.begin(), owned.end(), texture.Get()) == owned.end())
      owned.push_back(texture.Get());
  });
  textures.Clear();
  std::list<CPTextureBlock*> ownedBlocks;
  ownedBlocks.swap(blocks);
  // Blocks go before textures because a block's destructor still calls Release on its textures.
  for (CPTextureBlock* block : ownedBlocks) delete block;
  for (CPTexture* texture : owned) delete texture;
  SafeRelease(device_);
}

void CPTextureManager::SetDevice(IDirect3DDevice9* device) {
  // The new reference is taken before the old one is dropped, so setting the same device again
  // cannot destroy it.
  if (device) device->AddRef();
  SafeRelease(device_);
  device_ = device;
}

CPRefPtr<CPTexture> CPTextureManager::GetTexture(const std::string& specification) {
  if (CPRefPtr<CPTexture>* cached = textures.Find(specification)) return *cached;
  auto* texture = new CPTexture();
  if (!texture->Load(specification)) {
    delete texture;
    CPLog::Instance().Print(0, "texture %s cannot be used, %s stands in", specification.c_str(),
                            kFailedTextureSubstitute);
    // A fresh object is used because the failed one may already be marked as a cube map.
    texture = new CPTexture();
    // A broken "error.tga" still leaves an object: it binds as no texture.
    texture->Load(kFailedTextureSubstitute);
  }
  textures.Insert(specification, texture);
  return texture;
}

CPRefPtr<CPTextureBlock> CPTextureManager::GetTextureBlock(
    const std::vector<std::string>& specifications) {
  std::vector<CPTexture*> wanted;
  wanted.reserve(specifications.size());
  for (const std::string& specification : specifications)
    wanted.push_back(GetTexture(specification).Get());
  // The comparison is by pointer and order, so the same two textures swapped make a different
  // block.
  for (CPTextureBlock* block : blocks)
    if (block->textures == wanted) return block;
  auto* block = new CPTextureBlock(std::move(wanted));
  blocks.push_back(block);
  return block;
}

void CPTextureManager::Remove(CPTexture* removed) {
  // Keys are gathered first so that the map is not changed while it is being walked.
  std::vector<std::string> keys;
  textures.ForEach([&](const std::string& key, CPRefPtr<CPTexture>& texture) {
    if (texture.Get() == removed) keys.push_back(key);
  });
  for (const std::string& key : keys) textures.Erase(key);
}

void CPTextureManager::RemoveBlock(CPTextureBlock* removed) { blocks.remove(removed); }
