#pragma once
// A small world for scene tests: a simulator, box bodies, a terrain served through the terrain
// query callback, and the contact reports it received.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Physics/PhysMath.h"
#include "Physics/PhysNarrowTestUtil.h"
#include "Physics/PhysSimulator.h"
#include "Physics/PhysTestUtil.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

// The terrain the query callback hands out: every triangle of one mesh, whatever the box.
struct TerrainServer {
  static TestMesh*& Current() {
    static TestMesh* mesh = nullptr;
    return mesh;
  }
  static int& Queries() {
    static int count = 0;
    return count;
  }
  static void Query(const PhysVec*, const PhysVec*, int** indices, PhysTerrainTriangle** triangles,
                    PhysVec** vertices, int* indexCount, int* triangleCount, ::PhysBodyBase*,
                    void* userData) {
    ++Queries();
    // The mesh comes back through the user data it was registered with.
    TestMesh* mesh = Current() ? static_cast<TestMesh*>(userData) : nullptr;
    if (!mesh) return;
    *indices = mesh->indices.data();
    *triangles = mesh->triangles.data();
    *vertices = mesh->vertices.data();
    *indexCount = static_cast<int>(mesh->indices.size());
    *triangleCount = static_cast<int>(mesh->triangles.size());
  }
};

struct ContactLog {
  static std::vector<PhysContactInfo>& Reports() {
    static std::vector<PhysContactInfo> reports;
    return reports;
  }
  // The list comes back through the user data it was registered with.
  static void Record(PhysContactInfo* info, void* userData) {
    static_cast<std::vector<PhysContactInfo>*>(userData)->push_back(*info);
  }
};

class PhysWorldFixture : public ::testing::Test {
 protected:
  static constexpr float kDt = 1.0f / 60.0f;

  void SetUp() override {
    ContactLog::Reports().clear();
    TerrainServer::Current() = nullptr;
    TerrainServer::Queries() = 0;
  }
  void TearDown() override { TerrainServer::Current() = nullptr; }

  void Make(bool withGravity = true, PhysCapacities caps = SmallCapacities()) {
    PhysVec gravity{0, 0, -9.8f, 0};
    sim.reset(PhysSimulator::Create(&caps, nullptr, withGravity ? &gravity : nullptr,
                                    &LogCapture::Sink, &log));
    ASSERT_TRUE(sim);
    sim->SetContactCallback(&ContactLog::Record, &ContactLog::Reports());
  }
  // Serves the mesh through the terrain query callback.
  void UseTerrain(TestMesh& mesh) {
    TerrainServer::Current() = &mesh;
    sim->SetTerrainQueryCallback(&TerrainServer::Query, &mesh);
  }
  PhysRigidBody* Box(PhysVec size, PhysVec at, float mass = 1.0f, bool particle = false,
                     int material = 0) {
    PhysRigidBody* b = particle ? sim->CreateRigidParticle() : sim->CreateRigidBody();
    PhysGeometry* g = b->AddGeometry();
    g->MakeBoxFromVec(size);
    g->SetMaterialId(material);
    b->RecalcBounds();
    b->SetPosition(PhysVec{at.x, at.y, at.z, 1});
    b->SetMass(mass);
    b->SetInertia(PhysBoxInertia(size, mass));
    return b;
  }
  PhysAnimatedBody* AnimatedBox(PhysVec size, PhysVec at, int material = 0) {
    PhysAnimatedBody* b = sim->CreateAnimatedBody();
    PhysGeometry* g = b->AddGeometry();
    g->MakeBoxFromVec(size);
    g->SetMaterialId(material);
    b->RecalcBounds();
    b->SetPosition(PhysVec{at.x, at.y, at.z, 1});
    return b;
  }
  void Step(int steps = 1) {
    for (int i = 0; i < steps; ++i) sim->Simulate(kDt, 1, nullptr);
  }

  struct SimDeleter {
    void operator()(PhysSimulator* s) const { PhysSimulator::Destroy(s); }
  };
  LogCapture log;
  std::unique_ptr<PhysSimulator, SimDeleter> sim;
};

// A flat square floor of two triangles at z = height, normal +z.
inline void AddSquareFloor(TestMesh& mesh, float half, float height, int material = 0) {
  mesh.Add(PhysV(-half, -half, height), PhysV(half, -half, height), PhysV(half, half, height),
           material);
  mesh.Add(PhysV(-half, -half, height), PhysV(half, half, height), PhysV(-half, half, height),
           material);
}

}  // namespace physics_internal
