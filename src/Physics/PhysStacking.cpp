// Stack bookkeeping: resting contacts, stack records, the grounded list and stack groups.
#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"

namespace {

bool IsPooledGroup(const PhysStackGroup* g) { return g && !g->grounded; }

// Takes the record out of whatever list holds it and appends it to the group.
void MoveRecord(PhysStackInfo* record, PhysStackGroup* group) {
  if (record->ownerList) static_cast<PhysList<PhysStackInfo>*>(record->ownerList)->Remove(record);
  group->members.PushBack(record);
  record->group = group;
}

// Appends every member of `from` to `to` in order; `from` goes back to the pool.
void MoveAllInto(PhysSimulator& sim, PhysStackGroup* from, PhysStackGroup* to) {
  while (PhysStackInfo* r = from->members.PopFront()) {
    to->members.PushBack(r);
    r->group = to;
  }
  sim.stackGroupPool.Return(from);
}

// A new pooled group holding the record, or the grounded list when no group is left.
PhysStackGroup* GroupFor(PhysSimulator& sim, PhysStackInfo* record) {
  if (PhysStackGroup* g = sim.NewStackGroup(record)) return g;
  MoveRecord(record, &sim.groundedList);
  return nullptr;
}

}  // namespace

bool PhysRigidBody::SharesJointWith(const PhysBodyBase* other) const {
  for (const PhysJoint* j = joints; j; j = (j->bodyA == this) ? j->nextOfA : j->nextOfB)
    if (j->bodyA == other || j->bodyB == other) return true;
  return false;
}

void PhysRigidBody::AddRestingContact(const PhysRestingContact& c) {
  int replace = -1;
  int lastFree = -1;
  int evict = -1;
  float runningMin = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const PhysRestingContact& slot = restingContacts[i];
    if (slot.kind == 0) {
      lastFree = i;
      continue;
    }
    if (runningMin == 0.0f || slot.depth < runningMin) {
      evict = i;
      runningMin = slot.depth;
    }
    if (PhysLengthSq(slot.pointOnBody - c.pointOnBody) < 0.0025f) {
      replace = i;
      break;
    }
  }
  int index = replace >= 0 ? replace : (lastFree >= 0 ? lastFree : evict);
  if (index < 0) return;
  PhysRestingContact& slot = restingContacts[index];
  if (slot.kind != 0) slot.Clear();
  slot.pointOnBody = c.pointOnBody;
  slot.pointOnSupport = c.pointOnSupport;
  slot.support = c.support;
  slot.depth = c.depth;
  slot.normalInSupport = c.normalInSupport;
  slot.materialOfBody = c.materialOfBody;
  slot.materialOfSupport = c.materialOfSupport;
  slot.frameStamp = simulator->FrameCounter();
  slot.kind = c.support->isRigid ? 1 : 2;
  slot.body = this;
  slot.refOwner = c.support;
  c.support->restingRefs.PushBack(&slot);
}

bool PhysRigidBody::CreateStackInfo(const PhysRestingContact& candidate) {
  PhysStackInfo* record = simulator->stackInfoPool.Take();
  if (!record) {
    simulator->Report("Stacking Buffer full Error. Please contact techincal support\n");
    return false;
  }
  *record = PhysStackInfo{};
  record->used = true;
  record->body = this;
  stackNode = record;
  AddRestingContact(candidate);
  return true;
}

bool PhysRigidBody::CreateSupportStackInfo(PhysStackGroup* group) {
  PhysStackInfo* record = simulator->stackInfoPool.Take();
  if (!record) {
    simulator->Report("Stacking Buffer full Error. Please contact techincal support\n");
    return false;
  }
  *record = PhysStackInfo{};
  record->used = true;
  record->body = this;
  record->supportOnly = 1;
  stackNode = record;
  MoveRecord(record, group);
  return true;
}

