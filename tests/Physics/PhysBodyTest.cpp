/*
 * Tests the physics library's bodies, geometries, sensors and bounds through its internal types.
 * The fixture creates a small simulator per test; bodies come from it, receive geometries or
 * sensors, and have their bounds recalculated before poses and boxes are compared with worked
 * numbers. Several tests follow a body through the simulator's active and inactive lists and the
 * broad phase, including freeing it while something else still refers to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"
#include "Physics/PhysTestUtil.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

namespace {

// Simulators are released through PhysSimulator::Destroy rather than delete, so SimPtr carries
// this deleter.
struct SimDeleter {
  void operator()(PhysSimulator* s) const { PhysSimulator::Destroy(s); }
};
using SimPtr = std::unique_ptr<PhysSimulator, SimDeleter>;

void ExpectVec3(const PhysVec& v, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// A quarter turn about z: the quaternion's z and w are the sine and cosine of 45 degrees, both
// sqrt(0.5). The x axis turns to y and y to -x. Row 3 of the transform holds the translation.
PhysTransform RotationZ90(float px = 0, float py = 0, float pz = 0) {
  PhysTransform t;
  float s = std::sqrt(0.5f);
  PhysQuatToRows(PhysQuat{0, 0, s, s}, t.row);
  t.row[3] = PhysVec{px, py, pz, 1};
  return t;
}

class PhysBodyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    caps = SmallCapacities();
    sim.reset(PhysSimulator::Create(&caps, nullptr, nullptr));
    // A fatal failure in SetUp keeps the test body from running with a null simulator.
    ASSERT_TRUE(sim);
  }
  PhysCapacities caps;
  SimPtr sim;
};

TEST_F(PhysBodyFixture, NewRigidBodyHasItsCreationValues) {
  PhysRigidBody* b = sim->CreateRigidBody();
  EXPECT_TRUE(b->IsActive());
  EXPECT_EQ(b->GeometryCount(), 0);
  EXPECT_EQ(b->mass, 1.0f);
  EXPECT_EQ(b->inverseMass, 1.0f);
  EXPECT_EQ(b->GetRotationQuat().w, 1.0f);
  ExpectVec3(b->GetPosition(), 0, 0, 0);
  EXPECT_EQ(b->GetPosition().w, 1.0f);
  EXPECT_EQ(b->gravityEnabled, 1);
  EXPECT_FLOAT_EQ(b->restSpeedLimit, 0.2f);
  // The comparisons turn into 1 or 0, so the three rows spell the identity matrix.
  for (int i = 0; i < 3; ++i) ExpectVec3(b->inverseInertiaWorld.row[i], i == 0, i == 1, i == 2);
  EXPECT_EQ(b->broadPhaseHandle, nullptr);
  // A new body enters the active list at once, but has no broad-phase handle while it lacks
  // geometry.
  EXPECT_EQ(sim->activeRigid.count, 1);
}

TEST_F(PhysBodyFixture, NewGeometryIsAUnitBoxAndShapesSetTheirDims) {
  PhysRigidBody* b = sim->CreateRigidBody();
  PhysGeometry* g = b->AddGeometry();
  EXPECT_EQ(g->GetShapeType(), kPhysShapeBox);
  EXPECT_EQ(g->GetMaterialId(), 0);
  EXPECT_FLOAT_EQ(g->dims[0], 0.5f);
  EXPECT_NE(b->broadPhaseHandle,
            nullptr);  // the first geometry puts an active body in the broad phase
  g->MakeBox(2, 4, 6);
  // A box stores half sizes, so 2, 4, 6 becomes 1, 2, 3.
  ExpectVec3(PhysV(g->dims[0], g->dims[1], g->dims[2]), 1, 2, 3);
  // The fourth component, 9, takes no part in the box.
  g->MakeBoxFromVec(PhysVec{4, 4, 4, 9});
  EXPECT_FLOAT_EQ(g->dims[2], 2);
  g->MakeCylinder(1, 4);
  EXPECT_EQ(g->GetShapeType(), kPhysShapeCylinder);
  // A cylinder keeps its radius, the squared radius and half its height: 0.5, 0.25 and 2 for
  // diameter 1 and height 4.
  ExpectVec3(PhysV(g->dims[0], g->dims[1], g->dims[2]), 0.5f, 0.25f, 2);
}

// A box or cylinder size that is negative or not finite is refused with one message: the shape
// keeps its type and dims. Zero sizes are allowed (a flat box).
TEST(PhysGeometrySizes, NegativeOrNonFiniteSizesKeepThePreviousShape) {
  LogCapture log;
  PhysCapacities caps = SmallCapacities();
  SimPtr world(PhysSimulator::Create(&caps, nullptr, nullptr, &LogCapture::Sink, &log));
  ASSERT_TRUE(world);
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    void (*apply)(PhysGeometry*, float bad);
  };
  const Case cases[] = {
      {"box x", [](PhysGeometry* g, float bad) { g->MakeBox(bad, 1, 1); }},
      {"box z", [](PhysGeometry* g, float bad) { g->MakeBox(1, 1, bad); }},
      {"box from vec", [](PhysGeometry* g, float bad) { g->MakeBoxFromVec(PhysV(1, bad, 1)); }},
      {"cylinder diameter", [](PhysGeometry* g, float bad) { g->MakeCylinder(bad, 1); }},
      {"cylinder height", [](PhysGeometry* g, float bad) { g->MakeCylinder(1, bad); }},
  };
  PhysGeometry* g = world->CreateRigidBody()->AddGeometry();
  // Every bad value is tried in every parameter on both starting shapes, so a refused call is also
  // seen not to switch a cylinder into a box or the reverse.
  for (bool fromCylinder : {false, true}) {
    for (float bad : {-1.0f, nan, INFINITY, -INFINITY}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(bad));
        if (fromCylinder)
          g->MakeCylinder(2, 6);
        else
          g->MakeBox(2, 4, 6);
        // Cleared after the valid setup call, so that exactly one message can be tied to the
        // refused one.
        log.messages.clear();
        c.apply(g, bad);
        EXPECT_EQ(log.messages.size(), 1u);
        if (fromCylinder) {
          EXPECT_EQ(g->GetShapeType(), kPhysShapeCylinder);
          // Diameter 2 gives radius 1 and squared radius 1; height 6 gives the half height 3.
          ExpectVec3(PhysV(g->dims[0], g->dims[1], g->dims[2]), 1, 1, 3);
        } else {
          EXPECT_EQ(g->GetShapeType(), kPhysShapeBox);
          ExpectVec3(PhysV(g->dims[0], g->dims[1], g->dims[2]), 1, 2, 3);
        }
      }
    }
  }
  // The squared radius of a huge finite diameter would overflow.
  log.messages.clear();
  // The radius 5e19 is a valid float, but its square, 2.5e39, exceeds the largest float of about
  // 3.4e38.
  g->MakeCylinder(1e20f, 1);
  EXPECT_EQ(log.messages.size(), 1u);
  log.messages.clear();
  g->MakeBox(0, 0, 0);
  EXPECT_TRUE(log.messages.empty());
  EXPECT_EQ(g->dims[0], 0.0f);
}

struct BodyBoxCase {
  const char* name;
  bool cylinder;
  bool rotated;
  PhysVec expectMin, expectMax;
};

TEST_F(PhysBodyFixture, BodyBoxesOfPlacedShapes) {
  // The cylinder's axis is y. Its box reaches half the height plus the radius, 2 + 0.5 = 2.5,
  // along that axis and the radius across it. The quarter turn swaps the x and y extents and
  // leaves z alone.
  const BodyBoxCase cases[] = {
      {"box", false, false, PhysV(-1, -2, -3), PhysV(1, 2, 3)},
      {"box turned about z", false, true, PhysV(-2, -1, -3), PhysV(2, 1, 3)},
      {"cylinder", true, false, PhysV(-0.5f, -2.5f, -0.5f), PhysV(0.5f, 2.5f, 0.5f)},
      {"cylinder turned about z", true, true, PhysV(-2.5f, -0.5f, -0.5f), PhysV(2.5f, 0.5f, 0.5f)},
  };
  PhysRigidBody* b = sim->CreateRigidBody();
  PhysGeometry* g = b->AddGeometry();
  for (const BodyBoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cylinder)
      g->MakeCylinder(1, 4);
    else
      g->MakeBox(2, 4, 6);
    g->SetLocalTransform(c.rotated ? RotationZ90() : PhysTransform{});
    PhysVec lo, hi;
    ASSERT_TRUE(g->GetBodyBox(lo, hi));
    ExpectVec3(lo, c.expectMin.x, c.expectMin.y, c.expectMin.z);
    ExpectVec3(hi, c.expectMax.x, c.expectMax.y, c.expectMax.z);
  }
  // The type is set directly because only the refusal matters here: for a triangle mesh GetBodyBox
  // returns false and leaves both outputs as they were.
  g->shapeType = kPhysShapeTriangleMesh;
  PhysVec lo{9, 9, 9, 0}, hi = lo;
  EXPECT_FALSE(g->GetBodyBox(lo, hi));
  EXPECT_EQ(lo.x, 9.0f);
}

TEST_F(PhysBodyFixture, BoundBoxCoversGeometriesAndSensors) {
  PhysRigidBody* b = sim->CreateRigidBody();
  PhysGeometry* g1 = b->AddGeometry();
  g1->MakeBox(2, 4, 6);
  // Turned, this box has half sizes 2, 1, 3 about x = 1 and covers x from -1 to 3. The unit box at
  // -3 extends that to -3.5.
  g1->SetLocalTransform(RotationZ90(1, 0, 0));
  PhysGeometry* g2 = b->AddGeometry();
  g2->MakeBox(1, 1, 1);
  g2->SetLocalTransform(RotationZ90(-3, 0, 0));
  PhysSensor* s = b->AddSensor();
  s->SetLine(PhysV(0, 0, 0), PhysV(0, 0, -5));
  b->RecalcBounds();
  EXPECT_EQ(b->bound.GetShapeType(), kPhysShapeBox);
  // x from -3.5 to 3, y from -1 to 1, z from -5 (sensor end) to 3.
  ExpectVec3(b->boundCentre, -0.25f, 0, -1);
  // Half the span in x is (3 + 3.5) / 2 = 3.25 and in z (3 + 5) / 2 = 4.
  ExpectVec3(PhysV(b->bound.dims[0], b->bound.dims[1], b->bound.dims[2]), 3.25f, 1, 4);
  ExpectVec3(b->boundAxes[0], 3.25f, 0, 0);
  ExpectVec3(b->boundAxes[2], 0, 0, 4);

  // The world box follows the body's pose: turned by 90 degrees about z and moved.
  b->SetRotationQuat(PhysQuat{0, 0, std::sqrt(0.5f), std::sqrt(0.5f)});
  b->SetPosition(PhysVec{10, 0, 0, 1});
  b->UpdateWorldBounds();
  // The turn moves the centre (-0.25, 0, -1) to (0, -0.25, -1) and swaps the half sizes to 1,
  // 3.25, 4. Adding 10 in x gives 9 to 11, and y runs from -3.5 to 3.
  ExpectVec3(b->worldMin, 9, -3.5f, -5);
  ExpectVec3(b->worldMax, 11, 3, 3);
}

TEST_F(PhysBodyFixture, BoundBoxWithoutGeometriesStartsFromTheCurrentBound) {
  PhysRigidBody* b = sim->CreateRigidBody();
  PhysSensor* s = b->AddSensor();
  s->SetLine(PhysV(0, 0, 0), PhysV(2, 0, 0));
  b->RecalcBounds();
  // The initial bound is the unit box, -0.5 to 0.5. The sensor stretches x to 2, so the centre is
  // 0.75 and the half size 1.25.
  ExpectVec3(b->boundCentre, 0.75f, 0, 0);
  ExpectVec3(PhysV(b->bound.dims[0], b->bound.dims[1], b->bound.dims[2]), 1.25f, 0.5f, 0.5f);
}

TEST_F(PhysBodyFixture, SensorLineStoresDirectionAndLength) {
  PhysRigidBody* b = sim->CreateRigidBody();
  PhysSensor* s = b->AddSensor();
  s->SetLine(PhysVec{1, 2, 3, 5}, PhysV(0, 0, -2));
  // The start point keeps its fourth component, while the offset to the end is split into a unit
  // direction and a length.
  EXPECT_EQ(s->GetLineStart().w, 5.0f);
  ExpectVec3(s->GetLineDirection(), 0, 0, -1);
  EXPECT_FLOAT_EQ(s->length, 2.0f);
  // A line this short counts as having no length: direction and length both become 0 instead of
  // being normalised from a tiny value.
  s->SetLine(PhysV(0, 0, 0), PhysV(0, 0, 1e-4f));
  ExpectVec3(s->GetLineDirection(), 0, 0, 0);
  EXPECT_EQ(s->length, 0.0f);
  EXPECT_EQ(s->GetHitDepth(), 0.0f);
}

TEST_F(PhysBodyFixture, ActivationMovesBetweenListsOnce) {
  PhysRigidBody* b = sim->CreateRigidBody();
  // Asking for the state a body already has must not insert it a second time, which would corrupt
  // the list counts.
  b->SetActive(true, nullptr);
  b->SetActive(true, nullptr);
  EXPECT_EQ(sim->activeRigid.count, 1);
  EXPECT_EQ(b->broadPhaseHandle, nullptr);  // no geometry, no broad phase
  b->SetActive(false, nullptr);
  b->SetActive(false, nullptr);
  EXPECT_FALSE(b->IsActive());
  EXPECT_EQ(sim->activeRigid.count, 0);
  EXPECT_EQ(sim->inactiveRigid.count, 1);
  b->AddGeometry();  // inactive: stays out of the broad phase
  EXPECT_EQ(b->broadPhaseHandle, nullptr);
  // Activation adds the handle now that a geometry exists; the earlier activation without one did
  // not.
  b->SetActive(true, nullptr);
  EXPECT_NE(b->broadPhaseHandle, nullptr);

  // Rigid bodies, particles and animated bodies have separate inactive lists, and FreeBody must
  // unlink a body from the right one.
  PhysRigidBody* p = sim->CreateRigidParticle();
  p->SetActive(false, nullptr);
  EXPECT_EQ(sim->inactiveParticles.count, 1);
  EXPECT_EQ(sim->inactiveRigid.count, 0);
  PhysAnimatedBody* a = sim->CreateAnimatedBody();
  a->SetActive(false, nullptr);
  EXPECT_EQ(sim->inactiveAnimated.count, 1);
  sim->FreeBody(p);
  sim->FreeBody(a);
  EXPECT_EQ(sim->inactiveParticles.count, 0);
  EXPECT_EQ(sim->inactiveAnimated.count, 0);
}

TEST_F(PhysBodyFixture, AnimatedBoxIsCurrentAfterSetPositionButNotAfterSetRotation) {
  PhysAnimatedBody* a = sim->CreateAnimatedBody();
  PhysGeometry* g = a->AddGeometry();
  g->MakeBox(2, 4, 6);
  a->RecalcBounds();
  a->SetPosition(PhysVec{5, 0, 0, 1});
  EXPECT_EQ(a->moved, 1);
  // Position 5 minus the half size 1 gives 4. SetPosition refreshes the world box immediately,
  // whereas SetRotation leaves that to the next Simulate.
  ExpectVec3(a->worldMin, 4, -2, -3);
  a->SetRotation(PhysQuat{0, 0, std::sqrt(0.5f), std::sqrt(0.5f)});
  ExpectVec3(a->worldMin, 4, -2, -3);  // not yet
  sim->Simulate(1.0f / 60, 1, nullptr);
  // After the turn the half sizes are 2, 1, 3, so the minimum x is 5 - 2 = 3.
  ExpectVec3(a->worldMin, 3, -1, -3);
  EXPECT_EQ(a->moved, 0);  // cleared at the end of Simulate
  EXPECT_EQ(a->GetWorldTransform().row[3].x, 5.0f);
}

TEST_F(PhysBodyFixture, FreeingASupportReleasesTheContactsRestingOnIt) {
  PhysRigidBody* support = sim->CreateRigidBody();
  PhysRigidBody* top = sim->CreateRigidBody();
  // The contact is linked by hand instead of by simulating a stack: "top" owns it, and the support
  // lists it among the contacts resting on it.
  PhysRestingContact& rc = top->restingContacts[0];
  rc.kind = kPhysSupportRigid;
  rc.support = support;
  rc.body = top;
  support->restingRefs.PushBack(&rc);
  sim->FreeBody(support);
  // Freeing the support walks back to the contact and resets it, so "top" is left with neither a
  // dangling support pointer nor a link into the freed body's list.
  EXPECT_EQ(rc.kind, 0);
  EXPECT_EQ(rc.support, nullptr);
  EXPECT_EQ(rc.ownerList, nullptr);
}

TEST_F(PhysBodyFixture, ClientDataAndPointVelocity) {
  PhysRigidBody* b = sim->CreateRigidBody();
  int token = 0;
  b->SetClientData(&token);
  EXPECT_EQ(b->GetClientData(), &token);
  b->SetVelocity(PhysV(1, 0, 0));
  b->SetAngularMomentum(PhysV(0, 0, 2));  // identity inertia: omega = (0, 0, 2)
  // The velocity at a point is the linear part plus omega x r: (1, 0, 0) + (0, 0, 2) x (1, 0, 0) =
  // (1, 2, 0).
  ExpectVec3(b->GetPointVelocity(PhysV(1, 0, 0)), 1, 2, 0);
  PhysAnimatedBody* a = sim->CreateAnimatedBody();
  // An animated body that has not moved reports zero at every point, with w zero as well.
  PhysVec v = a->GetPointVelocity(PhysV(3, 3, 3));
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.w, 0.0f);
}

TEST_F(PhysBodyFixture, HintFromAnotherWorldOrAFreedBodyIsIgnored) {
  // The second argument of SetActive is a body used as a hint for re-entering the broad phase. Two
  // unusable hints are tried: a body owned by another simulator and one that has already been
  // freed.
  PhysCapacities otherCaps = SmallCapacities();
  SimPtr other(PhysSimulator::Create(&otherCaps, nullptr, nullptr));
  PhysRigidBody* foreign = other->CreateRigidBody();
  foreign->AddGeometry();
  foreign->RecalcBounds();
  foreign->SetPosition(PhysVec{3, 3, 3, 1});
  other->Simulate(1.0f / 60, 1, nullptr);  // the foreign body now has end points

  PhysRigidBody* a = sim->CreateRigidBody();
  PhysRigidBody* b = sim->CreateRigidBody();
  PhysRigidBody* gone = sim->CreateRigidBody();
  for (PhysRigidBody* body : {a, b, gone}) {
    body->AddGeometry();
    body->RecalcBounds();
  }
  // This step gives the bodies their end points before "gone" is freed and the others are taken
  // out and put back.
  sim->Simulate(1.0f / 60, 1, nullptr);
  sim->FreeBody(gone);
  a->SetActive(false, nullptr);
  a->SetActive(true, foreign);
  b->SetActive(false, nullptr);
  b->SetActive(true, gone);
  sim->Simulate(1.0f / 60, 1, nullptr);
  // Had "a" been placed beside the foreign body, the other world's broad phase could now hold a
  // pair.
  EXPECT_EQ(other->BroadPhase().ActivePairs().count, 0);
  // Destroying the other simulator first turns a leftover link into a use of freed memory during
  // the next step.
  other.reset();  // nothing of this world may point into the other one
  sim->Simulate(1.0f / 60, 1, nullptr);
  EXPECT_EQ(sim->BroadPhase().ActivePairs().count, 1);  // a and b overlap at the origin
}

}  // namespace

}  // namespace physics_internal
