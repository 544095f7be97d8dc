#pragma once
// Level fixtures: level files written by the level builder into a temporary data tree, read back
// through the file layer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/KeepAlive.h"
#include "Files/FileReader.h"
#include "LevelBuild.h"
#include "Platform/FileSystem/TempDataTree.h"

namespace level_test {

using levelbuild::Vec3;

// A straight segment whose chord to t = 0.9 is `length` along +x from `from` (controls on the
// line, so the curve is linear in t and reaches from + length / 0.9).
inline levelbuild::Segment StraightSegment(Vec3 from, Vec3 direction, float length) {
  float reach = length / 0.9f;
  auto at = [&](float f) {
    return Vec3{from.x + direction.x * reach * f, from.y + direction.y * reach * f,
                from.z + direction.z * reach * f};
  };
  return {from, at(1.0f / 3.0f), at(2.0f / 3.0f), at(1.0f)};
}

// Loads the bytes through the file layer from a temporary tree.
inline std::unique_ptr<CPFileReader> ReaderFor(platform::TempDataTree& tree,
                                               const std::vector<std::uint8_t>& bytes,
                                               const std::string& name = "fixture.bin") {
  tree.WriteFile(name, bytes);
  auto reader = std::make_unique<CPFileReader>(name);
  reader->Load();
  return reader;
}

}  // namespace level_test

#include <map>
#include <set>

#include "Core/Random.h"
#include "Core/Settings.h"
#include "Game/AITask.h"
#include "Game/CarPhysics.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/LevelRenderLink.h"
#include "Platform/Clock/Clock.h"
#include "Render/Camera.h"

namespace level_test {

// A render or animated object: the material is an identity the level tree groups by.
struct StubRenderVisual : CPRefObject, CPGameObjectVisual {
  StubRenderVisual(int material_, std::vector<std::unique_ptr<StubRenderVisual>>* store_)
      : material(material_), store(store_) {}
  CP_OBJECT_SIZE(StubRenderVisual)
  std::string TypeName() const override { return "StubRenderVisual"; }
  CPRefObject* VisualObject() override { return this; }
  void SetVisualOwner(CPGameObject* newOwner) override { owner = newOwner; }
  // The copy is kept until exit by the copying object.
  CPGameObjectVisual* CloneVisual(CPGameObject* newOwner) override {
    auto* copy = new StubRenderVisual(material, nullptr);
    copy->owner = newOwner;
    return copy;
  }
  void PlayVisualAnimation(const CPAnimationRequest& request, bool restart) override {
    played.push_back(request);
  }
  int material;
  std::vector<std::unique_ptr<StubRenderVisual>>* store;
  CPGameObject* owner = nullptr;
  std::vector<CPAnimationRequest> played;
};

struct StubPhysicData : CPGameObjectPhysics {
  CP_OBJECT_SIZE(StubPhysicData)
  std::string TypeName() const override { return "StubPhysicData"; }
  void SetPos(const D3DXVECTOR3&) override {}
  void SetOrientation(const D3DXQUATERNION&) override {}
  CPGameObjectPhysics* CloneFor(CPGameObject*) override { return nullptr; }
};

// What a fake .rdf gives: a box, named parts, optional physics data, an animated visual, an XML
// description and a material.
struct ModelSpec {
  std::vector<std::string> parts;
  bool physics = false;
  bool animated = false;
  std::string description;
  int material = 1;
  D3DXVECTOR3 half{1, 1, 1};
};

// Materials are told apart by address.
inline const void* MaterialIdentity(int material) {
  static int identities[64];
  return &identities[material & 63];
}

// The renderer and loader as the level sees them, recording every call. Every name loads (as the
// real loader's substitute does) unless it is listed in `missing`. The fake owns the visuals,
// parts and physics data it makes; the roots are kept until exit by the level.
class FakeRenderLink : public CPLevelRenderLink {
 public:
  struct Load {
    std::string name;
    std::int32_t layer;
  };
  struct Transform {
    std::string object;
    D3DXMATRIX matrix;
  };

  CPRefPtr<CPGameObject> LoadRenderObject(const std::string& name,
                                          std::int32_t layerOffset) override {
    loads.push_back({name, layerOffset});
    if (missing.count(name)) return {};
    ModelSpec spec;
    if (auto it = models.find(name); it != models.end()) spec = it->second;
    auto* object = new CPGameObject(name);
    Dress(object, spec);
    for (const std::string& partName : spec.parts) {
      parts.push_back(std::make_unique<CPGameObject>(partName));
      Dress(parts.back().get(), ModelSpec{});
      object->AddChild(parts.back().get());
    }
    if (!spec.description.empty()) object->description.Parse(spec.description, name);
    object->UpdateTransform();
    return object;
  }
  void SetDefaultVertexColour(D3DCOLOR colour) override { defaultColour = colour; }
  void LoadSky(std::int32_t levelNumber, std::int32_t flags) override {
    skies.push_back(levelNumber);
  }
  void SetAmbient(D3DCOLOR packed, const D3DXVECTOR4& value) override {
    ambientColour = packed;
    ambient = value;
  }
  void RegisterLevelView(const CPLevelView& view) override { this->view = view; }
  void ClearLevelView() override {
    view = CPLevelView();
    ++viewsCleared;
  }
  std::int32_t LightCount() override { return static_cast<std::int32_t>(lights.size()); }
  void AppendLight(const D3DLIGHT9& light) override { lights.push_back(light); }
  void SetBlurCenter(float b) override { blurCentres.push_back(b); }
  void AddStaticTree(CPGameObject* object) override { staticTree.push_back(object); }
  void TransformVertices(CPGameObject* object, const D3DXMATRIX& matrix) override {
    transforms.push_back({object->GetName(), matrix});
  }
  void SetInstanced(CPGameObject* object, bool instanced) override {
    notInstanced.push_back(object->GetName());
  }
  void SetGeometry(CPGameObject* object, const CPLevelVertex* vertices, std::size_t vertexCount,
                   const std::uint16_t* indices, std::size_t indexCount) override {
    geometryOwner = object->GetName();
    geometry.assign(vertices, vertices + vertexCount);
    geometryIndices.assign(indices, indices + indexCount);
  }
  const void* VisualMaterial(CPGameObject* object) override {
    auto* visual = dynamic_cast<StubRenderVisual*>(object->visual.Get());
    return visual ? MaterialIdentity(visual->material) : nullptr;
  }

