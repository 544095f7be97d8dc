// Box against box (separating axes), sphere and cylinder (capsule).
#include <cmath>
#include <initializer_list>

#include "Physics/PhysMath.h"
#include "Physics/PhysNarrowPhase.h"

namespace physics_internal {

namespace {

// The library's sign rule: 0 counts as negative.
float SignOf(float p) { return p > 0.0f ? 1.0f : -1.0f; }

}  // namespace

// Splits the pose into unit axes r and half-edge vectors a, which the projections below use. The
// geometry is kept by pointer, so it must outlive this box.
void PhysOrientedBox::Init(const PhysGeometry& g, const PhysTransform& pose) {
  geometry = &g;
  for (int k = 0; k < 3; ++k) {
    h[k] = g.dims[k];
    r[k] = PhysV(pose.row[k].x, pose.row[k].y, pose.row[k].z);
    a[k] = r[k] * h[k];
  }
  centre = PhysPosition(pose);
  cornersValid = false;
}

void PhysOrientedBox::ComputeCorners() {
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose the signs, a set bit meaning the negative side: i = 5 (binary 101)
    // gives -a[0] + a[1] - a[2].
    float s0 = (i & 4) ? -1.0f : 1.0f;
    float s1 = (i & 2) ? -1.0f : 1.0f;
    float s2 = (i & 1) ? -1.0f : 1.0f;
    corners[i] = centre + a[0] * s0 + a[1] * s1 + a[2] * s2;
  }
  cornersValid = true;
}

// Projects both boxes on face normal k of this box. False means the axis separates them, which
// ends the whole test; true means they overlap on it, whether or not it became the best axis so
// far.
bool PhysOrientedBox::TestFaceAxis(PhysSatResult& w, const PhysOrientedBox& y, int k) const {
  PhysVec u = r[k];
  float s = PhysDot(y.centre - centre, u);
  if (s < 0.0f) u = -u;
  float sumP = 0.0f;
  PhysVec corner = y.centre;
  for (int i = 0; i < 3; ++i) {
    float p = PhysDot(y.a[i], u);
    sumP += SignOf(p) * p;
    // Stepping against u along each half edge ends at the corner of y that reaches deepest into
    // this box.
    corner -= y.a[i] * SignOf(p);
  }
  // Two cubes of half size 1 with centres 1.5 apart overlap by 1 - 1.5 + 1 = 0.5.
  float depth = h[k] - std::fabs(s) + sumP;
  if (depth <= 0.0f) return false;
  bool accept = false;
  // A later axis must be clearly shallower to win, so rounding does not flip the contact between
  // near-equal faces. On a tie within 1e-6 it wins only if the corner lies over this face, with
  // 0.1 % of slack.
  if (depth + 0.0001f < w.depth) {
    accept = true;
  } else if (std::fabs(depth - w.depth) < 1e-6f) {
    accept = true;
    for (int i : {(k + 1) % 3, (k + 2) % 3})
      if (std::fabs(PhysDot(corner - centre, r[i])) > 1.001f * h[i]) accept = false;
  }
  if (accept) {
    w.depth = depth;
    w.pointA = corner;
    // The corner belongs to y; moving it by the depth along u lands on this box's face plane.
    w.pointB = corner + u * depth;
    w.normal = u;
    w.found = true;
  }
  return true;
}

bool PhysOrientedBox::TestEdgeAxis(PhysSatResult& l, const PhysOrientedBox& b, int i, int j) const {
  PhysVec n = PhysCross(r[i], b.r[j]);
  float lengthSq = PhysLengthSq(n);
  // Nearly parallel edges give no usable cross product. Returning true means "not separated here"
  // and leaves the decision to the other axes.
  if (lengthSq < 1e-6f) return true;
  float length = std::sqrt(lengthSq);
  if (length < 1e-6f) return true;
  n = n * (1.0f / length);
  float s = PhysDot(b.centre - centre, n);
  if (s < 0.0f) {
    n = -n;
    s = -s;
  }
  float depth = -s;
  PhysVec pa = centre;
  PhysVec pb = b.centre;
  // Edge i is perpendicular to n and adds nothing to the projection, so the other two half edges
  // suffice. They also lead pa to the middle of the edge of this box nearest b; the next loop does
  // the same for pb.
  for (int k : {(i + 1) % 3, (i + 2) % 3}) {
    float p = PhysDot(a[k], n);
    depth += SignOf(p) * p;
    pa += a[k] * SignOf(p);
  }
  for (int k : {(j + 1) % 3, (j + 2) % 3}) {
    float p = PhysDot(b.a[k], n);
    depth += SignOf(p) * p;
    pb -= b.a[k] * SignOf(p);
  }
  if (depth <= 0.0f) return false;
  if (depth < l.depth) {
    l.depth = depth;
    l.found = true;
    l.normal = n;
    l.pointA = pa;
    l.pointB = pb;
    l.segment1[0] = pa + a[i];
    l.segment1[1] = pa - a[i];
    l.segment2[0] = pb + b.a[j];
    l.segment2[1] = pb - b.a[j];
  }
  return true;
}

