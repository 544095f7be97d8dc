#pragma once
// Shares effects by their specification, owns the pool of shared parameters, and keeps the
// handles of the values the frame sets once per frame on the shared effect.

#include <string>

#include "Core/HashMap.h"
#include "Core/RefObject.h"
#include "Core/Singleton.h"
#include "Platform/Graphics/D3DX9.h"
#include "Render/Effect.h"

class CPEffectManager : public CPSingleton<CPEffectManager> {
 public:
  CPEffectManager();
  virtual ~CPEffectManager();

  // The cached effect, or a new one; a specification that cannot be loaded gets "error.fx",
  // cached under the requested specification so the failing file is not tried again.
  CPRefPtr<CPEffect> GetEffect(const std::string& specification);
  // Drops the entries that hold this very effect (a substitute shares no entry with its original).
  void Remove(CPEffect* removed);

  // The device effects are created on; the renderer sets it once it has one.
  void SetDevice(IDirect3DDevice9* device);
  IDirect3DDevice9* Device() const { return device_; }

  CPHashMap<CPEffect*> effects{100};
  ID3DXEffectPool* pool = nullptr;
  // The first effect actually created in the pool; the frame sets the shared values on it.
  ID3DXEffect* sharedEffect = nullptr;
  D3DXHANDLE viewInverseHandle = nullptr;
  D3DXHANDLE lightHandle = nullptr;
  D3DXHANDLE lightColourHandle = nullptr;
  D3DXHANDLE worldViewProjectionHandle = nullptr;
  D3DXHANDLE viewProjectionHandle = nullptr;
  D3DXHANDLE worldViewHandle = nullptr;
  D3DXHANDLE ambientHandle = nullptr;
  D3DXHANDLE cameraPositionHandle = nullptr;

 private:
  friend class CPEffect;
  void AdoptSharedEffect(ID3DXEffect* effect);
  void ForgetSharedEffect(ID3DXEffect* effect);

  IDirect3DDevice9* device_ = nullptr;
};
