// The particle files: any bytes load, and every type, emitter and flame they define then spawns,
// ages and draws without a fault, writing exactly the vertices and indices it asked for. The input
// holds the four files one after another, separated by zero bytes.
#include <string>
#include <string_view>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Random.h"
#include "FuzzTarget.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Render/Camera.h"
#include "Render/MaterialManager.h"
#include "Render/ParticleSystem.h"
#include "Render/ParticlesManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  static CPMaterialManager materials;
  static CPPerspectiveCamera camera;
  const char* const files[] = {"Data/particles.dat", "Data/spots.dat", "Data/particlesystems.dat",
                               "Data/flames.dat"};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* file : files) {
    const std::size_t end = rest.find('\0');
    FUZZ_CHECK(tree.WriteFile(file, rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  ResetFrameValues();
  ResetEngineRandom();
  D3DXMatrixIdentity(&camera.viewInverse);
  CPPerspectiveCamera::Current = &camera;
  {
    CPParticlesManager particles;
    if (particles.Start()) {
      std::vector<CPParticleSystem*> systems;
      for (const auto& [name, emitter] : particles.emitters) {
        systems.push_back(new CPParticleSystem(nullptr, {name, name}));
        systems.back()->Start();
      }
      for (std::size_t i = 0; i < particles.flames.size() && i < 8; ++i) {
        CPRefPtr<CPParticleSystem> flame = particles.CloneFlame(static_cast<std::int32_t>(i));
        FUZZ_CHECK(flame);
        systems.push_back(flame.Get());
        flame->Start();
      }
      FrameDeltaTime = 0.3f;
      std::vector<CPVertex> vertices;
      std::vector<std::uint16_t> indices;
      for (int frame = 0; frame < 4; ++frame) {
        for (CPParticleSystem* system : systems) system->Update();
        particles.Update();
        for (auto& [name, type] : particles.types) {
          const std::int32_t vertexCount = type->GetVertexCount();
          const std::int32_t indexCount = type->GetIndexCount();
          FUZZ_CHECK(vertexCount == 4 * type->ParticleCount() &&
                     indexCount == 6 * type->ParticleCount());
          // Exactly sized, so the sanitizers catch a write past the end.
          vertices.assign(static_cast<std::size_t>(vertexCount), CPVertex{});
          indices.assign(static_cast<std::size_t>(indexCount), 0);
          type->FillVertices(vertices.data(), indices.data(), 0, 0);
        }
      }
      particles.Clear();
      for (CPParticleSystem* system : systems) delete system;
    }
  }
  CPPerspectiveCamera::ResetCurrent();
  return 0;
}
