// Triangles and the terrain mesh: the shared triangle loop and the box, cylinder and sphere
// tests against one triangle.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "Physics/PhysMath.h"
#include "Physics/PhysNarrowPhase.h"

namespace physics_internal {

void PhysWorldTriangle::Init(const PhysVec& v0, const PhysVec& v1, const PhysVec& v2) {
  v[0] = PhysV(v0.x, v0.y, v0.z);
  v[1] = PhysV(v1.x, v1.y, v1.z);
  v[2] = PhysV(v2.x, v2.y, v2.z);
  e[0] = v[1] - v[0];
  e[1] = v[2] - v[1];
  e[2] = v[0] - v[2];
  PhysVec n = PhysCross(e[0], e[1]);
  float lengthSq = PhysLengthSq(n);
  float length = std::sqrt(lengthSq);
  normal = (lengthSq < 1e-6f || length == 0.0f) ? PhysVec{} : n * (1.0f / length);
  planeOffset = PhysDot(normal, v[0]);
}

int PhysWorldTriangle::Classify(const PhysVec& p) const {
  float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
  int dominant;
  if (ay <= az)
    dominant = ax < az ? 2 : 0;
  else
    dominant = ax < ay ? 1 : 0;
  int ui, vi;
  if (dominant == 2) {
    ui = 0;
    vi = 1;
  } else if (dominant == 1) {
    ui = 2;
    vi = 0;
  } else {
    ui = 1;
    vi = 2;
  }
  float f[3];
  for (int k = 0; k < 3; ++k) {
    const PhysVec& a = v[k];
    const PhysVec& b = v[(k + 1) % 3];
    f[k] = (PhysComp(a, vi) - PhysComp(b, vi)) * (PhysComp(p, ui) - PhysComp(a, ui)) +
           (PhysComp(a, ui) - PhysComp(b, ui)) * (PhysComp(a, vi) - PhysComp(p, vi));
  }
  bool plus[3] = {f[0] > 0.0f, f[1] > 0.0f, f[2] > 0.0f};
  if ((!plus[0] && !plus[1] && !plus[2]) || (plus[0] && plus[1] && plus[2])) return -1;
  int code;
  if (!plus[0] && plus[1] && !plus[2])
    code = 0;
  else if (!plus[0] && plus[1] && plus[2])
    code = 1;
  else if (!plus[0] && !plus[1] && plus[2])
    code = 2;
  else if (plus[0] && !plus[1] && plus[2])
    code = 3;
  else if (plus[0] && !plus[1] && !plus[2])
    code = 4;
  else
    code = 5;
  if (PhysComp(normal, dominant) <= 0.0f) code = (code + 3) % 6;
  return code;
}

namespace {

float MeshSignOf(float p) { return p > 0.0f ? 1.0f : -1.0f; }

// The box centre +- reach on each axis.
PhysBounds BoundsAround(const PhysVec& centre, const PhysVec& reach) {
  PhysBounds b;
  b.lo = PhysV(centre.x - reach.x, centre.y - reach.y, centre.z - reach.z);
  b.hi = PhysV(centre.x + reach.x, centre.y + reach.y, centre.z + reach.z);
  return b;
}

PhysVec AbsOf(const PhysVec& v) { return PhysV(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }

// Visits the mesh's triangles that can meet the query box in index-list order and keeps the
// deepest result; any depth beats the start and the earlier of equally deep triangles wins. The
// test returns false to skip a triangle.
template <class PerTriangle>
void MeshLoop(PhysConstraintRow& c, const PhysGeometry& mesh, const PhysBounds& query,
              PerTriangle&& test) {
  c.hasContact = 0;
  PhysSatResult results[2];
  int bestIndex = 0;
  results[0].depth = -1000000.0f;
  results[0].found = false;
  int material = 0;
  if (!mesh.meshIndexBegin || !mesh.meshTriangles || !mesh.meshVertices) return;
  PhysForEachMeshEntry(mesh, query, [&](int entry) {
    const PhysTerrainTriangle* found = PhysMeshTriangle(mesh, mesh.meshIndexBegin[entry]);
    if (!found) return;
    const PhysTerrainTriangle& tri = *found;
    PhysWorldTriangle world;
    world.Init(mesh.meshVertices[tri.vertex0], mesh.meshVertices[tri.vertex1],
               mesh.meshVertices[tri.vertex2]);
    if (world.IsDegenerate()) return;  // no normal to push along
    PhysSatResult& current = results[1 - bestIndex];
    current = PhysSatResult{};
    if (!test(tri, world, current)) return;
    if (current.found && current.depth > results[bestIndex].depth) {
      bestIndex = 1 - bestIndex;
      material = tri.material;
    }
  });
  const PhysSatResult& best = results[bestIndex];
  if (!best.found) return;
  c.SetContact(best.depth, best.normal, best.pointA, best.pointB);
  c.materialB = material;
}

bool BoxFaceAxisTriangle(const PhysOrientedBox& box, PhysSatResult& w, const PhysWorldTriangle& t,
                         int k) {
  const PhysVec u = box.r[k];
  float proj[3] = {PhysDot(t.v[0], u), PhysDot(t.v[1], u), PhysDot(t.v[2], u)};
  int lo = 0, hi = 0;
  for (int i = 1; i < 3; ++i) {
    if (proj[i] < proj[lo]) lo = i;
    if (proj[i] > proj[hi]) hi = i;
  }
  float c = PhysDot(box.centre, u);
  float boxLo = c - box.h[k], boxHi = c + box.h[k];
  if (proj[lo] >= boxHi || proj[hi] <= boxLo) return false;
  float d1 = boxHi - proj[lo], d2 = proj[hi] - boxLo;
  PhysVec normal;
  PhysVec p;
  float depth;
  if (d1 < d2) {
    normal = -u;
    p = t.v[lo];
    depth = d1;
  } else {
    normal = u;
    p = t.v[hi];
    depth = d2;
  }
  if (depth < w.depth) {
    w.depth = depth;
    w.pointA = p;
    w.pointB = p + normal * depth;
    w.normal = normal;
    w.found = true;
  }
  return true;
}

bool BoxEdgeAxisTriangle(const PhysOrientedBox& box, PhysSatResult& w, const PhysWorldTriangle& t,
                         int i, int j) {
  PhysVec edge = PhysNormalize(t.e[j]);
  if (std::fabs(edge.x) < 1e-6f && std::fabs(edge.y) < 1e-6f && std::fabs(edge.z) < 1e-6f)
    return true;
  PhysVec n = PhysNormalize(PhysCross(box.r[i], edge));
  if (std::fabs(n.x) < 1e-6f && std::fabs(n.y) < 1e-6f && std::fabs(n.z) < 1e-6f) return true;
  float c = PhysDot(box.centre, n);
  int k1 = (i + 1) % 3, k2 = (i + 2) % 3;
  float q1 = PhysDot(box.a[k1], n), q2 = PhysDot(box.a[k2], n);
  float s1 = q1 >= 0.0f ? 1.0f : -1.0f, s2 = q2 >= 0.0f ? 1.0f : -1.0f;
  float reach = std::fabs(q1) + std::fabs(q2);
  float lo = c - reach, hi = c + reach;
  float t1 = PhysDot(t.v[j], n);
  float t2 = PhysDot(t.v[(j + 2) % 3], n);
  float tmin = t1 < t2 ? t1 : t2;
  float tmax = t1 < t2 ? t2 : t1;
  if (tmin >= hi || tmax <= lo) return false;
  float depth;
  PhysVec p;
  if (tmin == t1) {
    n = -n;
    depth = hi - tmin;
    p = box.centre + box.a[k1] * s1 + box.a[k2] * s2;
  } else {
    depth = tmax - lo;
    p = box.centre - box.a[k1] * s1 - box.a[k2] * s2;
  }
  if (depth < w.depth) {
    w.depth = depth;
    w.found = true;
    w.normal = n;
    w.pointA = w.pointB = p;
    w.segment1[0] = p + box.a[i];
    w.segment1[1] = p - box.a[i];
    w.segment2[0] = t.v[j];
    w.segment2[1] = t.v[(j + 1) % 3];
  }
  return true;
}

// The point of the segment from a along unit direction dir (of the given length) nearest to p.
PhysVec FootOnSegment(const PhysVec& p, const PhysVec& a, const PhysVec& dir, float length) {
  const float s = PhysDot(p - a, dir);
  if (s <= 0.0f) return a;
  if (s >= length) return a + dir * length;
  return a + dir * s;
}

// A normal that cannot be derived from a zero distance: the triangle normal turned toward `toward`.
PhysVec TriangleSideNormal(const PhysWorldTriangle& t, const PhysVec& toward) {
  return PhysDot(toward - t.v[0], t.normal) >= 0.0f ? t.normal : -t.normal;
}

// Capsule (axis in r.segment1) against one triangle edge q1-q2; replaces r when shallower.
void CapsuleEdge(PhysSatResult& r, float radius, const PhysVec& q1, const PhysVec& q2,
                 const PhysWorldTriangle& tri, const PhysVec& centre) {
  PhysSatResult line = r;
  line.segment2[0] = q1;
  line.segment2[1] = q2;
  float t, u;
  if (!PhysNarrowPhase::ClosestLinePoints(line, t, u)) return;
  const PhysVec p1 = r.segment1[0], p2 = r.segment1[1];
  const PhysVec axis = PhysNormalize(p2 - p1);
  auto accept = [&](float pen, const PhysVec& normal, const PhysVec& pointA,
                    const PhysVec& pointB) {
    r.depth = pen;
    r.normal = normal;
    r.pointA = pointA;
    r.pointB = pointB;
    r.found = true;
  };
  auto unitOr = [&](const PhysVec& v) {
    PhysVec n = PhysNormalize(v);
    return (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) ? TriangleSideNormal(tri, centre) : n;
  };
  // The lines' distance gates every case: an edge whose line is no shallower than the record keeps
  // it, even when its nearest end point would be.
  const float linePen = radius - line.depth;
  if (linePen <= 0.0f || linePen >= r.depth) return;
  bool tInside = t >= 0.0f && t < 1.0f;
  bool uInside = u >= 0.0f && u < 1.0f;
  if (tInside && uInside) {
    const float pen = linePen;
    PhysVec n = unitOr(PhysCross(axis, q1 - q2));
    if (PhysDot(line.pointA - line.pointB, n) < 0.0f) n = -n;
    accept(pen, n, line.pointA - n * radius, line.pointB);
    return;
  }
  if (t > 0.0f && t < 1.0f) {
    PhysVec v = u > 0.0f ? q2 : q1;
    // On the axis segment, not its line: a vertex past the cylinder's end is no contact.
    PhysVec f = FootOnSegment(v, p1, axis, PhysLength(p2 - p1));
    float pen = radius - PhysLength(v - f);
    if (pen <= 0.0f || pen >= r.depth) return;
    PhysVec n = unitOr(f - v);
    accept(pen, n, f - n * radius, v);
    return;
  }
  PhysVec e = t <= 0.0f ? p1 : p2;
  if (u > 0.0f && u < 1.0f) {
    // On the edge, not its line: the line past the triangle's corner is no surface.
    PhysVec g = FootOnSegment(e, q1, PhysNormalize(q2 - q1), PhysLength(q2 - q1));
    float pen = radius - PhysLength(e - g);
    if (pen <= 0.0f || pen >= r.depth) return;
    PhysVec n = unitOr(e - g);
    accept(pen, n, e - n * radius, g);
    return;
  }
  PhysVec v = u <= 0.0f ? q1 : q2;
  if (PhysLengthSq(e - v) >= radius * radius) return;
  float pen = radius - PhysLength(e - v);
  if (pen <= 0.0f || pen >= r.depth) return;
  PhysVec n = unitOr(e - v);
  accept(pen, n, e - n * radius, v);
}

}  // namespace

namespace PhysNarrowPhase {

bool BoxNormalAxisTriangle(const PhysOrientedBox& box, PhysSatResult& r,
                           const PhysWorldTriangle& t) {
  r.depth = 100000.0f;
  r.found = false;
  r.edgeContact = false;
  float s = PhysDot(box.centre, t.normal) - t.planeOffset;
  PhysVec m;
  if (s < 0.0f) {
    m = -t.normal;
  } else {
    m = t.normal;
    s = -s;
  }
  float depth = s;
  PhysVec corner = box.centre;
  for (int k = 0; k < 3; ++k) {
    float p = PhysDot(box.a[k], m);
    depth += MeshSignOf(p) * p;
    corner -= box.a[k] * MeshSignOf(p);
  }
  if (depth < 0.0f) return false;
  if (depth < 100000.0f) {
    r.depth = depth;
    r.pointA = corner;
    r.pointB = corner + m * depth;
    r.normal = m;
    r.found = true;
  }
  return true;
}

bool BoxCollideTriangle(const PhysOrientedBox& box, PhysSatResult& r, const PhysWorldTriangle& t) {
  if (!BoxNormalAxisTriangle(box, r, t)) return false;
  PhysSatResult faces;
  faces.depth = r.depth;
  for (int k = 0; k < 3; ++k)
    if (!BoxFaceAxisTriangle(box, faces, t, k)) return false;
  if (faces.found) r = faces;
  PhysSatResult edges;
  edges.depth = r.depth;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!BoxEdgeAxisTriangle(box, edges, t, i, j)) return false;
  PhysVec onBox, onTriangle;
  if (edges.found && ClosestSegmentPoints(edges.segment1[0], edges.segment1[1], edges.segment2[0],
                                          edges.segment2[1], onBox, onTriangle)) {
    r.pointA = onBox;
    r.pointB = onTriangle;
    r.depth = edges.depth;
    r.normal = edges.normal;
    r.edgeContact = true;
    r.found = true;
  }
  return r.found;
}

bool BoxCornersBelowTriangle(PhysOrientedBox& box, PhysSatResult& r, const PhysWorldTriangle& t) {
  // Measured along world y; a plane without a y component has no height to compare with.
  if (std::fabs(t.normal.y) < 1e-6f) return false;
  if (!box.cornersValid) box.ComputeCorners();
  float best = 0.0f;
  bool taken = false;
  const PhysVec& v0 = t.v[0];
  const PhysVec& v1 = t.v[1];
  for (const PhysVec& c : box.corners) {
    float g = (c.z - v0.z) * t.e[2].x - (c.x - v0.x) * t.e[2].z;
    float h1 = (c.z - v1.z) * t.e[1].x - (c.x - v1.x) * t.e[1].z;
    float h0 = (c.z - v0.z) * t.e[0].x - (c.x - v0.x) * t.e[0].z;
    if (!(h1 * g >= 0.0f && h0 * g >= 0.0f)) continue;
    float yp = (t.planeOffset - t.normal.x * c.x - t.normal.z * c.z) / t.normal.y;
    float pen = yp - c.y;
    if (pen > best) {
      best = pen;
      r.depth = pen;
      r.pointA = c;
      r.pointB = PhysV(c.x, yp, c.z);
      r.normal = t.normal;
      r.found = true;
      taken = true;
    }
  }
  return taken;
}

namespace {

// How far the surface beyond a seam may fall per unit across it and still count as going on: the
// box is then measured against the plane it leaves, which lies that much too high beyond the seam.
constexpr float kCreaseSlope = 0.01f;
// How far it may rise per unit across and still be ground a car drives on: tan 45 degrees. Up to
// there a box pressed onto it is lifted at least as much as pushed back (and a tyre of grip 1, a
// dry road's, still climbs it); anything steeper is a side that pushes back.
constexpr float kSteepestGroundRise = 1.0f;

bool SamePoint(const PhysVec& a, const PhysVec& b) { return PhysLengthSq(a - b) < 1e-8f; }

// Whether another triangle of the mesh that boxes meet shares edge j of `t` and carries the surface
// on beyond it flat or bending up no steeper than ground (a slight downward crease counts as flat):
// across such an edge there is more ground, not a side to hit.
bool EdgeHasGroundBeyond(const PhysGeometry& mesh, int number, const PhysWorldTriangle& t, int j,
                         const PhysVec& outward) {
  const PhysVec& a = t.v[j];
  const PhysVec& b = t.v[(j + 1) % 3];
  // Only triangles that can hold the edge are looked at: through the mesh's bounds when it has
  // them, so a contact costs no walk of a whole level's road.
  constexpr float kGrow = 1e-3f;
  const PhysBounds edge{
      PhysV(std::min(a.x, b.x) - kGrow, std::min(a.y, b.y) - kGrow, std::min(a.z, b.z) - kGrow),
      PhysV(std::max(a.x, b.x) + kGrow, std::max(a.y, b.y) + kGrow, std::max(a.z, b.z) + kGrow)};
  bool groundBeyond = false;
  PhysForEachMeshEntry(mesh, edge, [&](int entry) {
    const int other = mesh.meshIndexBegin[entry];
    if (groundBeyond || other == number) return;
    const PhysTerrainTriangle* tri = PhysMeshTriangle(mesh, other);
    if (!tri || (tri->kind != kPhysTriangleFull && tri->kind != kPhysTriangleBoxCorners)) return;
    const PhysVec v[3] = {mesh.meshVertices[tri->vertex0], mesh.meshVertices[tri->vertex1],
                          mesh.meshVertices[tri->vertex2]};
    int onEdge = 0, far = -1;
    for (int k = 0; k < 3; ++k) {
      if (SamePoint(v[k], a) || SamePoint(v[k], b))
        ++onEdge;
      else
        far = k;
    }
    if (onEdge != 2 || far < 0) return;
    const PhysVec away = v[far] - a;
    const float beyond = PhysDot(away, outward);
    if (beyond <= 1e-6f) return;  // folded back over the triangle, or a copy of it
    const float rise = PhysDot(away, t.normal);
    if (rise >= -kCreaseSlope * beyond && rise <= kSteepestGroundRise * beyond) groundBeyond = true;
  });
  return groundBeyond;
}

// A separating axis found on one triangle of a mesh treats the triangle as if it stood alone.
// When the axis leans across edges of the triangle beyond which the mesh carries the surface on,
// a box crossing from one triangle to the next would be pushed back by the seam between them
// (a car on a flat road stopped dead); it meets the surface there, so the contact is measured
// along the triangle normal.
void KeepSeamContactsOnTheFace(const PhysOrientedBox& box, PhysSatResult& r,
                               const PhysWorldTriangle& t, int number, const PhysGeometry& mesh) {
  if (!r.found || !mesh.meshIndexBegin) return;
  const float along = PhysDot(r.normal, t.normal);
  PhysVec side = r.normal - t.normal * along;
  const float sideLength = PhysLength(side);
  if (sideLength < 1e-3f) return;
  side = side * (1.0f / sideLength);
  bool leans = false;
  for (int j = 0; j < 3; ++j) {
    const PhysVec outward = PhysNormalize(PhysCross(t.e[j], t.normal));
    if (PhysDot(side, outward) <= 1e-3f) continue;
    if (!EdgeHasGroundBeyond(mesh, number, t, j, outward)) return;
    leans = true;
  }
  if (!leans) return;
  PhysSatResult face;
  if (BoxNormalAxisTriangle(box, face, t) && face.found) r = face;
}

}  // namespace

void BoxMesh(PhysConstraintRow& c, const PhysGeometry& box, const PhysTransform& pa,
             const PhysGeometry& mesh) {
  PhysOrientedBox ob;
  ob.Init(box, pa);
  PhysBounds query = BoundsAround(ob.centre, AbsOf(ob.a[0]) + AbsOf(ob.a[1]) + AbsOf(ob.a[2]));
  // A corner below a corner-test triangle meets it however far below it lies.
  if (mesh.meshBounds && mesh.meshBounds->HasCornerTriangles())
    query.hi.y = std::numeric_limits<float>::infinity();
  MeshLoop(c, mesh, query,
           [&](const PhysTerrainTriangle& tri, const PhysWorldTriangle& world, PhysSatResult& r) {
             if (tri.kind == kPhysTriangleFull) {
               if (!BoxCollideTriangle(ob, r, world)) return false;
               const auto number = static_cast<int>(&tri - mesh.meshTriangles);
               KeepSeamContactsOnTheFace(ob, r, world, number, mesh);
               return true;
             }
             if (tri.kind == kPhysTriangleBoxCorners) return BoxCornersBelowTriangle(ob, r, world);
             return false;
           });
}

void BoxTriangle(PhysConstraintRow& c, const PhysGeometry& box, const PhysTransform& pa,
                 const PhysGeometry& triangle, const PhysTransform& pb) {
  c.hasContact = 0;
  if (!triangle.meshVertices) return;
  for (int i : triangle.triangleVertices)
    if (i < 0) return;
  PhysWorldTriangle world;
  world.Init(PhysTransformPoint(triangle.meshVertices[triangle.triangleVertices[0]], pb),
             PhysTransformPoint(triangle.meshVertices[triangle.triangleVertices[1]], pb),
             PhysTransformPoint(triangle.meshVertices[triangle.triangleVertices[2]], pb));
  if (world.IsDegenerate()) return;
  PhysOrientedBox ob;
  ob.Init(box, pa);
  PhysSatResult r;
  if (!BoxCollideTriangle(ob, r, world)) return;
  c.SetContact(r.depth, r.normal, r.pointA, r.edgeContact ? r.pointB : r.pointA);
}

bool CylinderTriangle(const PhysGeometry& cylinder, const PhysTransform& pose, PhysSatResult& r,
                      const PhysWorldTriangle& t) {
  r.depth = 1000000.0f;
  r.found = false;
  const float radius = cylinder.dims[0];
  const float halfHeight = cylinder.dims[2];
  const PhysVec w = PhysV(pose.row[1].x, pose.row[1].y, pose.row[1].z);
  const PhysVec centre = PhysPosition(pose);
  float c = PhysDot(t.normal, centre) - t.planeOffset;
  PhysVec m = c >= 0.0f ? -t.normal : t.normal;
  float dist = std::fabs(c);
  if (radius + halfHeight <= dist) return false;
  PhysVec a = w * halfHeight;
  float b = PhysDot(a, m);
  PhysVec end = b > 0.0f ? centre + a : centre - a;
  float j = radius + std::fabs(b) - dist;
  if (j <= 0.0f) return false;
  if (j < r.depth) {
    PhysVec q = end + m * radius;
    PhysVec x = q - m * j;
    bool over = t.Classify(x) == -1;
    if (over) {
      float den = PhysDot(q - centre, m);
      if (std::fabs(den) >= 1e-6f) {
        PhysVec y = centre + (q - centre) * (PhysDot(m, t.v[0] - centre) / den);
        over = t.Classify(y) == -1;
      }
    }
    if (over) {
      r.depth = j;
      r.pointA = q;
      r.pointB = x;
      r.normal = -m;
      r.found = true;
      return true;
    }
  }
  r.depth = 1000000.0f;
  r.found = false;
  r.segment1[0] = centre + w * halfHeight;
  r.segment1[1] = centre - w * halfHeight;
  for (int k = 0; k < 3; ++k) CapsuleEdge(r, radius, t.v[k], t.v[(k + 1) % 3], t, centre);
  return r.found;
}

void CylinderMesh(PhysConstraintRow& c, const PhysGeometry& cylinder, const PhysTransform& pa,
                  const PhysGeometry& mesh) {
  // The edge tests treat the cylinder as a capsule: its box reaches a radius past the ends.
  const PhysVec axis = PhysV(pa.row[1].x, pa.row[1].y, pa.row[1].z);
  const float radius = cylinder.dims[0];
  const PhysBounds query = BoundsAround(
      PhysPosition(pa), AbsOf(axis) * cylinder.dims[2] + PhysV(radius, radius, radius));
  MeshLoop(c, mesh, query,
           [&](const PhysTerrainTriangle& tri, const PhysWorldTriangle& world, PhysSatResult& r) {
             return tri.kind == kPhysTriangleFull && CylinderTriangle(cylinder, pa, r, world);
           });
}

bool SphereTriangle(const PhysVec& centre, float radius, PhysSatResult& r,
                    const PhysWorldTriangle& t) {
  r.depth = 100000.0f;
  r.found = false;
  float d = PhysDot(t.normal, centre) - t.planeOffset;
  float o = d >= 0.0f ? 1.0f : -1.0f;
  if (radius - std::fabs(d) <= 0.0f) return false;
  PhysVec x = centre - t.normal * d;
  int region = t.Classify(x);
  if (region == -1) {
    r.depth = radius - std::fabs(d);
    r.normal = t.normal * o;
    r.pointA = centre - t.normal * (radius * o);
    r.pointB = x;
    r.found = true;
  } else if (region % 2 == 0) {
    const PhysVec& v = t.v[region / 2];
    PhysVec diff = centre - v;
    float dist = PhysLength(diff);
    float pen = radius - dist;
    if (pen <= 0.0f) return false;
    // A centre on the vertex itself is pushed along the triangle normal.
    PhysVec n = dist > 0.0f ? diff * (1.0f / dist) : t.normal * o;
    r.depth = pen;
    r.normal = n;
    r.pointA = centre - n * radius;
    r.pointB = v;
    r.found = true;
  } else {
    int k = region / 2;
    const PhysVec& vk = t.v[k];
    float length = PhysLength(t.e[k]);
    if (length == 0.0f) return false;
    PhysVec dir = t.e[k] * (1.0f / length);
    float s = PhysDot(centre - vk, dir);
    if (!(s > 0.0f && s < length)) return false;
    PhysVec f = vk + dir * s;
    PhysVec g = centre - f;
    float dist = PhysLength(g);
    float pen = radius - dist;
    if (pen <= 0.0f || pen >= r.depth || pen >= radius) return false;
    PhysVec n = g * (1.0f / dist);
    r.depth = pen;
    r.normal = n;
    r.pointA = centre - n * radius;
    r.pointB = f;
    r.found = true;
  }
  return r.found;
}

void SphereMesh(PhysConstraintRow& c, const PhysGeometry& sphere, const PhysTransform& pa,
                const PhysGeometry& mesh) {
  const PhysVec centre = PhysPosition(pa);
  const float radius = sphere.dims[0];
  MeshLoop(c, mesh, BoundsAround(centre, PhysV(radius, radius, radius)),
           [&](const PhysTerrainTriangle& tri, const PhysWorldTriangle& world, PhysSatResult& r) {
             return tri.kind == kPhysTriangleFull &&
                    SphereTriangle(centre, sphere.dims[0], r, world);
           });
}

}  // namespace PhysNarrowPhase

}  // namespace physics_internal
