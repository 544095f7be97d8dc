#include <gtest/gtest.h>

#include <cmath>

#include "Physics/PhysWorldTestUtil.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

namespace {

// One rigid body above an immovable surface (no body B), the contact point at `offset` from its
// centre.
class Solver : public PhysWorldFixture {
 protected:
  PhysRigidBody* body = nullptr;
  PhysConstraintRow row;

  void MakeContact(PhysVec velocity, PhysVec offset, float mass = 2.0f) {
    Make(false);
    body = Box(PhysV(1, 1, 1), PhysV(0, 0, 0), mass);
    body->SetVelocity(velocity);
    Step(1);  // settles the world inverse inertia
    body->SetVelocity(velocity);
    row = PhysConstraintRow{};
    row.bodyA = body;
    row.offsetA = offset;
    row.normal = PhysV(0, 0, 1);
    row.type = kPhysRowContact;
    row.SetUp(false, false);
  }
  PhysVec PointVelocity() const { return body->GetPointVelocity(row.offsetA); }
};

TEST_F(Solver, RestitutionOfTheSmallerMaterialLeavesAtTwoOfFive) {
  MakeContact(PhysV(0, 0, -5), PhysV(0, 0, -0.5f));
  sim->DefineMaterial(0, 0.5f, 0.4f);
  sim->DefineMaterial(1, 0.5f, 0.9f);
  row.materialA = 1;
  row.materialB = 0;
  row.Apply(*sim, kPhysApplyImmediate, 1.0f);
  EXPECT_NEAR(body->GetVelocity().z, 2.0f, 1e-5f);
  EXPECT_NEAR(body->GetAngularMomentum().x, 0.0f, 1e-6f);
  // The change is in this step's history slot.
  EXPECT_NEAR(body->velocityChangeHistory[sim->HistorySlot()].z, 7.0f, 1e-5f);
}

TEST_F(Solver, SmallerFrictionAndRestitutionOfTheTwoMaterialsAreUsed) {
  MakeContact(PhysV(0, 0, -5), PhysV(0, 0, -0.5f));
  sim->DefineMaterial(1, 0.2f, 0.4f);
  sim->DefineMaterial(2, 0.5f, 0.0f);
  row.materialA = 1;
  row.materialB = 2;
  row.Apply(*sim, kPhysApplyImmediate, 1.0f);
  EXPECT_NEAR(body->GetVelocity().z, 0.0f, 1e-5f);
}

struct ConeCase {
  PhysVec velocity;
  float friction;
  float restitution;
  PhysVec expected;
};

// At the centre (no rotation) the stopping impulse is inside the cone or projected onto it.
TEST_F(Solver, FrictionConeStopsInsideAndClampsOutside) {
  const ConeCase cases[] = {
      {PhysV(0.1f, 0, -1), 0.5f, 0.0f, PhysV(0, 0, 0)},       // inside: all motion stops
      {PhysV(3, 0, -1), 0.2f, 0.0f, PhysV(2.8f, 0, 0)},       // on the cone: |Pt| = 0.2 Pn
      {PhysV(0, -3, -1), 0.2f, 0.5f, PhysV(0, -2.7f, 0.5f)},  // with restitution
      {PhysV(2, 2, -1), 0.0f, 0.0f, PhysV(2, 2, 0)},          // frictionless
  };
  for (const ConeCase& c : cases) {
    SCOPED_TRACE(c.velocity.x + 10 * c.velocity.y);
    SetUp();
    MakeContact(c.velocity, PhysV(0, 0, 0));
    sim->DefineMaterial(0, c.friction, c.restitution);
    row.Apply(*sim, kPhysApplyImmediate, 1.0f);
    PhysVec v = body->GetVelocity();
    EXPECT_NEAR(v.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(v.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(v.z, c.expected.z, 1e-4f);
  }
}

TEST_F(Solver, OffCentreContactStopsThePointInsideTheCone) {
  MakeContact(PhysV(0.2f, 0.1f, -1), PhysV(0.3f, -0.2f, -0.5f));
  sim->DefineMaterial(0, 1.0f, 0.0f);
  row.Apply(*sim, kPhysApplyImmediate, 1.0f);
  PhysVec v = PointVelocity();
  EXPECT_NEAR(v.x, 0.0f, 1e-4f);
  EXPECT_NEAR(v.y, 0.0f, 1e-4f);
  EXPECT_NEAR(v.z, 0.0f, 1e-4f);
}

TEST_F(Solver, SeparatingContactsAndImmovablePairsGetNoImpulse) {
  MakeContact(PhysV(0, 0, 1), PhysV(0, 0, -0.5f));
  row.Apply(*sim, kPhysApplyImmediate, 1.0f);
  EXPECT_FLOAT_EQ(body->GetVelocity().z, 1.0f);

  // Both sides immovable: the matrix is singular and the impulse zero, whatever the previous row
  // held.
  PhysConstraintRow none = row;
  none.bodyA = nullptr;
  none.inverseMassMatrix[2] = PhysV(0, 0, 123);
  none.SetUp(false, false);
  none.localRelativeVelocity = PhysV(0, 0, -4);
  PhysVec p = none.ContactImpulse(*sim, false);
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.y, 0.0f);
  EXPECT_EQ(p.z, 0.0f);
  EXPECT_EQ(none.inverseMassMatrix[2].z, 0.0f);
}

TEST_F(Solver, TangentBasisFollowsTheLargestComponent) {
  const PhysVec normals[] = {PhysV(0, 0, 1), PhysV(0, 1, 0), PhysV(-1, 0, 0),
                             PhysNormalize(PhysV(0.3f, -0.5f, 0.8f))};
  for (const PhysVec& n : normals) {
    PhysVec t1, t2;
    PhysMakeTangentBasis(n, t1, t2);
    EXPECT_NEAR(PhysDot(t1, n), 0.0f, 1e-6f);
    EXPECT_NEAR(PhysDot(t2, n), 0.0f, 1e-6f);
    EXPECT_NEAR(PhysDot(t1, t2), 0.0f, 1e-6f);
    EXPECT_NEAR(PhysLengthSq(t1), 1.0f, 1e-5f);
    EXPECT_NEAR(PhysLengthSq(t2), 1.0f, 1e-5f);
  }
  PhysVec t1, t2;
  PhysMakeTangentBasis(PhysV(0, 0, 1), t1, t2);
  EXPECT_NEAR(t1.x, std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(t1.y, std::sqrt(0.5f), 1e-6f);
}

// A resting row clamps its depth to 0.05 and corrects only beyond 0.001 |g|.
TEST_F(Solver, RestingRowCorrectsClampedDepthBeyondTheThreshold) {
  struct DepthCase {
    float depth;
    float expectedSpeed;
  };
  Make(true);
  const float inverseStep = 60.0f;
  const DepthCase cases[] = {{0.2f, 0.5f * inverseStep * (0.05f - 0.0098f)},
                             {0.02f, 0.5f * inverseStep * (0.02f - 0.0098f)},
                             {0.009f, 0.0f}};
  PhysRigidBody* b = Box(PhysV(1, 1, 1), PhysV(0, 0, 0), 3);
  Step();
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.depth);
    b->SetVelocity(PhysV(0, 0, 0));
    b->SetAngularMomentum(PhysV(0, 0, 0));
    PhysConstraintRow r;
    r.type = kPhysRowResting;
    r.bodyA = b;
    r.bodyB = sim->TerrainBody();
    r.normal = PhysV(0, 0, 1);
    r.depth = c.depth;
    r.SetUp(false, false);
    ASSERT_TRUE(sim->AddContactRow(r));
    sim->SolveConstraints(0.0f, 2);
    EXPECT_NEAR(b->GetVelocity().z, c.expectedSpeed, 1e-4f);
    EXPECT_EQ(sim->contactRows.Count(), 0);
  }
}

TEST_F(Solver, SolveConstraintsWithNoRowsChangesNothing) {
  Make(true);
  PhysRigidBody* b = Box(PhysV(1, 1, 1), PhysV(0, 0, 0), 3);
  b->SetVelocity(PhysV(1, 2, 3));
  sim->SolveConstraints(0.0f, -1);
  EXPECT_EQ(b->GetVelocity().y, 2.0f);
  EXPECT_EQ(sim->penetrationCorrection, 0);
}

// The resting filter drops rows between resting bodies and freezes a resting side against an awake
// one.
TEST_F(Solver, RestingFilterDropsOrFreezesRestingSides) {
  Make(true);
  PhysRigidBody* a = Box(PhysV(1, 1, 1), PhysV(0, 0, 0));
  PhysRigidBody* b = Box(PhysV(1, 1, 1), PhysV(0, 0, 1));
  PhysConstraintRow r;
  r.type = kPhysRowResting;
  r.normal = PhysV(0, 0, 1);
  r.bodyA = a;
  r.bodyB = b;
  a->Sleep();
  b->Sleep();
  EXPECT_TRUE(r.FilterResting());
  r.bodyB = sim->TerrainBody();
  EXPECT_TRUE(r.FilterResting());
  b->Wake();
  r.bodyB = b;
  EXPECT_FALSE(r.FilterResting());
  EXPECT_EQ(r.bodyA, nullptr);
  a->Wake();
  b->Sleep();
  r.bodyA = a;
  r.bodyB = b;
  EXPECT_FALSE(r.FilterResting());
  EXPECT_EQ(r.bodyB, nullptr);
  // Fast rows stay as they are.
  b->Wake();
  a->Sleep();
  a->SetVelocity(PhysV(0, 0, 0));
  a->Sleep();
  b->SetVelocity(PhysV(5, 0, 0));
  r.bodyA = a;
  r.bodyB = b;
  EXPECT_FALSE(r.FilterResting());
  EXPECT_EQ(r.bodyA, a);
}

}  // namespace

