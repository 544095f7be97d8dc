/*
 * Checks the narrow-phase search that, given two sets of geometries and their transforms, picks
 * one contact and writes it into a constraint row. The fixture owns a world, a scratch area and
 * that row; a test adds geometries, places the bodies, runs the search and reads the row. Bounds
 * must be current before a search, so they are recomputed whenever a shape is added or moved
 * within its body.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Physics/PhysMath.h"
#include "Physics/PhysNarrowTestUtil.h"
#include "Physics/PhysSimulator.h"
#include "Physics/PhysTestUtil.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

namespace {

// Compares x, y and z only; w is left out.
void ExpectVec3Near(const PhysVec& v, const PhysVec& e) {
  EXPECT_NEAR(v.x, e.x, 1e-5f);
  EXPECT_NEAR(v.y, e.y, 1e-5f);
  EXPECT_NEAR(v.z, e.z, 1e-5f);
}

struct TestBodiesSimDeleter {
  void operator()(PhysSimulator* s) const { PhysSimulator::Destroy(s); }
};

// The row and scratch are shared by the helpers and the test bodies, and each search overwrites
// the row. Values needed from an earlier search must be read before the next one.
class PhysTestBodiesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    PhysCapacities caps = SmallCapacities();
    // One test alone adds 152 geometries.
    caps.geometriesCount = 400;
    sim.reset(PhysSimulator::Create(&caps, nullptr, nullptr));
    ASSERT_TRUE(sim);
  }
  // size is the full edge length, so a box of size 1 reaches 0.5 to each side of `at`, which is
  // given in the body's frame. Bounds come last because they depend on both shape and placement.
  PhysGeometry* AddBox(PhysBodyBase* body, float size, PhysVec at, int material = 0) {
    PhysGeometry* g = body->AddGeometry();
    g->MakeBox(size, size, size);
    g->SetLocalTransform(Pose(at.x, at.y, at.z));
    g->SetMaterialId(material);
    body->RecalcBounds();
    return g;
  }
  bool Test(PhysBodyBase* a, PhysBodyBase* b) {
    // Start from an empty row, so that a field left by an earlier search cannot make a check pass.
    row = PhysConstraintRow{};
    return PhysNarrowPhase::TestBodies(row, scratch, PhysShapeSet::Of(*a), a->GetWorldTransform(),
                                       PhysShapeSet::Of(*b), b->GetWorldTransform());
  }
  std::unique_ptr<PhysSimulator, TestBodiesSimDeleter> sim;
  PhysNarrowScratch scratch;
  PhysConstraintRow row;
};

// An empty set gives no contact on either side of the call, nor against a triangle mesh.
TEST_F(PhysTestBodiesFixture, BodiesWithoutGeometryNeverTouch) {
  PhysRigidBody* a = sim->CreateRigidBody();
  PhysRigidBody* b = sim->CreateRigidBody();
  AddBox(b, 2, PhysV(0, 0, 0));
  EXPECT_FALSE(Test(a, b));
  EXPECT_FALSE(Test(b, a));
  TestMesh mesh;
  mesh.AddFloor(0);
  const PhysGeometry& floor = mesh.Finish();
  EXPECT_FALSE(PhysNarrowPhase::TestBodies(row, scratch, PhysShapeSet::Of(*a),
                                           a->GetWorldTransform(), PhysShapeSet::Single(floor),
                                           PhysTransform{}));
}

TEST_F(PhysTestBodiesFixture, SingleGeometriesKeepAContactOfAnyDepth) {
  PhysRigidBody* a = sim->CreateRigidBody();
  PhysRigidBody* b = sim->CreateRigidBody();
  AddBox(a, 2, PhysV(0, 0, 0), 3);
  PhysGeometry* rod = b->AddGeometry();
  rod->MakeCylinder(1, 2);
  b->RecalcBounds();
  b->SetRotationQuat(AxisAngle(PhysV(1, 0, 0), 90));
  b->SetPosition(PhysVec{0, 0, 2.5f, 1});  // the rounded end just touches: depth 0
  ASSERT_TRUE(Test(a, b));
  EXPECT_NEAR(row.depth, 0.0f, 1e-6f);
  EXPECT_EQ(row.geometryB, rod);
  // With a second geometry the search keeps only positive depths.
  AddBox(a, 0.2f, PhysV(5, 5, 5));
  EXPECT_FALSE(Test(a, b));
}

// The top of the floor box is at z = 0. The left box ends at 0.4 - 0.5 = -0.1 and the lowered
// right box at 0.4 - 0.1 - 0.5 = -0.2, so the right one wins with depth 0.2.
TEST_F(PhysTestBodiesFixture, DeepestPairWinsAndFillsTheContact) {
  PhysRigidBody* a = sim->CreateRigidBody();
  PhysRigidBody* b = sim->CreateRigidBody();
  PhysGeometry* shallowA = AddBox(a, 1, PhysV(-2, 0, 0), 1);
  PhysGeometry* deepA = AddBox(a, 1, PhysV(2, 0, 0), 2);
  PhysGeometry* floorB = AddBox(b, 10, PhysV(0, 0, -5), 4);
  AddBox(b, 1, PhysV(30, 0, 0), 5);  // far away: never a candidate
  a->SetPosition(PhysVec{0, 0, 0.4f, 1});
  a->SetRotationQuat(PhysQuat{0, 0, 0, 1});
  // Lower the right box a little more.
  deepA->SetLocalTransform(Pose(2, 0, -0.1f));
  // The local transform changed after AddBox had computed the bounds.
  a->RecalcBounds();
  ASSERT_TRUE(Test(a, b));
  EXPECT_EQ(row.geometryA, deepA);
  EXPECT_EQ(row.geometryB, floorB);
  EXPECT_NEAR(row.depth, 0.2f, 1e-5f);
  // The normal points from B towards A.
  ExpectVec3Near(row.normal, PhysV(0, 0, 1));
  EXPECT_EQ(row.materialA, 2);
  EXPECT_EQ(row.materialB, 4);
  // World points, offsets from each body's position and body-frame points.
  EXPECT_NEAR(row.worldPointA.z, -0.2f, 1e-5f);
  EXPECT_NEAR(row.worldPointB.z, 0.0f, 1e-5f);
  // Offsets are measured from the body's position: -0.2 - 0.4 = -0.6.
  EXPECT_NEAR(row.offsetA.z, row.worldPointA.z - 0.4f, 1e-5f);
  // A is shifted along z only, so x is the same in world and body frame.
  EXPECT_NEAR(row.localPointA.x, row.worldPointA.x, 1e-5f);
  EXPECT_NEAR(row.localPointB.z, row.worldPointB.z, 1e-5f);  // B sits at the origin unturned
  (void)shallowA;
}

// Both small boxes end at 0.25 - 0.5 = -0.25, a depth of 0.25 each. A later pair has to be
// strictly deeper to replace the one already found.
TEST_F(PhysTestBodiesFixture, EqualDepthsKeepTheFirstInListOrder) {
  PhysRigidBody* a = sim->CreateRigidBody();
  PhysRigidBody* b = sim->CreateRigidBody();
  PhysGeometry* first = AddBox(a, 1, PhysV(-2, 0, 0));
  AddBox(a, 1, PhysV(2, 0, 0));
  AddBox(b, 10, PhysV(0, 0, -5));
  AddBox(b, 1, PhysV(30, 0, 0));
  a->SetPosition(PhysVec{0, 0, 0.25f, 1});
  ASSERT_TRUE(Test(a, b));
  EXPECT_EQ(row.geometryA, first);
}

TEST_F(PhysTestBodiesFixture, LocalPointsFollowTheBodyFrame) {
  PhysRigidBody* a = sim->CreateRigidBody();
  PhysRigidBody* b = sim->CreateRigidBody();
  AddBox(a, 2, PhysV(0, 0, 0));
  AddBox(b, 2, PhysV(0, 0, 0));
  b->SetPosition(PhysVec{0, 0, 1.9f, 1});
  ASSERT_TRUE(Test(a, b));
  // A sits at the origin with the identity pose.
  ExpectVec3Near(row.localPointA, row.worldPointA);
  // B is turned by 90 degrees about z: its local point is the world offset seen in its frame.
  b->SetRotationQuat(AxisAngle(PhysV(0, 0, 1), 90));
  ASSERT_TRUE(Test(a, b));
  PhysVec offset = row.worldPointB - b->GetPosition();
  // Dotting the world offset with the rows of the pose projects it onto the body's axes, which
  // undoes the rotation.
  ExpectVec3Near(row.localPointB, PhysDotRows(offset, b->GetPose().row));
}

TEST_F(PhysTestBodiesFixture, TerrainContactCarriesTheTriangleMaterial) {
  PhysRigidBody* a = sim->CreateRigidBody();
  AddBox(a, 2, PhysV(0, 0, 0), 3);
  // The box reaches down to 0.75 - 1 = -0.25, that is 0.25 below the floor.
  a->SetPosition(PhysVec{0, 0, 0.75f, 1});
  TestMesh mesh;
  mesh.AddFloor(0, 11);
  const PhysGeometry& floor = mesh.Finish();
  ASSERT_TRUE(PhysNarrowPhase::TestBodies(row, scratch, PhysShapeSet::Of(*a),
                                          a->GetWorldTransform(), PhysShapeSet::Single(floor),
                                          PhysTransform{}));
  EXPECT_EQ(row.materialA, 3);
  // The material comes from the triangle that was hit, here the 11 given to AddFloor.
  EXPECT_EQ(row.materialB, 11);
  EXPECT_EQ(row.geometryB, &floor);
  // The mesh has the identity transform, so offset, local and world point coincide.
  ExpectVec3Near(row.offsetB, row.worldPointB);
  ExpectVec3Near(row.localPointB, row.worldPointB);
  // Several geometries: the bound box is tested against the mesh first.
  AddBox(a, 1, PhysV(0, 0, 3), 8);
  ASSERT_TRUE(PhysNarrowPhase::TestBodies(row, scratch, PhysShapeSet::Of(*a),
                                          a->GetWorldTransform(), PhysShapeSet::Single(floor),
                                          PhysTransform{}));
  EXPECT_EQ(row.materialB, 11);
  // The added box ends at 0.75 + 3 - 0.5 = 3.25, well above the floor, so the first box still
  // gives the contact.
  EXPECT_NEAR(row.depth, 0.25f, 1e-5f);
}

TEST_F(PhysTestBodiesFixture, ManyCandidatesAreAllSearched) {
  PhysRigidBody* a = sim->CreateRigidBody();
  PhysRigidBody* b = sim->CreateRigidBody();
  // 150 small boxes in a row; the last one reaches deepest into B.
  PhysGeometry* deepest = nullptr;
  // The last box ends at 0.2 - 0.2 - 0.25 = -0.25 and the others at -0.05. Against the upper floor
  // at z = 0 that gives depths of 0.25 and 0.05, so a search that stopped early would miss the
  // winner.
  for (int i = 0; i < 150; ++i) deepest = AddBox(a, 0.5f, PhysV(0.1f * i, 0, i == 149 ? -0.2f : 0));
  AddBox(b, 40, PhysV(0, 0, -20));
  AddBox(b, 40, PhysV(0, 0, -20.05f));
  a->SetPosition(PhysVec{0, 0, 0.2f, 1});
  ASSERT_TRUE(Test(a, b));
  EXPECT_EQ(row.geometryA, deepest);
  EXPECT_NEAR(row.depth, 0.25f, 1e-4f);
  EXPECT_EQ(scratch.droppedCandidates, 0);

  // Lists that cannot grow past their 100 entries: the rest is left out and said once.
  struct FixedAllocator : PhysAllocator {
    // Two blocks are enough for Init; a later request to grow a list gets null.
    int blocksLeft = 2;
    void* Alloc(size_t size) override { return blocksLeft-- > 0 ? ::operator new(size) : nullptr; }
    void Free(void* block) override { ::operator delete(block); }
  } fixed;
  PhysNarrowScratch capped;
  ASSERT_TRUE(capped.Init(&fixed));
  std::vector<std::string> messages;
  capped.SetReporter(
      [](const char* m, void* out) { static_cast<std::vector<std::string>*>(out)->push_back(m); },
      &messages);
  // The second pass shows that the message is not repeated while the count goes on.
  for (int pass = 0; pass < 2; ++pass) {
    row = PhysConstraintRow{};
    ASSERT_TRUE(PhysNarrowPhase::TestBodies(row, capped, PhysShapeSet::Of(*a),
                                            a->GetWorldTransform(), PhysShapeSet::Of(*b),
                                            b->GetWorldTransform()));
    // The deepest box is the last of 150 and falls beyond the 100 entries kept; a shallower
    // contact is still found.
    EXPECT_NE(row.geometryA, deepest);
  }
  // Each pass leaves out 150 - 100 = 50, and the counter adds up over both passes.
  EXPECT_EQ(capped.droppedCandidates, 100);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Candidate list full; further geometries are not tested.\n");
  capped.Release();
}

}  // namespace

}  // namespace physics_internal
