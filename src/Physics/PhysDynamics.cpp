// Mass properties, setters and the per-step motion of rigid bodies and particles.
#include <cmath>

#include "Physics/PhysBody.h"
#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"

namespace physics_internal {

namespace {

// Tests each component's size, not the vector's length, so the sign does not matter and a NaN
// component never counts.
bool AnyAtLeast(const PhysVec& v, float limit) {
  return std::fabs(v.x) >= limit || std::fabs(v.y) >= limit || std::fabs(v.z) >= limit;
}

}  // namespace

// offset runs from the body's position to the point, in world axes. The spin adds the cross
// product: angular velocity (0,0,2) at offset (1,0,0) adds (0,2,0). Bodies that are not rigid
// report zero.
PhysVec PhysBodyBase::GetPointVelocity(const PhysVec& offset) const {
  if (!isRigid) return PhysVec{};
  const PhysRigidBody* self = static_cast<const PhysRigidBody*>(this);
  return self->velocity + PhysCross(self->angularVelocity, offset);
}

// The negated comparison also refuses NaN. The inertia is left alone, so it has to be set
// separately, and gravityForce takes up the new mass only at the next GatherForces.
void PhysRigidBody::SetMass(float newMass) {
  // A mass so small that its inverse overflows is as bad as 0.
  if (!(newMass > 0.0f) || !std::isfinite(newMass) || !std::isfinite(1.0f / newMass)) {
    simulator->Report("SetMass: mass must be positive and finite; kept the previous mass.\n");
    return;
  }
  mass = newMass;
  inverseMass = 1.0f / newMass;
}

// Takes the diagonal of the tensor in body axes. Zero entries are accepted for inertiaBody,
// although the inverse then stays as it was. inverseInertiaWorld is not touched here;
// UpdateDerived rebuilds it from the body inverse.
void PhysRigidBody::SetInertia(const PhysVec& d) {
  if (!PhysIsFinite(d) || d.x < 0.0f || d.y < 0.0f || d.z < 0.0f) {
    simulator->Report(
        "SetInertia: diagonal must be finite and not negative; kept the previous inertia.\n");
    return;
  }
  inertiaBody = PhysMat3{{PhysV(d.x, 0, 0), PhysV(0, d.y, 0), PhysV(0, 0, d.z)}};
  float det = d.x * d.y * d.z;
  // A singular tensor keeps the previous inverse, and so does one whose inverse overflows.
  PhysVec inverse = PhysV(1 / d.x, 1 / d.y, 1 / d.z);
  // The limit is on the product of the three entries: a diagonal of 1e-6 each gives 1e-18 and
  // keeps the old inverse.
  if (std::fabs(det) >= 1e-17f && PhysIsFinite(inverse))
    inverseInertiaBody =
        PhysMat3{{PhysV(inverse.x, 0, 0), PhysV(0, inverse.y, 0), PhysV(0, 0, inverse.z)}};
}

void PhysRigidBody::SetPosition(const PhysVec& position) {
  if (!PhysIsFinite(position)) {
    simulator->Report("SetPosition: position must be finite; kept the previous position.\n");
    return;
  }
  pose.row[3] = position;
  // Wake comes after the store, because it starts the rest window from the current position.
  Wake();
}

void PhysRigidBody::SetRotationQuat(const PhysQuat& q) {
  float lengthSq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // The limit is on the squared length, so it refuses quaternions shorter than 1e-6. Other lengths
  // are accepted, and UpdateDerived later scales the orientation to unit length.
  if (!std::isfinite(lengthSq) || lengthSq < 1e-12f) {
    simulator->Report(
        "SetRotationQuat: quaternion must be finite and not zero; kept the previous rotation.\n");
    return;
  }
  orientation = q;
  PhysQuatToRows(q, pose.row);
  Wake();
}

// The w components of the internal rows carry no promise, as SetPosition copies whatever w it is
// given; the copy gets the usual 0, 0, 0, 1 column.
PhysTransform PhysRigidBody::GetPose() const {
  PhysTransform t = pose;
  t.row[0].w = t.row[1].w = t.row[2].w = 0.0f;
  t.row[3].w = 1.0f;
  return t;
}

void PhysRigidBody::SetVelocity(const PhysVec& v) {
  if (!PhysIsFinite(v)) {
    simulator->Report("SetVelocity: velocity must be finite; kept the previous velocity.\n");
    return;
  }
  velocity = v;
  // A new velocity can move joined bodies as well, so the whole joint set wakes, unlike in
  // SetPosition, which wakes this body alone.
  WakeJointSet();
}

// Angular momentum is the stored state; angular velocity and quaternion rate follow from it. Going
// through here keeps the three in step. It neither checks its input nor wakes the body, which is
// left to the callers.
void PhysRigidBody::SetMomentumAndRate(const PhysVec& momentum) {
  angularMomentum = momentum;
  angularVelocity = PhysMul(momentum, inverseInertiaWorld);
  quaternionRate = PhysQuatRate(angularVelocity, orientation);
}

void PhysRigidBody::SetAngularMomentum(const PhysVec& momentum) {
  if (!PhysIsFinite(momentum)) {
    simulator->Report(
        "SetAngularMomentum: momentum must be finite; kept the previous angular momentum.\n");
    return;
  }
  SetMomentumAndRate(momentum);
  WakeJointSet();
}

// Replaces both the applied force and the applied torque, so an earlier SetTorque is lost.
// UpdateVelocity reads them without clearing them, so they go on acting in later steps. A force
// (0,0,10) one unit along x from the body's position gives the torque (0,-10,0).
void PhysRigidBody::SetForceAtPoint(const PhysVec& force, const PhysVec& worldPoint) {
  PhysVec torque = PhysCross(worldPoint - pose.row[3], force);
  // The torque too: a finite force at a far finite point can still overflow it.
  if (!PhysIsFinite(force) || !PhysIsFinite(worldPoint) || !PhysIsFinite(torque)) {
    simulator->Report(
        "SetForceAtPoint: force and point must be finite; kept the previous force and torque.\n");
    return;
  }
  appliedForce = force;
  appliedTorque = torque;
  // Storing a zero or tiny force does not wake the body, so clearing a force lets a resting body
  // go on resting.
  if (AnyAtLeast(force, 1e-6f)) Wake();
}

void PhysRigidBody::SetTorque(const PhysVec& torque) {
  if (!PhysIsFinite(torque)) {
    simulator->Report("SetTorque: torque must be finite; kept the previous torque.\n");
    return;
  }
  appliedTorque = torque;
  if (AnyAtLeast(torque, 1e-6f)) Wake();
}

void PhysRigidBody::ApplyImpulseAtPoint(const PhysVec& impulse, const PhysVec& worldPoint) {
  if (!PhysIsFinite(impulse) || !PhysIsFinite(worldPoint) ||
      !PhysIsFinite(PhysCross(worldPoint - pose.row[3], impulse))) {
    simulator->Report("ApplyImpulseAtPoint: impulse and point must be finite; ignored.\n");
    return;
  }
  // The impulse acts at once: velocity gains impulse / mass, and angular momentum gains the lever
  // arm crossed with the impulse.
  velocity += impulse * inverseMass;
  velocity.w = 0.0f;
  SetMomentumAndRate(angularMomentum + PhysCross(worldPoint - pose.row[3], impulse));
  Wake();
}

// Takes an offset from the body's position, not a world point, and neither checks nor wakes. It
// adds to the slot's change history, which UpdateVelocity overwrites for a moving body, so it
// belongs after UpdateVelocity within a step.
void PhysRigidBody::ApplyContactImpulse(const PhysVec& impulse, const PhysVec& offset, int slot) {
  PhysVec dv = impulse * inverseMass;
  velocity += dv;
  velocity.w = 0.0f;
  velocityChangeHistory[slot] += dv;
  PhysVec torque = PhysCross(offset, impulse);
  angularVelocityChangeHistory[slot] += PhysMul(torque, inverseInertiaWorld);
  SetMomentumAndRate(angularMomentum + torque);
}

// The force is held and summed by every GatherForces until it is set again. This call does not
// wake the body; UpdateVelocity does so when the summed controller force is large enough.
void PhysController::SetForce(const PhysVec& f) {
  if (!PhysIsFinite(f)) {
    body->simulator->Report(
        "PhysController::SetForce: force must be finite; kept the previous force.\n");
    return;
  }
  force = f;
}

void PhysController::SetTorque(const PhysVec& t) {
  if (!PhysIsFinite(t)) {
    body->simulator->Report(
        "PhysController::SetTorque: torque must be finite; kept the previous torque.\n");
    return;
  }
  torque = t;
}

// Takes a controller from the simulator's pool and returns null when the pool is empty.
// GatherForces counts down to 0 before it calls the handler, so with period 2 the first call comes
// on the third gather; period 0 calls on each one.
PhysController* PhysRigidBody::AddController(PhysControllerHandler* handler, int period) {
  PhysController* c = simulator->controllerPool.Take();
  if (!c) {
    simulator->Report("Run out of Controllers. Increase 'constraintSetsCount'.\n");
    return nullptr;
  }
  *c = PhysController{};
  c->used = true;
  // Linked only after the whole record was reset, since the reset would wipe the list link held
  // inside it.
  controllers.PushBack(c);
  c->body = this;
  c->handler = handler;
  c->period = period;
  c->countdown = period;
  return c;
}

// ---------------------------------------------------------------------------------------------
// Wake and sleep

void PhysRigidBody::Wake() {
  // The rest window restarts from the body's present state, so callers store their new position,
  // rotation or velocity before waking it.
  restState = kPhysMoving;
  restCounter = 0;
  ResetRestWindow();
}

void PhysRigidBody::WakeJointSet() {
  // A body without joints has no set to walk and wakes alone. Members of a set that are not rigid
  // are skipped.
  if (!jointSet) {
    Wake();
    return;
  }
  for (PhysBodyBase* b = jointSet->firstBody; b; b = b->jointSetLinks.next)
    if (PhysRigidBody* r = b->AsRigid()) r->Wake();
}

// Only motion is cleared. The applied force and torque stay stored, and GatherForces gives no
// gravity while the state is resting.
void PhysRigidBody::Sleep() {
  restState = kPhysResting;
  ZeroMotion();
}

void PhysRigidBody::ZeroMotion() {
  velocity = angularVelocity = PhysVec{};
  quaternionRate = PhysQuat{0, 0, 0, 0};
  speed = 0.0f;
  // Momentum must go too: UpdateDerived recomputes angular velocity from it, so any remainder
  // would bring the spin back.
  angularMomentum = PhysVec{};
  for (int i = 0; i < kPhysHistorySlots; ++i) {
    velocityHistory[i] = angularVelocityHistory[i] = PhysVec{};
    velocityChangeHistory[i] = angularVelocityChangeHistory[i] = PhysVec{};
  }
}

void PhysRigidBody::ResetRestWindow() {
  // Snapshot of pose and motion that marks the start of a rest window; UpdateVelocity counts the
  // steps since then.
  restWindowPosition = pose.row[3];
  restWindowOrientation = orientation;
  restWindowVelocity = velocity;
  restWindowAngularVelocity = angularVelocity;
  restWindowSteps = 0;
}

// ---------------------------------------------------------------------------------------------
// The step

void PhysRigidBody::UpdateVelocity(float dt, int slot) {
  ++restWindowSteps;
  // Correction sums and counts cover one step only, so they are cleared even for a body that goes
  // on resting.
  velocityCorrectionSum = momentumCorrectionSum = PhysVec{};
  velocityCorrectionCount = momentumCorrectionCount = 0;

  if (restState == kPhysResting) {
    // Forces set by SetForceAtPoint and SetTorque wake the body in the setter; controller output
    // appears only in GatherForces and so has to be tested here.
    if (AnyAtLeast(controllerForce, 1e-6f) || AnyAtLeast(controllerTorque, 1e-6f)) Wake();
    // The state is read again because the line above may have woken the body. A body that stays at
    // rest leaves before any force is turned into velocity.
    if (restState == kPhysResting && CheckResting(dt)) return;
  }
  // The slot is reset here because ApplyContactImpulse adds to it later.
  velocityChangeHistory[slot] = angularVelocityChangeHistory[slot] = PhysVec{};

  PhysVec force = forceSum + appliedForce + gravityForce + controllerForce;
  forceSum = force;
  // With mass 2, force (0,-20,0) and dt 0.01 the factor is 0.005 and the velocity changes by -0.1
  // in y.
  PhysVec dv = force * (inverseMass * dt);
  velocityChangeHistory[slot] = dv;
  acceleration = force * inverseMass;
  velocity += dv;
  velocity.w = 0.0f;

  torqueSum = torqueSum + appliedTorque + controllerTorque;
  UpdateAngularVelocity(dt);
}

// Midpoint step for the spin. The world inertia turns with the body, so angular velocity can
// change even without torque; it is therefore taken from the orientation and momentum predicted
// half a step ahead. The stored orientation is only read, and Integrate moves it later.
void PhysRigidBody::UpdateAngularVelocity(float dt) {
  float h = dt * 0.5f;
  PhysQuat mid{orientation.x + h * quaternionRate.x, orientation.y + h * quaternionRate.y,
               orientation.z + h * quaternionRate.z, orientation.w + h * quaternionRate.w};
  float len = PhysQuatLength(mid);
  if (len > 0.0f && std::isfinite(len)) {
    mid = PhysQuat{mid.x / len, mid.y / len, mid.z / len, mid.w / len};
  } else {
    // A prediction that cannot be normalised is dropped in favour of the current orientation.
    mid = orientation;
  }
  PhysVec midRows[3];
  PhysQuatToRows(mid, midRows);
  PhysMat3 midInverseInertia = PhysRotateTensor(inverseInertiaBody, midRows);
  PhysVec midMomentum = angularMomentum + torqueSum * h;
  angularVelocity = PhysMul(midMomentum, midInverseInertia);
  quaternionRate = PhysQuatRate(angularVelocity, mid);
  // The full-step momentum is stored last, since the midpoint value above needs the one from the
  // start of the step.
  angularMomentum = angularMomentum + torqueSum * dt;
}

void PhysRigidBody::Integrate(float dt, int slot) {
  PhysVec p = pose.row[3];
  PhysVec moved = velocity * dt + acceleration * (0.5f * dt * dt);
  // The position keeps its own w; only x, y and z move.
  pose.row[3] = PhysVec{p.x + moved.x, p.y + moved.y, p.z + moved.z, p.w};

  // Replaces the midpoint spin left by UpdateAngularVelocity with the one that fits the full-step
  // momentum, including contact impulses, and the current orientation.
  angularVelocity = PhysMul(angularMomentum, inverseInertiaWorld);
  quaternionRate = PhysQuatRate(angularVelocity, orientation);
  // Adding rate times dt lengthens the quaternion slightly: (0,0,0,1) with a z rate of 1 and dt
  // 0.1 becomes (0,0,0.1,1), about 1.005 long. UpdateDerived normalises it.
  orientation =
      PhysQuat{orientation.x + dt * quaternionRate.x, orientation.y + dt * quaternionRate.y,
               orientation.z + dt * quaternionRate.z, orientation.w + dt * quaternionRate.w};
  UpdateDerived();
  // Runs after UpdateDerived so that controller handlers find the new pose. What it gathers is
  // used by the next UpdateVelocity.
  GatherForces(dt);
  ClearSensorHits();
  velocityHistory[slot] = velocity;
  angularVelocityHistory[slot] = angularVelocity;
}

// The order matters: the rows need the normalised orientation, the world inverse inertia needs the
// rows, and angular velocity and its rate need that tensor. Call it after changing orientation or
// momentum directly.
void PhysRigidBody::UpdateDerived() {
  float len = PhysQuatLength(orientation);
  if (len > 0.0f && std::isfinite(len)) {
    orientation = PhysQuat{orientation.x / len, orientation.y / len, orientation.z / len,
                           orientation.w / len};
  } else {
    orientation = PhysQuat{};
  }
  PhysQuatToRows(orientation, pose.row);
  inverseInertiaWorld = PhysRotateTensor(inverseInertiaBody, pose.row);
  angularVelocity = PhysMul(angularMomentum, inverseInertiaWorld);
  quaternionRate = PhysQuatRate(angularVelocity, orientation);
  speed = PhysLength(velocity);
}

void PhysRigidBody::GatherForces(float dt) {
  // Gravity is scaled by mass here and by the inverse mass in UpdateVelocity, so mass does not
  // affect the fall.
  gravityForce =
      (gravityEnabled && restState != kPhysResting) ? simulator->Gravity() * mass : PhysVec{};
  controllerForce = controllerTorque = PhysVec{};
  for (PhysController* c = controllers.head; c; c = c->next) {
    if (c->countdown > 0) {
      --c->countdown;
    } else {
      if (c->handler) c->handler->OnControllerStep(c, dt);
      c->countdown = c->period;
    }
    // Added on each pass, also while the countdown runs, so a controller's last force keeps acting
    // between handler calls.
    controllerForce += c->force;
    controllerTorque += c->torque;
  }
}

}  // namespace physics_internal
