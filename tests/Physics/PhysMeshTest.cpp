#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Physics/PhysMath.h"
#include "Physics/PhysNarrowTestUtil.h"
#include "Physics/PhysSimulator.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

namespace {

void ExpectVec3(const PhysVec& v, const PhysVec& e, float tol, const char* what) {
  EXPECT_NEAR(v.x, e.x, tol) << what;
  EXPECT_NEAR(v.y, e.y, tol) << what;
  EXPECT_NEAR(v.z, e.z, tol) << what;
}

const PhysQuat kUpright = AxisAngle(PhysV(1, 0, 0), 90);  // a cylinder's local y along world z

TEST(PhysMeshTests, BoxFlatOnAFloor) {
  PhysNarrowScratch scratch;
  TestMesh mesh;
  mesh.AddFloor(0, 5);
  const PhysGeometry& floor = mesh.Finish();
  PhysGeometry cube = BoxShape(2, 2, 2);
  ShapeResult r = RunShapes(scratch, cube, Pose(0, 0, 0.75f), floor, PhysTransform{});
  ASSERT_TRUE(r.hit);
  EXPECT_FLOAT_EQ(r.depth, 0.25f);
  ExpectVec3(r.normal, PhysV(0, 0, 1), 1e-6f, "normal");
  // The corner deepest behind the plane, on the + side of the axes parallel to it, and its foot.
  ExpectVec3(r.pointA, PhysV(1, 1, -0.25f), 1e-6f, "point A");
  ExpectVec3(r.pointB, PhysV(1, 1, 0), 1e-6f, "point B");
  EXPECT_EQ(r.materialB, 5);
  EXPECT_FALSE(RunShapes(scratch, cube, Pose(0, 0, 1.2f), floor, PhysTransform{}).hit);
}

TEST(PhysMeshTests, DeeperTriangleWinsAndTiesKeepTheEarlier) {
  PhysNarrowScratch scratch;
  PhysGeometry cube = BoxShape(2, 2, 2);
  TestMesh mesh;
  mesh.AddFloor(0, 5);
  mesh.AddFloor(0.125f, 7);
  mesh.AddFloor(0.125f, 8);
  ShapeResult r = RunShapes(scratch, cube, Pose(0, 0, 0.75f), mesh.Finish(), PhysTransform{});
  ASSERT_TRUE(r.hit);
  EXPECT_FLOAT_EQ(r.depth, 0.375f);
  EXPECT_EQ(r.materialB, 7);
  TestMesh empty;
  EXPECT_FALSE(RunShapes(scratch, cube, Pose(0, 0, 0.75f), empty.Finish(), PhysTransform{}).hit);
}

TEST(PhysMeshTests, TriangleKindsSelectTheTests) {
  PhysNarrowScratch scratch;
  PhysGeometry cube = BoxShape(2, 2, 2);
  PhysGeometry rod = CylinderShape(1, 2);
  PhysGeometry ball = SphereShape(0.5f);
  struct Case {
    const char* name;
    int kind;
    bool box, cylinder, sphere;
  };
  const Case cases[] = {{"kind 0", 0, true, true, true},
                        {"kind 2", 2, false, false, false},
                        {"kind -1", -1, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMesh mesh;
    mesh.AddFloor(0, 1, c.kind);
    const PhysGeometry& floor = mesh.Finish();
    EXPECT_EQ(RunShapes(scratch, cube, Pose(0, 0, 0.9f), floor, PhysTransform{}).hit, c.box);
    EXPECT_EQ(RunShapes(scratch, rod, Pose(0, 0, 1.3f, kUpright), floor, PhysTransform{}).hit,
              c.cylinder);
    EXPECT_EQ(RunShapes(scratch, ball, Pose(0, 0, 0.4f), floor, PhysTransform{}).hit, c.sphere);
  }
}

TEST(PhysMeshTests, KindOneCornerTestMeasuresAlongY) {
  PhysNarrowScratch scratch;
  PhysGeometry cube = BoxShape(2, 2, 2);
  PhysGeometry rod = CylinderShape(1, 2);
  TestMesh mesh;
  // Horizontal in the x-z plane with its normal along +y.
  mesh.Add(PhysV(-50, 0, -50), PhysV(0, 0, 50), PhysV(50, 0, -50), 3, 1);
  const PhysGeometry& ground = mesh.Finish();
  ASSERT_GT(PhysCross(mesh.vertices[1] - mesh.vertices[0], mesh.vertices[2] - mesh.vertices[1]).y,
            0.0f);
  ShapeResult r = RunShapes(scratch, cube, Pose(0, 0.9f, 0), ground, PhysTransform{});
  ASSERT_TRUE(r.hit);
  EXPECT_NEAR(r.depth, 0.1f, 1e-5f);
  ExpectVec3(r.normal, PhysV(0, 1, 0), 1e-6f, "normal");
  EXPECT_NEAR(r.pointA.y, -0.1f, 1e-5f);
  EXPECT_NEAR(r.pointB.y, 0.0f, 1e-6f);
  EXPECT_EQ(r.materialB, 3);
  EXPECT_FALSE(RunShapes(scratch, cube, Pose(0, 1.1f, 0), ground, PhysTransform{}).hit);
  EXPECT_FALSE(RunShapes(scratch, rod, Pose(0, 0.9f, 0), ground, PhysTransform{}).hit);
  // A kind-1 triangle standing vertical has no height to measure: skipped.
  TestMesh wall;
  wall.Add(PhysV(0, -50, -50), PhysV(0, 50, 0), PhysV(0, -50, 50), 3, 1);
  EXPECT_FALSE(RunShapes(scratch, cube, Pose(0.5f, 0, 0), wall.Finish(), PhysTransform{}).hit);
}

TEST(PhysMeshTests, CylinderAgainstTriangles) {
  PhysNarrowScratch scratch;
  PhysGeometry rod = CylinderShape(1, 2);  // radius 0.5, half height 1
  TestMesh mesh;
  mesh.AddFloor(0, 2);
  const PhysGeometry& floor = mesh.Finish();
  // Upright: rests on the hemisphere of its lower end, depth r + hh - height.
  ShapeResult r = RunShapes(scratch, rod, Pose(0, 0, 1.3f, kUpright), floor, PhysTransform{});
  ASSERT_TRUE(r.hit);
  EXPECT_NEAR(r.depth, 0.2f, 1e-5f);
  ExpectVec3(r.normal, PhysV(0, 0, 1), 1e-6f, "normal");
  ExpectVec3(r.pointA, PhysV(0, 0, -0.2f), 1e-5f, "point A");
  ExpectVec3(r.pointB, PhysV(0, 0, 0), 1e-5f, "point B");
  EXPECT_EQ(r.materialB, 2);

  // Lying across the edge of a small triangle, its deepest point beyond it: the edge gives the
  // contact.
  TestMesh small;
  small.Add(PhysV(0, 0, 0), PhysV(2, 0, 0), PhysV(0, 2, 0));  // hypotenuse from (2,0) to (0,2)
  const PhysGeometry& tri = small.Finish();
  // Axis along -x, at y 2.3 beyond the triangle, dipping 0.1 below the plane.
  r = RunShapes(scratch, rod, Pose(0.2f, 2.3f, 0.4f, AxisAngle(PhysV(0, 0, 1), 90)), tri,
                PhysTransform{});
  ASSERT_TRUE(r.hit);
  EXPECT_GT(r.depth, 0.0f);
  EXPECT_LT(r.depth, 0.5f);
  EXPECT_NEAR(r.pointB.z, 0.0f, 1e-5f);  // on the triangle's border
  EXPECT_GE(r.pointB.x + r.pointB.y, 2.0f - 1e-4f);
  EXPECT_NEAR(PhysLengthSq(r.normal), 1.0f, 1e-4f);
  EXPECT_FALSE(RunShapes(scratch, rod, Pose(0.2f, 3.5f, 0.4f, AxisAngle(PhysV(0, 0, 1), 90)), tri,
                         PhysTransform{})
                   .hit);

  // Upright just outside the corner V0: edge V0-V1 gives 0.2 through its inside. Edge V2-V0's line
  // passes 0.2 from the axis (0.3 deep, not shallower), so it keeps the record although its vertex
  // alone would give 0.139.
  r = RunShapes(scratch, rod, Pose(0.2f, -0.3f, 0.5f, kUpright), tri, PhysTransform{});
  ASSERT_TRUE(r.hit);
  EXPECT_NEAR(r.depth, 0.2f, 1e-5f);
  ExpectVec3(r.pointB, PhysV(0.2f, 0, 0), 1e-5f, "point B on edge V0-V1");
  ExpectVec3(r.pointA, PhysV(0.2f, 0.2f, 0), 1e-5f, "point A");
  ExpectVec3(r.normal, PhysV(0, -1, 0), 1e-5f, "normal");
}

TEST(PhysMeshTests, SphereAgainstTriangles) {
  PhysNarrowScratch scratch;
  PhysGeometry ball = SphereShape(0.5f);
  TestMesh mesh;
  mesh.Add(PhysV(0, 0, 0), PhysV(2, 0, 0), PhysV(0, 2, 0), 6);
  const PhysGeometry& tri = mesh.Finish();
  struct Case {
    const char* name;
    PhysVec centre;
    bool hit;
    float depth;
    PhysVec normal;
    PhysVec pointB;
  };
  const float i2 = 1 / std::sqrt(2.0f);
  const Case cases[] = {
      {"over the middle", PhysV(0.5f, 0.5f, 0.4f), true, 0.1f, PhysV(0, 0, 1),
       PhysV(0.5f, 0.5f, 0)},
      {"below the middle", PhysV(0.5f, 0.5f, -0.4f), true, 0.1f, PhysV(0, 0, -1),
       PhysV(0.5f, 0.5f, 0)},
      {"beyond an edge, within its span", PhysV(1.0f, -0.3f, 0.0f), true, 0.2f, PhysV(0, -1, 0),
       PhysV(1, 0, 0)},
      {"beyond the corner", PhysV(-0.3f, -0.3f, 0.0f), true, 0.5f - 0.3f * std::sqrt(2.0f),
       PhysV(-i2, -i2, 0), PhysV(0, 0, 0)},
      {"beyond the hypotenuse", PhysV(1.3f, 1.3f, 0.0f), true, 0.5f - 0.3f * std::sqrt(2.0f),
       PhysV(i2, i2, 0), PhysV(1, 1, 0)},
      {"too far", PhysV(0.5f, 0.5f, 0.6f), false, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeResult r =
        RunShapes(scratch, ball, Pose(c.centre.x, c.centre.y, c.centre.z), tri, PhysTransform{});
    ASSERT_EQ(r.hit, c.hit);
    if (!c.hit) continue;
    EXPECT_NEAR(r.depth, c.depth, 1e-5f);
    ExpectVec3(r.normal, c.normal, 1e-5f, "normal");
    ExpectVec3(r.pointB, c.pointB, 1e-5f, "point B");
    ExpectVec3(r.pointA, c.centre - c.normal * 0.5f, 1e-5f, "point A");
    EXPECT_EQ(r.materialB, 6);
  }
}

TEST(PhysMeshTests, BoxAgainstATriangleGeometry) {
  PhysNarrowScratch scratch;
  PhysGeometry cube = BoxShape(2, 2, 2);
  PhysVec corners[3] = {PhysV(-50, -50, 0), PhysV(50, -50, 0), PhysV(0, 50, 0)};
  PhysGeometry triangle;
  triangle.Reset();
  PhysMakeTriangleShape(triangle, corners, 0, 1, 2);
  // The triangle's vertices are in its own frame: lift it by its pose.
  ShapeResult r = RunShapes(scratch, cube, Pose(0, 0, 1.75f), triangle, Pose(0, 0, 1));
  ASSERT_TRUE(r.hit);
  EXPECT_FLOAT_EQ(r.depth, 0.25f);
  ExpectVec3(r.normal, PhysV(0, 0, 1), 1e-6f, "normal");
  ExpectVec3(r.pointA, PhysV(1, 1, 0.75f), 1e-6f, "point A");
  ExpectVec3(r.pointB, r.pointA, 0, "both points are the corner");
}

// A car's body box (half sizes 1, 2, 0.5) pitched and rolled a few degrees at speed, its low front
// edge 0.011 into a flat road and just over the seam between two of the road's triangles (a pose
// met in a race). Where the surface goes on beyond the seam as ground (a rise of up to 45 degrees),
// the contact is the road's: normal +z at the corner's depth. A triangle without ground beyond that
// edge, with ground folded steeply down, or with a rise too steep to drive is an edge that is hit:
// there the separating axis stands.
TEST(PhysMeshTests, SeamsInsideAMeshAreNotEdgesToHit) {
  PhysNarrowScratch scratch;
  const PhysGeometry body = BoxShape(2, 4, 1);
  PhysTransform pose;
  pose.row[0] = PhysVec{0.113456428f, 0.984472215f, -0.133948788f, 0};
  pose.row[1] = PhysVec{-0.979896128f, 0.133145154f, 0.148580283f, 0};
  pose.row[2] = PhysVec{0.164107785f, 0.114398487f, 0.979786515f, 0};
  pose.row[3] = PhysVec{0.269775f, -0.749268f, 0.910079658f, 1};
  // The triangles the box was over, around (166, -170) on the road; the seam runs from a to b.
  const PhysVec behind = PhysV(-6.493073f, -7.780212f, 0), a = PhysV(2.905151f, -7.126968f, 0);
  const PhysVec b = PhysV(1.428955f, 8.804794f, 0), ahead = PhysV(9.973465f, 9.796936f, 0);
  // `ahead` lies 8.6 across the seam: raised by 8.6 tan 40 = 7.216 it is a ramp of 40 degrees, by
  // 8.6 tan 67 = 20.26 a riser of 67. A wall stands on the seam's middle.
  const PhysVec ramp = PhysV(ahead.x, ahead.y, 7.216f), riser = PhysV(ahead.x, ahead.y, 20.26f);
  const PhysVec wallTop = (a + b) * 0.5f + PhysV(0, 0, 8);
  // The riser's own contact is the axis across the box's up axis and the seam, r2 x (b - a)
  // normalised, (-0.980, -0.091, 0.175), 0.0098 deep: deeper than the road triangle's own 0.0096
  // (which leans across the seam), so it wins. The wall's is its face normal, back over the road,
  // z x (b - a) normalised, (-0.996, -0.092, 0): the box's top front corner is 0.18 past it.
  const PhysVec riserPush = PhysNormalize(PhysCross(pose.row[2], b - a));
  const PhysVec wallPush = PhysNormalize(PhysCross(PhysV(0, 0, 1), b - a));
  const PhysVec anyEdge = PhysV(0, 0, 0);
  const struct {
    const char* name;
    bool before, beyond;  // which of the two triangles the mesh holds
    PhysVec far;          // the far vertex of the triangle beyond the seam
    bool surfaceNormal;
    PhysVec edgeNormal;  // the edge contact's normal where it is known
  } cases[] = {
      {"flat road across the seam", true, true, ahead, true, anyEdge},
      {"road bending up beyond the seam", true, true, PhysV(ahead.x, ahead.y, 1), true, anyEdge},
      {"a ramp of 40 degrees beyond the seam", true, true, ramp, true, anyEdge},
      {"the triangle beyond the seam alone", false, true, ahead, false, anyEdge},
      {"the triangle before the seam alone", true, false, ahead, false, anyEdge},
      {"road folded down beyond the seam", true, true, PhysV(ahead.x, ahead.y, -8), false, anyEdge},
      {"a riser of 67 degrees beyond the seam", true, true, riser, false, riserPush},
      {"a wall on the seam", true, true, wallTop, false, wallPush},
  };
  for (const auto& c : cases) {
    TestMesh mesh;
    if (c.before) mesh.Add(behind, a, b);
    if (c.beyond) mesh.Add(a, c.far, b);
    ShapeResult r = RunShapes(scratch, body, pose, mesh.Finish(), PhysTransform{});
    ASSERT_TRUE(r.hit) << c.name;
    if (c.surfaceNormal) {
      ExpectVec3(r.normal, PhysV(0, 0, 1), 1e-5f, c.name);
      EXPECT_NEAR(r.depth, 0.0109f, 2e-4f) << c.name;
    } else if (PhysLengthSq(c.edgeNormal) > 0) {
      ExpectVec3(r.normal, c.edgeNormal, 1e-4f, c.name);
    } else {
      EXPECT_LT(r.normal.z, 0.999f) << c.name << ": an edge that is hit";
    }
  }
}

// Degenerate inputs never give NaN, and degenerate triangles are skipped.
TEST(PhysMeshTests, DegenerateInputsStayFinite) {
  PhysNarrowScratch scratch;
  PhysGeometry cube = BoxShape(2, 2, 2);
  PhysGeometry flat = BoxShape(0, 0, 0);
  PhysGeometry rod = CylinderShape(1, 2);
  PhysGeometry disc = CylinderShape(1, 0);  // zero-length axis
  PhysGeometry needle = CylinderShape(0, 2);
  PhysGeometry ball = SphereShape(0.5f);
  PhysGeometry dot = SphereShape(0);
  TestMesh line;
  line.Add(PhysV(0, 0, 0), PhysV(1, 0, 0), PhysV(2, 0, 0));  // collinear
  line.Add(PhysV(0, 0, 0), PhysV(0, 0, 0), PhysV(0, 0, 0));  // a point
  const PhysGeometry& collinear = line.Finish();
  TestMesh corner;
  corner.Add(PhysV(0, 0, 0), PhysV(2, 0, 0), PhysV(0, 2, 0));
  const PhysGeometry& tri = corner.Finish();
  PhysVec triangleCorners[3] = {PhysV(0, 0, 0), PhysV(1, 1, 1), PhysV(2, 2, 2)};
  PhysGeometry lineTriangle;
  lineTriangle.Reset();
  PhysMakeTriangleShape(lineTriangle, triangleCorners, 0, 1, 2);

  const PhysTransform at0 = Pose(0, 0, 0);
  const PhysTransform up = Pose(0, 0, 0, kUpright);
  struct Case {
    const char* name;
    const PhysGeometry* a;
    PhysTransform pa;
    const PhysGeometry* b;
    PhysTransform pb;
    int expectHit;  // -1: either
  };
  const Case cases[] = {
      {"box box, one centre", &cube, at0, &cube, at0, 1},
      {"box box, zero sizes", &flat, at0, &flat, at0, -1},
      {"box sphere, one centre", &cube, at0, &ball, at0, 1},
      {"box sphere on a corner", &cube, at0, &ball, Pose(1, 1, 1), 1},
      {"box sphere on an edge", &cube, at0, &ball, Pose(1, 0.3f, 1), 1},
      {"box zero sphere on a corner", &cube, at0, &dot, Pose(1, 1, 1), -1},
      {"box cylinder, axis through the box", &cube, at0, &rod, up, 1},
      {"box cylinder, zero length", &cube, at0, &disc, Pose(0, 0, 0.2f), 1},
      {"box needle", &cube, at0, &needle, Pose(0, 0, 0.5f), -1},
      {"cylinders on one axis", &rod, at0, &rod, at0, 1},
      {"cylinders crossing at a point", &rod, at0, &rod, Pose(0, 0, 0, kUpright), 1},
      {"zero-length cylinders, one centre", &disc, at0, &disc, at0, -1},
      {"cylinder sphere, one centre", &rod, at0, &ball, at0, 1},
      {"cylinder sphere at the end point", &rod, at0, &ball, Pose(0, 1, 0), 1},
      {"spheres, one centre", &ball, at0, &ball, at0, 0},
      {"box, collinear mesh", &cube, at0, &collinear, PhysTransform{}, 0},
      {"cylinder, collinear mesh", &rod, at0, &collinear, PhysTransform{}, 0},
      {"sphere, collinear mesh", &ball, at0, &collinear, PhysTransform{}, 0},
      {"box, collinear triangle", &cube, at0, &lineTriangle, at0, 0},
      {"sphere centre on a vertex", &ball, at0, &tri, PhysTransform{}, 1},
      {"cylinder end on a vertex", &rod, Pose(0, 0, 1, kUpright), &tri, PhysTransform{}, 1},
      {"cylinder axis in the plane", &rod, Pose(0.5f, 0.5f, 0, AxisAngle(PhysV(0, 0, 1), 90)), &tri,
       PhysTransform{}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int order = 0; order < 2; ++order) {
      ShapeResult r = order == 0 ? RunShapes(scratch, *c.a, c.pa, *c.b, c.pb)
                                 : RunShapes(scratch, *c.b, c.pb, *c.a, c.pa);
      if (order == 0 && c.expectHit >= 0) {
        EXPECT_EQ(r.hit, c.expectHit == 1);
      }
      if (!r.hit) continue;
      EXPECT_TRUE(std::isfinite(r.depth));
      EXPECT_TRUE(PhysIsFinite(r.normal));
      EXPECT_TRUE(PhysIsFinite(r.pointA));
      EXPECT_TRUE(PhysIsFinite(r.pointB));
      EXPECT_GT(PhysLengthSq(r.normal), 0.5f);
    }
  }
}

TEST(PhysMeshTests, BadTriangleNumbersAreSkipped) {
  PhysNarrowScratch scratch;
  PhysGeometry cube = BoxShape(2, 2, 2);
  TestMesh mesh;
  mesh.AddFloor(0, 1);
  mesh.indices = {5, -1, 0};
  ShapeResult r = RunShapes(scratch, cube, Pose(0, 0, 0.75f), mesh.Finish(), PhysTransform{});
  EXPECT_TRUE(r.hit);
  EXPECT_FLOAT_EQ(r.depth, 0.25f);
}

}  // namespace

}  // namespace physics_internal
