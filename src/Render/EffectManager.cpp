/*
 * Caches effects under the full specification text and tracks which pooled effect carries the
 * frame's shared values. GetEffect loads on a miss; during that load a pooled effect is handed
 * back for adoption, and an effect's destructor calls back to leave the map and the shared role. A
 * device must be set before the first GetEffect, since without one both the load and its
 * substitute fail and an object without a D3DX effect is cached.
 */
#include "Render/EffectManager.h"

#include <vector>

#include "Core/Log.h"

namespace {
constexpr const char* kFailedEffectSubstitute = "error.fx";
}

CPEffectManager::CPEffectManager() { D3DXCreateEffectPool(&pool); }

CPEffectManager::~CPEffectManager() {
  // Detached first: each effect's destructor removes itself from a map that no longer holds it.
  std::vector<CPEffect*> owned;
  effects.ForEach([&](const std::string&, CPEffect* effect) { owned.push_back(effect); });
  effects.Clear();
  for (CPEffect* effect : owned) delete effect;
  sharedEffect = nullptr;
  SafeRelease(pool);
  SafeRelease(device_);
}

void CPEffectManager::SetDevice(IDirect3DDevice9* device) {
  // Taking the new reference first keeps the device alive when the same one is set again.
  if (device) device->AddRef();
  SafeRelease(device_);
  device_ = device;
}

CPRefPtr<CPEffect> CPEffectManager::GetEffect(const std::string& specification) {
  if (CPEffect** cached = effects.Find(specification)) return *cached;
  auto* effect = new CPEffect();
  if (!effect->Load(specification)) {
    delete effect;
    CPLog::Instance().Print(0, "effect %s cannot be used, %s stands in", specification.c_str(),
                            kFailedEffectSubstitute);
    effect = new CPEffect();
    // Even a broken "error.fx" leaves an effect object; its users find no D3DX effect in it.
    effect->Load(kFailedEffectSubstitute);
  }
  effects.Insert(specification, effect);
  return effect;
}

// Matches by pointer, since a substitute is named "error.fx" but filed under the requested
// specification. The keys are gathered first so that the map does not change while it is walked.
void CPEffectManager::Remove(CPEffect* removed) {
  std::vector<std::string> keys;
  effects.ForEach([&](const std::string& key, CPEffect* effect) {
    if (effect == removed) keys.push_back(key);
  });
  for (const std::string& key : keys) effects.Erase(key);
}

void CPEffectManager::AdoptSharedEffect(ID3DXEffect* effect) {
  // The first pooled effect keeps the role until it is released; later ones are ignored here.
  if (sharedEffect || !effect) return;
  sharedEffect = effect;
  auto handle = [&](const char* parameter) {
    return effect->GetParameterByName(nullptr, parameter);
  };
  viewInverseHandle = handle("g_mViewInv");
  lightHandle = handle("g_vLight");
  lightColourHandle = handle("g_vLightColor");
  worldViewProjectionHandle = handle("g_mWorldViewProjection");
  viewProjectionHandle = handle("g_mViewProjection");
  worldViewHandle = handle("g_mWorldView");
  ambientHandle = handle("g_vAmbient");
  cameraPositionHandle = handle("g_vCameraPos");
}

void CPEffectManager::ForgetSharedEffect(ID3DXEffect* effect) {
  if (!effect || effect != sharedEffect) return;
  sharedEffect = nullptr;
  viewInverseHandle = lightHandle = lightColourHandle = worldViewProjectionHandle = nullptr;
  viewProjectionHandle = worldViewHandle = ambientHandle = cameraPositionHandle = nullptr;
}
