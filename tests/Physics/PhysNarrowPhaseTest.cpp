#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Physics/PhysMath.h"
#include "Physics/PhysNarrowTestUtil.h"
#include "Physics/PhysSimulator.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

namespace {

const float kRoot2 = std::sqrt(2.0f);

void ExpectNarrowVec3(const PhysVec& v, const PhysVec& e, float tol, const char* what) {
  EXPECT_NEAR(v.x, e.x, tol) << what;
  EXPECT_NEAR(v.y, e.y, tol) << what;
  EXPECT_NEAR(v.z, e.z, tol) << what;
}

bool Finite(const ShapeResult& r) {
  return std::isfinite(r.depth) && PhysIsFinite(r.normal) && PhysIsFinite(r.pointA) &&
         PhysIsFinite(r.pointB);
}

// One shape pair with poses and the expected contact; a component of NaN in an expectation is not
// checked.
struct PairCase {
  std::string name;
  PhysGeometry a;
  PhysTransform poseA;
  PhysGeometry b;
  PhysTransform poseB;
  bool hit;
  float depth;
  PhysVec normal;
  PhysVec pointA;
  PhysVec pointB;
};

constexpr float kAny = NAN;

void ExpectMaybe(float value, float expected, const std::string& what) {
  if (!std::isnan(expected)) {
    EXPECT_NEAR(value, expected, 2e-4f) << what;
  }
}

void CheckCases(const std::vector<PairCase>& cases) {
  PhysNarrowScratch scratch;
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeResult r = RunShapes(scratch, c.a, c.poseA, c.b, c.poseB);
    ASSERT_EQ(r.hit, c.hit);
    if (!c.hit) continue;
    EXPECT_TRUE(Finite(r));
    EXPECT_NEAR(r.depth, c.depth, 2e-4f);
    const PhysVec* got[3] = {&r.normal, &r.pointA, &r.pointB};
    const PhysVec* want[3] = {&c.normal, &c.pointA, &c.pointB};
    const char* names[3] = {"normal", "pointA", "pointB"};
    for (int i = 0; i < 3; ++i) {
      ExpectMaybe(got[i]->x, want[i]->x, std::string(names[i]) + ".x");
      ExpectMaybe(got[i]->y, want[i]->y, std::string(names[i]) + ".y");
      ExpectMaybe(got[i]->z, want[i]->z, std::string(names[i]) + ".z");
    }
    EXPECT_NEAR(PhysLengthSq(r.normal), 1.0f, 1e-4f);
  }
}

TEST(PhysNarrowPhase, BoxAgainstBox) {
  PhysGeometry cube = BoxShape(2, 2, 2);
  PhysQuat aboutX = AxisAngle(PhysV(1, 0, 0), 45), aboutY = AxisAngle(PhysV(0, 1, 0), 45);
  float edgeHeight = kRoot2;  // the top edge of a cube of size 2 turned by 45 degrees
  std::vector<PairCase> cases = {
      // Equal depths on A's bottom and B's top face: B's axis wins with A's corner over its face.
      {"resting on top", cube, Pose(0, 0, 1.9f), cube, Pose(0, 0, 0), true, 0.1f, PhysV(0, 0, 1),
       PhysV(1, 1, 0.9f), PhysV(1, 1, 1)},
      {"just touching", cube, Pose(0, 0, 2), cube, Pose(0, 0, 0), false, 0, {}, {}, {}},
      {"apart", cube, Pose(3, 0, 0), cube, Pose(0, 0, 0), false, 0, {}, {}, {}},
      {"side by side, B to the right", cube, Pose(0, 0, 0), cube, Pose(1.8f, 0.5f, 0), true, 0.2f,
       PhysV(-1, 0, 0), PhysV(kAny, kAny, kAny), PhysV(kAny, kAny, kAny)},
      // Crossed edges: B's ridge along y, A's ridge along x, overlapping by 0.1 at the origin's
      // column.
      {"crossed edges", cube, Pose(0, 0, 2 * edgeHeight - 0.1f, aboutX), cube,
       Pose(0, 0, 0, aboutY), true, 0.1f, PhysV(0, 0, 1), PhysV(0, 0, edgeHeight - 0.1f),
       PhysV(0, 0, edgeHeight)},
      // Equal depths, but A's deepest corner lies beyond B's face: A's earlier axis stays.
      {"equal depths, corner beyond the face", cube, Pose(1.5f, 0, 1.9f), cube, Pose(0, 0, 0), true,
       0.1f, PhysV(0, 0, 1), PhysV(1, 1, 0.9f), PhysV(1, 1, 1)},
      // Beyond the face by less than 0.001 of its half size still counts as over it.
      {"equal depths, corner within 1.001", cube, Pose(0.0005f, 0, 1.9f), cube, Pose(0, 0, 0), true,
       0.1f, PhysV(0, 0, 1), PhysV(1.0005f, 1, 0.9f), PhysV(1.0005f, 1, 1)},
  };
  CheckCases(cases);
}

