// The program's links between the game's pieces: what they hand over, and that they go again.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Settings.h"
#include "Game/Car.h"
#include "Game/CarPhysics.h"
#include "Game/LevelRenderLink.h"
#include "Game/PhysicData.h"
#include "Render/Render.h"
#include "Render/GameObject.h"
#include "Render/RenderObject.h"
#include "Render/RenderObjectLoader.h"
#include "Platform/FileSystem/FileSystem.h"
#include "app/GameLinks.h"

namespace {

// An object whose visual is an empty render object, as the loader makes them.
struct RenderedObject {
  RenderedObject() {
    object = new CPGameObject("road");
    visual = new CPRenderObject(object.Get());
    object->SetVisual(visual.Get(), VISUAL_RENDER_OBJECT);
    KeepUntilExit(object.Get());
    KeepUntilExit(visual.Get());
  }
  CPRefPtr<CPGameObject> object;
  CPRefPtr<CPRenderObject> visual;
};

// A quad of side 8 around the origin at height 0, two triangles.
void SetQuad(CPLevelRenderLink& link, CPGameObject* object) {
  CPLevelVertex quad[4];
  const D3DXVECTOR3 corners[4] = {{-4, -4, 0}, {4, -4, 0}, {4, 4, 0}, {-4, 4, 0}};
  for (int i = 0; i < 4; ++i) {
    quad[i].position = corners[i];
    quad[i].normal = D3DXVECTOR3(0, 0, 1);
    quad[i].uv1[0] = 2.0f * i;
  }
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  link.SetGeometry(object, quad, 4, indices, 6);
}

class GameLinks : public ::testing::Test {
 protected:
  void TearDown() override { DeleteKeptObjects(); }
};

TEST_F(GameLinks, TheLevelsGeometryReachesTheRenderObjectOnlyWhileTheLinksAreInstalled) {
  RenderedObject terrain;
  {
    std::shared_ptr<void> links = InstallGameLinks();
    SetQuad(LevelRenderLink(), terrain.object.Get());
    ASSERT_EQ(terrain.visual->sourceVertices.size(), 4u);
    EXPECT_EQ(terrain.visual->indices.size(), 6u);
    EXPECT_EQ(terrain.visual->worldVertices.size(), 4u);
    // The second texture coordinates travel too (the terrain's detail map).
    EXPECT_FLOAT_EQ(terrain.visual->sourceVertices[3].u2, 6.0f);
    EXPECT_FLOAT_EQ(terrain.visual->sourceVertices[2].x, 4.0f);
  }
  RenderedObject later;
  SetQuad(LevelRenderLink(), later.object.Get());
  EXPECT_TRUE(later.visual->sourceVertices.empty()) << "removed with the links";
}

TEST_F(GameLinks, TheRoadsRenderObjectIsTheGroundWhereItsOwnerPlacesIt) {
  std::shared_ptr<void> links = InstallGameLinks();
  std::shared_ptr<CPPhysics> physics = MakeGamePhysics();
  RenderedObject road;
  SetQuad(LevelRenderLink(), road.object.Get());
  road.object->SetPosition(D3DXVECTOR3(100, 0, 3));
  road.object->UpdateTransform();

  physics->BuildGroundGrid(road.visual.Get());
  // The nearest vertex is a corner of the placed quad: its height is the owner's 3.
  EXPECT_FLOAT_EQ(physics->GetGroundHeight(101, 1, 10), 3.0f);

  // Without a mesh the grid is empty and the ground reads 0 everywhere.
  RenderedObject bare;
  physics->BuildGroundGrid(bare.visual.Get());
  EXPECT_FLOAT_EQ(physics->GetGroundHeight(101, 1, 10), 0.0f);
}

TEST_F(GameLinks, TheShadowIsProjectedOntoTheGroundTrianglesGatheredForTheVehicle) {
  std::shared_ptr<void> links = InstallGameLinks();
  std::shared_ptr<CPPhysics> physics = MakeGamePhysics();
  CPRender render;
  RenderedObject road;
  SetQuad(LevelRenderLink(), road.object.Get());
  road.object->SetPosition(D3DXVECTOR3(0, 0, 2));
  road.object->UpdateTransform();
  physics->BuildGroundGrid(road.visual.Get());

  RenderedObject shadow;
  shadow.object->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 0.5f)));
  CPRefPtr<CPGameObject> vehicle(new CPGameObject("car"));
  KeepUntilExit(vehicle.Get());
  auto* data = new CPPhysicData(vehicle.Get());
  KeepUntilExit(data);
  vehicle->physicData = data;
  // Both road triangles, the second listed twice: it is copied once.
  data->terrain.indices[0] = 1;
  data->terrain.indices[1] = 0;
  data->terrain.indices[2] = 1;
  data->terrain.count = 3;
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 0, 0, 2.5f);
  LevelRenderLink().ProjectShadow(shadow.object.Get(), world, vehicle.Get());

  ASSERT_EQ(shadow.visual->sourceVertices.size(), 6u);
  EXPECT_EQ(shadow.visual->indices.size(), 6u);
  EXPECT_EQ(shadow.visual->worldVertices.size(), 6u);
  // The placed road's corners, raised 0.03 above its height 2.
  for (const CPVertex& v : shadow.visual->sourceVertices) {
    EXPECT_FLOAT_EQ(v.z, 2.03f);
    EXPECT_FLOAT_EQ(std::fabs(v.x), 4.0f);
  }

  // Nothing gathered: the shadow is emptied, and a vehicle without physics leaves it alone.
  data->terrain.count = 0;
  LevelRenderLink().ProjectShadow(shadow.object.Get(), world, vehicle.Get());
  EXPECT_TRUE(shadow.visual->sourceVertices.empty());
  SetQuad(LevelRenderLink(), shadow.object.Get());
  vehicle->physicData = nullptr;
  LevelRenderLink().ProjectShadow(shadow.object.Get(), world, vehicle.Get());
  EXPECT_EQ(shadow.visual->sourceVertices.size(), 4u);
}