bool PhysOrientedBox::Collide(PhysSatResult& w, const PhysOrientedBox& b) const {
  w.depth = 100000.0f;
  w.found = false;
  w.edgeContact = false;
  for (int k = 0; k < 3; ++k)
    if (!TestFaceAxis(w, b, k)) return false;
  // The first pass left pointA on b and the normal pointing towards b. Swapping before the second
  // pass, where b owns the faces, makes both passes agree: pointA on this box, pointB on b, normal
  // from b to this box.
  w.normal = -w.normal;
  PhysVec t = w.pointA;
  w.pointA = w.pointB;
  w.pointB = t;
  for (int k = 0; k < 3; ++k)
    if (!b.TestFaceAxis(w, *this, k)) return false;
  PhysSatResult l;
  // Edge axes start from the best face depth and must beat it strictly, so a face contact wins a
  // tie.
  l.depth = w.depth;
  l.found = false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!TestEdgeAxis(l, b, i, j)) return false;
  if (l.found) {
    PhysVec onA, onB;
    // If the closest points of the two edge lines fall outside the edges, the face test's points
    // stay, while depth and normal still come from the edge axis.
    if (PhysNarrowPhase::ClosestSegmentPoints(l.segment1[0], l.segment1[1], l.segment2[0],
                                              l.segment2[1], onA, onB)) {
      w.pointA = onA;
      w.pointB = onB;
    }
    w.depth = l.depth;
    w.normal = -l.normal;
    w.edgeContact = true;
  }
  return w.found;
}

