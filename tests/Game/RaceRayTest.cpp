/*
 * Casts rays along +x at boxes of known size and checks which object the level reports and at
 * which point. Each test puts its boxes among the placed objects, in the level tree or on a
 * vehicle, since the three kinds of query search different sets of these. A hit writes its object,
 * distance and point back into the query, so a new query is made for each cast.
 */
#include <gtest/gtest.h>

#include "Core/Settings.h"
#include "Game/Level.h"
#include "RaceTestSupport.h"
#include "Render/HitQuery.h"

namespace {

// Gives the object one collision box of half-size 5 at the point.
template <typename T>
T* Boxed(T* object, const D3DXVECTOR3& centre) {
  // Both boxes are given around the object's own origin; the centre enters through the position
  // alone, so the transform has to be updated after it is set.
  object->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 5, 5)));
  object->collisionBoxes.emplace_back(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 5, 5));
  object->SetPosition(centre);
  object->UpdateTransform();
  return object;
}

CPGameObject* BoxAt(const D3DXVECTOR3& centre) {
  auto* object = new CPGameObject("box");
  KeepUntilExit(object);
  return Boxed(object, centre);
}

CPHitQuery RayAlongX(const D3DXVECTOR3& origin, float length) {
  CPHitQuery query;
  query.start = origin;
  query.direction = D3DXVECTOR3(1, 0, 0);
  query.distance = length;
  return query;
}

// The player's car is a box at the origin.
struct RayTest : race_test::RouteFixture {
  RayTest() {
    MakeRoute(100);
    Boxed(player, D3DXVECTOR3(0, 0, 0));
  }
  void TreeOf(std::vector<CPRefPtr<CPGameObject>> objects) {
    level->levelTree = std::make_unique<CPLevelBranch>();
    level->levelTree->SetObjects(objects);
    level->levelTree->Build();
  }
};

TEST_F(RayTest, OfTwoPlacedBoxesOnTheRayTheNearerEndsTheQuery) {
  CPGameObject* far = BoxAt(D3DXVECTOR3(40, 0, 0));
  CPGameObject* near = BoxAt(D3DXVECTOR3(20, 0, 0));
  // The far box is listed first, so taking the first hit in list order would fail the test.
  level->placedObjects = {far, near};
  CPHitQuery query = RayAlongX(D3DXVECTOR3(8, 0, 0), 100);
  EXPECT_TRUE(level->CrossPlayerRay(query));
  EXPECT_EQ(query.hitObject.Get(), near);
  // The near box's face is at x = 15: 7 from the origin.
  EXPECT_FLOAT_EQ(query.distance, 7.0f);
  EXPECT_FLOAT_EQ(query.hitPoint.x, 15.0f);
}

TEST_F(RayTest, ARayFiftyUnitsFromThePlayerTestsOnlyTheLevelTree) {
  CPGameObject* placed = BoxAt(D3DXVECTOR3(20, 50, 0));
  CPGameObject* inTree = BoxAt(D3DXVECTOR3(40, 50, 0));
  // The placed box's face, at x = 15, is nearer than the tree box's at x = 35. Getting the tree's
  // box therefore shows that the placed objects were passed over, not that they lost on distance.
  level->placedObjects = {placed};
  TreeOf({inTree});
  CPHitQuery query = RayAlongX(D3DXVECTOR3(0, 50, 0), 100);
  EXPECT_TRUE(level->CrossPlayerRay(query));
  EXPECT_EQ(query.hitObject.Get(), inTree);
  EXPECT_FLOAT_EQ(query.hitPoint.x, 35.0f);

  // Without the tree nothing is hit; the end is the whole ray and the query keeps its references.
  level->levelTree.reset();
  CPHitQuery miss = RayAlongX(D3DXVECTOR3(0, 50, 0), 100);
  EXPECT_FALSE(level->CrossInterfaceRay(miss));
  EXPECT_FALSE(miss.hitObject);
  EXPECT_FLOAT_EQ(miss.hitPoint.x, 100.0f);
}

TEST_F(RayTest, OnlyTheInterfaceRayHitsThePlayerUnlessItIsIgnored) {
  CPHitQuery playerRay = RayAlongX(D3DXVECTOR3(-20, 0, 0), 100);
  EXPECT_FALSE(level->CrossPlayerRay(playerRay));
  CPHitQuery interfaceRay = RayAlongX(D3DXVECTOR3(-20, 0, 0), 100);
  EXPECT_TRUE(level->CrossInterfaceRay(interfaceRay));
  EXPECT_EQ(interfaceRay.hitObject.Get(), player);
  // From -20 the box's near face at -5 is 15 units along the ray.
  EXPECT_FLOAT_EQ(interfaceRay.hitPoint.x, -5.0f);
  CPHitQuery ignoring = RayAlongX(D3DXVECTOR3(-20, 0, 0), 100);
  ignoring.excludedObject = player;
  EXPECT_FALSE(level->CrossInterfaceRay(ignoring));
}

TEST_F(RayTest, VehicleHitsStopAtTheFirstOpponentBeforeThePlayerIsTried) {
  // The player's face at x = -5 is nearer to the start than the opponent's at x = 15, yet the
  // opponent is reported: the order of the search decides, not the distance.
  CPVehicle* opponent = Boxed(AddOpponent("car"), D3DXVECTOR3(20, 0, 0));
  CPHitQuery query = RayAlongX(D3DXVECTOR3(-20, 0, 0), 100);
  EXPECT_TRUE(level->HitVehicles(query));
  EXPECT_EQ(query.hitObject.Get(), opponent);

  // At y = 40 the opponent's box spans 35 to 45 and leaves the ray at y = 0 free.
  opponent->SetPosition(D3DXVECTOR3(20, 40, 0));
  opponent->UpdateTransform();
  CPHitQuery second = RayAlongX(D3DXVECTOR3(-20, 0, 0), 100);
  EXPECT_TRUE(level->HitVehicles(second));
  EXPECT_EQ(second.hitObject.Get(), player);
}

TEST_F(RayTest, CollisionBoxesComeFromTheTreesCollidingObjects) {
  CPGameObject* solid = BoxAt(D3DXVECTOR3(0, 20, 0));
  CPGameObject* ghostly = BoxAt(D3DXVECTOR3(0, 40, 0));
  ghostly->collides = false;
  TreeOf({solid, ghostly});
  std::vector<CPBox> boxes;
  level->CollectCollisionBoxes(boxes);
  ASSERT_EQ(boxes.size(), 1u);
  SettingQuadLevels = 1;
  // The vector goes in again still holding its one box, so a size of 1 means the second call left
  // no duplicate.
  level->CollectCollisionBoxes(boxes);
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
