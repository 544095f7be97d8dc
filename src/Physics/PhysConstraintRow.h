#pragma once
// The one record of contacts and constraints; the narrow phase fills its leading contact fields.
#include "Physics/PhysTypes.h"

class PhysBodyBase;
class PhysGeometry;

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
  PhysVec inverseMassMatrix[3];
  int32_t type = kPhysRowContact;
};
