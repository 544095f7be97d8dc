#pragma once
// The particles fixture: the game-object fixture (kernel, scripts, data tree) plus a material
// manager, the particle files written into the tree, a particles manager and a camera that looks
// down +Z from the origin with the identity as its inverse view.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Random.h"
#include "Render/Camera.h"
#include "Render/MaterialManager.h"
#include "Render/GameObjectTestUtil.h"
#include "Render/ParticleSystem.h"
#include "Render/ParticlesManager.h"

namespace particle_test {

// A particle type of each kind the drawing distinguishes, one spot type and two emitters.
inline const char* const kParticlesDat =
    "// name texture effect columns rows unused unused layer gradient\n"
    "smoke smoke.tga particle.fx 1 1 0 0 0\n"
    "fire fire.tga particle.fx 4 2 0 0 1 1:1:1:1:0.5,0:1:0:0:2\n"
    "derbis debris.tga particle.fx 1 1 0 0 0\n"
    "both puff.tga particle.fx 1 1 0 0 0\n";
inline const char* const kSpotsDat =
    "scorch scorch.tga spot.fx 1 1 0 0 0\n"
    "both scorch.tga spot.fx 1 1 0 0 0\n";
inline const char* const kEmittersDat =
    "// name type lifetime size rate fades speed spread dir(3) accel(3) jitter(3)\n"
    "puff smoke 2 0.5 0.25 1 3 0 0 0 2 0 0 1 0 0 0\n"
    "cone smoke 2 0.5 0 1 1 90 0 0 1 0 0 0 0 0 0\n"
    "sparks fire 1 0.1 0 0 5 0 1 0 0 0 0 -9.8 0 0 0\n";
inline const char* const kFlamesDat = "puff,sparks;0.1;5;2\n";

class ParticleFixture : public GameObjectFixture {
 protected:
  ParticleFixture() {
    ResetEngineRandom();
    CPPerspectiveCamera::ResetCurrent();
    D3DXMatrixIdentity(&camera.viewInverse);
    camera.eye = {0, 0, -10};
    camera.target = {0, 0, 0};
  }
  void TearDown() override {
    CPPerspectiveCamera::ResetCurrent();
    objects.clear();
    particles.reset();
    GameObjectFixture::TearDown();
    materials.reset();
    ResetEngineRandom();
  }

  void WriteFiles(const std::string& types = kParticlesDat, const std::string& spots = kSpotsDat,
                  const std::string& emitterLines = kEmittersDat,
                  const std::string& flameLines = kFlamesDat) {
    ASSERT_TRUE(tree.WriteFile("Data/particles.dat", types));
    ASSERT_TRUE(tree.WriteFile("Data/spots.dat", spots));
    ASSERT_TRUE(tree.WriteFile("Data/particlesystems.dat", emitterLines));
    ASSERT_TRUE(tree.WriteFile("Data/flames.dat", flameLines));
  }
  // The demo files, a started manager and the camera made current.
  void StartWithFiles() {
    WriteFiles();
    ASSERT_TRUE(particles->Start());
    CPPerspectiveCamera::Current = &camera;
  }
  CPParticleObject* Type(const std::string& name) {
    auto found = particles->types.find(name);
    return found == particles->types.end() ? nullptr : found->second.Get();
  }
  // One particle of the type with the given life; everything else zero.
  void SpawnOne(const std::string& type, float lifetime, bool fades = false,
                const D3DXVECTOR3& position = {0, 0, 0}) {
    CPParticleSpawnDesc request;
    request.typeName = type;
    request.lifetime = lifetime;
    request.fades = fades;
    request.position = position;
    request.startSize = 1;
    particles->Spawn(request);
  }
  // The four vertices and six indices of each particle of the type, base vertex 0.
  struct Rows {
    std::vector<CPVertex> vertices;
    std::vector<std::uint16_t> indices;
  };
  static Rows Fill(CPParticleObject& type) {
    Rows rows;
    rows.vertices.resize(static_cast<std::size_t>(type.GetVertexCount()));
    rows.indices.resize(static_cast<std::size_t>(type.GetIndexCount()));
    type.FillVertices(rows.vertices.data(), rows.indices.data(), 0, 0);
    return rows;
  }
  static std::uint32_t Alpha(const CPVertex& vertex) { return vertex.diffuse >> 24; }

  std::unique_ptr<CPMaterialManager> materials = std::make_unique<CPMaterialManager>();
  std::unique_ptr<CPParticlesManager> particles = std::make_unique<CPParticlesManager>();
  CPPerspectiveCamera camera;
};

}  // namespace particle_test
