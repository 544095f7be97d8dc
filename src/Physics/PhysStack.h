#pragma once
// Stack records and stack groups: the islands of bodies resting on each other.
#include "Physics/PhysForward.h"
#include "Physics/PhysPool.h"

namespace physics_internal {

class PhysRigidBody;
class PhysSimulator;
struct PhysStackGroup;

struct PhysStackInfo {
  int32_t collected = 0;
  int32_t supportOnly = 0;
  int32_t unsupported = 0;
  PhysStackGroup* group = nullptr;  // a pooled group, the grounded list, or null
  PhysRigidBody* body = nullptr;
  int32_t splitScratch[2] = {0, 0};

  PhysStackInfo* next = nullptr;
  PhysStackInfo* prev = nullptr;
  void* ownerList = nullptr;
  bool used = false;
};

struct PhysStackGroup {
  PhysSimulator* owner = nullptr;
  PhysList<PhysStackInfo> members;
  int32_t grounded = 0;
  int32_t allResting = 0;
  int32_t jointSolved = 0;

  PhysStackGroup* next = nullptr;
  PhysStackGroup* prev = nullptr;
  void* ownerList = nullptr;
  bool used = false;
};

}  // namespace physics_internal
