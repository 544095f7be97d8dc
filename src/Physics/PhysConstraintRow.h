#pragma once
// The one record of contacts and constraints; the narrow phase fills its leading contact fields.
#include "Physics/PhysForward.h"
#include "Physics/Physics.h"

namespace physics_internal {

class PhysBodyBase;
class PhysGeometry;
class PhysSimulator;

enum PhysRowType : int32_t {
  kPhysRowContact = 1,
  kPhysRowResting = 2,
  kPhysRowPoint = 3,
  kPhysRowPointOnLine = 4,
  kPhysRowLinearLimit = 5,
  kPhysRowAngularLimit = 6,
  kPhysRowAlignAxis = 7,
  kPhysRowAngular2 = 8,
  kPhysRowNone = 9,
  kPhysRowLinearMotor = 10,
};

// Immediate application of a contact row (the contact resolution) or one resting solve.
enum PhysApplyMode : int32_t {
  kPhysApplyImmediate = 1,
  kPhysApplyResting = 2,
};

struct PhysConstraintRow {
  // While the pair tests run, offsetA and offsetB hold the world contact points on A and on B.
  PhysVec offsetA;
  PhysVec offsetB;
  PhysVec localPointA;
  PhysVec localPointB;
  PhysVec worldPointA;
  PhysVec worldPointB;
  PhysVec tangent1;
  PhysVec tangent2;
  PhysVec normal;  // unit, from B toward A
  PhysVec frame[3];
  PhysVec relativeVelocity;
  PhysVec localRelativeVelocity;
  int32_t materialA = 0;
  int32_t materialB = 0;
  float depth = 0.0f;
  int32_t hasContact = 0;
  PhysBodyBase* bodyA = nullptr;
  PhysBodyBase* bodyB = nullptr;
  float relativeSpeed = 0.0f;
  float axialValue = 0.0f;
  PhysGeometry* geometryA = nullptr;
  PhysGeometry* geometryB = nullptr;
  PhysVec massMatrix[3];
  PhysVec inverseMassMatrix[3];  // all zero when the matrix is singular
  int32_t type = kPhysRowContact;

  // Records the contact a pair test found (points in world space).
  void SetContact(float contactDepth, const PhysVec& contactNormal, const PhysVec& pointA,
                  const PhysVec& pointB) {
    hasContact = 1;
    depth = contactDepth;
    normal = contactNormal;
    offsetA = pointA;
    offsetB = pointB;
  }

  // Contact frame (contact rows) and the effective-mass matrix; a skipped side counts as immovable.
  void SetUp(bool skipA, bool skipB);
  void ComputeMassMatrix(bool skipA, bool skipB);
  // The contact-frame impulse with friction cone and restitution of the two materials.
  PhysVec ContactImpulse(const PhysSimulator& sim, bool noRestitution) const;
  // Relative velocity of A's point minus B's point, world and contact frame, and its length.
  void UpdateRelativeVelocity();
  float Apply(PhysSimulator& sim, int mode, float scale);
  float Solve(PhysSimulator& sim);
  void SolveResting(PhysSimulator& sim);
  // True when the row is not worth adding (both sides at rest); may make one side immovable.
  bool FilterResting();
};

// Two unit tangents completing a frame with the normal (t2 = normal x t1).
void PhysMakeTangentBasis(const PhysVec& normal, PhysVec& t1, PhysVec& t2);

}  // namespace physics_internal