namespace {

// Joint rows: a point row pulls two anchors together, a motor reaches its speed within its force.
class JointRows : public PhysWorldFixture {
 protected:
  void SetUp() override {
    PhysWorldFixture::SetUp();
    Make(false);
    a = Box(PhysV(1, 1, 1), PhysV(0, 0, 0), 1);
    b = Box(PhysV(1, 1, 1), PhysV(3, 0, 0), 1);
    Step();  // sets the step length
  }
  PhysRigidBody* a = nullptr;
  PhysRigidBody* b = nullptr;
};

TEST_F(JointRows, PointRowClosesTheGapWithLimitedCorrection) {
  PhysConstraintRow row;
  row.type = kPhysRowPoint;
  row.bodyA = a;
  row.bodyB = b;
  row.worldPointA = PhysV(-1, 0, 0);  // A's anchor lies 1 m short of B's along -x
  row.SetUp(false, false);
  row.Solve(*sim);
  // The 1 m error is scaled to 0.1 m (half of it 0.05), half of that per step: the anchors close at
  // 3 m/s.
  EXPECT_GT(a->GetVelocity().x, 0.0f);
  EXPECT_LT(b->GetVelocity().x, 0.0f);
  EXPECT_NEAR(a->GetVelocity().x - b->GetVelocity().x, 0.1f * 60.0f * 0.5f, 1e-3f);
}

TEST_F(JointRows, MotorRowIsClampedByItsForceAndRowNineDoesNothing) {
  PhysConstraintRow row;
  row.type = kPhysRowLinearMotor;
  row.bodyA = a;
  row.bodyB = nullptr;
  row.worldPointB = PhysV(1, 0, 0);
  row.axialValue = 2.0f;  // target speed
  row.depth = 30.0f;      // largest force: 0.5 N s per step
  row.SetUp(false, false);
  row.Solve(*sim);
  EXPECT_NEAR(a->GetVelocity().x, 0.5f, 1e-5f);
  for (int i = 0; i < 5; ++i) row.Solve(*sim);
  EXPECT_NEAR(a->GetVelocity().x, 2.0f, 1e-5f);

  PhysConstraintRow none = row;
  none.type = kPhysRowNone;
  none.SetUp(false, false);
  none.Solve(*sim);
  EXPECT_NEAR(a->GetVelocity().x, 2.0f, 1e-5f);
}

TEST_F(JointRows, AngularLimitStopsSpinTowardTheError) {
  a->SetAngularMomentum(PhysV(0, 0, 1));
  PhysConstraintRow row;
  row.type = kPhysRowAngularLimit;
  row.bodyA = a;
  row.bodyB = b;
  row.worldPointB = PhysV(0, 0, 1);
  row.depth = 0.1f;
  row.SetUp(false, false);
  row.Solve(*sim);
  EXPECT_LT(a->angularVelocity.z, 0.0f);
  EXPECT_GT(b->angularVelocity.z, 0.0f);
}

// One case per remaining row type: unit boxes of 1 kg, anchors at the centres, so the point mass
// matrix is (1 + 1) I and its inverse 0.5 I; inertia 2/3 each, so the angular matrix is
// (1.5 + 1.5) I and its inverse I / 3; step 1/60 (inverse 60).
TEST_F(JointRows, EachRowTypeGivesItsImpulse) {
  struct Case {
    const char* name;
    PhysRowType type;
    PhysVec axis;       // worldPointB
    PhysVec error;      // worldPointA
    float axialValue;   // error length of a point-on-line row
    float depth;        // limit error
    PhysVec velocityA;  // before the solve
    PhysVec momentumA;
    PhysVec expectVelocityA, expectVelocityB, expectMomentumA, expectMomentumB;
  };
  const Case cases[] = {
      // Type 4: error 0.02 along +x, velocity 5 along the axis. target = 0.5 (0, 0, 5) +
      // 0.02 x 0.5 x 60 (1, 0, 0) = (0.6, 0, 2.5); p = -0.5 target = (-0.3, 0, -1.25), minus its
      // axial part: (-0.3, 0, 0).
      {"point on line", kPhysRowPointOnLine, PhysV(0, 0, 1), PhysV(1, 0, 0), 0.02f, 0.0f,
       PhysV(0, 0, 5), PhysV(0, 0, 0), PhysV(-0.3f, 0, 5), PhysV(0.3f, 0, 0), PhysV(0, 0, 0),
       PhysV(0, 0, 0)},
      // Type 5: c = 0 below b = 0.5 x 0.1 x 60 = 3: p = -0.5 (3, 0, 0).
      {"linear limit pushes", kPhysRowLinearLimit, PhysV(1, 0, 0), PhysV(0, 0, 0), 0.0f, 0.1f,
       PhysV(0, 0, 0), PhysV(0, 0, 0), PhysV(-1.5f, 0, 0), PhysV(1.5f, 0, 0), PhysV(0, 0, 0),
       PhysV(0, 0, 0)},
      // Type 5: A already separates at 4 m/s: c = 4 is not below b = 3, no impulse.
      {"linear limit satisfied", kPhysRowLinearLimit, PhysV(1, 0, 0), PhysV(0, 0, 0), 0.0f, 0.1f,
       PhysV(-4, 0, 0), PhysV(0, 0, 0), PhysV(-4, 0, 0), PhysV(0, 0, 0), PhysV(0, 0, 0),
       PhysV(0, 0, 0)},
      // Type 7: error 0.5 across the axis limited to 0.1: l = -(0.1 x 0.5 x 60) / 3 = -1 on x; the
      // spin about the axis (momentum 1 along z) is left alone.
      {"align axis", kPhysRowAlignAxis, PhysV(0, 0, 1), PhysV(0.5f, 0, 0.7f), 0.0f, 0.0f,
       PhysV(0, 0, 0), PhysV(0, 0, 1), PhysV(0, 0, 0), PhysV(0, 0, 0), PhysV(-1, 0, 1),
       PhysV(1, 0, 0)},
      // Type 8: the same without the limit: l = -(0.5 x 0.5 x 60) / 3 = -5.
      {"two angular axes", kPhysRowAngular2, PhysV(0, 0, 1), PhysV(0.5f, 0, 0.7f), 0.0f, 0.0f,
       PhysV(0, 0, 0), PhysV(0, 0, 1), PhysV(0, 0, 0), PhysV(0, 0, 0), PhysV(-5, 0, 1),
       PhysV(5, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (PhysRigidBody* body : {a, b}) {
      body->SetVelocity(PhysV(0, 0, 0));
      body->SetAngularMomentum(PhysV(0, 0, 0));
    }
    a->SetVelocity(c.velocityA);
    a->SetAngularMomentum(c.momentumA);
    PhysConstraintRow row;
    row.type = c.type;
    row.bodyA = a;
    row.bodyB = b;
    row.worldPointA = c.error;
    row.worldPointB = c.axis;
    row.axialValue = c.axialValue;
    row.depth = c.depth;
    row.SetUp(false, false);
    row.Solve(*sim);
    const PhysVec got[4] = {a->GetVelocity(), b->GetVelocity(), a->GetAngularMomentum(),
                            b->GetAngularMomentum()};
    const PhysVec want[4] = {c.expectVelocityA, c.expectVelocityB, c.expectMomentumA,
                             c.expectMomentumB};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(got[i].x, want[i].x, 1e-4f);
      EXPECT_NEAR(got[i].y, want[i].y, 1e-4f);
      EXPECT_NEAR(got[i].z, want[i].z, 1e-4f);
    }
  }
}

}  // namespace

}  // namespace physics_internal
