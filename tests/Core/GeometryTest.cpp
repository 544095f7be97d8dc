/*
 * Checks the geometry code against numbers worked by hand: oriented boxes, axis-aligned bounds,
 * and the ray, triangle and arc functions. A box gets its corners, face planes and extent from
 * Update, and the ray tests read the planes that step leaves behind. Bounds are built from updated
 * boxes or from two corners, then merged, grown and queried with points, spheres and segments. The
 * shadow tests also write LevelShadowMatrix, a global that their fixture resets after each of
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <vector>

#include "Core/Geometry/Bounds.h"
#include "Core/Geometry/Box.h"
#include "Core/Geometry/GeometryFunctions.h"

// Readable failure messages for the maths records (they would print as pointers).
inline void PrintTo(const D3DXVECTOR3& v, std::ostream* os) {
  *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
// Kept out of the anonymous namespace below, because GoogleTest finds PrintTo by
// argument-dependent lookup.
inline void PrintTo(const D3DXPLANE& p, std::ostream* os) {
  *os << "(" << p.a << ", " << p.b << ", " << p.c << ", " << p.d << ")";
}

namespace {

// Ordered comparisons with NaN are false, so this value shows which way a clamp or guard falls
// when its input is not a number.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kRoot2 = std::sqrt(2.0f);

// The box of the examples: centre 0, half-size (1, 2, 3), updated with the identity.
CPBox UpdatedBox(const D3DXVECTOR3& centre = {0, 0, 0}, const D3DXVECTOR3& half = {1, 2, 3}) {
  CPBox box(centre, half);
  // Must run before corners or planes are read; the constructor alone fills in the extent only.
  box.Update();
  return box;
}

CPBounds BoundsOf(const D3DXVECTOR3& low, const D3DXVECTOR3& high) {
  CPBounds b;
  b.minimum = low;
  b.maximum = high;
  // Derives centre and half-size from the two corners, so it has to follow both assignments. (1,
  // 2, 3) to (3, 4, 5) gives centre (2, 3, 4) and half-size (1, 1, 1).
  b.UpdateCentre();
  return b;
}

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

TEST(BoxTest, UpdateGivesCornersExtentAndOutwardPlanes) {
  CPBox box = UpdatedBox();
  // Corners 0 and 6 are the two ends of a diagonal, so this pair fixes the whole extent of an
  // unrotated box.
  ExpectVec(box.corners[0], -1, -2, -3);
  ExpectVec(box.corners[6], 1, 2, 3);
  ExpectVec(box.worldMin, -1, -2, -3);
  ExpectVec(box.worldMax, 1, 2, 3);
  // Face 1 is the +x face: normal (c6 - c1) x (c5 - c1) = (0,4,0) x (0,0,6) = (24, 0, 0), not
  // normalised, through x = 1, so d = -24.
  EXPECT_EQ(box.planes[1], D3DXPLANE(24, 0, 0, -24));
  // Face 0 faces -z: (c2 - c0) x (c1 - c0) = (2,4,0) x (2,0,0) = (0, 0, -8), d = -24.
  EXPECT_EQ(box.planes[0], D3DXPLANE(0, 0, -8, -24));
  // Every plane has the centre on its back side.
  for (const D3DXPLANE& p : box.planes) EXPECT_LT(p.d, 0.0f);
}

TEST(BoxTest, ConstructionSetsTheExtentButNoCorners) {
  CPBox box({1, 1, 1}, {1, 2, 3});
  ExpectVec(box.worldMin, 0, -1, -2);
  ExpectVec(box.worldMax, 2, 3, 4);
  ExpectVec(box.corners[6], 0, 0, 0);
}

// A plain "less than the minimum" test would let NaN through, hence the middle value. The raised
// size is written back to halfSize, not just used for the corners.
TEST(BoxTest, TooSmallAndNaNHalfSizesAreRaisedOnUpdate) {
  CPBox box({0, 0, 0}, {0, kNaN, -5});
  box.Update();
  ExpectVec(box.halfSize, 0.001f, 0.001f, 0.001f);
  ExpectVec(box.worldMax, 0.001f, 0.001f, 0.001f);
}

TEST(BoxTest, CornersAreCarriedThroughTheWorldMatrixWithTheWDivide) {
  CPBox box({0, 0, 0}, {1, 2, 3});
  D3DXMatrixTranslation(&box.worldMatrix, 10, 0, 0);
  box.worldMatrix._44 = 2;  // w = 2 for every corner: (x + 10) / 2
  box.Update();
  // Corner (1, 2, 3) moves to (11, 2, 3) and is halved by w. The low x is (-1 + 10) / 2 = 4.5.
  ExpectVec(box.corners[6], 5.5f, 1, 1.5f);
  ExpectVec(box.worldMin, 4.5f, -1, -1.5f);
}

// distanceIn is the furthest hit accepted. distanceOut is the distance to the face on a hit and
// the untouched limit on a miss, where face is -1.
struct RayCase {
  const char* what;
  D3DXVECTOR3 origin, direction;
  float distanceIn;
  bool hit;
  float distanceOut;
  int face;  // plane expected on a hit
};

TEST(BoxTest, IntersectRayFindsTheNearestEnteredFace) {
  // Distances count in lengths of the direction: from y = 20 to the face at y = 2 is 18 units,
  // which a direction of length 2 covers in 9. A ray that starts inside only leaves through faces,
  // so it misses.
  const RayCase cases[] = {
      {"up through the bottom", {0, 0, -10}, {0, 0, 1}, 100, true, 7, 0},
      {"hit beyond the incoming distance", {0, 0, -10}, {0, 0, 1}, 5, false, 5, -1},
      {"from inside", {0, 0, 0}, {0, 0, 1}, 100, false, 100, -1},
      {"along +x enters the -x face", {-10, 0, 0}, {1, 0, 0}, 100, true, 9, 3},
      {"non-unit direction counts in its lengths", {0, 20, 0}, {0, -2, 0}, 100, true, 9, 2},
      {"passing beside", {0, 5, -10}, {0, 0, 1}, 100, false, 100, -1},
      {"pointing away", {0, 0, -10}, {0, 0, -1}, 100, false, 100, -1},
  };
  CPBox box = UpdatedBox();
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.what);
    float distance = c.distanceIn;
    // A marker value no face has, so that a miss can be seen to leave the caller's plane alone.
    D3DXPLANE plane(9, 9, 9, 9);
    EXPECT_EQ(box.IntersectRay(c.origin, c.direction, distance, plane), c.hit);
    EXPECT_FLOAT_EQ(distance, c.distanceOut);
    EXPECT_EQ(plane, c.face < 0 ? D3DXPLANE(9, 9, 9, 9) : box.planes[c.face]);
  }
}

// Mirroring x turns the face normals inward. Face 1 now lies at x = -1 but still has normal (4, 0,
// 0), so d = 4 and the centre is in front of it, where an ordinary box has it behind.
TEST(BoxTest, AnOriginInFrontOfAllPlanesOfAMirroredBoxHitsAtZero) {
  CPBox box({0, 0, 0}, {1, 1, 1});
  D3DXMatrixScaling(&box.worldMatrix, -1, 1, 1);
  box.Update();
  float distance = 50;
  D3DXPLANE plane;
  EXPECT_TRUE(box.IntersectRay({0, 0, 0}, {1, 0, 0}, distance, plane));
  EXPECT_EQ(distance, 0.0f);
}

TEST(GeometryFunctionsTest, RayPlaneDistance) {
  const D3DXPLANE floor(0, 0, 1, 0);  // z = 0, front side up
  EXPECT_FLOAT_EQ(RayPlaneDistance({0, 0, 4}, {0, 0, -2}, floor), 2);
  // A ray that does not run against the normal gives -1, but a plane behind the origin gives its
  // true negative distance, as the -3 below shows. Callers should test the sign, not compare with
  // -1.
  EXPECT_EQ(RayPlaneDistance({0, 0, 4}, {1, 0, 0}, floor), -1);          // parallel
  EXPECT_EQ(RayPlaneDistance({0, 0, 4}, {0, 0, 1}, floor), -1);          // along the normal
  EXPECT_FLOAT_EQ(RayPlaneDistance({0, 0, -3}, {0, 0, -1}, floor), -3);  // plane behind
  EXPECT_EQ(RayPlaneDistance({0, 0, 4}, {kNaN, 0, 0}, floor), -1);
}

// The upright triangles shrink to a line when seen along z, so an answer worked out from x and y
// alone would fail them.
TEST(GeometryFunctionsTest, PointInTriangle) {
  struct Case {
    const char* what;
    D3DXVECTOR3 p, a, b, c;
    bool inside;
  } cases[] = {
      {"below the apex, on the vertical through it",
       {1, 0.5f, 0},
       {0, 0, 0},
       {1, 1, 0},
       {2, 0, 0},
       true},
      {"well inside", {1, 0.2f, 0}, {0, 0, 0}, {1, 1, 0}, {2, 0, 0}, true},
      {"above the apex", {1, 1.5f, 0}, {0, 0, 0}, {1, 1, 0}, {2, 0, 0}, false},
      {"beside", {3, 0.2f, 0}, {0, 0, 0}, {1, 1, 0}, {2, 0, 0}, false},
      {"upright triangle in the x-z plane", {1, 0, 0.5f}, {0, 0, 0}, {1, 0, 1}, {2, 0, 0}, true},
      {"upright triangle in the y-z plane", {0, 1, 0.2f}, {0, 0, 0}, {0, 1, 1}, {0, 2, 0}, true},
      {"NaN corner", {1, 0.2f, 0}, {0, 0, 0}, {kNaN, 1, 0}, {2, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PointInTriangle(c.p, c.a, c.b, c.c), c.inside);
  }
}

// Rounding can push the dot product of two unit vectors just past 1, where std::acos returns NaN.
// NaN input is treated as -1, giving pi and -pi/2.
TEST(GeometryFunctionsTest, ClampedArcFunctions) {
  constexpr float kPi = std::numbers::pi_v<float>;
  EXPECT_EQ(ClampedAcos(1.0000001f), 0.0f);
  EXPECT_FLOAT_EQ(ClampedAcos(-3), kPi);
  EXPECT_FLOAT_EQ(ClampedAcos(0), kPi / 2);
  EXPECT_FLOAT_EQ(ClampedAsin(-2), -kPi / 2);
  EXPECT_FLOAT_EQ(ClampedAsin(0.5f), kPi / 6);
  EXPECT_FLOAT_EQ(ClampedAcos(kNaN), kPi);
  EXPECT_FLOAT_EQ(ClampedAsin(kNaN), -kPi / 2);
}

TEST(BoundsTest, NewBoundsAreZero) {
  CPBounds b;
  ExpectVec(b.minimum, 0, 0, 0);
  ExpectVec(b.centre, 0, 0, 0);
  // The point lies on the border of these zero-size bounds, and the containment test is strict.
  EXPECT_FALSE(b.ContainsPoint({0, 0, 0}));
}

TEST(BoundsTest, FromBoxesCoversEveryBox) {
  std::vector<CPBox> boxes{UpdatedBox({0, 0, 0}, {1, 1, 1}), UpdatedBox({5, 0, 0}, {1, 2, 1})};
  CPBounds b;
  b.FromBoxes(boxes);
  ExpectVec(b.minimum, -1, -2, -1);
  ExpectVec(b.maximum, 6, 2, 1);
  ExpectVec(b.halfSize, 3.5f, 2, 1);
  ExpectVec(b.centre, 2.5f, 0, 0);
}

TEST(BoundsTest, EmptyListGivesBoundsThatEveryTestMissesAndEveryMergeReplaces) {
  CPBounds empty;
  empty.FromBoxes({});
  // The inverted extent makes any ordinary corner smaller than the minimum and larger than the
  // maximum, so the first merge below takes over both.
  ExpectVec(empty.minimum, 1e6f, 1e6f, 1e6f);
  ExpectVec(empty.maximum, -1e6f, -1e6f, -1e6f);
  EXPECT_FALSE(empty.ContainsPoint({0, 0, 0}));
  EXPECT_FALSE(empty.IntersectSegment({-10, 0, 0}, {1, 0, 0}, 20));
  EXPECT_FALSE(empty.IntersectSphere({0, 0, 0}, 100));

  CPBounds merged = empty;
  merged.Merge(BoundsOf({1, 2, 3}, {3, 4, 5}));
  ExpectVec(merged.minimum, 1, 2, 3);
  ExpectVec(merged.maximum, 3, 4, 5);
  ExpectVec(merged.centre, 2, 3, 4);
  ExpectVec(merged.halfSize, 1, 1, 1);
}

TEST(BoundsTest, FromBoxMergeAndGrow) {
  CPBounds b;
  b.FromBox(UpdatedBox({1, 0, 0}, {1, 1, 1}));
  ExpectVec(b.centre, 1, 0, 0);
  ExpectVec(b.halfSize, 1, 1, 1);
  CPBounds grown = b;
  // Grow and Merge both refresh the centre: x now spans -4 to 2, so it moves to -1.
  grown.Grow(BoundsOf({-4, 0, 0}, {-2, 1, 1}));
  ExpectVec(grown.minimum, -4, -1, -1);
  ExpectVec(grown.centre, -1, 0, 0);
  b.Merge(BoundsOf({-4, 0, 0}, {-2, 1, 1}));
  ExpectVec(b.centre, -1, 0, 0);
}

// A point on a face is outside, whereas the sphere and segment tests count touching as a hit.
TEST(BoundsTest, ContainsPointIsStrict) {
  CPBounds b = BoundsOf({-1, -1, -1}, {1, 1, 1});
  EXPECT_TRUE(b.ContainsPoint({0.99f, 0, 0}));
  EXPECT_FALSE(b.ContainsPoint({1, 0, 0}));
  EXPECT_FALSE(b.ContainsPoint({0, 0, -1.5f}));
}

TEST(BoundsTest, IntersectSphereCountsTouching) {
  CPBounds b = BoundsOf({-1, -1, -1}, {1, 1, 1});
  EXPECT_TRUE(b.IntersectSphere({0, 0, 0}, 0.1f));  // inside
  EXPECT_TRUE(b.IntersectSphere({3, 0, 0}, 2));     // touching a face
  EXPECT_FALSE(b.IntersectSphere({3, 0, 0}, 1.9f));
  // Off a corner by (1, 1, 0): squared distance 2.
  EXPECT_TRUE(b.IntersectSphere({2, 2, 0}, kRoot2 + 1e-5f));
  // 1.4 squared is 1.96, just short of the squared distance 2.
  EXPECT_FALSE(b.IntersectSphere({2, 2, 0}, 1.4f));
}

// The end point is start + direction * length with a unit direction: -3 + 1.5 stops at x = -1.5,
// short of the face at -1, and -3 + 2 just reaches it.
TEST(BoundsTest, IntersectSegment) {
  struct Case {
    const char* what;
    D3DXVECTOR3 start, direction;
    float length;
    bool hit;
  } cases[] = {
      {"through the middle", {-5, 0, 0}, {1, 0, 0}, 10, true},
      {"short segment ending inside near an edge", {-1.5f, 0.6f, 0}, {1, 0, 0}, 1, true},
      {"short segment stopping before the box", {-3, 0, 0}, {1, 0, 0}, 1.5f, false},
      {"ending on a face", {-3, 0, 0}, {1, 0, 0}, 2, true},
      {"sliding along a face", {-3, 1, 0}, {1, 0, 0}, 6, true},
      {"long miss beside", {-10, 2, 0}, {1, 0, 0}, 20, false},
      {"diagonal through a corner region",
       {-2, -2, -2},
       D3DXVECTOR3(1, 1, 1) / std::sqrt(3.0f),
       6,
       true},
      // The line x + y = 2.5 passes the corner (1, 1) at x + y = 2: only the cross axis sees it.
      {"long diagonal passing a corner",
       {0, 2.5f, 0},
       D3DXVECTOR3(1, -1, 0) / kRoot2,
       2.5f * kRoot2,
       false},
  };
  CPBounds b = BoundsOf({-1, -1, -1}, {1, 1, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(b.IntersectSegment(c.start, c.direction, c.length), c.hit);
  }
}

class ShadowTest : public ::testing::Test {
 protected:
  // Without this the matrix set by one test would reach the next, and the zero-matrix test would
  // depend on the order of the run.
  void TearDown() override { ResetLevelShadowMatrix(); }
};

// A zero matrix sends each corner to the origin with w = 0. Were those points taken in, the low z
// would drop from 1 to 0.
TEST_F(ShadowTest, BeforeAnyLevelTheZeroMatrixLeavesTheBoundsAlone) {
  CPBounds b = BoundsOf({0, 0, 1}, {1, 1, 2});
  b.GrowByShadow();
  ExpectVec(b.minimum, 0, 0, 1);
  ExpectVec(b.maximum, 1, 1, 2);
}

TEST_F(ShadowTest, BoundsGrowByTheProjectedCornersOnly) {
  // Flatten onto z = 0 and shift by (2, 0): the ground shadow of a box floating at z 1..2.
  D3DXMatrixScaling(&LevelShadowMatrix, 1, 1, 0);
  LevelShadowMatrix._41 = 2;
  CPBounds b = BoundsOf({0, 0, 1}, {1, 1, 2});
  b.GrowByShadow();
  // The shadow spans x 2 to 3 at z = 0. The result covers box and shadow together, hence x 0 to 3
  // and z 0 to 2.
  ExpectVec(b.minimum, 0, 0, 0);
  ExpectVec(b.maximum, 3, 1, 2);
  // Half-size and centre wait for the caller's UpdateCentre.
  ExpectVec(b.centre, 0.5f, 0.5f, 1.5f);
}

}  // namespace
