// Stack bookkeeping: resting contacts, stack records, the grounded list and stack groups.
#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"

namespace physics_internal {

namespace {

// False for null and for the grounded list, which holds unrelated bodies and must never be merged
// or returned as a group.
bool IsPooledGroup(const PhysStackGroup* g) { return g && !g->grounded; }

// Takes the record out of whatever list holds it and appends it to the group.
void MoveRecord(PhysStackInfo* record, PhysStackGroup* group) {
  // The list links are inside the record, so it can be in one list at a time and must leave the
  // old one before it is appended.
  if (record->ownerList) static_cast<PhysList<PhysStackInfo>*>(record->ownerList)->Remove(record);
  group->members.PushBack(record);
  record->group = group;
}

// Appends every member of `from` to `to` in order; `from` goes back to the pool.
void MoveAllInto(PhysSimulator& sim, PhysStackGroup* from, PhysStackGroup* to) {
  // `from` is emptied before it goes back to the pool, and every record's group pointer is
  // redirected. Callers must not use `from` afterwards.
  while (PhysStackInfo* r = from->members.PopFront()) {
    to->members.PushBack(r);
    r->group = to;
  }
  sim.stackGroupPool.Return(from);
}

// A new pooled group holding the record, or the grounded list when no group is left.
PhysStackGroup* GroupFor(PhysSimulator& sim, PhysStackInfo* record) {
  // Null tells the caller that there is no group for the support to join; the record itself still
  // has a home in the grounded list.
  if (PhysStackGroup* g = sim.NewStackGroup(record)) return g;
  MoveRecord(record, &sim.groundedList);
  return nullptr;
}

}  // namespace

// A joint sits in the lists of both its bodies, so the walk follows the link that belongs to this
// body's side.
bool PhysRigidBody::SharesJointWith(const PhysBodyBase* other) const {
  for (const PhysJoint* j = joints; j; j = (j->bodyA == this) ? j->nextOfA : j->nextOfB)
    if (j->bodyA == other || j->bodyB == other) return true;
  return false;
}

// Chooses one of three slots: one whose point lies within 0.05 of the new one (0.0025 squared),
// else a free one, else the shallowest. With depths 0.03, 0.01 and 0.02 and no near point, slot 1
// is replaced.
void PhysRigidBody::AddRestingContact(const PhysRestingContact& c) {
  int replace = -1;
  int lastFree = -1;
  int evict = -1;
  float runningMin = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const PhysRestingContact& slot = restingContacts[i];
    if (slot.kind == kPhysSupportNone) {
      lastFree = i;
      continue;
    }
    // A runningMin of 0 stands for no candidate yet.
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
  // An occupied slot is cleared before it is refilled, since it is about to be linked into the
  // list of a support that may be a different one.
  if (slot.kind != kPhysSupportNone) slot.Clear();
  slot.pointOnBody = c.pointOnBody;
  slot.pointOnSupport = c.pointOnSupport;
  slot.support = c.support;
  slot.depth = c.depth;
  slot.normalInSupport = c.normalInSupport;
  slot.materialOfBody = c.materialOfBody;
  slot.materialOfSupport = c.materialOfSupport;
  slot.frameStamp = simulator->FrameCounter();
  slot.kind = c.support->isRigid ? kPhysSupportRigid : kPhysSupportAnimated;
  slot.body = this;
  slot.refOwner = c.support;
  // The slot itself is linked, not a copy, so it must stay at its address while it is in the list.
  c.support->restingRefs.PushBack(&slot);
}

// On success the record is in no group yet and the caller has to place it. On failure the body has
// no record and the contact is not stored.
bool PhysRigidBody::CreateStackInfo(const PhysRestingContact& candidate) {
  PhysStackInfo* record = simulator->stackInfoPool.Take();
  if (!record) {
    simulator->Report("Stacking Buffer full Error. Please contact techincal support\n");
    return false;
  }
  *record = PhysStackInfo{};
  // The reset just above also cleared this flag, so it has to be set afterwards.
  record->used = true;
  record->body = this;
  stackNode = record;
  AddRestingContact(candidate);
  return true;
}

// Gives a record to a body that so far only carries others. It has no resting contact of its own
// to follow, which supportOnly tells the later passes, and it joins the group at once.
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

// Records that this body rests on candidate.support and brings both into one group. A body on an
// immovable support goes to the grounded list instead, unless it already has a record, which then
// stays where it is.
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
    // A support without a record joins the new group as support only. If no group was left, this
    // body is in the grounded list and the support gets no record.
    PhysStackInfo* theirs = support->stackNode;
    if (!theirs) {
      if (PhysStackGroup* g = GroupFor(sim, mine)) support->CreateSupportStackInfo(g);
      return;
    }
    // The support's group is joined if it has one; a support from the grounded list moves with
    // this body into a new group.
    if (IsPooledGroup(theirs->group)) {
      MoveRecord(mine, theirs->group);
    } else if (PhysStackGroup* g = GroupFor(sim, mine)) {
      MoveRecord(theirs, g);
    }
    if (!support->jointSet) support->Wake();
    return;
  }

  PhysStackInfo* mine = stackNode;
  // The body now has a contact of its own, so it no longer counts as a mere support.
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
  // If both are in different groups, the support's group is emptied into this body's and returned,
  // so one group remains.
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
  // A negative normalDistance means penetration. A separation of (0.1, -0.02, 0) with normal (0,
  // 1, 0) gives a distance of -0.02 and a drift of 0.01; the drift is a squared length, and so are
  // the limits it is compared with.
  const PhysTransform bodyPose = body->pose;
  const PhysTransform supportPose = support->GetWorldTransform();
  worldPointOnBody = PhysTransformPoint(pointOnBody, bodyPose);
  worldPointOnSupport = PhysTransformPoint(pointOnSupport, supportPose);
  separation = worldPointOnBody - worldPointOnSupport;
  worldNormal = PhysMulRows(normalInSupport, supportPose.row);
  normalDistance = PhysDot(separation, worldNormal);
  tangentialDrift = PhysLengthSq(separation - worldNormal * normalDistance);
}

