// Rest detection: when an awake body falls asleep on its resting contacts, and when it wakes.
#include <cmath>

#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"

namespace physics_internal {

namespace {

bool RestAnyAtLeast(const PhysVec& v, float limit) {
  return std::fabs(v.x) >= limit || std::fabs(v.y) >= limit || std::fabs(v.z) >= limit;
}

// Positive when v lies counter-clockwise from u. The z parts are ignored, so both points must
// already be projected into one plane.
float PlanarCross(const PhysVec& u, const PhysVec& v) { return u.x * v.y - u.y * v.x; }

}  // namespace

// The point tested is the origin, so corners must be given relative to it. Each corner first moves
// 10 percent away from the centroid: for (0.05, 1), (0.05, -1), (3.05, 0) the centroid is (1.05,
// 0), the near edge shifts from x = 0.05 to x = -0.05, and the origin counts as inside.
bool PhysPointInInflatedTriangle(const PhysVec& a, const PhysVec& b, const PhysVec& c) {
  const PhysVec m = (a + b + c) * 0.33333334f;
  const PhysVec a1 = m + (a - m) * 1.1f;
  const PhysVec b1 = m + (b - m) * 1.1f;
  const PhysVec c1 = m + (c - m) * 1.1f;
  const float h1 = PlanarCross(a1, b1);
  const float h2 = PlanarCross(b1, c1);
  const float h3 = PlanarCross(c1, a1);
  // Either winding passes, but an origin exactly on an inflated edge gives a zero product and
  // fails.
  return (h1 > 0.0f && h2 > 0.0f && h3 > 0.0f) || (h1 < 0.0f && h2 < 0.0f && h3 < 0.0f);
}

// A rigid support holds only while it rests itself; any other body is treated as animated and must
// not have moved.
bool PhysRestingContact::SupportHolds() const {
  if (!support) return false;
  if (const PhysRigidBody* r = support->AsRigid()) return r->restState == kPhysResting;
  return static_cast<const PhysAnimatedBody*>(support)->moved == 0;
}

// The two squared speeds are added: at a threshold of 1, speeds 0.8 and 0.7 give 0.64 + 0.49 =
// 1.13 and count as moving, though neither would alone.
bool PhysRigidBody::IsMoving() const {
  return PhysLengthSq(velocity) + PhysLengthSq(angularVelocity) >= simulator->RestThreshold();
}

// Returns true while the body may stay at rest. Particles skip the support test, and a failed test
// returns false without calling Wake.
bool PhysRigidBody::CheckResting(float dt) {
  if (IsMoving()) {
    Wake();
    return false;
  }
  if (isParticle || TestSupport() != 0) {
    ZeroMotion();
    // A resting body's controllers run from here.
    GatherForces(dt);
    ++simulator->restCheckCount;
    return true;
  }
  return false;
}

// Grades the support by projecting the contact points onto the plane through the body's position
// perpendicular to forceSum: 3 for a triangle around the origin, 2 for a line through it, 1 for a
// point on it, 0 for none.
int PhysRigidBody::TestSupport() {
  // Without a force there is nothing to hold up, and no direction to normalize.
  if (!RestAnyAtLeast(forceSum, 1e-6f)) return 3;
  const PhysVec n = PhysNormalize(forceSum);
  PhysVec t1, t2;
  PhysMakeTangentBasis(n, t1, t2);
  const PhysVec centre = PhysPosition(pose);
  auto planar = [&](const PhysVec& p) {
    PhysVec d = p - centre;
    return PhysV(PhysDot(d, t1), PhysDot(d, t2), 0.0f);
  };
  if (supportCount == 3) {
    for (const PhysRestingContact& c : restingContacts)
      if (!c.SupportHolds()) return 0;
    if (PhysPointInInflatedTriangle(planar(restingContacts[0].worldPointOnBody),
                                    planar(restingContacts[1].worldPointOnBody),
                                    planar(restingContacts[2].worldPointOnBody)))
      return 3;
    return 0;
  }
  if (supportCount == 2) {
    const PhysRestingContact& a = restingContacts[supportSlots[0]];
    const PhysRestingContact& b = restingContacts[supportSlots[1]];
    if (a.kind == kPhysSupportNone || b.kind == kPhysSupportNone || !a.SupportHolds() ||
        !b.SupportHolds())
      return 0;
    const PhysVec p = planar(a.worldPointOnBody);
    const PhysVec q = planar(b.worldPointOnBody);
    const PhysVec dir = PhysNormalize(q - p);
    // Distance of the origin from the line through p and q.
    const PhysVec toOrigin = -p;
    // Removing the part along the line leaves the perpendicular offset: p = (-1, 0.003) and q =
    // (1, 0.003) leave 0.003, under the 0.005 limit.
    const PhysVec across = toOrigin - dir * PhysDot(toOrigin, dir);
    return std::sqrt(PhysLengthSq(across)) < 0.005f ? 2 : 0;
  }
  if (supportCount == 1) {
    const PhysRestingContact& a = restingContacts[supportSlots[0]];
    if (a.kind == kPhysSupportNone || !a.SupportHolds()) return 0;
    return std::sqrt(PhysLengthSq(planar(a.worldPointOnBody))) < 0.005f ? 1 : 0;
  }
  return 0;
}

// Checks that each contact's two anchor points still meet in world space. A single support never
// passes, so UpdateRest does not put a body to sleep on one point.
bool PhysRigidBody::RestingContactsHold() {
  if (!stackNode || stackNode->supportOnly) return false;
  if (supportCount != 2 && supportCount != 3) return false;
  for (int i = 0; i < supportCount; ++i) {
    PhysRestingContact& c = restingContacts[supportSlots[i]];
    if (c.kind == kPhysSupportNone) {
      // A zero count makes later calls fail at the count check above.
      supportCount = 0;
      return false;
    }
    const PhysVec onSupport = PhysTransformPoint(c.pointOnSupport, c.support->GetWorldTransform());
    const PhysVec onBody = PhysTransformPoint(c.pointOnBody, pose);
    // The limit is a squared distance: a drift of 0.04 gives 0.0016 and holds, 0.05 gives 0.0025
    // and fails.
    if (PhysLengthSq(onBody - onSupport) > 0.002f) {
      c.Clear();
      supportCount = 0;
      return false;
    }
  }
  return true;
}

bool PhysRigidBody::TestRestWindow() {
  if (restWindowSteps < 60) return false;
  // With steps of 1/60 second the span is one second.
  const float span = 60.0f * simulator->StepSeconds();
  const PhysQuat& r = restWindowOrientation;
  // Relative rotation from the reference orientation to the current one.
  const PhysQuat rel = PhysQuatMul(orientation, PhysQuat{-r.x, -r.y, -r.z, r.w});
  float angle = 0.0f;
  // Nearly equal orientations keep angle 0, including rel.w near -1, which is the same rotation.
  // The clamp keeps rounding from pushing acos out of its domain.
  if (rel.x * rel.x + rel.y * rel.y + rel.z * rel.z >= 1e-6f && std::fabs(rel.w - 1.0f) > 1e-6f)
    angle = 2.0f * std::acos(std::fmax(-1.0f, std::fmin(1.0f, rel.w)));
  const float moved = std::sqrt(PhysLengthSq(PhysPosition(pose) - restWindowPosition));
  if (moved / span > restSpeedLimit ||
      std::sqrt(PhysLengthSq(velocity - restWindowVelocity)) / span > 5.0f ||
      angle / span > 10.0f ||
      std::sqrt(PhysLengthSq(angularVelocity - restWindowAngularVelocity)) / span > 10.5f) {
    ResetRestWindow();
    return false;
  }
  return true;
}

void PhysRigidBody::UpdateRest() {
  const float threshold = simulator->RestThreshold();
  if (PhysLengthSq(velocity) >= threshold || PhysLengthSq(angularVelocity) >= threshold) {
    const PhysVec g = simulator->GravityDirection();
    PhysVec average;
    PhysVec angularAverage;
    for (int i = 0; i < kPhysHistorySlots; ++i) {
      average += velocityHistory[i];
      angularAverage += angularVelocityHistory[i];
    }
    average = average * 0.1f;
    angularAverage = angularAverage * 0.1f;
    // Falling does not count against rest: only the part along gravity is removed.
    const float falling = PhysDot(average, g);
    // With g = (0, -1, 0), an average of (0.5, -4, 0) becomes (0.5, 0, 0) and passes; upward
    // motion is kept.
    if (falling > 0.0f) average -= g * falling;
    if (PhysLengthSq(average) > 2.0f || PhysLengthSq(angularAverage) > 1.0f) {
      restCounter = 0;
      return;
    }
  }
  ++restCounter;
  if (restCounter <= 10 || !stackNode) return;
  // This runs before TestSupport because it drops supports that have drifted.
  if (!RestingContactsHold()) return;
  const int support = TestSupport();
  // Full support suffices from the 11th counted call, a two-point line only from the 101st.
  if (support == 3 || (support == 2 && restCounter > 100)) Sleep();
}

}  // namespace physics_internal