void PhysRigidBody::JoinStack(const PhysRestingContact& candidate) {
  PhysSimulator& sim = *simulator;
  PhysRigidBody* support = candidate.support->AsRigid();
  if (!stackNode) {
    if (!CreateStackInfo(candidate)) return;
    PhysStackInfo* mine = stackNode;
    if (!support) {
      MoveRecord(mine, &sim.groundedList);
      return;
    }
    PhysStackInfo* theirs = support->stackNode;
    if (!theirs) {
      if (PhysStackGroup* g = GroupFor(sim, mine)) support->CreateSupportStackInfo(g);
      return;
    }
    if (IsPooledGroup(theirs->group)) {
      MoveRecord(mine, theirs->group);
    } else if (PhysStackGroup* g = GroupFor(sim, mine)) {
      MoveRecord(theirs, g);
    }
    if (!support->jointSet) support->Wake();
    return;
  }

  PhysStackInfo* mine = stackNode;
  mine->supportOnly = 0;
  AddRestingContact(candidate);
  if (!support) return;
  PhysStackInfo* theirs = support->stackNode;
  if (!theirs) {
    if (IsPooledGroup(mine->group)) {
      support->CreateSupportStackInfo(mine->group);
    } else if (PhysStackGroup* g = GroupFor(sim, mine)) {
      support->CreateSupportStackInfo(g);
    }
    return;
  }
  if (IsPooledGroup(theirs->group)) {
    if (!IsPooledGroup(mine->group))
      MoveRecord(mine, theirs->group);
    else if (mine->group != theirs->group)
      MoveAllInto(sim, theirs->group, mine->group);
    return;
  }
  if (IsPooledGroup(mine->group)) {
    MoveRecord(theirs, mine->group);
  } else if (PhysStackGroup* g = GroupFor(sim, mine)) {
    MoveRecord(theirs, g);
  }
}

// ---------------------------------------------------------------------------------------------
// Resting rows

void PhysRestingContact::Update() {
  const PhysTransform bodyPose = body->pose;
  const PhysTransform supportPose = support->GetWorldTransform();
  worldPointOnBody = PhysTransformPoint(pointOnBody, bodyPose);
  worldPointOnSupport = PhysTransformPoint(pointOnSupport, supportPose);
  separation = worldPointOnBody - worldPointOnSupport;
  worldNormal = PhysMulRows(normalInSupport, supportPose.row);
  normalDistance = PhysDot(separation, worldNormal);
  tangentialDrift = PhysLengthSq(separation - worldNormal * normalDistance);
}

int PhysRigidBody::BuildRestingRows(bool addAll) {
  PhysSimulator& sim = *simulator;
  bool usable[3] = {false, false, false};
  int usableCount = 0;
  int lastUsable = -1;
  for (int i = 0; i < 3; ++i) {
    PhysRestingContact& slot = restingContacts[i];
    if (slot.kind == 0) continue;
    PhysBodyBase* support = slot.support;
    const bool present = support == sim.TerrainBody() || (support->IsInUse() && support->IsActive());
    if (!present) {
      slot.Clear();
      continue;
    }
    slot.Update();
    if (slot.tangentialDrift <= 0.025f) {
      usable[i] = true;
      ++usableCount;
      lastUsable = i;
    } else {
      slot.Clear();
      supportCount = 0;
    }
  }
  if (usableCount == 0) {
    supportCount = 0;
    return 0;
  }
  auto addRow = [&](int i) {
    const PhysRestingContact& slot = restingContacts[i];
    PhysConstraintRow row;
    row.type = kPhysRowResting;
    row.bodyA = this;
    row.bodyB = slot.support;
    row.offsetA = slot.worldPointOnBody - PhysPosition(pose);
    row.offsetB = slot.worldPointOnSupport - PhysPosition(slot.support->GetWorldTransform());
    row.normal = slot.worldNormal;
    row.materialA = slot.materialOfBody;
    row.materialB = slot.materialOfSupport;
    row.depth = -slot.normalDistance;
    row.SetUp(false, false);
    if (!addAll && row.FilterResting()) return;
    sim.AddContactRow(row);
  };
  if (usableCount == 1 && restingContacts[lastUsable].normalDistance < 0.0f) {
    addRow(lastUsable);
    supportCount = 0;
    return 1;
  }
  int rows = 0;
  PhysVec normalSum;
  for (int i = 0; i < 3; ++i) {
    if (!usable[i] || restingContacts[i].normalDistance > 0.01f) continue;
    addRow(i);
    supportSlots[rows++] = i;
    normalSum += restingContacts[i].worldNormal;
  }
  supportCount = rows;
  if (rows > 0) {
    supportDirection = rows == 1 ? normalSum : PhysNormalize(normalSum);
    if (PhysDot(supportDirection, sim.GravityDirection()) < 0.0f) supportDirection = -supportDirection;
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// The stack solve

void PhysSimulator::SolveStacks() {
  contactRows.Clear();
  penetrationCorrection = 1;
  lastIteration = false;
  // Grounded bodies alone: their resting rows once each, in order.
  for (PhysStackInfo* record = groundedList.members.head; record; record = record->next) {
    PhysRigidBody* body = record->body;
    if (body->restState != 0 || !body->visited) continue;
    if (body->BuildRestingRows(false) == 0) continue;
    for (int i = 0; i < contactRows.Count(); ++i) contactRows[i].Apply(*this, kPhysApplyResting, 1.0f);
    contactRows.Clear();
  }
  contactRows.Clear();
}