// One face axis against a record that already holds a depth: a later axis wins only when shallower
// by more than 0.0001, or equally deep within 1e-6 with the other box's deepest corner over the
// face (within 1.001 of its half sizes).
TEST(PhysNarrowPhase, BoxFaceAxisTieRules) {
  PhysGeometry cube = BoxShape(2, 2, 2);
  struct Case {
    const char* name;
    float otherX;  // the upper box's x; its deepest corner lies at x + 1
    float margin;  // how much deeper the depth already held is
    bool accepted;
  };
  const Case cases[] = {
      {"shallower by more than 1e-4", 0, 2e-4f, true},
      {"shallower by less than 1e-4", 0, 5e-5f, false},
      {"tie, corner over the face", 0, 5e-7f, true},
      {"tie from below, corner over the face", 0, -5e-7f, true},
      {"tie, corner beyond the face", 1.5f, 5e-7f, false},
      {"tie, corner within 1.001", 0.0005f, 5e-7f, true},
      {"tie, corner beyond 1.001", 0.0015f, 5e-7f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhysOrientedBox lower, upper;
    lower.Init(cube, Pose(0, 0, 0));
    upper.Init(cube, Pose(c.otherX, 0, 1.9f));
    PhysSatResult fresh;
    fresh.depth = 100000.0f;
    ASSERT_TRUE(lower.TestFaceAxis(fresh, upper, 2));
    ASSERT_TRUE(fresh.found);
    const float depth = fresh.depth;
    EXPECT_NEAR(depth, 0.1f, 1e-5f);

    PhysSatResult held;
    held.depth = depth + c.margin;
    held.found = true;
    held.normal = PhysV(1, 0, 0);
    ASSERT_TRUE(lower.TestFaceAxis(held, upper, 2));
    if (c.accepted) {
      EXPECT_EQ(held.depth, depth);
      ExpectNarrowVec3(held.normal, PhysV(0, 0, 1), 0, "normal");
      ExpectNarrowVec3(held.pointA, PhysV(c.otherX + 1, 1, 0.9f), 1e-5f, "deepest corner");
    } else {
      EXPECT_EQ(held.depth, depth + c.margin);
      ExpectNarrowVec3(held.normal, PhysV(1, 0, 0), 0, "normal kept");
    }
  }
}

TEST(PhysNarrowPhase, BoxAgainstSphere) {
  PhysGeometry cube = BoxShape(2, 2, 2);
  PhysGeometry ball = SphereShape(0.5f);
  const float e = 0.2f * kRoot2;
  const float c3 = 0.2f * std::sqrt(3.0f);
  const float i2 = 1 / kRoot2, i3 = 1 / std::sqrt(3.0f);
  std::vector<PairCase> cases = {
      {"outside one face", cube, Pose(0, 0, 0), ball, Pose(0, 0, 1.4f), true, 0.1f, PhysV(0, 0, -1),
       PhysV(0, 0, 1), PhysV(0, 0, 0.9f)},
      {"outside two faces: the edge", cube, Pose(0, 0, 0), ball, Pose(1.2f, 0.3f, 1.2f), true,
       0.5f - e, PhysV(-i2, 0, -i2), PhysV(1, 0.3f, 1),
       PhysV(1.2f - 0.5f * i2, 0.3f, 1.2f - 0.5f * i2)},
      {"outside three faces: the corner", cube, Pose(0, 0, 0), ball, Pose(1.2f, 1.2f, 1.2f), true,
       0.5f - c3, PhysV(-i3, -i3, -i3), PhysV(1, 1, 1), PhysV(kAny, kAny, kAny)},
      {"centre inside: nearest face", cube, Pose(0, 0, 0), ball, Pose(0.1f, 0, 0.8f), true, 0.7f,
       PhysV(0, 0, -1), PhysV(0.1f, 0, 1.0f), PhysV(0.1f, 0, 0.3f)},
      {"beyond the corner's reach",
       cube,
       Pose(0, 0, 0),
       ball,
       Pose(1.3f, 1.3f, 1.3f),
       false,
       0,
       {},
       {},
       {}},
      // A centre just off the edge still touches the edge, not a face.
      {"centre 0.0005 off the edge", cube, Pose(0, 0, 0), ball, Pose(1.0005f, 0.3f, 1.0005f), true,
       0.5f - 0.0005f * kRoot2, PhysV(-i2, 0, -i2), PhysV(1, 0.3f, 1), PhysV(kAny, kAny, kAny)},
      {"turned box", cube, Pose(0, 0, 0, AxisAngle(PhysV(0, 0, 1), 90)), ball, Pose(1.4f, 0, 0),
       true, 0.1f, PhysV(-1, 0, 0), PhysV(1, 0, 0), PhysV(0.9f, 0, 0)},
  };
  CheckCases(cases);
}

TEST(PhysNarrowPhase, BoxAgainstCylinderAsCapsule) {
  PhysGeometry cube = BoxShape(2, 2, 2);
  PhysGeometry rod = CylinderShape(1, 2);            // radius 0.5, half height 1
  PhysQuat upright = AxisAngle(PhysV(1, 0, 0), 90);  // local y along world z
  PhysQuat lying = AxisAngle(PhysV(0, 0, 1), 90);    // local y along world -x
  std::vector<PairCase> cases = {
      {"lying on its side", cube, Pose(0, 0, 0), rod, Pose(0.2f, 0, 1.4f, lying), true, 0.1f,
       PhysV(0, 0, -1), PhysV(kAny, 0, 1), PhysV(kAny, 0, 0.9f)},
      // Standing on its end: the rounded end reaches one radius below the end face.
      {"standing on its end", cube, Pose(0, 0, 0), rod, Pose(0, 0, 2.4f, upright), true, 0.1f,
       PhysV(0, 0, -1), PhysV(0, 0, 1), PhysV(0, 0, 0.9f)},
      {"end face one radius above", cube, Pose(0, 0, 0), rod, Pose(0, 0, 2.5f, upright), true, 0.0f,
       PhysV(0, 0, -1), PhysV(0, 0, 1), PhysV(0, 0, 1)},
      {"above", cube, Pose(0, 0, 0), rod, Pose(0, 0, 2.6f, upright), false, 0, {}, {}, {}},
  };
  CheckCases(cases);
}

TEST(PhysNarrowPhase, CylinderTests) {
  PhysGeometry rod = CylinderShape(1, 2);
  PhysGeometry ball = SphereShape(0.5f);
  PhysQuat alongX = AxisAngle(PhysV(0, 0, 1), 90);  // axis along -x
  std::vector<PairCase> cases = {
      {"parallel side by side", rod, Pose(0, 0, 0, alongX), rod, Pose(0, 0.9f, 0, alongX), true,
       0.1f, PhysV(0, -1, 0), PhysV(kAny, 0.5f, 0), PhysV(kAny, 0.4f, 0)},
      {"crossed", rod, Pose(0, 0, 0.9f, alongX), rod, Pose(0, 0, 0), true, 0.1f, PhysV(0, 0, 1),
       PhysV(0, 0, 0.4f), PhysV(0, 0, 0.5f)},
      {"in line, end to end", rod, Pose(0, 0, 0, alongX), rod, Pose(2.9f, 0, 0, alongX), true, 0.1f,
       PhysV(-1, 0, 0), PhysV(1.5f, 0, 0), PhysV(1.4f, 0, 0)},
      {"in line, apart",
       rod,
       Pose(0, 0, 0, alongX),
       rod,
       Pose(3.1f, 0, 0, alongX),
       false,
       0,
       {},
       {},
       {}},
      {"sphere beyond the end", rod, Pose(0, 0, 0), ball, Pose(0, 1.9f, 0), true, 0.1f,
       PhysV(0, -1, 0), PhysV(0, 1.5f, 0), PhysV(0, 1.4f, 0)},
      {"sphere at the side", rod, Pose(0, 0, 0), ball, Pose(0.9f, 0.3f, 0), true, 0.1f,
       PhysV(-1, 0, 0), PhysV(0.5f, 0.3f, 0), PhysV(0.4f, 0.3f, 0)},
      {"sphere on the axis", rod, Pose(0, 0, 0), ball, Pose(0, 0.2f, 0), true, 1.0f, PhysV(1, 0, 0),
       PhysV(-0.5f, 0.2f, 0), PhysV(0.5f, 0.2f, 0)},
      {"spheres", ball, Pose(0, 0, 0.9f), ball, Pose(0, 0, 0), true, 0.1f, PhysV(0, 0, 1),
       PhysV(0, 0, 0.4f), PhysV(0, 0, 0.5f)},
      {"spheres just touching", ball, Pose(0, 0, 1), ball, Pose(0, 0, 0), false, 0, {}, {}, {}},
      {"spheres with one centre", ball, Pose(0, 0, 0), ball, Pose(0, 0, 0), false, 0, {}, {}, {}},
  };
  CheckCases(cases);
}

TEST(PhysNarrowPhase, DispatchSwapsAndUnsupportedPairs) {
  PhysNarrowScratch scratch;
  PhysGeometry cube = BoxShape(2, 2, 2);
  PhysGeometry rod = CylinderShape(1, 2);
  PhysGeometry ball = SphereShape(0.5f);
  PhysGeometry list;
  list.Reset();
  PhysVec points[2] = {PhysV(0, 0, 0), PhysV(1, 1, 1)};
  PhysMakeVertexListShape(list, points, 2, 1.0f);
  TestMesh mesh;
  mesh.AddFloor(0);
  const PhysGeometry& terrain = mesh.Finish();
  // A cylinder (A) against a box (B): normal from the box toward the cylinder, cylinder point
  // first.
  ShapeResult r =
      RunShapes(scratch, rod, Pose(0, 0, 2.4f, AxisAngle(PhysV(1, 0, 0), 90)), cube, Pose(0, 0, 0));
  ASSERT_TRUE(r.hit);
  ExpectNarrowVec3(r.normal, PhysV(0, 0, 1), 1e-5f, "normal");
  ExpectNarrowVec3(r.pointA, PhysV(0, 0, 0.9f), 1e-5f, "point on the cylinder");
  ExpectNarrowVec3(r.pointB, PhysV(0, 0, 1), 1e-5f, "point on the box");
  // Pairs without a test.
  EXPECT_FALSE(RunShapes(scratch, list, Pose(0, 0, 0), cube, Pose(0, 0, 0)).hit);
  EXPECT_FALSE(RunShapes(scratch, cube, Pose(0, 0, 0), list, Pose(0, 0, 0)).hit);
  EXPECT_FALSE(RunShapes(scratch, terrain, Pose(0, 0, 0), cube, Pose(0, 0, 0)).hit);
  PhysGeometry triangle;
  triangle.Reset();
  PhysMakeTriangleShape(triangle, mesh.vertices.data(), 0, 1, 2);
  EXPECT_FALSE(RunShapes(scratch, rod, Pose(0, 0, 0), triangle, Pose(0, 0, 0)).hit);
  EXPECT_FALSE(RunShapes(scratch, triangle, Pose(0, 0, 0), cube, Pose(0, 0, 0)).hit);
  (void)ball;
}

// (A, B) and (B, A): opposite normals, swapped points, equal depth.
TEST(PhysNarrowPhase, SwappedOperandsGiveTheMirroredContact) {
  PhysNarrowScratch scratch;
  PhysGeometry cube = BoxShape(2, 1.5f, 1);
  PhysGeometry rod = CylinderShape(0.8f, 2);
  PhysGeometry ball = SphereShape(0.6f);
  PhysConvexMeshStorage storage;
  PhysVec v[8];
  for (int i = 0; i < 8; ++i)
    v[i] = PhysV((i & 4) ? 0.7f : -0.7f, (i & 2) ? 0.7f : -0.7f, (i & 1) ? 0.7f : -0.7f);
  const int faces[12][3] = {{2, 3, 7}, {2, 7, 6}, {0, 4, 5}, {0, 5, 1}, {4, 6, 7}, {4, 7, 5},
                            {0, 1, 3}, {0, 3, 2}, {1, 5, 7}, {1, 7, 3}, {0, 2, 6}, {0, 6, 4}};
  ASSERT_TRUE(storage.Build(v, 8, faces, 12));
  PhysGeometry hull;
  hull.Reset();
  PhysMakeConvexShape(hull, &storage.mesh);
  struct Case {
    const char* name;
    const PhysGeometry* a;
    PhysTransform pa;
    const PhysGeometry* b;
    PhysTransform pb;
  };
  const Case cases[] = {
      {"box box", &cube, Pose(0.1f, 0.2f, 0.3f, AxisAngle(PhysV(1, 2, 3), 20)), &cube,
       Pose(0.4f, 0.5f, 1.4f, AxisAngle(PhysV(3, -1, 1), 35))},
      {"box sphere", &cube, Pose(0, 0, 0, AxisAngle(PhysV(1, 1, 0), 30)), &ball,
       Pose(0.5f, 0.9f, 0.7f)},
      {"box cylinder", &cube, Pose(0, 0, 0, AxisAngle(PhysV(0, 1, 1), 15)), &rod,
       Pose(0.3f, 0.2f, 0.7f, AxisAngle(PhysV(1, 0, 2), 50))},
      {"cylinder cylinder", &rod, Pose(0, 0, 0, AxisAngle(PhysV(1, 0, 0), 70)), &rod,
       Pose(0.3f, 0.1f, 0.6f, AxisAngle(PhysV(0, 0, 1), 80))},
      {"cylinder sphere", &rod, Pose(0, 0, 0, AxisAngle(PhysV(1, 0, 0), 20)), &ball,
       Pose(0.7f, 0.4f, 0.2f)},
      {"sphere sphere", &ball, Pose(0, 0, 0), &ball, Pose(0.5f, 0.4f, 0.3f)},
      {"box convex", &cube, Pose(0, 0, 0), &hull,
       Pose(0.2f, 0.3f, 1.05f, AxisAngle(PhysV(1, 1, 1), 10))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeResult ab = RunShapes(scratch, *c.a, c.pa, *c.b, c.pb);
    ShapeResult ba = RunShapes(scratch, *c.b, c.pb, *c.a, c.pa);
    ASSERT_TRUE(ab.hit);
    ASSERT_TRUE(ba.hit);
    EXPECT_NEAR(ab.depth, ba.depth, 1e-4f);
    ExpectNarrowVec3(ab.normal, -ba.normal, 1e-4f, "normal");
    ExpectNarrowVec3(ab.pointA, ba.pointB, 1e-4f, "point A");
    ExpectNarrowVec3(ab.pointB, ba.pointA, 1e-4f, "point B");
  }
}

// A cube of half size h as a convex mesh: each side two coplanar triangles.
struct CubeHull {
  PhysConvexMeshStorage storage;
  PhysGeometry geometry;
  explicit CubeHull(float h) {
    PhysVec v[8];
    for (int i = 0; i < 8; ++i) v[i] = PhysV((i & 4) ? h : -h, (i & 2) ? h : -h, (i & 1) ? h : -h);
    const int faces[12][3] = {{2, 3, 7}, {2, 7, 6}, {0, 4, 5}, {0, 5, 1}, {4, 6, 7}, {4, 7, 5},
                              {0, 1, 3}, {0, 3, 2}, {1, 5, 7}, {1, 7, 3}, {0, 2, 6}, {0, 6, 4}};
    built = storage.Build(v, 8, faces, 12);
    geometry.Reset();
    PhysMakeConvexShape(geometry, &storage.mesh);
  }
  bool built = false;
};

// A face plane of either operand that separates them ends the test with no contact, whichever
// operand is the hull and whether the other meets that plane with a corner, an edge or a face.
// The same poses 0.05 deeper touch 0.05 deep along that plane's normal.
TEST(PhysNarrowPhase, AHullAndABoxSeparatedByAFacePlaneOfEitherDoNotTouch) {
  CubeHull hull(1);
  ASSERT_TRUE(hull.built);
  const PhysGeometry cube = BoxShape(2, 2, 2);
  // Turns corner (1, 1, 1) to point along -x: about (0, -1, 1) by acos(-1/sqrt 3) = 125.26 degrees.
  const PhysQuat cornerFirst = AxisAngle(PhysV(0, -1, 1), 125.26439f);
  // Turns edge (1, 1, z) to point along -x: 135 degrees about z.
  const PhysQuat edgeFirst = AxisAngle(PhysV(0, 0, 1), 135);
  const float root3 = std::sqrt(3.0f);
  struct Case {
    const char* name;
    bool hullFirst;  // the hull is operand A, else the box
    PhysQuat turn;   // of the operand beyond the other's +x face
    float reach;     // from its centre to its nearest point along -x
  };
  const Case cases[] = {
      {"hull's corner at the box's face", true, cornerFirst, root3},
      {"box's corner at the hull's face", false, cornerFirst, root3},
      {"hull's edge at the box's face", true, edgeFirst, kRoot2},
      {"box's edge at the hull's face", false, edgeFirst, kRoot2},
      {"hull's face at the box's face", true, PhysQuat{}, 1},
      {"box's face at the hull's face", false, PhysQuat{}, 1},
  };
  PhysNarrowScratch scratch;
  for (const Case& c : cases) {
    for (float gap : {0.05f, -0.05f}) {
      SCOPED_TRACE(std::string(c.name) + ", gap " + std::to_string(gap));
      // The operand beyond +x is A; the other stays at the origin, unturned.
      const PhysGeometry& a = c.hullFirst ? hull.geometry : cube;
      const PhysGeometry& b = c.hullFirst ? cube : hull.geometry;
      ShapeResult r =
          RunShapes(scratch, a, Pose(1 + c.reach + gap, 0.1f, -0.2f, c.turn), b, Pose(0, 0, 0));
      ASSERT_EQ(r.hit, gap < 0);
      if (!r.hit) continue;
      EXPECT_NEAR(r.depth, -gap, 1e-4f);
      ExpectNarrowVec3(r.normal, PhysV(1, 0, 0), 1e-4f, "normal");
    }
  }
}

// Two triangulated cubes stacked 0.1 deep along each axis touch 0.1 deep along it. A climb that
// goes on only while the best so far improves stops at the first face's coplanar twin: it gave a
// contact 2.0 deep along a side for the hull above, beside or in front of the other.
TEST(PhysNarrowPhase, StackedTriangulatedHullsTouchAlongTheStackingAxis) {
  CubeHull hull(1);
  ASSERT_TRUE(hull.built);
  const PhysGeometry cube = BoxShape(2, 2, 2);
  PhysNarrowScratch scratch;
  for (int axis = 0; axis < 3; ++axis) {
    for (float side : {1.0f, -1.0f}) {
      PhysVec n = PhysV(axis == 0 ? side : 0, axis == 1 ? side : 0, axis == 2 ? side : 0);
      PhysVec at = n * 1.9f;
      for (const PhysGeometry* other : {&std::as_const(hull.geometry), &cube}) {
        SCOPED_TRACE(std::to_string(axis) + " " + std::to_string(side) +
                     (other == &cube ? " on a box" : " on a hull"));
        ShapeResult r =
            RunShapes(scratch, hull.geometry, Pose(at.x, at.y, at.z), *other, Pose(0, 0, 0));
        ASSERT_TRUE(r.hit);
        EXPECT_NEAR(r.depth, 0.1f, 1e-4f);
        ExpectNarrowVec3(r.normal, n, 1e-4f, "normal");
      }
    }
  }
}

// A hull under a terrain triangle and across its edge, where the best feature is an edge pair whose
// closest points fall off the edges: the triangle test takes the best face instead, here the
// triangle's underside, as deep as the hull's highest corner is above the triangle's plane.
TEST(PhysNarrowPhase, AgainstATriangleAnEdgePairOffItsEdgesGivesWayToTheBestFace) {
  CubeHull hull(1);
  ASSERT_TRUE(hull.built);
  TestMesh mesh;
  mesh.Add(PhysV(-3, -3, 0), PhysV(3, -3, 0), PhysV(0, 3, 0), 5);
  const PhysGeometry& terrain = mesh.Finish();
  const PhysTransform pose = Pose(-0.3f, -3.2f, -1.04f, AxisAngle(PhysV(1, 0.3f, 0.2f), 14));
  float highest = -1e9f;
  for (int i = 0; i < 8; ++i)
    highest = std::max(highest, PhysTransformPoint(hull.storage.vertices[i], pose).z);
  PhysNarrowScratch scratch;
  ShapeResult r = RunShapes(scratch, hull.geometry, pose, terrain, PhysTransform{});
  EXPECT_EQ(scratch.edgeContactsMissed, 1);
  ASSERT_TRUE(r.hit);
  EXPECT_NEAR(r.depth, highest, 1e-4f);
  ExpectNarrowVec3(r.normal, PhysV(0, 0, -1), 1e-4f, "normal");
  EXPECT_EQ(r.materialB, 5);
}

TEST(PhysNarrowPhase, ConvexPolytopes) {
  PhysNarrowScratch scratch;
  PhysConvexMeshStorage storage;
  PhysVec v[8];
  for (int i = 0; i < 8; ++i)
    v[i] = PhysV((i & 4) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 1) ? 1.0f : -1.0f);
  const int faces[12][3] = {{2, 3, 7}, {2, 7, 6}, {0, 4, 5}, {0, 5, 1}, {4, 6, 7}, {4, 7, 5},
                            {0, 1, 3}, {0, 3, 2}, {1, 5, 7}, {1, 7, 3}, {0, 2, 6}, {0, 6, 4}};
  ASSERT_TRUE(storage.Build(v, 8, faces, 12));
  PhysGeometry hull;
  hull.Reset();
  PhysMakeConvexShape(hull, &storage.mesh);
  PhysGeometry cube = BoxShape(2, 2, 2);

  ShapeResult r = RunShapes(scratch, hull, Pose(0, 0, 1.9f), cube, Pose(0, 0, 0));
  ASSERT_TRUE(r.hit);
  EXPECT_NEAR(r.depth, 0.1f, 1e-4f);
  ExpectNarrowVec3(r.normal, PhysV(0, 0, 1), 1e-4f, "hull on box");
  r = RunShapes(scratch, hull, Pose(0, 0, 0.4f), hull, Pose(0, 0, 2.3f));
  ASSERT_TRUE(r.hit);
  EXPECT_NEAR(r.depth, 0.1f, 1e-4f);
  ExpectNarrowVec3(r.normal, PhysV(0, 0, -1), 1e-4f, "hull under hull");
  EXPECT_FALSE(RunShapes(scratch, hull, Pose(0, 0, 2.2f), cube, Pose(0, 0, 0)).hit);
  EXPECT_FALSE(RunShapes(scratch, cube, Pose(0.3f, 2.5f, 0, AxisAngle(PhysV(0, 0, 1), 30)), hull,
                         Pose(0, 0, 0))
                   .hit);

  // Against the terrain every triangle kind is tested; the deeper triangle wins with its material.
  TestMesh mesh;
  mesh.AddFloor(0, 4, 2);
  mesh.AddFloor(0.05f, 9, 7);
  const PhysGeometry& terrain = mesh.Finish();
  r = RunShapes(scratch, hull, Pose(0, 0, 0.9f), terrain, PhysTransform{});
  ASSERT_TRUE(r.hit);
  EXPECT_NEAR(r.depth, 0.15f, 1e-4f);
  ExpectNarrowVec3(r.normal, PhysV(0, 0, 1), 1e-4f, "hull on terrain");
  EXPECT_EQ(r.materialB, 9);
  EXPECT_FALSE(RunShapes(scratch, hull, Pose(0, 0, 1.2f), terrain, PhysTransform{}).hit);

  // A mesh that is not closed is refused.
  const int open[1][3] = {{0, 1, 2}};
  EXPECT_FALSE(storage.Build(v, 8, open, 1));
}

// A hull of a sphere whose quads are split into coplanar triangle pairs.
struct RoundHull {
  static constexpr int kRings = 6, kSegments = 10;
  PhysConvexMeshStorage storage;
  bool Build() {
    std::vector<PhysVec> v{PhysV(0, 0, 1)};
    for (int r = 1; r <= kRings; ++r) {
      float theta = 3.14159265f * r / (kRings + 1);
      for (int s = 0; s < kSegments; ++s) {
        float phi = 2 * 3.14159265f * s / kSegments;
        v.push_back(PhysV(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                          std::cos(theta)));
      }
    }
    v.push_back(PhysV(0, 0, -1));
    const int south = static_cast<int>(v.size()) - 1;
    auto id = [](int r, int s) { return 1 + (r - 1) * kSegments + s % kSegments; };
    std::vector<std::array<int, 3>> f;
    for (int s = 0; s < kSegments; ++s) f.push_back({0, id(1, s), id(1, s + 1)});
    for (int r = 1; r < kRings; ++r)
      for (int s = 0; s < kSegments; ++s) {
        f.push_back({id(r, s), id(r + 1, s), id(r + 1, s + 1)});
        f.push_back({id(r, s), id(r + 1, s + 1), id(r, s + 1)});
      }
    for (int s = 0; s < kSegments; ++s) f.push_back({south, id(kRings, s + 1), id(kRings, s)});
    return storage.Build(v.data(), static_cast<int>(v.size()),
                         reinterpret_cast<const int(*)[3]>(f.data()), static_cast<int>(f.size()));
  }
};

// Two overlapping round hulls: the face climb crosses coplanar faces and explores the second hull's
// own faces, and an edge pair that misses its edges gives way to the best face. At distance 1.81
// with no turn the best feature is such an edge pair (counted below). No contact there would let
// hulls that overlap by a tenth of their size pass through each other: a fault, so the pair test
// takes the triangle test's rule.
TEST(PhysNarrowPhase, RoundHullsTouchAlongTheirCentreLine) {
  static RoundHull hull;
  ASSERT_TRUE(hull.Build());
  PhysGeometry g;
  g.Reset();
  PhysMakeConvexShape(g, &hull.storage.mesh);
  PhysNarrowScratch scratch;
  for (float angle : {0.0f, 138.0f, 357.0f}) {
    for (float distance : {1.5f, 1.81f, 2.2f}) {
      SCOPED_TRACE(std::to_string(angle) + " " + std::to_string(distance));
      PhysVec dir = PhysNormalize(PhysV(0.1f * std::sin(angle), 0.2f, 1.0f));
      PhysVec at = dir * distance;
      const int missedBefore = scratch.edgeContactsMissed;
      ShapeResult r =
          RunShapes(scratch, g, Pose(at.x, at.y, at.z, AxisAngle(PhysV(1, 2, 0.5f), angle)), g,
                    Pose(0, 0, 0, AxisAngle(PhysV(0, 1, 1), angle * 0.7f)));
      if (angle == 0.0f && distance == 1.81f) {
        EXPECT_EQ(scratch.edgeContactsMissed, missedBefore + 1);
      }
      if (distance > 2.0f) {
        EXPECT_FALSE(r.hit);
        continue;
      }
      ASSERT_TRUE(r.hit);
      EXPECT_GT(PhysDot(r.normal, dir), 0.85f);
      // The faceted hull lies inside its sphere: a little shallower than the spheres' overlap.
      EXPECT_GT(r.depth, 2.0f - distance - 0.12f);
      EXPECT_LT(r.depth, 2.0f - distance + 0.02f);
    }
  }
}

// The derivative walk finds the closest points that a fine scan of the segment finds.
TEST(PhysNarrowPhase, SegmentBoxClosestMatchesAScan) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> coord(-3.0f, 3.0f), size(0.2f, 2.0f);
  auto distanceToBox = [](const PhysVec& p, const float* h) {
    float d2 = 0;
    for (int k = 0; k < 3; ++k) {
      float c = PhysComp(p, k), e = std::fabs(c) - h[k];
      if (e > 0) d2 += e * e;
    }
    return std::sqrt(d2);
  };
  for (int i = 0; i < 300; ++i) {
    float h[3] = {size(rng), size(rng), size(rng)};
    PhysVec p0 = PhysV(coord(rng), coord(rng), coord(rng));
    PhysVec p1 = PhysV(coord(rng), coord(rng), coord(rng));
    if (i % 10 == 0) p1 = PhysV(p0.x, coord(rng), p0.z);  // axis-parallel components
    PhysVec onSegment, onBox;
    PhysNarrowPhase::SegmentBoxClosest(p0, p1, h, onSegment, onBox);
    float best = 1e9f;
    for (int k = 0; k <= 2000; ++k)
      best = std::fmin(best, distanceToBox(p0 + (p1 - p0) * (k / 2000.0f), h));
    float got = std::sqrt(PhysLengthSq(onSegment - onBox));
    ASSERT_NEAR(got, best, 5e-3f) << "case " << i;
    ASSERT_NEAR(got, distanceToBox(onSegment, h), 1e-4f) << "case " << i;
  }
}

}  // namespace

}  // namespace physics_internal