// The demo's player car, read from its description as the level reads it, stands on its springs
// with its wheels on the road and drives forward (its -y).
TEST_F(GameLinks, TheDemoCarFromItsDescriptionStandsOnItsWheelsAndDrives) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string previousRoot = platform::DataRoot();
  platform::SetDataRoot(std::string(source) + "/demo");
  ResetSettingVariables();
  ResetFrameValues();
  std::shared_ptr<void> links = InstallGameLinks();
  std::shared_ptr<CPPhysics> physics = MakeGamePhysics();
  {
    // A flat road, 200 units square, at height 0.
    RenderedObject road;
    CPLevelVertex quad[4];
    const D3DXVECTOR3 corners[4] = {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}};
    for (int i = 0; i < 4; ++i) quad[i].position = corners[i];
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    LevelRenderLink().SetGeometry(road.object.Get(), quad, 4, indices, 6);
    road.object->UpdateTransform();
    physics->BuildGroundGrid(road.visual.Get());
    ASSERT_TRUE(physics->CreateWorld());

    CPRenderObjectLoader loader;
    CPRefPtr<CPGameObject> car = loader.Load("democar.rdf", 20);
    ASSERT_TRUE(car);
    car->SetPosition(D3DXVECTOR3(0, 0, 1.2f));
    car->UpdateTransform();
    physics->AddObject(car.Get());
    physics->CreateObjectBody(car.Get(), true, 1);
    CPCar* driven = physics->CreateCar(car.Get(), true, "", 0);
    ASSERT_NE(driven, nullptr);
    auto frame = [&] {
      ++FrameNumber;
      FrameDeltaTime = 1.0f / 60.0f;
      FrameSpawnCount = 0;
      physics->Update();
    };
    for (int i = 0; i < 180; ++i) frame();
    // Springs 140 and 150 on two wheels each carry 40 g: the sensors, 1.5 long from the body's
    // centre, sink 40 x 9.8 / 580 = 0.676, so the centre rests at 0.82 ...
    EXPECT_NEAR(car->position.z, 0.82f, 0.05f);
    // ... and the drawn wheels (radius 0.5, 0.32 below the centre) touch the road.
    CPRefPtr<CPGameObject> wheel = car->FindObject("w0_");
    ASSERT_TRUE(wheel);
    EXPECT_NEAR(wheel->worldMatrix._43 - 0.5f, 0.0f, 0.06f);
    const float startY = car->position.y;
    for (int i = 0; i < 60; ++i) {
      physics->SetCarControls(car.Get(), 1.0f, 0.0f);
      frame();
    }
    EXPECT_GT(startY - car->position.y, 1.0f);
    EXPECT_GT(driven->speed, 1.0f);
    physics->DestroyWorld();
  }
  physics.reset();
  links.reset();
  DeleteKeptObjects();
  ResetFrameValues();
  platform::SetDataRoot(previousRoot);
}

}  // namespace
