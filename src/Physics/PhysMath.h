#pragma once
// Small vector, quaternion and frame helpers used inside the physics library. Results carry w 0.
#include "Physics/PhysForward.h"
#include <cmath>

#include "Physics/Physics.h"

namespace physics_internal {

inline PhysVec PhysV(float x, float y, float z) { return PhysVec{x, y, z, 0.0f}; }
inline PhysVec operator+(const PhysVec& a, const PhysVec& b) {
  return PhysV(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline PhysVec operator-(const PhysVec& a, const PhysVec& b) {
  return PhysV(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline PhysVec operator-(const PhysVec& a) { return PhysV(-a.x, -a.y, -a.z); }
inline PhysVec operator*(const PhysVec& a, float s) { return PhysV(a.x * s, a.y * s, a.z * s); }
inline PhysVec operator*(float s, const PhysVec& a) { return PhysV(a.x * s, a.y * s, a.z * s); }
inline PhysVec& operator+=(PhysVec& a, const PhysVec& b) {
  a = a + b;
  return a;
}
inline PhysVec& operator-=(PhysVec& a, const PhysVec& b) {
  a = a - b;
  return a;
}
inline float PhysDot(const PhysVec& a, const PhysVec& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline PhysVec PhysCross(const PhysVec& a, const PhysVec& b) {
  return PhysV(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float PhysLengthSq(const PhysVec& a) { return PhysDot(a, a); }
// Length with the library's threshold: 0 when the squared length is below 1e-6.
inline float PhysLength(const PhysVec& a) {
  float q = PhysLengthSq(a);
  return q < 1e-6f ? 0.0f : std::sqrt(q);
}
// Unit vector, or the zero vector when the length is below the thresholds.
inline PhysVec PhysNormalize(const PhysVec& a) {
  float len = PhysLength(a);
  if (len < 1e-6f) return PhysVec{};
  return a * (1.0f / len);
}
inline float PhysComp(const PhysVec& a, int i) { return i == 0 ? a.x : (i == 1 ? a.y : a.z); }
inline void PhysSetComp(PhysVec& a, int i, float v) {
  if (i == 0)
    a.x = v;
  else if (i == 1)
    a.y = v;
  else
    a.z = v;
}
inline bool PhysIsFinite(const PhysVec& a) {
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// Row vector times 3x3 rows: v.x*row0 + v.y*row1 + v.z*row2.
inline PhysVec PhysMulRows(const PhysVec& v, const PhysVec* rows) {
  return rows[0] * v.x + rows[1] * v.y + rows[2] * v.z;
}
// Components along the rows: (v.row0, v.row1, v.row2), the inverse of PhysMulRows for a rotation.
inline PhysVec PhysDotRows(const PhysVec& v, const PhysVec* rows) {
  return PhysV(PhysDot(v, rows[0]), PhysDot(v, rows[1]), PhysDot(v, rows[2]));
}
inline PhysVec PhysMul(const PhysVec& v, const PhysMat3& m) { return PhysMulRows(v, m.row); }

// Point of a frame into its parent.
inline PhysVec PhysTransformPoint(const PhysVec& p, const PhysTransform& t) {
  return PhysMulRows(p, t.row) + PhysV(t.row[3].x, t.row[3].y, t.row[3].z);
}
// Parent point into the frame's coordinates.
inline PhysVec PhysInverseTransformPoint(const PhysVec& q, const PhysTransform& t) {
  return PhysDotRows(q - t.row[3], t.row);
}
inline PhysVec PhysPosition(const PhysTransform& t) {
  return PhysV(t.row[3].x, t.row[3].y, t.row[3].z);
}

// local followed by parent: world row i = sum_k local[i][k] * parent row k.
inline PhysTransform PhysCompose(const PhysTransform& local, const PhysTransform& parent) {
  PhysTransform out;
  for (int i = 0; i < 3; ++i) out.row[i] = PhysMulRows(local.row[i], parent.row);
  PhysVec p = PhysTransformPoint(local.row[3], parent);
  out.row[3] = PhysVec{p.x, p.y, p.z, 1.0f};
  return out;
}
// Inverse of a rigid frame: transposed rotation, translation -position * transposed rotation.
inline PhysTransform PhysInverse(const PhysTransform& t) {
  PhysTransform out;
  out.row[0] = PhysV(t.row[0].x, t.row[1].x, t.row[2].x);
  out.row[1] = PhysV(t.row[0].y, t.row[1].y, t.row[2].y);
  out.row[2] = PhysV(t.row[0].z, t.row[1].z, t.row[2].z);
  PhysVec p = PhysMulRows(-PhysPosition(t), out.row);
  out.row[3] = PhysVec{p.x, p.y, p.z, 1.0f};
  return out;
}

// Rotation rows of a quaternion (row i is the image of axis i).
inline void PhysQuatToRows(const PhysQuat& q, PhysVec* rows) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  rows[0] = PhysV(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w));
  rows[1] = PhysV(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w));
  rows[2] = PhysV(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y));
}
inline PhysQuat PhysQuatMul(const PhysQuat& a, const PhysQuat& b) {
  return PhysQuat{
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// The orientation's derivative: 0.5 * (omega, 0) (x) q.
inline PhysQuat PhysQuatRate(const PhysVec& omega, const PhysQuat& q) {
  PhysQuat r = PhysQuatMul(PhysQuat{omega.x, omega.y, omega.z, 0.0f}, q);
  return PhysQuat{0.5f * r.x, 0.5f * r.y, 0.5f * r.z, 0.5f * r.w};
}
inline float PhysQuatLength(const PhysQuat& q) {
  return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

inline PhysMat3 PhysIdentity3() {
  return PhysMat3{{PhysV(1, 0, 0), PhysV(0, 1, 0), PhysV(0, 0, 1)}};
}
inline PhysMat3 PhysTranspose(const PhysMat3& m) {
  return PhysMat3{{PhysV(m.row[0].x, m.row[1].x, m.row[2].x),
                   PhysV(m.row[0].y, m.row[1].y, m.row[2].y),
                   PhysV(m.row[0].z, m.row[1].z, m.row[2].z)}};
}
// a * b in the row convention: row i of the result = row i of a times b.
inline PhysMat3 PhysMatMul(const PhysMat3& a, const PhysMat3& b) {
  return PhysMat3{{PhysMul(a.row[0], b), PhysMul(a.row[1], b), PhysMul(a.row[2], b)}};
}
// R^T * M * R for the rotation rows R.
inline PhysMat3 PhysRotateTensor(const PhysMat3& m, const PhysVec* rotationRows) {
  PhysMat3 r{{rotationRows[0], rotationRows[1], rotationRows[2]}};
  r.row[0].w = r.row[1].w = r.row[2].w = 0.0f;
  return PhysMatMul(PhysMatMul(PhysTranspose(r), m), r);
}

}  // namespace physics_internal
