#pragma once
// One effect file of "Data\Effects", compiled once and shared through the effect manager. The
// specification is the file name followed by options after ","; "shared" creates the effect in
// the manager's pool, so the values the frame sets once on the shared effect reach it too.

#include <string>
#include <vector>

#include "Core/RefObject.h"
#include "Platform/Graphics/D3DX9.h"
#include "Render/DeviceResource.h"

class CPTextureBlock;

class CPEffect : public CPRefObject, public CPDeviceResource {
 public:
  CPEffect() = default;
  ~CPEffect() override;
  CP_OBJECT_SIZE(CPEffect)
  std::string TypeName() const override { return "CPEffect - " + name; }

  // A missing file is replaced by "simple.fx" (never in the pool); false when the file or the
  // substitute does not compile, or when there is no effect manager with a device.
  bool Load(const std::string& specification);
  // Binds the block's textures in order to "tex0", "tex1", ...: as many as both have.
  void SetTextures(const CPTextureBlock& block);

  void OnLostDevice() override;
  void OnResetDevice() override;

  // Handles of "tex0", "tex1", ... up to the first name the effect lacks.
  std::vector<D3DXHANDLE> textureHandles;
  // Null until loaded, and for an effect that could not be made at all (nothing is drawn with it).
  ID3DXEffect* effect = nullptr;
  // The name and options it was requested with ("water.fx,shared").
  std::string name;
};
