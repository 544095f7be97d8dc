// The program's links between the game's pieces: what they hand over, and that they go again.

#include <gtest/gtest.h>

#include "Core/KeepAlive.h"
#include "Game/CarPhysics.h"
#include "Game/LevelRenderLink.h"
#include "Render/GameObject.h"
#include "Render/RenderObject.h"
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

}  // namespace
