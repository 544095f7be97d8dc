// Cylinders as capsules around their axis segments, and spheres.
#include <cmath>
#include <initializer_list>

#include "Physics/PhysMath.h"
#include "Physics/PhysNarrowPhase.h"

namespace physics_internal {

namespace {

// Compares with exact zero, because it serves to recognise the zero vector that stands for "no
// direction" after PhysNormalize; a merely small vector is not zero here, and w is ignored.
bool IsZero(const PhysVec& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Unit vector of v, or of the fallback when v is too short to give a direction.
PhysVec UnitOr(const PhysVec& v, const PhysVec& fallback) {
  // Two attempts and a constant, so the result is never the zero vector: v, then the fallback,
  // then the x axis. Contact normals built from it therefore keep a direction even when both
  // inputs vanish.
  PhysVec n = PhysNormalize(v);
  if (!IsZero(n)) return n;
  n = PhysNormalize(fallback);
  return IsZero(n) ? PhysV(1, 0, 0) : n;
}

// The solid is every point within radius of the segment end1 to end2, so the round caps reach
// radius beyond each end. The parameter tests below measure distance along axis, which needs axis
// to have unit length.
struct Capsule {
  PhysVec centre;
  PhysVec axis;
  PhysVec end1;  // centre + halfHeight * axis (segment parameter 0)
  PhysVec end2;  // centre - halfHeight * axis (parameter 1)
  float radius;
  float halfHeight;
  PhysVec side;  // pose row 0, a direction across the axis
};

// Row 1 of the pose is the axis. dims[2] is half the segment without the caps: radius 0.5 and half
// height 1 give a solid 3 long.
Capsule MakeCapsule(const PhysGeometry& g, const PhysTransform& pose) {
  Capsule c;
  c.centre = PhysPosition(pose);
  c.axis = PhysV(pose.row[1].x, pose.row[1].y, pose.row[1].z);
  c.radius = g.dims[0];
  c.halfHeight = g.dims[2];
  c.end1 = c.centre + c.axis * c.halfHeight;
  c.end2 = c.centre - c.axis * c.halfHeight;
  c.side = PhysV(pose.row[0].x, pose.row[0].y, pose.row[0].z);
  return c;
}

}  // namespace

namespace PhysNarrowPhase {

// Solves for the closest points of two infinite lines, with t along segment1 and u along segment2.
// The return value says only that the lines have such a unique pair; r.found says whether it lies
// within both segments. On false, t and u are not written. Example: (1,0,0) to (-1,0,0) against
// (0,1,1) to (0,-1,1) gives den 16, t = u = 0.5 and r.depth 1, which is here the distance between
// the points, not a penetration.
bool ClosestLinePoints(PhysSatResult& r, float& t, float& u) {
  r.found = false;
  const PhysVec p1 = r.segment1[0], p2 = r.segment1[1], q1 = r.segment2[0], q2 = r.segment2[1];
  PhysVec d = p2 - p1, e = q2 - q1, w = p1 - q1;
  auto tiny = [](const PhysVec& v) {
    return std::fabs(v.x) < 1e-6f && std::fabs(v.y) < 1e-6f && std::fabs(v.z) < 1e-6f;
  };
  if (tiny(d) || tiny(e)) return false;
  float dd = PhysDot(d, d), ee = PhysDot(e, e), de = PhysDot(d, e);
  float den = dd * ee - de * de;
  // den goes to zero as the lines become parallel, where no single closest pair exists and the
  // division below would blow up.
  if (std::fabs(den) < 1e-6f) return false;
  t = (de * PhysDot(e, w) - PhysDot(d, w) * ee) / den;
  u = (t * de + PhysDot(e, w)) / ee;
  // The ranges are half open, so a closest point exactly at parameter 1 is not found and
  // CylinderCylinder goes on to its end tests.
  r.found = t >= 0.0f && t < 1.0f && u >= 0.0f && u < 1.0f;
  r.pointA = p1 + d * t;
  r.pointB = q1 + e * u;
  r.depth = std::sqrt(PhysLengthSq(r.pointA - r.pointB));
  return true;
}

void CylinderCylinder(PhysConstraintRow& c, const PhysGeometry& ga, const PhysTransform& pa,
                      const PhysGeometry& gb, const PhysTransform& pb) {
  c.hasContact = 0;
  const Capsule a = MakeCapsule(ga, pa);
  const Capsule b = MakeCapsule(gb, pb);
  const float reach = a.radius + b.radius;
  // Direction from B toward A when a distance gives none.
  const PhysVec fallback = UnitOr(a.centre - b.centre, PhysCross(a.axis, b.axis));

  // Skewed axes are tried first. Near-parallel ones, and those whose closest points fall outside a
  // segment, drop to the end tests below.
  if (PhysLength(PhysCross(a.axis, b.axis)) >= 1e-6f) {
    PhysSatResult lines;
    lines.segment1[0] = a.end1;
    lines.segment1[1] = a.end2;
    lines.segment2[0] = b.end1;
    lines.segment2[1] = b.end2;
    float t, u;
    if (ClosestLinePoints(lines, t, u) && lines.found) {
      float pen = reach - lines.depth;
      // Closest points inside both segments are the nearest the two can get, so a gap here settles
      // the pair without the end tests.
      if (pen <= 0.0f) return;
      PhysVec n =
          lines.depth > 0.0f ? (lines.pointA - lines.pointB) * (1.0f / lines.depth) : PhysVec{};
      if (IsZero(PhysNormalize(n))) {
        // The axes meet: separate across both of them.
        n = PhysNormalize(PhysCross(a.axis, b.axis));
        // A cross product may point either way; flipping it keeps the rule that the normal points
        // from B toward A.
        if (PhysDot(n, a.centre - b.centre) < 0.0f) n = -n;
      }
      c.SetContact(pen, n, lines.pointA - n * a.radius, lines.pointB + n * b.radius);
      return;
    }
  }

  float best = -1000000.0f;
  auto consider = [&](float pen, const PhysVec& n, const PhysVec& pointA, const PhysVec& pointB) {
    // Keeps the deepest candidate. On a tie the earlier one stays, and with no positive
    // penetration hasContact remains 0 from the start of the function.
    if (pen > 0.0f && pen > best) {
      best = pen;
      c.SetContact(pen, n, pointA, pointB);
    }
  };
  auto endToEnd = [&](const PhysVec& endA, const PhysVec& endB) {
    PhysVec d = endA - endB;
    float dist = PhysLength(d);
    PhysVec n = dist > 0.0f ? d * (1.0f / dist) : fallback;
    consider(reach - dist, n, endA - n * a.radius, endB + n * b.radius);
  };
  // Projects the end e onto the other axis to get the nearest point there. endOfA tells whose end
  // e is, which decides the sign of the normal so that it still runs from B to A.
  auto endToSide = [&](const PhysVec& e, const PhysVec& s1, const PhysVec& s2, bool endOfA) {
    PhysVec dir = PhysNormalize(s2 - s1);
    PhysVec foot = s1 + dir * PhysDot(e - s1, dir);
    float dist = std::sqrt(PhysLengthSq(e - foot));
    float pen = reach - dist;
    if (endOfA) {
      PhysVec n = UnitOr(e - foot, fallback);
      consider(pen, n, e - n * a.radius, foot + n * b.radius);
    } else {
      PhysVec n = UnitOr(foot - e, fallback);
      consider(pen, n, foot - n * a.radius, e + n * b.radius);
    }
  };
  // s is the position along B's axis counted from end2, so 0 is end2 and 2 * halfHeight is end1.
  // With half height 1, s = 2.5 lies beyond end1 and is tested against that end alone.
  for (const PhysVec& e : {a.end1, a.end2}) {
    float s = PhysDot(b.axis, e - b.end2);
    if (s < 0.0f)
      endToEnd(e, b.end2);
    else if (s > 2.0f * b.halfHeight)
      endToEnd(e, b.end1);
    else
      endToSide(e, b.end1, b.end2, true);
  }
  for (const PhysVec& e : {b.end1, b.end2}) {
    float s = PhysDot(a.axis, e - a.end2);
    if (s < 0.0f)
      endToEnd(a.end2, e);
    else if (s > 2.0f * a.halfHeight)
      endToEnd(a.end1, e);
    else
      endToSide(e, a.end1, a.end2, false);
  }
}

void CylinderSphere(PhysConstraintRow& c, const PhysGeometry& cylinder, const PhysTransform& pa,
                    const PhysGeometry& sphere, const PhysTransform& pb) {
  c.hasContact = 0;
  const Capsule a = MakeCapsule(cylinder, pa);
  const PhysVec centre = PhysPosition(pb);
  const float rb = sphere.dims[0];
  const float reach = a.radius + rb;
  float s = PhysDot(a.axis, centre - a.end2);
  // Cheap rejection along the axis: with reach 1 and half height 1, s must lie between -1 and 3.
  // Written as a negated test, it also turns away a NaN.
  if (!(-reach < s && s < reach + 2.0f * a.halfHeight)) return;
  // Clamps the sphere's projection to the segment, which gives the nearest axis point q.
  PhysVec q = s > 2.0f * a.halfHeight ? a.end1 : (s < 0.0f ? a.end2 : a.end2 + a.axis * s);
  PhysVec v = q - centre;
  float dist = std::sqrt(PhysLengthSq(v));
  if (!(dist < reach)) return;
  // A sphere centred on the axis gives no direction, so it is pushed out sideways along the pose's
  // row 0.
  PhysVec n = dist < 1e-6f ? UnitOr(a.side, PhysV(1, 0, 0)) : v * (1.0f / dist);
  c.SetContact(reach - dist, n, q - n * a.radius, centre + n * rb);
}

void SphereSphere(PhysConstraintRow& c, const PhysGeometry& ga, const PhysTransform& pa,
                  const PhysGeometry& gb, const PhysTransform& pb) {
  c.hasContact = 0;
  const PhysVec sa = PhysPosition(pa), sb = PhysPosition(pb);
  const float ra = ga.dims[0], rb = gb.dims[0];
  PhysVec d = sa - sb;
  float q = PhysLengthSq(d);
  float reach = ra + rb;
  // Comparing squares saves the root for pairs that are apart; spheres that just touch make no
  // contact. The lower bound keeps the division by dist sound. Radii 1 and 1 at distance 1.5 give
  // q = 2.25 against 4, and a depth of 0.5.
  if (q >= reach * reach || q < 1e-6f) return;
  float dist = std::sqrt(q);
  PhysVec n = d * (1.0f / dist);
  c.SetContact(reach - dist, n, sa - n * ra, sb + n * rb);
}

}  // namespace PhysNarrowPhase

}  // namespace physics_internal