// Refreshes the contacts, clears the lost ones and appends a resting row for each that is close
// enough. With addAll false, FilterResting may drop rows, yet the returned count still includes
// them.
int PhysRigidBody::BuildRestingRows(bool addAll) {
  PhysSimulator& sim = *simulator;
  bool usable[3] = {false, false, false};
  int usableCount = 0;
  int lastUsable = -1;
  for (int i = 0; i < 3; ++i) {
    PhysRestingContact& slot = restingContacts[i];
    if (slot.kind == kPhysSupportNone) continue;
    PhysBodyBase* support = slot.support;
    // The terrain body counts as present without the in-use and active tests.
    const bool present =
        support == sim.TerrainBody() || (support->IsInUse() && support->IsActive());
    if (!present) {
      slot.Clear();
      continue;
    }
    slot.Update();
    // The limit is on the squared drift, so a contact is lost after sliding about 0.158.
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
    // Depth has the opposite sign of the distance: positive while the bodies overlap.
    row.depth = -slot.normalDistance;
    row.SetUp(false, false);
    // The filter may null a body pointer, but only in this local row; the stored contact keeps its
    // support.
    if (!addAll && row.FilterResting()) return;
    sim.AddContactRow(row);
  };
  // A single penetrating contact gets its row but is not counted as support, so supportCount stays
  // 0.
  if (usableCount == 1 && restingContacts[lastUsable].normalDistance < 0.0f) {
    addRow(lastUsable);
    supportCount = 0;
    return 1;
  }
  int rows = 0;
  PhysVec normalSum;
  for (int i = 0; i < 3; ++i) {
    // A contact more than 0.01 apart gets no row this time but keeps its slot.
    if (!usable[i] || restingContacts[i].normalDistance > 0.01f) continue;
    addRow(i);
    supportSlots[rows++] = i;
    normalSum += restingContacts[i].worldNormal;
  }
  supportCount = rows;
  if (rows > 0) {
    supportDirection = rows == 1 ? normalSum : PhysNormalize(normalSum);
    // The direction is turned to point along gravity: with gravity (0, -1, 0) and a normal of (0,
    // 1, 0) it becomes (0, -1, 0).
    if (PhysDot(supportDirection, sim.GravityDirection()) < 0.0f)
      supportDirection = -supportDirection;
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Re-validation and re-split

int PhysRigidBody::RevalidateRestingContacts() {
  if (!stackNode) return 0;
  // Short path for a body at rest that was not pushed: if every contact still holds, nothing is
  // recomputed or cleared. One failure sends all contacts through the full test below.
  if (restState == kPhysResting && !pushed) {
    int holding = 0;
    bool all = true;
    for (const PhysRestingContact& c : restingContacts) {
      if (c.kind == kPhysSupportNone) continue;
      if (!c.SupportHolds()) {
        all = false;
        break;
      }
      ++holding;
    }
    if (all) return holding;
  }
  const PhysVec g = simulator->GravityDirection();
  int stayed = 0;
  for (PhysRestingContact& c : restingContacts) {
    if (c.kind == kPhysSupportNone) continue;
    c.Update();
    // Kept only if the normal does not point along gravity, the gap is at most 0.01 and the drift
    // at most about 0.032, which is tighter than in BuildRestingRows.
    if (PhysDot(c.worldNormal, g) <= 0.0f && c.normalDistance <= 0.01f &&
        c.tangentialDrift <= 0.001f) {
      ++stayed;
    } else {
      c.Clear();
      supportCount = 0;
    }
  }
  // SplitStackGroup reads this flag and does not follow the contacts of an unsupported body.
  stackNode->unsupported = stayed == 0 ? 1 : 0;
  return stayed;
}

void PhysSimulator::ReleaseStackRecord(PhysStackInfo* record, bool clearContacts) {
  PhysRigidBody* body = record->body;
  if (clearContacts)
    for (PhysRestingContact& c : body->restingContacts) c.Clear();
  // Cleared before the record returns to the pool, since JoinStack takes a non-null stackNode as a
  // valid record.
  body->stackNode = nullptr;
  stackInfoPool.Return(record);
}

// Takes the group apart and regroups its records along the contacts that remain. If A rests on B
// and C on D with no link between the pairs, two groups result. `group` ends up empty and the
// caller returns it.
void PhysSimulator::SplitStackGroup(PhysStackGroup* group) {
  splitScratch.Clear();
  // The records are kept in the scratch array because MoveRecord reuses their list links while the
  // loop below runs.
  while (PhysStackInfo* r = group->members.PopFront()) {
    r->group = nullptr;
    r->splitScratch[0] = r->splitScratch[1] = 0;
    splitScratch.Append(r);
  }
  for (int i = 0; i < splitScratch.Count(); ++i) {
    PhysStackInfo* r = static_cast<PhysStackInfo*>(splitScratch[i]);
    if (r->unsupported) continue;
    for (const PhysRestingContact& c : r->body->restingContacts) {
      if (c.kind == kPhysSupportNone) continue;
      PhysRigidBody* support = c.support->AsRigid();
      if (!support || !support->stackNode) continue;
      PhysStackInfo* theirs = support->stackNode;
      // A support in the grounded list is taken into the stack, as when the stack was first joined.
      if (!IsPooledGroup(theirs->group)) {
        if (!r->group) {
          PhysStackGroup* fresh = NewStackGroup(nullptr);
          // With no group left in the pool this contact is skipped; the record may still be placed
          // through another one.
          if (!fresh) continue;
          fresh->jointSolved = group->jointSolved;
          MoveRecord(r, fresh);
        }
        MoveRecord(theirs, r->group);
      } else if (!r->group) {
        MoveRecord(r, theirs->group);
      } else if (r->group != theirs->group) {
        MoveAllInto(*this, theirs->group, r->group);
      }
    }
  }
  for (int i = 0; i < splitScratch.Count(); ++i) {
    PhysStackInfo* r = static_cast<PhysStackInfo*>(splitScratch[i]);
    // Nothing linked this record to another body. It is released with its contacts, also when its
    // one support is immovable.
    if (!r->group) ReleaseStackRecord(r, true);
  }
  splitScratch.Clear();
}

// Rest flags are computed first, since the body loop clears `pushed` and may wake bodies. Contacts
// are re-validated before any split, which relies on the `unsupported` flags and the surviving
// contacts.
void PhysSimulator::UpdateStacks() {
  groupsToSolve.Clear();
  for (PhysStackGroup* g = activeStackGroups.head; g; g = g->next) {
    g->allResting = 1;
    for (PhysStackInfo* r = g->members.head; r; r = r->next)
      if (r->body->restState != kPhysResting || r->body->pushed) g->allResting = 0;
  }
  for (PhysStackGroup* g = activeStackGroups.head; g; g = g->next)
    if (!g->allResting) groupsToSolve.Append(g);
  PhysList<PhysRigidBody>* lists[2] = {&activeRigid, &activeParticles};
  for (PhysList<PhysRigidBody>* list : lists) {
    for (PhysRigidBody* body = list->head; body; body = body->next) {
      PhysStackInfo* record = body->stackNode;
      if (!record || record->supportOnly) continue;
      const int holding = body->RevalidateRestingContacts();
      // Cleared only after RevalidateRestingContacts has read it.
      body->pushed = 0;
      if (holding == 0 && record->group == &groundedList) ReleaseStackRecord(record, false);
      // One contact or none is not enough to keep a body asleep, unless it is in a solve set.
      if (holding <= 1 && body->restState == kPhysResting && !body->jointSet) body->Wake();
    }
  }
  // Each group waits for its turn in a cycle of five frames, to spread the cost: at frame 7 the
  // slot is 2, so entries 2, 7 and 12 are split. The unsigned cast keeps the slot from going
  // negative.
  const int frameSlot = static_cast<int>(static_cast<uint32_t>(frameCounter_) % 5u);
  for (int i = 0; i < groupsToSolve.Count(); ++i) {
    PhysStackGroup* g = static_cast<PhysStackGroup*>(groupsToSolve[i]);
    // An earlier split may have merged this group away.
    if (!g->used || g->allResting || i % 5 != frameSlot) continue;
    SplitStackGroup(g);
    stackGroupPool.Return(g);
  }
  for (PhysStackGroup* g = activeStackGroups.head; g;) {
    // Read before the group is returned, as its links may change then.
    PhysStackGroup* next = g->next;
    if (g->members.count == 0) stackGroupPool.Return(g);
    g = next;
  }
}

// ---------------------------------------------------------------------------------------------
// The solve set

void PhysSimulator::AddToSolveSet(PhysRigidBody* body) {
  // A body reached through several contacts is added once; its links can serve only one set.
  if (body->jointSet) return;
  body->jointSet = &solveSet;
  body->jointSetLinks.self = body;
  body->jointSetLinks.next = nullptr;
  body->jointSetLinks.prev = solveSet.lastBody;
  if (solveSet.lastBody)
    solveSet.lastBody->jointSetLinks.next = body;
  else
    solveSet.firstBody = body;
  solveSet.lastBody = body;
  ++solveSet.bodyCount;
}

void PhysSimulator::ClearSolveSet() {
  PhysBodyBase* b = solveSet.firstBody;
  while (b) {
    // Saved first, because the links are reset two lines on.
    PhysBodyBase* next = b->jointSetLinks.next;
    b->jointSet = nullptr;
    b->jointSetLinks = PhysJointSetLinks{};
    b = next;
  }
  solveSet.firstBody = solveSet.lastBody = nullptr;
  solveSet.bodyCount = 0;
}

bool PhysSimulator::SolveSetPassesRestWindow() {
  bool all = true;
  // Every body is tested so that each failing window restarts.
  for (PhysBodyBase* b = solveSet.firstBody; b; b = b->jointSetLinks.next)
    if (PhysRigidBody* r = b->AsRigid()) all = r->TestRestWindow() && all;
  return all;
}

// With checkContacts, a body whose contacts no longer hold stays awake while the others go to
// sleep.
void PhysSimulator::SleepSolveSet(bool checkContacts) {
  for (PhysBodyBase* b = solveSet.firstBody; b; b = b->jointSetLinks.next)
    if (PhysRigidBody* r = b->AsRigid())
      if (!checkContacts || r->RestingContactsHold()) r->Sleep();
}

void PhysSimulator::CollectStackRecord(PhysStackInfo* record, bool addAll) {
  // Marked before the recursion, so that bodies resting on each other in a ring do not recurse
  // without end.
  record->collected = 1;
  PhysRigidBody* body = record->body;
  for (const PhysRestingContact& c : body->restingContacts) {
    if (c.kind == kPhysSupportNone) continue;
    PhysRigidBody* support = c.support->AsRigid();
    if (!support || !support->stackNode || support->stackNode->collected) continue;
    AddToSolveSet(support);
    if (!support->stackNode->supportOnly) CollectStackRecord(support->stackNode, addAll);
  }
  // Comes after the supports, so their rows precede this body's; SolveConstraints relies on that
  // order.
  body->BuildRestingRows(addAll);
}

void PhysSimulator::CollectSolveSet(PhysStackGroup* group) {
  // All marks are cleared before the first record is followed, since the recursion can reach
  // members further down the list.
  for (PhysStackInfo* r = group->members.head; r; r = r->next) r->collected = 0;
  for (PhysStackInfo* r = group->members.head; r; r = r->next) {
    if (r->collected) continue;
    AddToSolveSet(r->body);
    if (!r->supportOnly) CollectStackRecord(r, true);
  }
}

// ---------------------------------------------------------------------------------------------
// The stack solve

void PhysSimulator::SolveStacks() {
  contactRows.Clear();
  // Resting rows applied directly below also read these two fields: depth is corrected,
  // restitution is off and both sides are moved.
  penetrationCorrection = 1;
  lastIteration = false;
  // Grounded bodies alone: their resting rows once each, in order; then the per-body sleep test.
  for (PhysStackInfo* record = groundedList.members.head; record; record = record->next) {
    PhysRigidBody* body = record->body;
    if (body->restState != kPhysMoving || !body->visited) continue;
    if (body->BuildRestingRows(false) == 0) continue;
    for (int i = 0; i < contactRows.Count(); ++i)
      contactRows[i].Apply(*this, kPhysApplyResting, 1.0f);
    // Emptied for each body, otherwise the next one would apply these rows again.
    contactRows.Clear();
    if (body->TestRestWindow() && body->RestingContactsHold() && body->TestSupport() != 0)
      body->Sleep();
  }
  // Groups below two members dissolve.
  for (PhysStackGroup* g = activeStackGroups.head; g;) {
    PhysStackGroup* next = g->next;
    if (g->members.count < 2) {
      // The head is read anew each time, because both branches take the record out of the group.
      while (PhysStackInfo* r = g->members.head) {
        if (r->supportOnly)
          ReleaseStackRecord(r, false);
        else
          MoveRecord(r, &groundedList);
      }
      stackGroupPool.Return(g);
    }
    g = next;
  }
  for (PhysStackGroup* g = activeStackGroups.head; g; g = g->next) {
    // allResting was set by UpdateStacks, so that has to run first.
    if (g->allResting || g->jointSolved) continue;
    ClearSolveSet();
    contactRows.Clear();
    CollectSolveSet(g);
    if (report_) profiler.Record(kPhysPhaseStackSolve);
    // Two sweeps in each of two passes, four in all; the rows are used up here.
    SolveConstraints(0.0f, 2);
    if (report_) profiler.Record(kPhysPhaseStackSolveInner);
    // One restless body keeps the whole group awake; once all pass, each sleeps only if its own
    // contacts hold.
    if (SolveSetPassesRestWindow()) SleepSolveSet(true);
  }
  // Releases the last group's bodies, since a leftover jointSet would keep UpdateStacks and
  // JoinStack from waking them.
  ClearSolveSet();
  contactRows.Clear();
}

}  // namespace physics_internal
