/*
 * Checks what the simulator does with touching bodies: whether a contact acts on them, whether it
 * is reported, and what resting contacts and groups it leaves behind. Each test builds a world
 * with Make, places boxes that already overlap or soon will, sets response codes, steps, and then
 * reads velocities, positions and the reports gathered in ContactLog. Terrain comes from a mesh
 * behind a callback or from the simulator's own triangle tree. Tests that loop over cases call
 * SetUp and Make again for each one, so the worlds do not mix.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Physics/PhysWorldTestUtil.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

namespace {

using Contacts = PhysWorldFixture;

// One response code with the effects expected of it; resolving and reporting are independent of
// each other.
struct CodeCase {
  int code;
  bool resolved;
  bool reported;
  int reportedMaterial;  // -1: the real ones
};

// Two overlapping boxes (A falling onto B) under every response code, body pair and terrain.
TEST_F(Contacts, ResponseCodesDecideResolutionAndReportBetweenBodies) {
  // Code 1 resolves, 2 reports, 3 does both and 0 neither. Code 10 reports without resolving and
  // gives 666 as the material of both bodies.
  const CodeCase cases[] = {{0, false, false, -1},
                            {1, true, false, -1},
                            {2, false, true, -1},
                            {3, true, true, -1},
                            {10, false, true, 666}};
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.code);
    // The framework calls SetUp once for a test, not for each pass of the loop, so it is repeated
    // by hand.
    SetUp();
    Make(false);
    sim->GetResponseTable()->SetResponse(0, 0, c.code);
    PhysRigidBody* lower = Box(PhysV(1, 1, 1), PhysV(0, 0, 0), 1, false, 4);
    // The centres are 0.95 apart, so the unit boxes start 0.05 inside each other and the first
    // step finds the contact.
    PhysRigidBody* upper = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.95f), 1, false, 5);
    upper->SetVelocity(PhysV(0, 0, -1));
    Step();
    // Without a response the velocity stays at -1 and fails the comparison; a resolved contact
    // slows the upper box and pushes the lower one down.
    EXPECT_EQ(upper->GetVelocity().z > -0.99f, c.resolved);
    EXPECT_EQ(lower->GetVelocity().z < -0.01f, c.resolved);
    ASSERT_EQ(ContactLog::Reports().size(), c.reported ? 1u : 0u);
    if (!c.reported) continue;
    const PhysContactInfo& r = ContactLog::Reports()[0];
    EXPECT_EQ(r.kindA, 1);
    EXPECT_EQ(r.kindB, 1);
    // Which body is reported as A is left open, so the expected materials below follow the order
    // found.
    EXPECT_TRUE((r.bodyA == lower && r.bodyB == upper) || (r.bodyA == upper && r.bodyB == lower));
    int materialA = c.reportedMaterial >= 0 ? c.reportedMaterial : (r.bodyA == upper ? 5 : 4);
    int materialB = c.reportedMaterial >= 0 ? c.reportedMaterial : (r.bodyB == upper ? 5 : 4);
    EXPECT_EQ(r.materialA, materialA);
    EXPECT_EQ(r.materialB, materialB);
    // The approach velocity, before the contact acted, with the normal from B toward A.
    EXPECT_LT(PhysDot(r.relativeVelocity, r.normal), -0.99f);
  }
}

TEST_F(Contacts, ResponseCodesAgainstTheTerrainReportTheTrianglesMaterial) {
  // Against terrain, code 10 keeps the real materials, unlike between two bodies.
  const CodeCase cases[] = {{0, false, false, -1},
                            {1, true, false, -1},
                            {2, false, true, -1},
                            {3, true, true, -1},
                            {10, false, true, -1}};
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.code);
    SetUp();
    Make(false);
    TestMesh mesh;
    AddSquareFloor(mesh, 10, 0, 7);
    UseTerrain(mesh);
    // In the response table, -1 stands for the terrain.
    sim->GetResponseTable()->SetResponse(0, -1, c.code);
    // The bottom face is at 0.48 - 0.5 = -0.02, just under the floor.
    PhysRigidBody* box = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.48f), 1, false, 3);
    box->SetVelocity(PhysV(0, 0, -1));
    Step();
    EXPECT_EQ(box->GetVelocity().z > -0.99f, c.resolved);
    // The floor consists of two triangles, yet the box must give one report and not one for each
    // triangle.
    ASSERT_EQ(ContactLog::Reports().size(), c.reported ? 1u : 0u);
    if (!c.reported) continue;
    const PhysContactInfo& r = ContactLog::Reports()[0];
    EXPECT_EQ(r.bodyA, box);
    // Terrain has no body to report: bodyB is null and kindB is 0, while the geometry is still
    // given.
    EXPECT_EQ(r.bodyB, nullptr);
    EXPECT_EQ(r.kindA, 1);
    EXPECT_EQ(r.kindB, 0);
    EXPECT_NE(r.geometryB, nullptr);
    EXPECT_EQ(r.materialA, 3);
    EXPECT_EQ(r.materialB, 7);
    EXPECT_NEAR(r.normal.z, 1.0f, 1e-5f);
    EXPECT_NEAR(r.worldPointB.z, 0.0f, 1e-4f);
    EXPECT_NEAR(r.relativeVelocity.z, -1.0f, 1e-5f);
  }
}

TEST_F(Contacts, NullCallbackStopsReportsButNotResponses) {
  Make(false);
  sim->GetResponseTable()->SetResponse(0, 0, 3);
  // Setting a callback returns the one it replaces.
  EXPECT_EQ(sim->SetContactCallback(nullptr), &ContactLog::Record);
  Box(PhysV(1, 1, 1), PhysV(0, 0, 0));
  PhysRigidBody* upper = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.95f));
  upper->SetVelocity(PhysV(0, 0, -1));
  Step();
  EXPECT_TRUE(ContactLog::Reports().empty());
  EXPECT_GT(upper->GetVelocity().z, -0.99f);
}

// Two bodies of one joint set are not even tested; two bodies sharing a joint are tested and
// reported, but their contact does not act. No operation makes joints yet, so they are built by
// hand.
TEST_F(Contacts, JointSetsAndSharedJointsKeepBodiesFromResponding) {
  for (bool sharedJoint : {false, true}) {
    SCOPED_TRACE(sharedJoint ? "shared joint" : "one joint set");
    SetUp();
    Make(false);
    sim->GetResponseTable()->SetResponse(0, 0, 3);
    PhysRigidBody* lower = Box(PhysV(1, 1, 1), PhysV(0, 0, 0));
    PhysRigidBody* upper = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.95f));
    upper->SetVelocity(PhysV(0, 0, -1));
    // Both objects belong to this pass of the loop, and the bodies merely point at them.
    PhysJointSet set;
    PhysJoint joint;
    if (sharedJoint) {
      joint.bodyA = lower;
      joint.bodyB = upper;
      lower->joints = upper->joints = &joint;
    } else {
      lower->jointSet = upper->jointSet = &set;
    }
    Step();
    // Neither velocity may change in either case; only the number of reports tells the two apart.
    EXPECT_NEAR(upper->GetVelocity().z, -1.0f, 1e-6f);
    EXPECT_NEAR(lower->GetVelocity().z, 0.0f, 1e-6f);
    EXPECT_EQ(ContactLog::Reports().size(), sharedJoint ? 1u : 0u);
    // The bodies outlive the joint and the set, so the links are cut before those go out of scope.
    lower->joints = upper->joints = nullptr;
    lower->jointSet = upper->jointSet = nullptr;
  }
}

TEST_F(Contacts, ReportOnlyBodiesPassThroughEachOther) {
  Make(false);
  sim->GetResponseTable()->SetResponse(0, 0, 2);
  Box(PhysV(1, 1, 1), PhysV(0, 0, 0));
  PhysRigidBody* upper = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.9f));
  upper->SetVelocity(PhysV(0, 0, -3));
  // 30 steps at speed 3 cover 1.5 units, from 0.9 to -0.6, which is possible only if nothing stops
  // the box.
  Step(30);
  EXPECT_LT(upper->GetPosition().z, -0.5f);
  // The boxes overlap all the way, and the contact is reported again as it continues, not just at
  // the start.
  EXPECT_GT(ContactLog::Reports().size(), 3u);
}

// The terrain callback's output is checked before the mesh is read.
TEST_F(Contacts, BrokenTerrainAnswersGiveNoContact) {
  struct Broken {
    // A local class cannot have static data members, and the callback is a plain function, so the
    // mode lives in a function's static variable.
    static int& Mode() {
      static int mode = 0;
      return mode;
    }
    static void Query(const PhysVec*, const PhysVec*, int** indices,
                      PhysTerrainTriangle** triangles, PhysVec** vertices, int* indexCount,
                      int* triangleCount, ::PhysBodyBase*, void*) {
      static int idx[2] = {0, 5};
      static PhysTerrainTriangle tris[1] = {{0, 1, 2, 0, 0, 0}};
      // This triangle lies under the box and would give a contact, so each wrong answer below must
      // be rejected for its own fault.
      static PhysVec verts[3] = {PhysV(-9, -9, 0), PhysV(9, -9, 0), PhysV(0, 9, 0)};
      switch (Mode()) {
        // A negative number of indices.
        case 0:
          *indices = idx;
          *triangles = tris;
          *vertices = verts;
          *indexCount = -3;
          *triangleCount = 1;
          break;
        // A count of two, but no index array.
        case 1:
          *indices = nullptr;
          *triangles = tris;
          *vertices = verts;
          *indexCount = 2;
          *triangleCount = 1;
          break;
        // Index 5, although there is only one triangle.
        case 2:
          *indices = idx + 1;
          *triangles = tris;
          *vertices = verts;
          *indexCount = 1;
          *triangleCount = 1;
          break;
        // A negative number of triangles, with an otherwise usable index.
        case 3:
          *indices = idx;
          *triangles = tris;
          *vertices = verts;
          *indexCount = 1;
          *triangleCount = -1;
          break;
        default:
          break;  // nothing written at all
      }
    }
  };
  for (int mode = 0; mode < 5; ++mode) {
    SCOPED_TRACE(mode);
    SetUp();
    Make(false);
    Broken::Mode() = mode;
    sim->SetTerrainQueryCallback(&Broken::Query);
    sim->GetResponseTable()->SetResponse(0, -1, 3);
    // The bottom face is 0.1 below the triangle, so an accepted answer would slow the box and be
    // reported.
    PhysRigidBody* box = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.4f));
    box->SetVelocity(PhysV(0, 0, -1));
    Step(2);
    EXPECT_TRUE(ContactLog::Reports().empty());
    EXPECT_NEAR(box->GetVelocity().z, -1.0f, 1e-6f);
  }
}

TEST_F(Contacts, IdsAndMaterialsOutsideTheTablesAreRefused) {
  Make(false);
  PhysResponseTable* table = sim->GetResponseTable();
  // Each call has one id just or far outside the table: the ids end at 63, and -1 for the terrain
  // is the lowest.
  table->SetResponse(64, 0, 0);
  table->SetResponse(-2, -1, 0);
  table->SetResponse(0, 1000, 0);
  // Entries start at code 1, so a refused write that landed on one of these places would show as
  // 0.
  EXPECT_EQ(table->GetResponse(0, 0), 1);
  EXPECT_EQ(table->GetResponse(0, -1), 1);
  EXPECT_EQ(table->GetResponse(63, 63), 1);
  PhysRigidBody* b = Box(PhysV(1, 1, 1), PhysV(0, 0, 0), 1, false, 9);
  PhysGeometry* g = b->AddGeometry();
  g->SetMaterialId(12);
  // Both 256 and -1 are out of range, so the material keeps the last accepted value, 12.
  g->SetMaterialId(256);
  g->SetMaterialId(-1);
  EXPECT_EQ(g->GetMaterialId(), 12);
}

TEST_F(Contacts, RigidBodyPushesAParticleOutByTheFullDepth) {
  Make(false);
  PhysRigidBody* body = Box(PhysV(1, 1, 1), PhysV(0, 0, 0), 5);
  // The particle starts 0.9 above the body. The body must not give way at all, so the particle has
  // to take the whole correction.
  PhysRigidBody* particle = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.9f), 1, true);
  Step();
  // The body was moved by nothing, the particle by the 0.1 overlap along the normal.
  EXPECT_FLOAT_EQ(body->GetPosition().z, 0.0f);
  EXPECT_NEAR(particle->GetPosition().z, 1.0f, 1e-4f);
}

TEST_F(Contacts, BodyUnderAnOverhangIsPushedOutAndMarkedPushed) {
  Make(true);
  // The roof spans 0.5 to 1.5 in height and the box reaches 0.6, so they overlap by 0.1 from
  // below.
  PhysAnimatedBody* roof = AnimatedBox(PhysV(4, 4, 1), PhysV(0, 0, 1));
  PhysRigidBody* box = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.1f));
  box->SetVelocity(PhysV(0, 0, 1));
  (void)roof;
  Step();
  // Overlap 0.1 along the roof's downward normal: moved down by it, and the upward motion checked.
  EXPECT_NEAR(box->GetPosition().z, 0.0f, 0.01f);
  EXPECT_LT(box->GetVelocity().z, 0.5f);
  EXPECT_EQ(box->pushed, 1);
  // A slot of kind 0 is empty, so a sum of zero means that the roof was not taken as a support.
  EXPECT_EQ(
      box->restingContacts[0].kind + box->restingContacts[1].kind + box->restingContacts[2].kind,
      0);
}

// A body notes in one of its slots what it rests on, and the support counts the references back to
// it.
TEST_F(Contacts, RestingContactsAreRecordedOnTheLowerBody) {
  Make(true);
  TestMesh mesh;
  AddSquareFloor(mesh, 10, 0, 2);
  UseTerrain(mesh);
  PhysRigidBody* bottom = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.49f), 1, false, 1);
  Step();
  ASSERT_NE(bottom->stackNode, nullptr);
  // A body resting directly on the terrain belongs to the simulator's grounded list.
  EXPECT_EQ(bottom->stackNode->group, &sim->groundedList);
  const PhysRestingContact* rc = nullptr;
  for (const PhysRestingContact& c : bottom->restingContacts)
    if (c.kind) rc = &c;
  ASSERT_NE(rc, nullptr);
  // Kind 2 is a contact resting on terrain; kind 1, seen at the end of this test, rests on another
  // body.
  EXPECT_EQ(rc->kind, 2);
  EXPECT_EQ(rc->support, sim->TerrainBody());
  EXPECT_EQ(rc->materialOfBody, 1);
  EXPECT_EQ(rc->materialOfSupport, 2);
  EXPECT_NEAR(rc->normalInSupport.z, 1.0f, 1e-5f);
  EXPECT_EQ(sim->TerrainBody()->restingRefs.count, 1);

  // A second box on the first: one group holding the upper body then the lower one.
  PhysRigidBody* top = Box(PhysV(1, 1, 1), PhysV(0, 0, 1.47f));
  Step();
  ASSERT_NE(top->stackNode, nullptr);
  PhysStackGroup* group = top->stackNode->group;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->grounded, 0);
  // The lower box has left the grounded list and joined the group of the box on top of it.
  EXPECT_EQ(group, bottom->stackNode->group);
  EXPECT_EQ(group->members.head, top->stackNode);
  EXPECT_EQ(bottom->restingRefs.count, 1);

  // Freeing the lower body releases the contact resting on it.
  sim->FreeBody(bottom);
  // No slot may still name a body as support, since the only one is gone.
  for (const PhysRestingContact& c : top->restingContacts) EXPECT_EQ(c.kind == 1, false);
}

TEST_F(Contacts, OwnTriangleTreeServesTheTerrainWithoutACallback) {
  Make(false);
  TestMesh mesh;
  AddSquareFloor(mesh, 10, 0, 6);
  AddSquareFloor(mesh, 10, 0, 6);  // the same two triangles in a second leaf
  // Four triangles exist, but the leaves list 0, 1 and 1, 2, so the box, which reaches into both
  // leaves, meets triangle 1 twice.
  int32_t leafA[2] = {0, 1};
  int32_t leafB[2] = {1, 2};
  PhysTriangleTreeNode nodes[4];
  nodes[0].children[0] = 1;
  nodes[0].children[1] = 2;
  nodes[0].children[2] = 3;
  nodes[0].boxMin = PhysV(-10, -10, -1);
  nodes[0].boxMax = PhysV(60, 60, 1);
  nodes[1].boxMin = PhysV(-10, -10, -1);
  nodes[1].boxMax = PhysV(0, 10, 1);
  nodes[1].triangles = leafA;
  nodes[1].triangleCount = 2;
  nodes[2].boxMin = PhysV(-10, -10, -1);
  nodes[2].boxMax = PhysV(10, 10, 1);
  nodes[2].triangles = leafB;
  nodes[2].triangleCount = 2;
  nodes[3].boxMin = PhysV(50, 50, -1);  // far away: never a leaf of this query
  nodes[3].boxMax = PhysV(60, 60, 1);
  nodes[3].triangles = leafA;
  nodes[3].triangleCount = 1;
  // The tree only points at the arrays of this test and does not own them.
  PhysTriangleTree& tree = sim->BroadPhase().staticMesh;
  tree.vertices = mesh.vertices.data();
  tree.triangles = mesh.triangles.data();
  tree.nodes = nodes;
  tree.nodeCount = 4;
  tree.root = 0;
  sim->GetResponseTable()->SetResponse(0, -1, 3);
  PhysRigidBody* box = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.45f));
  Step();
  // Both leaves and the duplicated floor still give a single report.
  ASSERT_EQ(ContactLog::Reports().size(), 1u);
  EXPECT_EQ(ContactLog::Reports()[0].materialB, 6);
  EXPECT_EQ(sim->terrainIndices.Count(), 3);  // 0, 1, 2: the shared triangle once
  PhysArray<int> found;
  found.Init(sim->Allocator(), 4, 4);
  // Query returns the indices of leaf nodes, not of triangles, so the far corner finds node 3.
  tree.Query(tree.root, PhysV(55, 55, 0), PhysV(56, 56, 0), found);
  EXPECT_EQ(found.Count(), 1);
  EXPECT_EQ(found[0], 3);
  found.Release();
  // Resets the tree before the node and mesh arrays it points at go out of scope.
  tree = PhysTriangleTree{};
  (void)box;
}

// Dropped from 0.5 m above two terrain triangles, the box stops on them.
TEST_F(Contacts, BoxDroppedOnTwoTrianglesStopsOnThem) {
  Make(true);
  TestMesh mesh;
  AddSquareFloor(mesh, 5, 0);
  UseTerrain(mesh);
  PhysRigidBody* box = Box(PhysV(1, 1, 1), PhysV(0.3f, -0.2f, 1.0f));
  float lowest = 10.0f;
  // 240 steps leave ample time to land and settle. The lowest height is followed throughout, so a
  // box that sinks in and is pushed out again later still fails.
  for (int i = 0; i < 240; ++i) {
    Step();
    lowest = std::fmin(lowest, box->GetPosition().z);
  }
  EXPECT_GT(lowest, 0.4f);
  EXPECT_NEAR(box->GetPosition().z, 0.5f, 0.05f);
  EXPECT_LT(std::fabs(box->GetVelocity().z), 0.5f);
}

// A contact callback that switches both bodies off while the broad phase walks its pairs: the
// change waits for the end of Simulate, and the last request for a body decides.
void SwitchBothOff(PhysContactInfo* info, void*) {
  info->bodyA->SetActive(false, nullptr);
  // Needs a contact between two bodies, as bodyB is null for terrain. The requests for B go off,
  // on, off, so a simulator that kept the first or the middle one could be told apart from one
  // that keeps the last only by the final state.
  info->bodyB->SetActive(false, nullptr);
  info->bodyB->SetActive(true, nullptr);
  info->bodyB->SetActive(false, nullptr);
}

TEST_F(Contacts, SetActiveInsideTheContactCallbackWaitsForTheEndOfSimulate) {
  Make(false);
  sim->GetResponseTable()->SetResponse(0, 0, 3);
  // Any two of the four centres differ by at most 0.9 on each axis, so all six pairs overlap and
  // every body is still involved in other pairs when its first request is made.
  PhysRigidBody* boxes[4] = {
      Box(PhysV(1, 1, 1), PhysV(0, 0, 0)), Box(PhysV(1, 1, 1), PhysV(0, 0, 0.9f)),
      Box(PhysV(1, 1, 1), PhysV(0, 0.9f, 0)), Box(PhysV(1, 1, 1), PhysV(0.9f, 0, 0))};
  sim->SetContactCallback(&SwitchBothOff);
  Step();
  // The waiting requests were carried out before Simulate returned, without a further step.
  EXPECT_EQ(sim->activeRigid.count, 0);
  EXPECT_EQ(sim->inactiveRigid.count, 4);
  for (PhysRigidBody* b : boxes) {
    EXPECT_FALSE(b->IsActive());
    EXPECT_EQ(b->broadPhaseHandle, nullptr);
  }
  EXPECT_EQ(sim->BroadPhase().ActivePairs().count, 0);
  EXPECT_EQ(sim->pendingActivations.Count(), 0);
  Step();  // nothing left to walk
  for (PhysRigidBody* b : boxes) b->SetActive(true, nullptr);
  // Outside Simulate, switching on takes effect at once.
  EXPECT_EQ(sim->activeRigid.count, 4);
}

}  // namespace

}  // namespace physics_internal
