#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Physics/PhysBody.h"
#include "Physics/PhysNarrowTestUtil.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(const PhysVec& a, const PhysVec& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

// A bumpy height field (y up) in grid order, so runs of the index list are neighbours, with the
// list's awkward entries mixed in: repeated and out-of-range numbers, a triangle with a negative
// vertex, flat and sliver triangles, and every third cell's triangles taking the corner test. A
// flat sheet cuts through the bumps; it and half of the field are listed a second time in shuffled
// order, as a caller's grid lists a triangle once per cell it lies in, so a ray crossing two
// triangles meets them in both orders.
struct BumpyMesh {
  PhysDefaultAllocator allocator;
  TestMesh mesh;
  PhysMeshBounds bounds;

  // `apart` draws every triangle in a little toward its centre, so that no two share an edge.
  explicit BumpyMesh(std::mt19937& random, bool apart = false) {
    std::uniform_real_distribution<float> height(-0.6f, 0.6f);
    constexpr int kCells = 12;
    float h[kCells + 1][kCells + 1];
    for (auto& row : h)
      for (float& v : row) v = height(random);
    auto at = [&](int i, int j) { return PhysV(i - 6.0f, h[i][j], j - 6.0f); };
    for (int i = 0; i < kCells; ++i) {
      for (int j = 0; j < kCells; ++j) {
        const int kind = (i * kCells + j) % 3 == 0 ? kPhysTriangleBoxCorners : kPhysTriangleFull;
        mesh.Add(at(i, j), at(i + 1, j), at(i + 1, j + 1), i + j, kind);
        mesh.Add(at(i, j), at(i + 1, j + 1), at(i, j + 1), i + j + 1, kind);
      }
    }
    mesh.Add(PhysV(0, 0.2f, 0), PhysV(1, 0.2f, 0), PhysV(2, 0.2f, 0), 90);      // flat
    mesh.Add(PhysV(0, 0.1f, 0), PhysV(3, 0.1f, 1e-4f), PhysV(6, 0.1f, 0), 91);  // sliver
    mesh.indices.push_back(5);
    mesh.indices.push_back(-1);
    mesh.indices.push_back(1 << 20);
    mesh.triangles.push_back(PhysTerrainTriangle{-1, 0, 1, 92, kPhysTriangleFull, 0});
    mesh.indices.push_back(static_cast<int>(mesh.triangles.size()) - 1);
    // A flat sheet through the bumps, so that many rays cross two triangles.
    mesh.Add(PhysV(-6, 0, -6), PhysV(6, 0, -6), PhysV(6, 0, 6), 93);
    mesh.Add(PhysV(-6, 0, -6), PhysV(6, 0, 6), PhysV(-6, 0, 6), 94);
    std::vector<int> again(mesh.indices.begin(), mesh.indices.begin() + kCells * kCells);
    again.insert(again.end(), mesh.indices.end() - 2, mesh.indices.end());
    std::shuffle(again.begin(), again.end(), random);
    mesh.indices.insert(mesh.indices.end(), again.begin(), again.end());
    if (apart) {
      for (const PhysTerrainTriangle& t : mesh.triangles) {
        if (t.vertex0 < 0) continue;
        PhysVec* v = &mesh.vertices[static_cast<std::size_t>(t.vertex0)];
        const PhysVec centre = (v[0] + v[1] + v[2]) * (1.0f / 3.0f);
        for (int k = 0; k < 3; ++k) v[k] = centre + (v[k] - centre) * 0.99f;
      }
    }
    mesh.Finish();
    bounds.Init(&allocator);
  }
  // The mesh geometry with bounds attached, or walking the whole list.
  const PhysGeometry& With(bool useBounds) {
    mesh.geometry.meshBounds = nullptr;
    if (useBounds && bounds.Build(mesh.geometry)) mesh.geometry.meshBounds = &bounds;
    return mesh.geometry;
  }
};

// The mesh reduced to one entry of its list, walked without bounds.
PhysGeometry OneEntry(const PhysGeometry& mesh, int entry) {
  PhysGeometry one = mesh;
  one.meshIndexBegin = mesh.meshIndexBegin + entry;
  one.meshIndexEnd = one.meshIndexBegin + 1;
  one.meshBounds = nullptr;
  return one;
}

struct Placement {
  PhysTransform pose;
  PhysVec line;
};

