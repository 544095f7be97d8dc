// Constraint rows: set-up, the contact impulse with friction cone and restitution, the resting
// solve with penetration correction, the resting filter, and the iteration scheme of
// SolveConstraints.
#include <cmath>

#include "Physics/PhysBody.h"
#include "Physics/PhysConstraintRow.h"
#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"

namespace physics_internal {

namespace {

// An animated body, the terrain body and a null pointer are immovable.
PhysRigidBody* Movable(PhysBodyBase* body) { return body ? body->AsRigid() : nullptr; }

// Linear velocity plus spin cross offset, or zero for an immovable body, so the motion of an
// animated support does not enter a row's relative velocity.
PhysVec SolverPointVelocity(PhysBodyBase* body, const PhysVec& offset) {
  PhysRigidBody* r = Movable(body);
  if (!r) return PhysVec{};
  return r->velocity + PhysCross(r->angularVelocity, offset);
}

// Adds one side's response to a unit impulse along each basis axis, expressed in that basis.
void AddSideResponse(PhysVec* k, const PhysRigidBody* body, const PhysVec& offset,
                     const PhysVec* basis) {
  // A null side adds nothing, which is the same as infinite mass. Both sides accumulate into `k`,
  // so the caller must start it at zero.
  if (!body) return;
  PhysVec r = PhysDotRows(offset, basis);
  PhysMat3 inertia;
  for (int i = 0; i < 3; ++i) {
    PhysVec column;
    for (int j = 0; j < 3; ++j)
      PhysSetComp(column, j, PhysDot(basis[i], PhysMul(basis[j], body->inverseInertiaWorld)));
    inertia.row[i] = column;
  }
  // Column j is the velocity change at the offset point for a unit impulse along basis axis j: the
  // linear part plus the resulting spin crossed with the offset. With a zero offset only the
  // inverse mass on the diagonal remains.
  for (int j = 0; j < 3; ++j) {
    PhysVec unit;
    PhysSetComp(unit, j, 1.0f);
    PhysVec spin = PhysMul(PhysCross(r, unit), inertia);
    PhysVec response = unit * body->inverseMass + PhysCross(spin, r);
    for (int i = 0; i < 3; ++i) PhysSetComp(k[i], j, PhysComp(k[i], j) + PhysComp(response, i));
  }
}

// Velocity and angular momentum change without history, as the iterative solves apply them.
void ApplyDirect(PhysRigidBody* body, const PhysVec& impulse, const PhysVec& offset) {
  body->velocity += impulse * body->inverseMass;
  // Keeps the fourth component at zero whatever the impulse carried in it.
  body->velocity.w = 0.0f;
  body->SetMomentumAndRate(body->angularMomentum + PhysCross(offset, impulse));
}

// Inverse of a symmetric 3x3 by the adjugate; a singular matrix (two immovable sides, extreme
// masses) gives the zero matrix and so no impulse at all.
void InvertInto(const PhysVec* k, PhysVec* out) {
  PhysVec c0 = PhysCross(k[1], k[2]);
  float det = PhysDot(k[0], c0);
  // The comparison is negated so that a NaN determinant also takes this branch. For scale, a
  // diagonal of 1e-6 gives a determinant of 1e-18 and ends here.
  if (!(std::fabs(det) >= 1e-17f) || !std::isfinite(det)) {
    out[0] = out[1] = out[2] = PhysVec{};
    return;
  }
  float inv = 1.0f / det;
  // Cross products of the rows are the columns of the inverse; they can be stored as rows because
  // the input is symmetric.
  out[0] = c0 * inv;
  out[1] = PhysCross(k[2], k[0]) * inv;
  out[2] = PhysCross(k[0], k[1]) * inv;
}

void ApplyAngular(PhysRigidBody* body, const PhysVec& angularImpulse) {
  body->SetMomentumAndRate(body->angularMomentum + angularImpulse);
}

PhysVec AngularVelocity(PhysBodyBase* body) {
  PhysRigidBody* r = Movable(body);
  return r ? r->angularVelocity : PhysVec{};
}

// Joint rows (types 3 to 10). No interface operation makes joints, so only the solve set uses the
// solver; these follow the row patterns so that a row of any type solves to a defined result.
float SolveJointRow(PhysSimulator& sim, PhysConstraintRow& row) {
  constexpr float kFactor = 0.5f;
  constexpr float kMaxCorrection = 0.05f;
  constexpr float kAngularErrorLimit = 0.1f;
  const float inverseStep = sim.InverseStepSeconds();
  PhysRigidBody* a = Movable(row.bodyA);
  PhysRigidBody* b = Movable(row.bodyB);
  // For the rows that use an axis, worldPointB holds a direction, not a point. The projections
  // below need it at unit length.
  const PhysVec axis = row.worldPointB;
  switch (row.type) {
    case kPhysRowPoint:
    case kPhysRowPointOnLine: {
      row.relativeVelocity =
          SolverPointVelocity(row.bodyA, row.offsetA) - SolverPointVelocity(row.bodyB, row.offsetB);
      PhysVec error = row.worldPointA;
      if (row.type == kPhysRowPointOnLine) error = PhysNormalize(error) * row.axialValue;
      const float length = PhysLength(error);
      // With an error under 1e-6 the whole relative velocity is cancelled; otherwise half of it,
      // plus half of the error per step. An error of length 0.4 has a half of 0.2, so it is scaled
      // by 0.05 / 0.2 to length 0.1.
      PhysVec target = row.relativeVelocity;
      if (length >= 1e-6f) {
        // The error term is scaled down so that half of it never exceeds the correction limit.
        if (kFactor * length > kMaxCorrection)
          error = error * (kMaxCorrection / (kFactor * length));
        target = row.relativeVelocity * kFactor + error * (kFactor * inverseStep);
      }
      PhysVec p = -PhysMulRows(target, row.inverseMassMatrix);
      // Dropping the part along the axis leaves the bodies free to slide along the line.
      if (row.type == kPhysRowPointOnLine) p -= axis * PhysDot(p, axis);
      // Tested before either body is touched, so a non-finite result cannot change one side alone.
      if (!PhysIsFinite(p)) return 0.0f;
      if (a) ApplyDirect(a, p, row.offsetA);
      if (b) ApplyDirect(b, -p, row.offsetB);
      return 0.0f;
    }
    case kPhysRowLinearLimit: {
      row.relativeVelocity =
          SolverPointVelocity(row.bodyA, row.offsetA) - SolverPointVelocity(row.bodyB, row.offsetB);
      const float c = -PhysDot(axis, row.relativeVelocity);
      row.axialValue = c;
      // The wanted speed against the axis. With depth 0.02 and 60 steps per second it is 0.6: at c
      // = 0.2 the impulse aims at a change of 0.6 - 0.1 = 0.5, and from c = 0.6 upwards the row
      // does nothing.
      const float bias = kFactor * row.depth * inverseStep;
      if (c >= bias) return 0.0f;
      PhysVec p = -PhysMulRows(axis * (bias - kFactor * c), row.inverseMassMatrix);
      if (!PhysIsFinite(p)) return 0.0f;
      if (a) ApplyDirect(a, p, row.offsetA);
      if (b) ApplyDirect(b, -p, row.offsetB);
      return 0.0f;
    }
    case kPhysRowAngularLimit: {
      const float speed = PhysDot(AngularVelocity(row.bodyA) - AngularVelocity(row.bodyB), axis);
      row.relativeSpeed = speed;
      // Acts only while depth and speed have the same sign, that is while the rotation increases
      // the violation.
      if (!((row.depth > 0.0f && speed > 0.0f) || (row.depth < 0.0f && speed < 0.0f))) return 0.0f;
      PhysVec l = PhysMulRows(axis * -(kFactor * row.depth * inverseStep + kFactor * speed),
                              row.inverseMassMatrix);
      if (!PhysIsFinite(l)) return 0.0f;
      if (a) ApplyAngular(a, l);
      if (b) ApplyAngular(b, -l);
      return 0.0f;
    }
    case kPhysRowAlignAxis:
    case kPhysRowAngular2: {
      PhysVec w = AngularVelocity(row.bodyA) - AngularVelocity(row.bodyB);
      // Speed and error about the axis are removed, so that rotation stays free.
      w -= axis * PhysDot(w, axis);
      PhysVec error = row.worldPointA - axis * PhysDot(row.worldPointA, axis);
      if (row.type == kPhysRowAlignAxis) {
        error = PhysV(std::fmax(-kAngularErrorLimit, std::fmin(kAngularErrorLimit, error.x)),
                      std::fmax(-kAngularErrorLimit, std::fmin(kAngularErrorLimit, error.y)),
                      std::fmax(-kAngularErrorLimit, std::fmin(kAngularErrorLimit, error.z)));
      }
      PhysVec l = -PhysMulRows(w + error * (kFactor * inverseStep), row.inverseMassMatrix);
      // The matrix product can bring back a part along the axis, so it is removed once more.
      l -= axis * PhysDot(l, axis);
      if (!PhysIsFinite(l)) return 0.0f;
      if (a) ApplyAngular(a, l);
      if (b) ApplyAngular(b, -l);
      return 0.0f;
    }
    case kPhysRowLinearMotor: {
      // axialValue: the target speed; depth: the largest force.
      const PhysVec va = a ? a->velocity : PhysVec{};
      const PhysVec vb = b ? b->velocity : PhysVec{};
      // Force times step gives the largest impulse: a force of 120 at 1/60 s allows 2.
      const float limit = row.depth * sim.StepSeconds();
      float magnitude = (row.axialValue - PhysDot(va - vb, axis)) * row.inverseMassMatrix[0].x;
      magnitude = std::fmax(-limit, std::fmin(limit, magnitude));
      if (!std::isfinite(magnitude)) return 0.0f;
      if (a) a->velocity += axis * (magnitude * a->inverseMass);
      if (b) b->velocity -= axis * (magnitude * b->inverseMass);
      return 0.0f;
    }
    default:
      return 0.0f;  // type 9 and unknown types have no solver
  }
}

// Recognises the all-zero matrix that InvertInto writes for a singular input.
bool IsZero(const PhysVec* m) {
  for (int i = 0; i < 3; ++i)
    if (m[i].x != 0.0f || m[i].y != 0.0f || m[i].z != 0.0f) return false;
  return true;
}

}  // namespace

// Solves t·n = 0 for the component where n is largest, so the division is by the largest element
// and not by one near zero. For n = (0, 1, 0), t is (1, 0, 1), t1 is about (0.707, 0, 0.707) and
// t2 about (0.707, 0, -0.707). `n` must be unit length for t2 to be so.
void PhysMakeTangentBasis(const PhysVec& n, PhysVec& t1, PhysVec& t2) {
  float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  PhysVec t;
  if (ax <= ay && az < ay) {
    t = PhysV(1.0f, 0.0f, 1.0f);
    t.y = -(n.x + n.z) / n.y;
  } else if (ax > ay && az < ax) {
    t = PhysV(0.0f, 1.0f, 1.0f);
    t.x = -(n.y + n.z) / n.x;
  } else if (az != 0.0f) {
    t = PhysV(1.0f, 1.0f, 0.0f);
    t.z = -(n.x + n.y) / n.z;
  }
  t1 = PhysNormalize(t);
  t2 = PhysCross(n, t1);
}

// Must run before a row is solved. A skipped side counts as immovable in the matrices even if the
// body can move.
void PhysConstraintRow::SetUp(bool skipA, bool skipB) {
  PhysRigidBody* a = skipA ? nullptr : Movable(bodyA);
  PhysRigidBody* b = skipB ? nullptr : Movable(bodyB);
  if (type == kPhysRowAngularLimit || type == kPhysRowAlignAxis || type == kPhysRowAngular2) {
    // Angular rows: the sum of the two world inverse inertias, inverted.
    PhysVec k[3];
    for (int i = 0; i < 3; ++i) {
      if (a) k[i] += a->inverseInertiaWorld.row[i];
      if (b) k[i] += b->inverseInertiaWorld.row[i];
      massMatrix[i] = k[i];
    }
    InvertInto(k, inverseMassMatrix);
    return;
  }
  // A motor needs one scalar, the combined mass along its axis, which SolveJointRow reads from
  // [0].x. Two immovable sides give 0 and so no impulse.
  if (type == kPhysRowLinearMotor) {
    float sum = (a ? a->inverseMass : 0.0f) + (b ? b->inverseMass : 0.0f);
    inverseMassMatrix[0] = inverseMassMatrix[1] = inverseMassMatrix[2] = PhysVec{};
    inverseMassMatrix[0].x = sum > 0.0f ? 1.0f / sum : 0.0f;
    return;
  }
  if (type == kPhysRowNone) return;
  if (type == kPhysRowContact || type == kPhysRowResting) {
    PhysMakeTangentBasis(normal, tangent1, tangent2);
    // Stored transposed, so that PhysMulRows(v, frame) yields the components of v along tangent1,
    // tangent2 and normal.
    frame[0] = PhysV(tangent1.x, tangent2.x, normal.x);
    frame[1] = PhysV(tangent1.y, tangent2.y, normal.y);
    frame[2] = PhysV(tangent1.z, tangent2.z, normal.z);
  }
  ComputeMassMatrix(skipA, skipB);
}

// Contact and resting rows get their matrix in the tangent and normal basis, other rows in world
// axes; the impulses come out in the same basis. SetUp must have filled the tangents first.
void PhysConstraintRow::ComputeMassMatrix(bool skipA, bool skipB) {
  const bool contactRow = type == kPhysRowContact || type == kPhysRowResting;
  const PhysVec worldAxes[3] = {PhysV(1, 0, 0), PhysV(0, 1, 0), PhysV(0, 0, 1)};
  const PhysVec contactAxes[3] = {tangent1, tangent2, normal};
  const PhysVec* basis = contactRow ? contactAxes : worldAxes;
  PhysVec k[3];
  AddSideResponse(k, skipA ? nullptr : Movable(bodyA), offsetA, basis);
  AddSideResponse(k, skipB ? nullptr : Movable(bodyB), offsetB, basis);
  for (int i = 0; i < 3; ++i) massMatrix[i] = k[i];
  InvertInto(k, inverseMassMatrix);
}

// The result is in the contact basis, with z along the normal, and depends on a fresh
// localRelativeVelocity. `a` is the normal impulse without friction, and `stop` is the one that
// halts all motion at the point.
PhysVec PhysConstraintRow::ContactImpulse(const PhysSimulator& sim, bool noRestitution) const {
  const PhysVec& u = localRelativeVelocity;
  const float kzz = massMatrix[2].z;
  if (IsZero(inverseMassMatrix) || !(kzz > 0.0f)) return PhysVec{};
  const float a = -u.z / kzz;
  const PhysVec stop = -PhysMulRows(u, inverseMassMatrix);
  const PhysMaterial& ma = sim.MaterialAt(materialA);
  const PhysMaterial& mb = sim.MaterialAt(materialB);
  const float mu = std::fmin(ma.friction, mb.friction);
  const float e = noRestitution ? 0.0f : std::fmin(ma.restitution, mb.restitution);
  PhysVec p = stop + PhysV(0.0f, 0.0f, a * e);
  if ((mu * p.z) * (mu * p.z) >= p.x * p.x + p.y * p.y) return p;
  // Outside the cone: move along the line from the frictionless impulse until the cone is met.
  PhysVec d = stop - PhysV(0.0f, 0.0f, a);
  // With an identity mass matrix, u = (3, 0, -2), friction 0.5 and no restitution, a is 2 and stop
  // is (-3, 0, 2), outside the cone. Then den is 3, kk is 1/3 and the impulse is (-1, 0, 2), whose
  // tangential part is exactly 0.5 * 2.
  float den = std::sqrt(d.x * d.x + d.y * d.y) - mu * d.z;
  if (std::fabs(den) <= 1e-6f) return PhysVec{};
  float kk = mu * a * (1.0f + e) / den;
  return PhysV(kk * d.x, kk * d.y, a * (1.0f + e) + kk * d.z);
}

// Every solve calls this first, because rows solved earlier may have changed the velocities of the
// same bodies.
void PhysConstraintRow::UpdateRelativeVelocity() {
  relativeVelocity = SolverPointVelocity(bodyA, offsetA) - SolverPointVelocity(bodyB, offsetB);
  localRelativeVelocity = PhysMulRows(relativeVelocity, frame);
  relativeSpeed = PhysLength(relativeVelocity);
}

float PhysConstraintRow::Apply(PhysSimulator& sim, int mode, float scale) {
  UpdateRelativeVelocity();
  if (mode == kPhysApplyResting) {
    SolveResting(sim);
    return 0.0f;
  }
  // A contact that is already separating gets no impulse.
  if (mode != kPhysApplyImmediate || localRelativeVelocity.z >= 0.0f) return 0.0f;
  PhysVec p = ContactImpulse(sim, false);
  if (!PhysIsFinite(p)) return 0.0f;
  PhysVec world = (tangent1 * p.x + tangent2 * p.y + normal * p.z) * scale;
  int slot = sim.HistorySlot();
  if (PhysRigidBody* a = Movable(bodyA)) a->ApplyContactImpulse(world, offsetA, slot);
  if (PhysRigidBody* b = Movable(bodyB)) b->ApplyContactImpulse(-world, offsetB, slot);
  return 0.0f;
}

void PhysConstraintRow::SolveResting(PhysSimulator& sim) {
  PhysVec p;
  if (localRelativeVelocity.z < 0.0f) {
    // With penetration correction on, restitution is left out.
    p = ContactImpulse(sim, sim.penetrationCorrection != 0);
    // The impulse above accounts for the approach speed, so the correction below starts from zero
    // normal speed.
    localRelativeVelocity.z = 0.0f;
  }
  depth = std::fmin(depth, 0.05f);
  // Depth up to a thousandth of gravity is tolerated, about 0.01 at 9.81, so resting bodies keep a
  // slight overlap and their contacts persist.
  float excess = depth - 0.001f * sim.GravityMagnitude();
  if (depth > 0.0f && excess > 0.0f && sim.penetrationCorrection) {
    float b = 0.5f * sim.InverseStepSeconds() * excess;
    // Row 2 of the inverse changes normal speed by one and leaves tangential speed alone. With
    // depth 0.03, gravity 10 and 60 steps per second, excess is 0.02 and b is 0.6; a separating
    // speed of 0.2 leaves 0.5 to add.
    if (b > localRelativeVelocity.z)
      p += inverseMassMatrix[2] * (b - 0.5f * localRelativeVelocity.z);
  }
  if (!PhysIsFinite(p)) return;
  PhysVec world = tangent1 * p.x + tangent2 * p.y + normal * p.z;
  if (PhysRigidBody* a = Movable(bodyA)) ApplyDirect(a, world, offsetA);
  // In the last iteration only bodyA is moved; SolveConstraints rebuilds the matrices to match.
  if (PhysRigidBody* b = Movable(bodyB); b && !sim.lastIteration) ApplyDirect(b, -world, offsetB);
}

// Rows of type kPhysRowContact reach the default case of SolveJointRow and change nothing; they
// are resolved through Apply.
float PhysConstraintRow::Solve(PhysSimulator& sim) {
  if (type == kPhysRowResting) {
    UpdateRelativeVelocity();
    SolveResting(sim);
    return 0.0f;
  }
  return SolveJointRow(sim, *this);
}

// Returns true when the row can be dropped, because neither side would move. A relative speed
// above 1 keeps the row whatever the rest states are.
bool PhysConstraintRow::FilterResting() {
  UpdateRelativeVelocity();
  if (relativeSpeed > 1.0f) return false;
  PhysRigidBody* a = Movable(bodyA);
  PhysRigidBody* b = Movable(bodyB);
  if (a && a->restState == kPhysResting) {
    if (!b || b->restState == kPhysResting) return true;
    // A resting body under a moving one is taken out of the row, so it acts as immovable and
    // receives no impulse.
    bodyA = nullptr;
    return false;
  }
  if (b && b->restState == kPhysResting && a) bodyB = nullptr;
  return false;
}

// ---------------------------------------------------------------------------------------------
// The iteration scheme

bool PhysSimulator::AddContactRow(const PhysConstraintRow& row) { return contactRows.Append(row); }

void PhysSimulator::ApplySetCorrections(PhysJointSet& set) {
  for (PhysBodyBase* b = set.firstBody; b; b = b->jointSetLinks.next) {
    PhysRigidBody* r = b->AsRigid();
    if (!r) continue;
    // The accumulated corrections are applied as their average, so several corrections to one body
    // do not add up to an overshoot.
    if (r->velocityCorrectionCount > 0) {
      r->velocity +=
          r->velocityCorrectionSum * (1.0f / static_cast<float>(r->velocityCorrectionCount));
      r->velocityCorrectionSum = PhysVec{};
      r->velocityCorrectionCount = 0;
    }
    if (r->momentumCorrectionCount > 0) {
      PhysVec add =
          r->momentumCorrectionSum * (1.0f / static_cast<float>(r->momentumCorrectionCount));
      r->SetMomentumAndRate(r->angularMomentum + add);
      r->momentumCorrectionSum = PhysVec{};
      r->momentumCorrectionCount = 0;
    }
  }
}

// Runs `iterations` sweeps, or 4 if negative, in each of two passes; the second pass turns
// penetration correction on. The rows are used up: both lists are empty on return.
void PhysSimulator::SolveConstraints(float /*unused*/, int iterations) {
  lastIteration = false;
  penetrationCorrection = 0;
  if (jointRows.Count() == 0 && contactRows.Count() == 0) return;
  const int n = iterations < 0 ? 4 : iterations;
  for (int pass = 0; pass < 2; ++pass) {
    penetrationCorrection = pass;
    for (int i = 0; i < n; ++i) {
      if (pass == 1 && i == n - 1) lastIteration = true;
      for (int r = 0; r < jointRows.Count(); ++r) jointRows[r].Solve(*this);
      // CollectStackRecord appends a support's rows before those of the body on it, so going
      // backwards solves the upper body first.
      for (int r = contactRows.Count() - 1; r >= 0; --r) contactRows[r].Solve(*this);
      ApplySetCorrections(solveSet);
      // The next sweep leaves bodyB unmoved, so its mass must leave the matrices or the impulses
      // would be sized for two moving sides. With n = 2 this happens after i = 0.
      if (pass == 1 && i == n - 2) {
        for (int r = 0; r < contactRows.Count(); ++r)
          if (contactRows[r].type == kPhysRowResting) contactRows[r].SetUp(false, true);
      }
    }
  }
  lastIteration = false;
  jointRows.Clear();
  contactRows.Clear();
}

}  // namespace physics_internal
