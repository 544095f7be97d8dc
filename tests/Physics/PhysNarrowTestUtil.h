/*
 * Builds posed shapes and triangle meshes, and runs one pair of shapes directly through the narrow
 * phase without a simulated world. A test makes two geometries and two poses, passes them to
 * RunShapes with a scratch object it supplies, and reads the copied result. Meshes are gathered
 * triangle by triangle and become a geometry only in Finish.
 */
#pragma once
// Shape builders and a runner for the narrow-phase tests.
#include <cmath>
#include <vector>

#include "Physics/PhysMath.h"
#include "Physics/PhysNarrowPhase.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

inline PhysQuat AxisAngle(PhysVec axis, float degrees) {
  PhysVec n = PhysNormalize(axis);
  // Half the angle, in radians: 90 degrees gives about 0.785, so s and w are both about 0.707.
  float half = degrees * 3.14159265358979f / 360.0f;
  float s = std::sin(half);
  return PhysQuat{n.x * s, n.y * s, n.z * s, std::cos(half)};
}

inline PhysTransform Pose(float x, float y, float z, PhysQuat q = PhysQuat{}) {
  PhysTransform t;
  PhysQuatToRows(q, t.row);
  t.row[3] = PhysVec{x, y, z, 1};
  return t;
}

inline PhysGeometry BoxShape(float sx, float sy, float sz) {
  PhysGeometry g;
  g.Reset();
  g.MakeBox(sx, sy, sz);
  return g;
}
inline PhysGeometry CylinderShape(float diameter, float height) {
  PhysGeometry g;
  g.Reset();
  g.MakeCylinder(diameter, height);
  return g;
}
inline PhysGeometry SphereShape(float radius) {
  PhysGeometry g;
  g.Reset();
  PhysMakeSphereShape(g, radius);
  return g;
}

struct ShapeResult {
  bool hit = false;
  float depth = 0;
  PhysVec normal, pointA, pointB;
  int materialB = 0;
};

inline ShapeResult RunShapes(PhysNarrowScratch& scratch, const PhysGeometry& a,
                             const PhysTransform& pa, const PhysGeometry& b,
                             const PhysTransform& pb) {
  PhysConstraintRow row;
  // If the test writes no material, the result shows -1, which differs from the default material
  // 0.
  row.materialB = -1;
  PhysNarrowPhase::TestShapes(row, scratch, a, pa, b, pb);
  ShapeResult r;
  r.hit = row.hasContact != 0;
  r.depth = row.depth;
  r.normal = row.normal;
  r.pointA = row.offsetA;
  r.pointB = row.offsetB;
  r.materialB = row.materialB;
  return r;
}

// A terrain-style triangle mesh over arrays this record owns.
struct TestMesh {
  std::vector<PhysVec> vertices;
  std::vector<PhysTerrainTriangle> triangles;
  std::vector<int> indices;
  PhysGeometry geometry;

  void Add(PhysVec a, PhysVec b, PhysVec c, int material = 0, int kind = 0) {
    // Taken before the pushes: the second triangle gets base 3 and corners 3, 4, 5, since vertices
    // are not shared.
    int base = static_cast<int>(vertices.size());
    vertices.push_back(a);
    vertices.push_back(b);
    vertices.push_back(c);
    indices.push_back(static_cast<int>(triangles.size()));
    triangles.push_back(PhysTerrainTriangle{base, base + 1, base + 2, material, kind, 0});
  }
  // A large triangle in the plane z = height, normal +z.
  void AddFloor(float height, int material = 0, int kind = 0) {
    // Counter-clockwise from above; swapping two corners would flip the normal.
    Add(PhysV(-50, -50, height), PhysV(50, -50, height), PhysV(0, 50, height), material, kind);
  }
  // Call after the last Add, since a later push_back may reallocate the arrays whose pointers are
  // passed here. The returned reference lives only as long as this record.
  const PhysGeometry& Finish() {
    geometry.Reset();
    geometry.InitTriangleMesh(indices.data(), indices.data() + indices.size(), triangles.data(),
                              vertices.data(), static_cast<int>(triangles.size()));
    return geometry;
  }
};

}  // namespace physics_internal
