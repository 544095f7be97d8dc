// Test fixture of the render objects: a started headless renderer with its materials, a kernel,
// a script manager, the animation cache and the loader, over a data tree; plus small mesh files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/Random.h"
#include "Render/Animation.h"
#include "Render/MeshFileWriter.h"
#include "Render/RenderObject.h"
#include "Render/RenderObjectHooks.h"
#include "Render/RenderObjectLoader.h"
#include "Render/RenderTestUtil.h"
#include "Script/HandleTable.h"
#include "Script/ScriptManager.h"

namespace render_test {

inline CPVertex Vertex(float x, float y, float z, float u = 0, float v = 0) {
  CPVertex vertex;
  vertex.x = x, vertex.y = y, vertex.z = z;
  vertex.nz = 1;
  vertex.u = u, vertex.v = v;
  return vertex;
}

// A triangle of three vertices (0,0,0), (1,0,0), (0,1,0).
inline std::vector<CPVertex> Triangle() {
  return {Vertex(0, 0, 0), Vertex(1, 0, 0, 1, 0), Vertex(0, 1, 0, 0, 1)};
}

// One plain node record with a triangle and no boxes or children.
inline void PlainNode(CPMeshFileWriter& w, const std::string& name, std::int32_t children = 0) {
  w.Int(0).Name(name).Mesh(Triangle(), {0, 1, 2}).Int(0).Int(children);
}

// A plain mesh file of the given root nodes.
inline std::vector<std::uint8_t> PlainMeshFile(const std::vector<std::string>& roots) {
  CPMeshFileWriter w;
  w.Int(0).Int(static_cast<std::int32_t>(roots.size()));
  for (const std::string& name : roots) PlainNode(w, name);
  return w.Bytes();
}

// Records what the loader asks of a physics description.
struct StubPhysicData : CPPhysicDescription {
  CP_OBJECT_SIZE(StubPhysicData)
  std::string TypeName() const override { return "StubPhysicData"; }
  void SetPos(const D3DXVECTOR3& value) override { position = value; }
  void SetOrientation(const D3DXQUATERNION& value) override { rotation = value; }
  CPGameObjectPhysics* CloneFor(CPGameObject*) override { return nullptr; }
  void SetMassProperties(float s1, float s2, float s3, float m) override {
    sizes = D3DXVECTOR3(s1, s2, s3);
    mass = m;
  }
  void AddBox(const D3DXVECTOR3& p, const D3DXQUATERNION& q, float s1, float s2, float s3,
              float m) override {
    boxes.push_back({p, q, D3DXVECTOR3(s1, s2, s3), m});
  }
  void AddCylinder(const D3DXVECTOR3& p, const D3DXQUATERNION& q, float radius, float length,
                   float m) override {
    cylinders.push_back({p, q, D3DXVECTOR3(radius, length, 0), m});
  }
  struct Shape {
    D3DXVECTOR3 position;
    D3DXQUATERNION rotation;
    D3DXVECTOR3 sizes;
    float mass;
  };
  D3DXVECTOR3 position{0, 0, 0};
  D3DXQUATERNION rotation{0, 0, 0, 1};
  D3DXVECTOR3 sizes{0, 0, 0};
  float mass = 0;
  std::vector<Shape> boxes;
  std::vector<Shape> cylinders;
};

class RenderObjectFixture : public RenderTaskFixture {
 protected:
  RenderObjectFixture() {
    ResetEngineRandom();
    EXPECT_TRUE(StartRenderer());
    SetPhysicDataFactory([this](CPGameObject*) {
      physics.push_back(new StubPhysicData());
      return physics.back();
    });
  }
  ~RenderObjectFixture() override {
    SetPhysicDataFactory({});
    SetParticleSystemFactory({});
    scripts.reset();
    kernel.reset();
    // Kept objects refer to animations, materials and meshes: they go first.
    DeleteKeptObjects();
    loader.reset();
    cache.reset();
    CPHandleTable::Reset();
  }

  void WriteFile(const std::string& relative, const std::string& text) {
    ASSERT_TRUE(tree.WriteFile(relative, text));
  }
  void WriteFile(const std::string& relative, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(tree.WriteFile(relative, bytes));
  }
  void WriteMesh(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    WriteFile("Data/Meshes/" + name, bytes);
  }
  void WriteRdf(const std::string& name, const std::string& text) {
    WriteFile("Data/Meshes/" + name, text);
  }
  CPRefPtr<CPGameObject> Load(const std::string& name, std::int32_t offset = 0) {
    return loader->Load(name, offset);
  }

  std::unique_ptr<CPKernel> kernel = std::make_unique<CPKernel>();
  std::unique_ptr<CPScriptManager> scripts = std::make_unique<CPScriptManager>();
  std::unique_ptr<CPAnimationCache> cache = std::make_unique<CPAnimationCache>();
  std::unique_ptr<CPRenderObjectLoader> loader = std::make_unique<CPRenderObjectLoader>();
  // Kept until exit by the loader.
  std::vector<StubPhysicData*> physics;
};

}  // namespace render_test
