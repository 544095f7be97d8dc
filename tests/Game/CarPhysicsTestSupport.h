#pragma once
// A race's physics without a level: the car physics layer over a ground mesh built in code, and
// vehicles made of a body box, four wheel anchors and the pose, light and wheel-visual parts a car
// model has. The fixture resets the settings, the frame values and the random generator, and
// frees the world, the objects and the cars in a safe order.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Random.h"
#include "Core/Settings.h"
#include "Game/Car.h"
#include "Game/CarPhysics.h"
#include "Render/GameObject.h"

namespace car_test {

// A vertex in the renderer's 48-byte layout: the position first.
struct MeshVertex {
  D3DXVECTOR3 position;
  float rest[9] = {};
};
static_assert(sizeof(MeshVertex) == 48);

struct GroundMeshData {
  std::vector<MeshVertex> vertices;
  std::vector<std::uint16_t> indices;
  D3DXMATRIX world;

  GroundMeshData() { D3DXMatrixIdentity(&world); }
  std::uint16_t Vertex(const D3DXVECTOR3& p) {
    vertices.push_back({p});
    return static_cast<std::uint16_t>(vertices.size() - 1);
  }
  void Triangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    indices.insert(indices.end(), {Vertex(a), Vertex(b), Vertex(c)});
  }
  CPGroundMesh View() const {
    CPGroundMesh mesh;
    mesh.vertices = vertices.data();
    mesh.vertexStride = sizeof(MeshVertex);
    mesh.vertexCount = vertices.size();
    mesh.indices = indices.data();
    mesh.indexCount = indices.size();
    mesh.world = world;
    return mesh;
  }
};

// A flat square from -half to +half in x and y at height z, in quads of the given size.
inline GroundMeshData FlatGround(float half, float quad, float z = 0.0f) {
  GroundMeshData ground;
  for (float x = -half; x < half; x += quad) {
    for (float y = -half; y < half; y += quad) {
      ground.Triangle({x, y, z}, {x + quad, y, z}, {x + quad, y + quad, z});
      ground.Triangle({x, y, z}, {x + quad, y + quad, z}, {x, y + quad, z});
    }
  }
  return ground;
}

// The demo cars' handling.
inline const char* kCarDescription = R"(<car>
  <physics debug="false">
    <geometry><wheels count="4" x="0" y="0" length="1.5" radius="0.5" width="0.3"/></geometry>
    <params>
      <wheels spring1="140" spring2="150" damping="150"/>
      <speed max_front_speed="30" max_rear_speed="15"/>
      <acceleration front="100" back="100" brake="100"/>
      <friction front="100" back="240" slide="0.9"/>
      <inertion yaw="0" pitch="0.1"/>
    </params>
  </physics>
  <render><shadow name="carshadow.tga"/></render>
</car>)";

// Wheel anchors: front (-y) wheels 0 and 1, even wheels on +x.
inline const D3DXVECTOR3 kWheelAnchors[4] = {
    {0.9f, -1.4f, 0.0f}, {-0.9f, -1.4f, 0.0f}, {0.9f, 1.4f, 0.0f}, {-0.9f, 1.4f, 0.0f}};
constexpr float kCarMass = 40.0f;

class CarWorldFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettingVariables();
    ResetFrameValues();
    ResetEngineRandom();
    SettingWeightDiv = 1;
    physics = std::make_unique<CPPhysics>();
  }
  void TearDown() override {
    physics.reset();
    SetCarRaceView(nullptr);
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) it->reset();
    objects.clear();
    descriptions.clear();
    DeleteKeptObjects();
    ResetSettingVariables();
    ResetFrameValues();
  }

  void MakeWorld(const GroundMeshData& ground) {
    physics->BuildGroundGrid(ground.View());
    ASSERT_TRUE(physics->CreateWorld());
  }

  CPGameObject* Part(CPGameObject* parent, const std::string& name, const D3DXVECTOR3& at) {
    objects.push_back(std::make_unique<CPGameObject>(name));
    CPGameObject* part = objects.back().get();
    part->SetPosition(at);
    parent->AddChild(part);
    return part;
  }

  // A 2 x 4 x 1 box car (x wide, y long, z tall) with its parts, not yet in the world.
  // `made` is the object to dress (a race vehicle); a plain game object by default.
  CPGameObject* MakeVehicle(const std::string& name, const D3DXVECTOR3& at,
                            const char* description = kCarDescription,
                            const D3DXQUATERNION& rotation = D3DXQUATERNION(0, 0, 0, 1),
                            std::unique_ptr<CPGameObject> made = nullptr) {
    objects.push_back(made ? std::move(made) : std::make_unique<CPGameObject>(name));
    CPGameObject* vehicle = objects.back().get();
    vehicle->description.Parse(description);
    for (int i = 0; i < 4; ++i) {
      if (i != skippedAnchor) Part(vehicle, "w" + std::to_string(i), kWheelAnchors[i]);
    }
    for (const char* part : {"stoplights", "stoplights2", "backlights", "backlights2", "car2"})
      Part(vehicle, part, {0, 0, 0});
    CPGameObject* bike = Part(vehicle, "bike", {0, 0, 0});
    Part(vehicle, "bike01", {0, 0, 0});
    Part(bike, "w0_", kWheelAnchors[0]);
    Part(bike, "w0_01", kWheelAnchors[0]);
    Part(bike, "w2_", kWheelAnchors[2]);
    Part(bike, "w2_01", kWheelAnchors[2]);
    auto data = std::make_unique<CPPhysicData>(vehicle);
    data->SetMassProperties(2.0f, 1.0f, 4.0f, kCarMass);
    data->AddBox({0, 0, 0}, {0, 0, 0, 1}, 2.0f, 1.0f, 4.0f, kCarMass);
    vehicle->physicData = data.get();
    descriptions.push_back(std::move(data));
    vehicle->SetPosition(at);
    vehicle->SetOrientation(rotation);
    vehicle->UpdateTransform();
    return vehicle;
  }

  // The loader's order: active set, body, car.
  CPCar* AddCar(CPGameObject* vehicle, bool isPlayer) {
    physics->AddObject(vehicle);
    physics->CreateObjectBody(vehicle, true, 1);
    return physics->CreateCar(vehicle, isPlayer, "", 0);
  }

  void Frame(float dt) {
    ++FrameNumber;
    FrameDeltaTime = dt;
    FrameSpawnCount = 0;
    physics->Update();
  }

  static CPPhysicData* DataOf(CPGameObject* object) { return PhysicDataOf(object); }

  std::unique_ptr<CPPhysics> physics;
  // A wheel anchor the next vehicles lack; -1 for none.
  int skippedAnchor = -1;
  std::vector<std::unique_ptr<CPGameObject>> objects;
  std::vector<std::unique_ptr<CPPhysicData>> descriptions;
};

}  // namespace car_test
