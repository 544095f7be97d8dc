#pragma once
// Joint and joint-set records. No operation creates joints, so the joint stages walk empty lists;
// the stack solver's solve set is an embedded joint set.
#include "Physics/PhysForward.h"
#include "Physics/PhysPool.h"
#include "Physics/Physics.h"

namespace physics_internal {

class PhysBodyBase;
class PhysRigidBody;
class PhysController;

struct PhysJointAnchor {
  PhysVec pointInA;
  PhysVec pointInB;
  PhysVec worldA;
  PhysVec worldB;
};

// The row pattern of a joint; no operation of the interface makes joints.
enum PhysJointKind : int32_t {
  kPhysJointBall = 0,     // point rows per anchor; damping on all three axes
  kPhysJointAxis = 2,     // point rows per anchor; damping about the joint axis only
  kPhysJointOwnRows = 3,  // rows of its own
};

struct PhysJoint {
  PhysTransform frameInA;
  PhysTransform frameInB;
  PhysTransform worldFrameA;
  PhysTransform worldFrameB;
  PhysRigidBody* bodyA = nullptr;
  PhysBodyBase* bodyB = nullptr;  // null for a joint to the world
  int32_t anchorCount = 0;
  PhysJointAnchor anchors[4];
  PhysJointKind kind = kPhysJointBall;
  int32_t enabled = 0;
  float damping = 0.0f;
  float tolerance = 0.0f;
  int32_t iterations = -1;
  int32_t limitEnabled = 0;
  int32_t limitDirection = 0;
  float limitValues[2] = {0.0f, 0.0f};
  int32_t motorEnabled = 0;
  float motorTargetSpeed = 0.0f;
  float motorMaxForce = 0.0f;
  PhysJoint* nextInSet = nullptr;
  PhysList<PhysController> controllers;
  // Links of the two bodies' joint lists.
  PhysJoint* nextOfA = nullptr;
  PhysJoint* nextOfB = nullptr;

  PhysJoint* next = nullptr;
  PhysJoint* prev = nullptr;
  void* ownerList = nullptr;
  bool used = false;
};

struct PhysJointSet {
  PhysJoint* firstJoint = nullptr;
  int32_t reserved[2] = {0, 0};
  int32_t solved = 0;
  int32_t clearedFlag = 0;
  PhysBodyBase* firstBody = nullptr;
  PhysBodyBase* lastBody = nullptr;
  int32_t bodyCount = 0;

  PhysJointSet* next = nullptr;
  PhysJointSet* prev = nullptr;
  void* ownerList = nullptr;
  bool used = false;
};

}  // namespace physics_internal
