// Render-object descriptions and mesh files: a ".rdf" text, a plain mesh (.msh), a physics mesh
// (.p3d) and a vertex animation (.anm), one after another in the input, separated by the line
// "--next-file--" (mesh files hold zero bytes everywhere). Any bytes load a tree, the
// fallback's tree or nothing, without a fault.
#include <memory>
#include <string>
#include <string_view>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/Random.h"
#include "Core/Settings.h"
#include "FuzzTarget.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Platform.h"
#include "Render/Animation.h"
#include "Render/MaterialManager.h"
#include "Render/MeshFileWriter.h"
#include "Render/Render.h"
#include "Render/RenderObjectHooks.h"
#include "Render/RenderObjectLoader.h"
#include "Script/HandleTable.h"
#include "Script/ScriptManager.h"

namespace {

// Takes what the loader hands to the physics layer and drops it.
struct NullPhysicData : CPPhysicDescription {
  CP_OBJECT_SIZE(NullPhysicData)
  std::string TypeName() const override { return "NullPhysicData"; }
  void SetPos(const D3DXVECTOR3&) override {}
  void SetOrientation(const D3DXQUATERNION&) override {}
  CPGameObjectPhysics* CloneFor(CPGameObject*) override { return nullptr; }
  void SetMassProperties(float, float, float, float) override {}
  void AddBox(const D3DXVECTOR3&, const D3DXQUATERNION&, float, float, float, float) override {}
  void AddCylinder(const D3DXVECTOR3&, const D3DXQUATERNION&, float, float, float) override {}
};

// The fallback description: one plain triangle node "wrong".
std::vector<std::uint8_t> FallbackMesh() {
  CPMeshFileWriter w;
  CPVertex corner[3] = {};
  corner[1].x = 1;
  corner[2].y = 1;
  w.Int(0).Int(1).Int(0).Name("wrong").Mesh({corner[0], corner[1], corner[2]}, {0, 1, 2});
  w.Int(0).Int(0);
  return w.Bytes();
}

struct Engine {
  Engine() {
    platform::SetHeadlessBackend(true);
    ResetSettingVariables();
    FUZZ_CHECK(render.Start());
    FUZZ_CHECK(tree.WriteFile("Data/Meshes/wrong.rdf", "mesh=wrongmesh.msh\n"));
    FUZZ_CHECK(tree.WriteFile("Data/Meshes/wrongmesh.msh", FallbackMesh()));
  }
  platform::TempDataTree tree;
  CPMaterialManager materials;
  CPRender render;
  CPKernel kernel;
  CPScriptManager scripts;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Engine engine;
  const char* const files[] = {"Data/Meshes/it.rdf", "Data/Meshes/it.msh", "Data/Meshes/it.p3d",
                               "Data/Meshes/it.anm"};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view separator("--next-file--\n");
  for (const char* file : files) {
    const std::size_t end = rest.find(separator);
    FUZZ_CHECK(engine.tree.WriteFile(file, rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + separator.size());
  }
  ResetEngineRandom();
  ResetFrameValues();
  SetPhysicDataFactory([](CPGameObject*) { return new NullPhysicData(); });
  {
    auto cache = std::make_unique<CPAnimationCache>();
    auto loader = std::make_unique<CPRenderObjectLoader>();
    for (std::int32_t layerOffset : {0, 3}) {
      CPRefPtr<CPGameObject> root = loader->Load("it.rdf", layerOffset);
    }
    // Kept objects refer to animations and meshes: they go first.
    DeleteKeptObjects();
    loader.reset();
    cache.reset();
  }
  SetPhysicDataFactory({});
  CPHandleTable::Reset();
  return 0;
}