Placement RandomPlacement(std::mt19937& random) {
  std::uniform_real_distribution<float> across(-7.0f, 7.0f);
  std::uniform_real_distribution<float> up(-1.5f, 1.5f);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> angle(0.0f, 360.0f);
  Placement p;
  p.pose = Pose(across(random), up(random), across(random),
                AxisAngle(PhysV(unit(random), unit(random), unit(random) + 0.01f), angle(random)));
  p.line = PhysV(unit(random), unit(random) * 2.0f - 0.5f, unit(random)) * 1.5f;
  return p;
}

}  // namespace

// The bounds only leave out entries whose tests find nothing: for random rays, boxes, cylinders and
// spheres the results are those of walking the whole list, bit for bit.
TEST(PhysMeshBounds, RandomQueriesGiveTheResultsOfTheWholeList) {
  std::mt19937 random(46);
  BumpyMesh bumpy(random);
  PhysNarrowScratch scratch;
  const PhysGeometry shapes[] = {BoxShape(2.0f, 0.5f, 1.0f), BoxShape(0.3f, 3.0f, 0.3f),
                                 CylinderShape(0.7f, 0.3f), CylinderShape(0.2f, 2.5f),
                                 SphereShape(0.6f)};
  int sensorHits = 0;
  int shapeHits = 0;
  for (int i = 0; i < 4000; ++i) {
    const Placement p = RandomPlacement(random);
    PhysSensor sensor[2];
    ShapeResult shape[2];
    const PhysGeometry& operand = shapes[i % 5];
    for (int useBounds = 0; useBounds < 2; ++useBounds) {
      const PhysGeometry& mesh = bumpy.With(useBounds != 0);
      sensor[useBounds].SetLine(PhysPosition(p.pose), p.line);
      sensor[useBounds].next = nullptr;
      PhysSensor::Probe(&sensor[useBounds], PhysTransform{}, PhysShapeSet::Single(mesh),
                        PhysTransform{}, nullptr);
      shape[useBounds] = RunShapes(scratch, operand, p.pose, mesh, PhysTransform{});
    }
    SCOPED_TRACE(i);
    ASSERT_TRUE(SameBits(sensor[0].hitDepth, sensor[1].hitDepth));
    ASSERT_TRUE(SameBits(sensor[0].hitPoint, sensor[1].hitPoint));
    ASSERT_TRUE(SameBits(sensor[0].hitNormal, sensor[1].hitNormal));
    ASSERT_EQ(sensor[0].hitMaterial, sensor[1].hitMaterial);
    ASSERT_EQ(shape[0].hit, shape[1].hit);
    ASSERT_TRUE(SameBits(shape[0].depth, shape[1].depth));
    ASSERT_TRUE(SameBits(shape[0].normal, shape[1].normal));
    ASSERT_TRUE(SameBits(shape[0].pointA, shape[1].pointA));
    ASSERT_TRUE(SameBits(shape[0].pointB, shape[1].pointB));
    ASSERT_EQ(shape[0].materialB, shape[1].materialB);
    sensorHits += sensor[0].hitDepth > 0.0f;
    shapeHits += shape[0].hit;
  }
  // The draw reaches both outcomes often enough to mean something.
  EXPECT_GT(sensorHits, 500);
  EXPECT_GT(shapeHits, 500);
}

