/*
 * Keeps a body's bookkeeping: which simulator list holds it, which geometries and sensors hang off
 * it, and how large its box is. Boxes are made in two stages: RecalcBounds folds geometries and
 * sensor lines into a box in the body's frame, and UpdateWorldBounds turns that box by the pose
 * and writes its sides into the broad phase's end points. SetActive and AddGeometry decide between
 * them when a body enters the broad phase, which needs it both active and owning a geometry. The
 * animated body's setters check their input before touching the pose.
 */
#include "Physics/PhysBody.h"

#include <cmath>

#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"

namespace physics_internal {

void PhysSensor::SetLine(const PhysVec& lineStart, const PhysVec& lineVector) {
  start = lineStart;
  line = lineVector;
  float lengthSq = PhysLengthSq(lineVector);
  // Below a length of 0.001 there is no reliable direction, so direction and length become zero
  // while line keeps the raw vector. Otherwise (3, 0, 4) gives length 5 and direction (0.6, 0,
  // 0.8).
  if (lengthSq < 1e-6f) {
    direction = PhysVec{};
    length = 0.0f;
  } else {
    length = std::sqrt(lengthSq);
    direction = PhysV(lineVector.x, lineVector.y, lineVector.z) * (1.0f / length);
  }
}

void PhysRestingContact::Clear() {
  kind = kPhysSupportNone;
  frameStamp = 0;
  // The contact is linked in the support's restingRefs, so it must be unlinked here before the
  // slot can serve another support.
  if (ownerList) static_cast<PhysList<PhysRestingContact>*>(ownerList)->Remove(this);
  refOwner = nullptr;
  support = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Any body

void PhysBodyBase::SetActive(bool activate, PhysBodyBase* hint) {
  PhysSimulator* sim = simulator;
  // During a step the request is handed to the simulator and nothing on the body changes yet.
  if (sim->IsStepping()) {
    sim->DeferActivation(this, activate, hint);
    return;
  }
  // The list moves below rely on the body sitting in the list that matches its active flag; a
  // repeated request must not reach them.
  if ((active != 0) == activate) return;
  // The broad phase starts its search at the hint's end points: only a body of this world may lend
  // them.
  if (hint && !sim->OwnsLiveBody(hint)) hint = nullptr;
  if (isRigid) {
    PhysRigidBody* self = static_cast<PhysRigidBody*>(this);
    PhysList<PhysRigidBody>& on = self->isParticle ? sim->activeParticles : sim->activeRigid;
    PhysList<PhysRigidBody>& off = self->isParticle ? sim->inactiveParticles : sim->inactiveRigid;
    (activate ? off : on).Remove(self);
    (activate ? on : off).PushBack(self);
  } else {
    PhysAnimatedBody* self = static_cast<PhysAnimatedBody*>(this);
    (activate ? sim->inactiveAnimated : sim->activeAnimated).Remove(self);
    (activate ? sim->activeAnimated : sim->inactiveAnimated).PushBack(self);
  }
  if (activate) {
    // A body without geometries becomes active but stays out of the broad phase; AddGeometry
    // enters it later.
    if (geometries.count > 0) sim->BroadPhase().AddBody(this, hint);
    active = 1;
  } else {
    if (broadPhaseHandle) sim->BroadPhase().RemoveBody(this);
    active = 0;
  }
}

PhysGeometry* PhysBodyBase::AddGeometry() {
  PhysGeometry* g = simulator->geometryPool.Take();
  if (!g) {
    simulator->Report("Run out of Geometries. Increase 'geometriesCount'.\n");
    return nullptr;
  }
  g->Reset();
  g->simulator = simulator;
  geometries.PushBack(g);
  // Catches the first geometry of a body that is already active; the handle test keeps later
  // geometries from adding it again. The bound is not updated here, that is RecalcBounds' work.
  if (active && !broadPhaseHandle) simulator->BroadPhase().AddBody(this, nullptr);
  return g;
}

PhysSensor* PhysBodyBase::AddSensor() {
  PhysSensor* s = simulator->sensorPool.Take();
  if (!s) {
    simulator->Report("Run out of Sensors. Increase 'sensorsCount'.\n");
    return nullptr;
  }
  // A record from the pool may carry a former owner's line and hit; start clean.
  *s = PhysSensor{};
  s->used = true;
  sensors.PushBack(s);
  return s;
}

void PhysBodyBase::RecalcBounds() {
  PhysVec lo, hi;
  if (geometries.count > 0) {
    // Inverted start values, so the first box read replaces both corners.
    lo = PhysV(1000000.0f, 1000000.0f, 1000000.0f);
    hi = PhysV(-1000000.0f, -1000000.0f, -1000000.0f);
    for (PhysGeometry* g = geometries.head; g; g = g->next) {
      PhysVec gMin, gMax;
      if (!g->GetBodyBox(gMin, gMax)) continue;
      lo = PhysV(std::fmin(lo.x, gMin.x), std::fmin(lo.y, gMin.y), std::fmin(lo.z, gMin.z));
      hi = PhysV(std::fmax(hi.x, gMax.x), std::fmax(hi.y, gMax.y), std::fmax(hi.z, gMax.z));
    }
  } else {
    // Without geometries the previous bound is the starting box, so sensor lines can widen it but
    // repeated calls do not shrink it.
    PhysVec centre = PhysPosition(bound.localTransform);
    PhysVec half = PhysV(bound.dims[0], bound.dims[1], bound.dims[2]);
    lo = centre - half;
    hi = centre + half;
  }
  for (PhysSensor* s = sensors.head; s; s = s->next) {
    PhysVec ends[2] = {PhysV(s->start.x, s->start.y, s->start.z), s->start + s->line};
    for (const PhysVec& e : ends) {
      lo = PhysV(std::fmin(lo.x, e.x), std::fmin(lo.y, e.y), std::fmin(lo.z, e.z));
      hi = PhysV(std::fmax(hi.x, e.x), std::fmax(hi.y, e.y), std::fmax(hi.z, e.z));
    }
  }
  // With x running from -1 to 3 in the geometries and a sensor ending at 5, the centre is 2 and
  // the half size 3.
  PhysVec centre = (lo + hi) * 0.5f;
  PhysVec half = (hi - lo) * 0.5f;
  bound.shapeType = kPhysShapeBox;
  bound.localTransform = PhysTransform{};
  bound.localTransform.row[3] = PhysVec{centre.x, centre.y, centre.z, 1.0f};
  bound.dims[0] = half.x;
  bound.dims[1] = half.y;
  bound.dims[2] = half.z;
  for (int k = 0; k < 3; ++k) boundAxes[k] = bound.localTransform.row[k] * bound.dims[k];
  boundCentre = centre;
}

PhysTransform PhysBodyBase::GetWorldTransform() const {
  if (isRigid) return static_cast<const PhysRigidBody*>(this)->pose;
  return static_cast<const PhysAnimatedBody*>(this)->transform;
}

bool PhysBodyBase::IsInUse() const {
  if (isRigid) return static_cast<const PhysRigidBody*>(this)->used;
  return static_cast<const PhysAnimatedBody*>(this)->used;
}

void PhysBodyBase::UpdateWorldBounds() {
  if (geometries.count == 0) return;
  const PhysTransform& t = isRigid ? static_cast<const PhysRigidBody*>(this)->pose
                                   : static_cast<const PhysAnimatedBody*>(this)->transform;
  PhysVec centre = PhysMulRows(boundCentre, t.row) + PhysPosition(t);
  PhysVec extent;
  // Summing the absolute components of the three turned half axes gives the tightest world-aligned
  // box around the turned one. Half axes 2 and 1 turned 45 degrees in the xy plane reach 1.414 +
  // 0.707 = 2.121 along x.
  for (int a = 0; a < 3; ++a) {
    PhysVec axis = PhysMulRows(boundAxes[a], t.row);
    extent += PhysV(std::fabs(axis.x), std::fabs(axis.y), std::fabs(axis.z));
  }
  worldMin = centre - extent;
  worldMax = centre + extent;
  for (int k = 0; k < 3; ++k) {
    // End points are null outside the broad phase and on axes it does not sort. Only the values
    // change here; the sorted order catches up in the broad phase's next Update.
    if (minEndPoints[k]) minEndPoints[k]->value = PhysComp(worldMin, k);
    if (maxEndPoints[k]) maxEndPoints[k]->value = PhysComp(worldMax, k);
  }
}

void PhysBodyBase::ClearSensorHits() {
  for (PhysSensor* s = sensors.head; s; s = s->next) s->ClearHit();
}

// ---------------------------------------------------------------------------------------------
// Animated body

void PhysAnimatedBody::SetPosition(const PhysVec& position) {
  // A non-finite end point would break the broad phase's sorted lists.
  if (!PhysIsFinite(position)) {
    simulator->Report("SetPosition: position must be finite; kept the previous position.\n");
    return;
  }
  transform.row[3] = position;
  UpdateWorldBounds();
  moved = 1;
}

void PhysAnimatedBody::SetRotation(const PhysQuat& rotation) {
  float lengthSq = rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                   rotation.w * rotation.w;
  // One test covers the four components, since a NaN or infinity in one of them carries into the
  // sum of squares.
  if (!std::isfinite(lengthSq) || lengthSq < 1e-12f) {
    simulator->Report(
        "SetRotation: quaternion must be finite and not zero; kept the previous rotation.\n");
    return;
  }
  PhysQuatToRows(rotation, transform.row);
  moved = 1;
}

}  // namespace physics_internal
