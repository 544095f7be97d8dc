// Line sensors: each step every sensor keeps its deepest hit on the terrain and on animated bodies.
#include <cmath>
#include <utility>

#include "Physics/PhysBody.h"
#include "Physics/PhysMath.h"
#include "Physics/PhysNarrowPhase.h"

namespace physics_internal {

namespace {

void IntersectBox(PhysSensor& local, const PhysGeometry& box, const PhysTransform& worldPose) {
  const PhysVec s = local.start;
  const PhysVec d = local.line;
  float tEnter = -1e6f;
  float tExit = 1e6f;
  int entryAxis = -1;
  for (int i = 0; i < 3; ++i) {
    const float si = PhysComp(s, i);
    const float di = PhysComp(d, i);
    const float h = box.dims[i];
    if (std::fabs(di) < 1e-6f) {
      // Parallel to this slab: inside it for the whole line, or never.
      if (si < -h || si > h) return;
      continue;
    }
    float t1 = (-h - si) / di;
    float t2 = (h - si) / di;
    if (t1 > t2) std::swap(t1, t2);
    if (t1 > tEnter) {
      tEnter = t1;
      entryAxis = i;
    }
    if (t2 < tExit) tExit = t2;
    // Stop once the slab intervals no longer overlap or the box lies wholly behind the start.
    if (tEnter > tExit || tExit < 0.0f) return;
  }
  // No lower bound: a segment starting inside enters behind its start and reaches deeper than its
  // length.
  if (entryAxis < 0 || tEnter > 1.0f) return;
  const PhysVec p = s + d * tEnter;
  const PhysVec toEnd = (s + d) - p;
  const float distanceSq = PhysLengthSq(toEnd);
  local.hitDepth = distanceSq < 1e-6f ? 0.0f : std::sqrt(distanceSq);
  // The rows of worldPose are the box axes in world space, so this normal is already in world
  // space while hitPoint stays in box space. The sign turns it against the line.
  const PhysVec& axis = worldPose.row[entryAxis];
  const float sign = PhysComp(d, entryAxis) < 0.0f ? 1.0f : -1.0f;
  local.hitNormal = PhysV(axis.x, axis.y, axis.z) * sign;
  local.hitPoint = p;
  local.hitMaterial = box.materialId;
}

// The last crossed triangle in index-list order gives the result: the walk runs from the end back
// and stops at the first it crosses.
void IntersectMesh(PhysSensor& local, const PhysGeometry& mesh) {
  if (!mesh.meshIndexBegin || !mesh.meshTriangles || !mesh.meshVertices) return;
  const PhysVec s = local.start;
  const PhysVec d = local.line;
  const PhysVec end = s + d;
  PhysBounds segment;
  segment.lo = PhysV(std::fmin(s.x, end.x), std::fmin(s.y, end.y), std::fmin(s.z, end.z));
  segment.hi = PhysV(std::fmax(s.x, end.x), std::fmax(s.y, end.y), std::fmax(s.z, end.z));
  // Returning false moves the walk on to the next entry; returning true accepts the hit and ends
  // it.
  PhysFindLastMeshEntry(mesh, segment, [&](int entry) {
    const PhysTerrainTriangle* found = PhysMeshTriangle(mesh, mesh.meshIndexBegin[entry]);
    if (!found) return false;
    const PhysTerrainTriangle& tri = *found;
    const PhysVec a = mesh.meshVertices[tri.vertex0];
    const PhysVec b = mesh.meshVertices[tri.vertex1];
    const PhysVec c = mesh.meshVertices[tri.vertex2];
    const PhysVec n = PhysNormalize(PhysCross(b - a, c - b));
    // A zero normal means the triangle has no plane to cross.
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return false;
    const float dn = PhysDot(d, n);
    if (dn == 0.0f) return false;
    const float t = PhysDot(a - s, n) / dn;
    // Written as a negated range so that a t that is not a number is rejected too.
    if (!(t >= 0.0f && t <= 1.0f)) return false;
    const PhysVec p = s + d * t;
    const PhysVec corners[3] = {a, b, c};
    bool inside = true;
    for (int e = 0; e < 3 && inside; ++e) {
      const PhysVec& from = corners[e];
      const PhysVec edge = corners[(e + 1) % 3] - from;
      const PhysVec& opposite = corners[(e + 2) % 3];
      // The crossing point must lie on the same side of each edge as the opposite corner. Zero
      // passes, so a hit on an edge counts.
      inside = PhysDot(PhysCross(opposite - from, edge), PhysCross(p - from, edge)) >= 0.0f;
    }
    if (!inside) return false;
    // The depth is the part of the sensor beyond the crossing: t = 0.25 on a length of 8 gives 6.
    local.hitDepth = (1.0f - t) * local.length;
    local.hitNormal = dn <= 0.0f ? n : -n;
    local.hitPoint = p;
    local.hitMaterial = tri.material;
    return true;
  });
}

}  // namespace

void PhysSensor::IntersectGeometry(PhysSensor& local, const PhysGeometry& geometry,
                                   const PhysTransform& geometryWorldPose) {
  if (geometry.shapeType == kPhysShapeBox) IntersectBox(local, geometry, geometryWorldPose);
  if (geometry.shapeType == kPhysShapeTriangleMesh) IntersectMesh(local, geometry);
}

// A sensor's hitDepth is not cleared here, so successive calls compete and the deepest hit
// survives.
void PhysSensor::Probe(PhysSensor* first, const PhysTransform& ownPose, const PhysShapeSet& other,
                       const PhysTransform& otherPose, PhysBodyBase* otherBody) {
  for (PhysSensor* sensor = first; sensor; sensor = sensor->next) {
    PhysSensor local;
    local.length = sensor->length;
    local.hitDepth = 0.0f;
    auto test = [&](const PhysGeometry& g) {
      const PhysTransform geometryWorld = PhysCompose(g.localTransform, otherPose);
      // Maps sensor space to world space and then into the geometry's space.
      const PhysTransform toGeometry = PhysCompose(ownPose, PhysInverse(geometryWorld));
      local.start = PhysTransformPoint(sensor->start, toGeometry);
      // The line is a direction, so it is rotated but not translated.
      local.line = PhysMulRows(sensor->line, toGeometry.row);
      IntersectGeometry(local, g, geometryWorld);
      // A miss leaves the previous geometry's result in local, which the strict comparison keeps
      // from being stored again: after a stored depth of 2, a miss compares 2 > 2 and changes
      // nothing.
      if (local.hitDepth > 0.0f && local.hitDepth > sensor->hitDepth) {
        sensor->hitDepth = local.hitDepth;
        sensor->hitMaterial = local.hitMaterial;
        sensor->hitNormal = local.hitNormal;
        sensor->hitPoint = PhysTransformPoint(local.hitPoint, geometryWorld);
        sensor->hitBody = otherBody;
      }
    };
    // A single geometry is reached through bound; otherwise the walk ends at count even if the
    // chain continues.
    if (other.count == 1) {
      test(*other.bound);
    } else {
      int n = 0;
      for (const PhysGeometry* g = other.first; g && n < other.count; g = g->next, ++n) test(*g);
    }
  }
}

}  // namespace physics_internal