// What the list's order means: a sensor takes the last crossed entry of the list, a shape the
// deepest entry, the earlier of equally deep ones. Each entry tested alone gives the reference; the
// triangles lie apart, since across an edge shared with a neighbour the neighbour has a say.
TEST(PhysMeshBounds, SensorsTakeTheLastCrossedEntryAndShapesTheDeepest) {
  std::mt19937 random(4646);
  BumpyMesh bumpy(random, /*apart=*/true);
  PhysNarrowScratch scratch;
  const PhysGeometry box = BoxShape(2.0f, 0.5f, 1.0f);
  const int entries = static_cast<int>(bumpy.mesh.indices.size());
  int crossedTwo = 0;
  for (int i = 0; i < 600; ++i) {
    const Placement p = RandomPlacement(random);
    PhysSensor expected;
    expected.SetLine(PhysPosition(p.pose), p.line);
    ShapeResult deepest;
    deepest.materialB = -1;  // as a test without contact leaves it
    int firstCrossed = -1;
    bool two = false;
    for (int entry = 0; entry < entries; ++entry) {
      const PhysGeometry one = OneEntry(bumpy.mesh.geometry, entry);
      PhysSensor alone;
      alone.SetLine(PhysPosition(p.pose), p.line);
      alone.next = nullptr;
      PhysSensor::Probe(&alone, PhysTransform{}, PhysShapeSet::Single(one), PhysTransform{},
                        nullptr);
      if (alone.hitDepth > 0.0f) {
        expected = alone;
        const int number = bumpy.mesh.indices[static_cast<std::size_t>(entry)];
        two = two || (firstCrossed >= 0 && number != firstCrossed);
        if (firstCrossed < 0) firstCrossed = number;
      }
      const ShapeResult r = RunShapes(scratch, box, p.pose, one, PhysTransform{});
      if (r.hit && (!deepest.hit || r.depth > deepest.depth)) deepest = r;
    }
    crossedTwo += two;
    for (int useBounds = 0; useBounds < 2; ++useBounds) {
      SCOPED_TRACE(testing::Message() << i << (useBounds ? " with bounds" : " whole list"));
      const PhysGeometry& mesh = bumpy.With(useBounds != 0);
      PhysSensor sensor;
      sensor.SetLine(PhysPosition(p.pose), p.line);
      sensor.next = nullptr;
      PhysSensor::Probe(&sensor, PhysTransform{}, PhysShapeSet::Single(mesh), PhysTransform{},
                        nullptr);
      ASSERT_TRUE(SameBits(sensor.hitDepth, expected.hitDepth));
      ASSERT_TRUE(SameBits(sensor.hitPoint, expected.hitPoint));
      ASSERT_EQ(sensor.hitMaterial, expected.hitMaterial);
      const ShapeResult shape = RunShapes(scratch, box, p.pose, mesh, PhysTransform{});
      ASSERT_EQ(shape.hit, deepest.hit);
      ASSERT_TRUE(SameBits(shape.depth, deepest.depth));
      ASSERT_TRUE(SameBits(shape.pointA, deepest.pointA));
      ASSERT_EQ(shape.materialB, deepest.materialB);
    }
  }
  // Rays that cross two triangles, so that the order decides.
  EXPECT_GT(crossedTwo, 50);
}

// A box far below a corner-test triangle still meets it; one to its side does not.
TEST(PhysMeshBounds, CornerTrianglesReachBoxesFarBelow) {
  TestMesh mesh;
  mesh.Add(PhysV(-5, 0, -5), PhysV(-5, 0, 5), PhysV(5, 0, -5), 3, kPhysTriangleBoxCorners);
  mesh.Finish();
  PhysDefaultAllocator allocator;
  PhysMeshBounds bounds;
  bounds.Init(&allocator);
  ASSERT_TRUE(bounds.Build(mesh.geometry));
  mesh.geometry.meshBounds = &bounds;
  PhysNarrowScratch scratch;
  const ShapeResult below =
      RunShapes(scratch, BoxShape(1, 1, 1), Pose(-2, -40, -2), mesh.geometry, PhysTransform{});
  EXPECT_TRUE(below.hit);
  EXPECT_NEAR(below.depth, 40.5f, 1e-4f);
  EXPECT_FALSE(
      RunShapes(scratch, BoxShape(1, 1, 1), Pose(-9, -40, -2), mesh.geometry, PhysTransform{}).hit);
}

// A cylinder lying almost along a triangle edge, its end past the triangle's corner: the edge's
// line runs under the end (0.1 away) but the edge stops 0.45 short of it, beyond the radius 0.35.
// Moved back so the end is 0.05 past the corner, the corner touches it.
TEST(PhysMeshBounds, CylinderEndPastATriangleCornerTouchesOnlyWithinItsRadius) {
  TestMesh mesh;
  mesh.Add(PhysV(0, 0, 0), PhysV(1, 0, 0), PhysV(0, 0, 1), 4);
  const PhysGeometry& g = mesh.Finish();
  const PhysGeometry cylinder = CylinderShape(0.7f, 0.3f);
  // The cylinder's axis (local y) turned toward x, rising 1 in 10 so its line crosses the edge.
  const PhysQuat lying = AxisAngle(PhysV(0, 0, 1), -84.29f);
  PhysNarrowScratch scratch;
  EXPECT_FALSE(RunShapes(scratch, cylinder, Pose(1.6f, 0.11f, 0, lying), g, PhysTransform{}).hit);
  const ShapeResult near =
      RunShapes(scratch, cylinder, Pose(1.2f, 0.07f, 0, lying), g, PhysTransform{});
  EXPECT_TRUE(near.hit);
  EXPECT_EQ(near.materialB, 4);
}

}  // namespace physics_internal