  std::vector<std::string> LoadedNames() const {
    std::vector<std::string> names;
    for (const Load& load : loads) names.push_back(load.name);
    return names;
  }
  std::int32_t LayerOf(const std::string& name) const {
    for (const Load& load : loads)
      if (load.name == name) return load.layer;
    return -1;
  }

  std::map<std::string, ModelSpec> models;
  std::set<std::string> missing;
  std::vector<Load> loads;
  std::vector<std::int32_t> skies;
  D3DCOLOR defaultColour = 0;
  D3DCOLOR ambientColour = 0;
  D3DXVECTOR4 ambient;
  CPLevelView view;
  int viewsCleared = 0;
  std::vector<D3DLIGHT9> lights;
  std::vector<float> blurCentres;
  std::vector<CPGameObject*> staticTree;
  std::vector<Transform> transforms;
  std::vector<std::string> notInstanced;
  std::string geometryOwner;
  std::vector<CPLevelVertex> geometry;
  std::vector<std::uint16_t> geometryIndices;
  std::vector<std::unique_ptr<StubRenderVisual>> visuals;
  std::vector<std::unique_ptr<CPGameObject>> parts;
  std::vector<std::unique_ptr<StubPhysicData>> physicData;

 private:
  void Dress(CPGameObject* object, const ModelSpec& spec) {
    visuals.push_back(std::make_unique<StubRenderVisual>(spec.material, &visuals));
    object->SetVisual(visuals.back().get(),
                      spec.animated ? VISUAL_ANIMATED_OBJECT : VISUAL_RENDER_OBJECT);
    object->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), spec.half));
    object->collisionBoxes.emplace_back(D3DXVECTOR3(0, 0, 0), spec.half);
    if (spec.physics) {
      physicData.push_back(std::make_unique<StubPhysicData>());
      object->physicData = physicData.back().get();
    }
  }
};

// The car physics layer, recording what the loader asks of it.
class FakePhysics : public CPPhysics {
 public:
  struct Car : CPRefObject {
    CP_OBJECT_SIZE(Car)
    std::string TypeName() const override { return "Car"; }
  };
  void AddObject(CPGameObject* object) override { added.push_back(object->GetName()); }
  void CreateObjectBody(CPGameObject* object, bool active, std::int32_t material) override {
    ++bodies;
  }
  void CreateCar(CPGameObject* object, bool player) override {
    cars.push_back(std::make_unique<Car>());
    object->car = cars.back().get();
    carPlayers.push_back(player);
  }
  void BuildGroundGrid(CPGameObjectVisual* roadVisual) override { grids.push_back(roadVisual); }
  void CreateWorld(const D3DXVECTOR3&, const D3DXVECTOR3&, std::int32_t, std::int32_t,
                   std::int32_t) override {
    ++worlds;
  }
  void SetCarEngineVolume(CPRefObject* car, float volume) override { volumes.push_back(volume); }

  std::vector<std::string> added;
  int bodies = 0;
  std::vector<std::unique_ptr<Car>> cars;
  std::vector<bool> carPlayers;
  std::vector<CPGameObjectVisual*> grids;
  int worlds = 0;
  std::vector<float> volumes;
};

// A data tree, game data, AI task, car physics and render link for level loads; tears them down
// in a safe order (the level, the drivers, what was kept, then the stand-ins).
struct LevelFixture : ::testing::Test {
  LevelFixture() {
    ResetSettingVariables();
    ResetEngineRandom();
    SetLevelRenderLink(&link);
    platform::SetClock(&clock);
  }
  ~LevelFixture() override {
    DeleteLevel();
    ai.reset();
    DeleteKeptObjects();
    SetLevelRenderLink(nullptr);
    platform::SetClock(nullptr);
    CPPerspectiveCamera::ResetCurrent();
    ResetLevelShadowMatrix();
    ResetSettingVariables();
  }

  void WriteLevel(const std::string& name, const levelbuild::Level& level) {
    std::vector<std::uint8_t> bytes = levelbuild::WriteLevel(level);
    ASSERT_TRUE(tree.WriteFile("Data/Levels/" + name + ".lvl", bytes));
  }
  void WriteLevelBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(tree.WriteFile("Data/Levels/" + name + ".lvl", bytes));
  }
  // An XML vehicle description with a "camera" element.
  static std::string CameraDescription(const std::string& attributes,
                                       const std::string& more = "") {
    return "<car><camera " + attributes + "/>" + more + "</car>";
  }

  platform::TempDataTree tree;
  platform::ManualClock clock;
  CPGameData gameData;
  FakePhysics physics;
  FakeRenderLink link;
  std::unique_ptr<AI_Task> ai = std::make_unique<AI_Task>();
};

}  // namespace level_test
