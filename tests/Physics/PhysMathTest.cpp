/*
 * Checks the vector, quaternion, transform and inertia helpers against small cases whose results
 * can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

namespace {

void ExpectVec(const PhysVec& v, float x, float y, float z, float w, float tol = 1e-5f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
  EXPECT_NEAR(v.w, w, tol);
}

// The box values fit mass * 2/3 * largest^2: 3 * 2/3 * 9 = 18 and 3 * 2/3 * 4 = 8. The cylinder
// fits diameter 2, height 6 and mass 12 about y: 12 * 1 / 2 = 6 and 12 * (3 + 36) / 12 = 39.
TEST(PhysMath, InertiaFunctionsUseTheGivenFormulas) {
  ExpectVec(PhysBoxInertia(PhysVec{1, 2, 3, 7}, 3), 18, 18, 18, 0);
  ExpectVec(PhysBoxInertiaXYZ(-5, 2, 1, 3), 8, 8, 8, 0);  // largest as a signed number
  ExpectVec(PhysCylinderInertia(2, 6, 12), 39, 6, 39, 0);
}

TEST(PhysMath, QuaternionRowsAreTheImagesOfTheAxes) {
  // 90 degrees about z: x -> y, y -> -x.
  float s = std::sqrt(0.5f);
  PhysVec rows[3];
  PhysQuatToRows(PhysQuat{0, 0, s, s}, rows);
  ExpectVec(rows[0], 0, 1, 0, 0);
  ExpectVec(rows[1], -1, 0, 0, 0);
  ExpectVec(rows[2], 0, 0, 1, 0);
  // 90 degrees about x: y -> z.
  PhysQuatToRows(PhysQuat{s, 0, 0, s}, rows);
  ExpectVec(rows[1], 0, 0, 1, 0);
  ExpectVec(rows[2], 0, -1, 0, 0);
}

// Undoes the transform in two ways, directly and through the inverted transform; both must return
// the starting point.
TEST(PhysMath, TransformPointAndInverseRoundTrip) {
  PhysTransform t;
  float s = std::sqrt(0.5f);
  PhysQuatToRows(PhysQuat{0, s, 0, s}, t.row);
  t.row[3] = PhysVec{1, 2, 3, 1};
  PhysVec p = PhysV(0.5f, -2, 4);
  PhysVec q = PhysTransformPoint(p, t);
  PhysVec back = PhysInverseTransformPoint(q, t);
  ExpectVec(back, 0.5f, -2, 4, 0);
  PhysVec viaInverse = PhysTransformPoint(q, PhysInverse(t));
  ExpectVec(viaInverse, 0.5f, -2, 4, 0);
}

// A length of 1e-4 counts as zero, so callers get a zero vector, not a unit one.
TEST(PhysMath, NormalizeOfTinyVectorIsZero) {
  ExpectVec(PhysNormalize(PhysV(1e-4f, 0, 0)), 0, 0, 0, 0);
  ExpectVec(PhysNormalize(PhysV(0, 3, 4)), 0, 0.6f, 0.8f, 0);
}

}  // namespace

}  // namespace physics_internal