namespace PhysNarrowPhase {

// Solves for the parameters t and u where the two lines come closest. Nothing is clamped: tiny or
// nearly parallel segments, or a solution outside [0, 1), return false and leave the outputs
// untouched. For (-1,0,0)-(1,0,0) and (0,-1,1)-(0,1,1) both parameters are 0.5, giving (0,0,0) and
// (0,0,1).
bool ClosestSegmentPoints(const PhysVec& p1, const PhysVec& p2, const PhysVec& q1,
                          const PhysVec& q2, PhysVec& onP, PhysVec& onQ) {
  PhysVec d = p2 - p1;
  PhysVec e = q2 - q1;
  PhysVec w = p1 - q1;
  auto tiny = [](const PhysVec& v) {
    return std::fabs(v.x) < 1e-6f && std::fabs(v.y) < 1e-6f && std::fabs(v.z) < 1e-6f;
  };
  if (tiny(e) || tiny(d)) return false;
  float dd = PhysDot(d, d), ee = PhysDot(e, e), de = PhysDot(d, e);
  float den = dd * ee - de * de;
  if (std::fabs(den) < 1e-6f) return false;
  float t = (de * PhysDot(e, w) - PhysDot(d, w) * ee) / den;
  float u = (t * de + PhysDot(e, w)) / ee;
  if (!(t >= 0.0f && t < 1.0f && u >= 0.0f && u < 1.0f)) return false;
  onP = p1 + d * t;
  onQ = q1 + e * u;
  return true;
}

void BoxBox(PhysConstraintRow& c, const PhysGeometry& a, const PhysTransform& pa,
            const PhysGeometry& b, const PhysTransform& pb) {
  PhysOrientedBox boxA, boxB;
  boxA.Init(a, pa);
  boxB.Init(b, pb);
  PhysSatResult w;
  c.hasContact = 0;
  if (!boxA.Collide(w, boxB)) return;
  c.SetContact(w.depth, w.normal, w.pointA, w.pointB);
}

void BoxSphere(PhysConstraintRow& c, const PhysGeometry& box, const PhysTransform& pa,
               const PhysGeometry& sphere, const PhysTransform& pb) {
  c.hasContact = 0;
  PhysOrientedBox ob;
  ob.Init(box, pa);
  const PhysVec centre = PhysPosition(pb);
  const float radius = sphere.dims[0];
  float cl[3], s[3], e[3];
  int outside = 0;
  for (int k = 0; k < 3; ++k) {
    cl[k] = PhysDot(centre - ob.centre, ob.r[k]);
    s[k] = cl[k] >= 0.0f ? 1.0f : -1.0f;
    // Distance of the centre beyond the face on its own side, negative inside. The count of
    // non-negative values picks the case: corner or edge, face, or centre within the box.
    e[k] = s[k] * cl[k] - ob.h[k];
    if (e[k] >= 0.0f) ++outside;
  }
  // The normal points from the sphere into the box; pointB is the sphere's deepest point, and
  // backing off by the depth puts pointA on the face.
  auto faceContact = [&](int k, float depth) {
    PhysVec normal = ob.r[k] * -s[k];
    PhysVec pointB = centre + normal * radius;
    c.SetContact(depth, normal, pointB - normal * depth, pointB);
  };
  if (outside >= 2) {
    // Corner (three outside) or edge (one inside): the nearest point q of the box in box
    // coordinates.
    float q[3];
    // With half sizes 1, radius 0.6 and centre (1.3, 1.4, 0), q is (1, 1, 0), the distance 0.5 and
    // the depth 0.1.
    for (int k = 0; k < 3; ++k) q[k] = e[k] >= 0.0f ? s[k] * ob.h[k] : cl[k];
    PhysVec v = PhysV(q[0] - cl[0], q[1] - cl[1], q[2] - cl[2]);
    const float lengthSq = PhysLengthSq(v);
    if (lengthSq > radius * radius) return;
    // The plain length: a centre just off the edge or corner still takes its direction from it.
    const float d = std::sqrt(lengthSq);
    if (d == 0.0f) {
      // The centre lies on the edge or corner itself: push out through the first outside face.
      for (int k = 0; k < 3; ++k)
        if (e[k] >= 0.0f) {
          faceContact(k, radius - e[k]);
          return;
        }
      return;
    }
    PhysVec local = v * (1.0f / d);
    PhysVec normal = PhysMulRows(local, ob.r);
    PhysVec pointA = ob.centre + ob.r[0] * q[0] + ob.r[1] * q[1] + ob.r[2] * q[2];
    c.SetContact(radius - d, normal, pointA, centre + normal * radius);
    return;
  }
  if (outside == 1) {
    for (int k = 0; k < 3; ++k) {
      if (e[k] < 0.0f) continue;
      float pen = ob.h[k] + radius - std::fabs(cl[k]);
      if (pen <= 0.0f) return;
      faceContact(k, pen);
      return;
    }
  }
  // The centre is inside, so the nearest face pushes it out, and the depth counts the way to that
  // face plus the radius. On equal distances the later axis wins.
  float f[3];
  for (int k = 0; k < 3; ++k) f[k] = ob.h[k] - std::fabs(cl[k]);
  int k;
  if (f[1] <= f[0])
    k = f[1] < f[2] ? 1 : 2;
  else
    k = f[0] < f[2] ? 0 : 2;
  faceContact(k, radius + f[k]);
}

// Finds the closest points of a segment and a box, both in box coordinates, by following the slope
// of the squared distance along the segment. That slope rises piecewise linearly, with kinks where
// the segment crosses a face plane. Where several points are equally close, the first one from p0
// is taken.
void SegmentBoxClosest(const PhysVec& p0, const PhysVec& p1, const float* h, PhysVec& onSegment,
                       PhysVec& onBox) {
  float p[3] = {p0.x, p0.y, p0.z};
  float d[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
  float m[3] = {1, 1, 1};
  int region[3];
  float tk[3];
  for (int k = 0; k < 3; ++k) {
    // Mirroring the axis makes the segment run upwards, so regions advance from -1 (below the
    // slab) through 0 to 1 (above); m undoes it at the end.
    if (d[k] < 0.0f) {
      p[k] = -p[k];
      d[k] = -d[k];
      m[k] = -1.0f;
    }
    if (d[k] == 0.0f) {
      region[k] = 0;
      // Beyond the segment's end at 1, so an axis without movement is never a crossing, and region
      // 0 keeps it out of the slope.
      tk[k] = 2.0f;
    } else if (p[k] < -h[k]) {
      region[k] = -1;
      tk[k] = (-h[k] - p[k]) / d[k];
    } else if (p[k] <= h[k]) {
      region[k] = 0;
      tk[k] = (h[k] - p[k]) / d[k];
    } else {
      region[k] = 1;
      tk[k] = (h[k] - p[k]) / d[k];
    }
  }
  float g = 0.0f;
  // Half the slope at the start. If it is not negative, the distance does not shrink along the
  // segment and p0 stays the answer.
  for (int k = 0; k < 3; ++k)
    if (region[k] != 0) g -= d[k] * d[k] * tk[k];
  float tStar = 0.0f;
  if (g < 0.0f) {
    float tcur = 0.0f;
    for (int guard = 0; guard < 16; ++guard) {
      float tn = 1.0f;
      for (int k = 0; k < 3; ++k)
        if (tk[k] > tcur && tk[k] < tn) tn = tk[k];
      float gn = 0.0f;
      for (int k = 0; k < 3; ++k)
        if (region[k] != 0) gn += d[k] * d[k] * (tn - tk[k]);
      if (gn >= 0.0f) {
        // The slope changes sign in this piece and is linear there, so interpolation finds its
        // zero. With half sizes 1, from (-3,2,0) to (1,2,0), g is -8 at 0 and 0 at 0.5, so t is
        // 0.5.
        tStar = tcur - g / ((gn - g) / (tn - tcur));
        break;
      }
      for (int k = 0; k < 3; ++k) {
        if (tk[k] == tn && region[k] < 1) {
          ++region[k];
          // After entering the slab the next crossing is the upper face. On leaving it the same
          // value is kept, as the slope is then measured from that face.
          tk[k] = (h[k] - p[k]) / d[k];
        }
      }
      tcur = tn;
      g = gn;
      if (tn >= 1.0f) {
        tStar = 1.0f;
        break;
      }
    }
  }
  onSegment = p0 + (p1 - p0) * tStar;
  float b[3];
  for (int k = 0; k < 3; ++k) {
    float v = m[k] * (p[k] + tStar * d[k]);
    b[k] = v < -h[k] ? -h[k] : (v > h[k] ? h[k] : v);
  }
  onBox = PhysV(b[0], b[1], b[2]);
}

// Treats the cylinder as a capsule: the points within radius of a segment along the pose's second
// row. The segment is taken into box coordinates, and the closest pair found there is turned back
// to world space.
void BoxCylinder(PhysConstraintRow& c, const PhysGeometry& box, const PhysTransform& pa,
                 const PhysGeometry& cylinder, const PhysTransform& pb) {
  c.hasContact = 0;
  PhysOrientedBox ob;
  ob.Init(box, pa);
  const float radius = cylinder.dims[0];
  const float halfHeight = cylinder.dims[2];
  const PhysVec axis = PhysV(pb.row[1].x, pb.row[1].y, pb.row[1].z);
  const PhysVec centre = PhysPosition(pb);
  PhysVec end0 = PhysDotRows(centre - axis * halfHeight - ob.centre, ob.r);
  PhysVec end1 = PhysDotRows(centre + axis * halfHeight - ob.centre, ob.r);
  PhysVec segLocal, boxLocal;
  SegmentBoxClosest(end0, end1, ob.h, segLocal, boxLocal);
  PhysVec s = ob.centre + PhysMulRows(segLocal, ob.r);
  PhysVec q = ob.centre + PhysMulRows(boxLocal, ob.r);
  PhysVec v = q - s;
  float dist = PhysLength(v);
  if (dist > radius) return;
  if (dist == 0.0f) {
    // The axis reaches the box: push out through the box face of least penetration.
    int best = 0;
    float bestPen = 0.0f;
    for (int k = 0; k < 3; ++k) {
      // With half sizes 1, radius 0.5 and the closest axis point at (0.8, 0, 0), the x face wins
      // with 0.2 and the depth is 0.7.
      float pen = ob.h[k] - std::fabs(PhysComp(segLocal, k));
      if (k == 0 || pen < bestPen) {
        best = k;
        bestPen = pen;
      }
    }
    float side = PhysComp(segLocal, best) > 0.0f ? 1.0f : -1.0f;
    PhysVec normal = ob.r[best] * -side;
    float depth = radius + bestPen;
    c.SetContact(depth, normal, q, q + normal * depth);
    return;
  }
  PhysVec normal = v * (1.0f / dist);
  c.SetContact(radius - dist, normal, q, s + normal * radius);
}

}  // namespace PhysNarrowPhase

}  // namespace physics_internal
