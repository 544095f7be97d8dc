/*
 * Vector, matrix, quaternion, plane and colour arithmetic behind the D3DX function names, written
 * in plain C++. Vectors are rows multiplied from the left, so translation sits in the fourth row
 * and in a product a * b the effect of a comes first; quaternion products keep the same order.
 * Functions that return a pointer give back `out`, or null when a required pointer is null, while
 * the scalar ones answer 0 for null. Inputs are read before `out` is written, so `out` may be one
 * of the inputs. Angles are in radians, and the view and projection matrices are left-handed with
 * depth from 0 to 1.
 */
#include "Platform/Math/D3DMath.h"

#include <cmath>

namespace {

float Clamp01(float v) {
  // NaN packs as 0.
  if (!(v > 0.0f)) return 0.0f;
  return v < 1.0f ? v : 1.0f;
}

// Adding 0.5 before the cut rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives
// 255.5, cut to 255. The clamp keeps the result within a byte, which the packing relies on.
unsigned ToByte(float v) { return static_cast<unsigned>(Clamp01(v) * 255.0f + 0.5f); }

// The product is built in a separate matrix, so an operand can be overwritten with the result, as
// operator*= does.
D3DXMATRIX Multiplied(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
  return r;
}

// Hamilton product p * q (applies q first, then p).
D3DXQUATERNION Hamilton(const D3DXQUATERNION& p, const D3DXQUATERNION& q) {
  return {
      p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
      p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

// Writes just the diagonal and relies on the default constructor having zeroed the rest.
D3DXMATRIX IdentityMatrix() {
  D3DXMATRIX r;
  r._11 = r._22 = r._33 = r._44 = 1.0f;
  return r;
}

}  // namespace

// The arguments come as r, g, b, a but are packed with alpha on top: (1, 0.5, 0, 1) becomes
// 0xFFFF8000.
D3DCOLOR D3DCOLOR_COLORVALUE(float r, float g, float b, float a) {
  return D3DCOLOR_ARGB(ToByte(a), ToByte(r), ToByte(g), ToByte(b));
}

// ---------------------------------------------------------------------------------------------
D3DXMATRIX::D3DXMATRIX(const float* v) : D3DMATRIX{} {
  // A null source leaves the zero matrix set up by the base initialiser, not the identity.
  if (!v) return;
  // The sixteen values are read row by row, so v[7] lands in m[1][3] and v[12] to v[14] are the
  // translation.
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[i];
}

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23,
                       float m24, float m31, float m32, float m33, float m34, float m41, float m42,
                       float m43, float m44)
    : D3DMATRIX{} {
  _11 = m11;
  _12 = m12;
  _13 = m13;
  _14 = m14;
  _21 = m21;
  _22 = m22;
  _23 = m23;
  _24 = m24;
  _31 = m31;
  _32 = m32;
  _33 = m33;
  _34 = m34;
  _41 = m41;
  _42 = m42;
  _43 = m43;
  _44 = m44;
}

// The other matrix goes on the right, so its effect comes after the one already held here.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other) {
  *this = Multiplied(*this, other);
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& other) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] += other.m[i][j];
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& other) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] -= other.m[i][j];
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(float s) {
  for (auto& row : m)
    for (float& e : row) e *= s;
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator/=(float s) {
  for (auto& row : m)
    for (float& e : row) e /= s;
  return *this;
}

D3DXMATRIX D3DXMATRIX::operator-() const { return *this * -1.0f; }
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const { return Multiplied(*this, other); }
D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& other) const {
  D3DXMATRIX r(*this);
  return r += other;
}
D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& other) const {
  D3DXMATRIX r(*this);
  return r -= other;
}
D3DXMATRIX D3DXMATRIX::operator*(float s) const {
  D3DXMATRIX r(*this);
  return r *= s;
}
D3DXMATRIX D3DXMATRIX::operator/(float s) const {
  D3DXMATRIX r(*this);
  return r /= s;
}

// Compares exactly, without a tolerance. A matrix holding a NaN is unequal even to itself, and
// rounding in a product can be enough to make two matrices differ.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != other.m[i][j]) return false;
  return true;
}

// The operands are swapped for Hamilton, which applies its second argument first. This makes a * b
// mean a and then b, as with the matrices; without the swap, rotations combined both ways would
// disagree.
D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) {
  *this = Hamilton(q, *this);
  return *this;
}

D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const {
  return Hamilton(q, *this);
}

// Spreads the packed bytes over r, g, b, a as fractions of 255: 0x80FF0000 gives red 1 and alpha
// 128 / 255, about 0.502. Converting back rounds to the same bytes.
D3DXCOLOR::D3DXCOLOR(D3DCOLOR argb)
    : D3DCOLORVALUE{static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                    static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                    static_cast<float>(argb & 0xFF) / 255.0f,
                    static_cast<float>((argb >> 24) & 0xFF) / 255.0f} {}

// Channels outside 0 to 1 are clamped here, so brighter-than-white sums survive only while the
// colour stays in floats.
D3DXCOLOR::operator D3DCOLOR() const { return D3DCOLOR_COLORVALUE(r, g, b, a); }

// ---------------------------------------------------------------------------------------------
// 2-vectors

float D3DXVec2Length(const D3DXVECTOR2* v) {
  return v ? std::sqrt(v->x * v->x + v->y * v->y) : 0.0f;
}
float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  return a && b ? a->x * b->x + a->y * b->y : 0.0f;
}

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
  if (!out || !v) return nullptr;
  // A vector without length cannot be scaled to 1, so it yields the default-constructed vector
  // instead of a division by zero. A NaN length fails the comparison too and takes the same way.
  const float len = D3DXVec2Length(v);
  *out = len > 0.0f ? *v / len : D3DXVECTOR2();
  return out;
}

D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s) {
  // The weight s is not clamped: between 2 and 6, a weight of 0.25 gives 3 and a weight of 1.5
  // gives 8, beyond the end point.
  if (!out || !a || !b) return nullptr;
  *out = *a + (*b - *a) * s;
  return out;
}

// ---------------------------------------------------------------------------------------------
// 3-vectors

float D3DXVec3LengthSq(const D3DXVECTOR3* v) {
  return v ? v->x * v->x + v->y * v->y + v->z * v->z : 0.0f;
}
float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(D3DXVec3LengthSq(v)); }

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  return a && b ? a->x * b->x + a->y * b->y + a->z * b->z : 0.0f;
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  // The order of a and b sets the sign: x cross y gives (0, 0, 1), y cross x gives (0, 0, -1).
  // Parallel inputs give zero, which D3DXPlaneFromPoints uses to detect points on one line.
  if (!out || !a || !b) return nullptr;
  *out =
      D3DXVECTOR3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  // Callers here depend on the zero-length case: the axis rotations and D3DXPlaneFromPoints
  // compare the result with a default vector to find out that there is no direction.
  if (!out || !v) return nullptr;
  const float len = D3DXVec3Length(v);
  *out = len > 0.0f ? *v / len : D3DXVECTOR3();
  return out;
}

D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
  if (!out || !a || !b) return nullptr;
  *out = *a + (*b - *a) * s;
  return out;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  if (!out || !a || !b) return nullptr;
  *out = *a + *b;
  return out;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  if (!out || !a || !b) return nullptr;
  *out = *a - *b;
  return out;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
  if (!out || !v) return nullptr;
  *out = *v * s;
  return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  if (!out || !v || !m) return nullptr;
  D3DXVECTOR4 r;
  D3DXVec3Transform(&r, v, m);
  // Divides by w to come back from a projection: (4, 2, 6, 2) becomes (2, 1, 3). With w at 0 there
  // is no such point, and x, y, z are handed over undivided rather than as infinities.
  if (r.w != 0.0f) {
    *out = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
  } else {
    *out = D3DXVECTOR3(r.x, r.y, r.z);
  }
  return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  if (!out || !v || !m) return nullptr;
  // The fourth row is left out, so a translation does not shift a direction. The result is not
  // normalised, so any scaling in the matrix remains in its length.
  const float x = v->x, y = v->y, z = v->z;
  *out = D3DXVECTOR3(x * m->_11 + y * m->_21 + z * m->_31, x * m->_12 + y * m->_22 + z * m->_32,
                     x * m->_13 + y * m->_23 + z * m->_33);
  return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  if (!out || !v || !m) return nullptr;
  // A w of 1 makes the fourth row count once, which is what moves the point by the translation.
  const D3DXVECTOR4 p(v->x, v->y, v->z, 1.0f);
  return D3DXVec4Transform(out, &p, m);
}

// Strides are in bytes, so positions can be transformed inside larger vertices: with a stride of
// 32, element 2 starts at byte 64. Three floats are written per element and the bytes between them
// stay as they were. Transforming in place works when both strides are equal, since an element is
// read in full before it is written. A count of 0 writes nothing and still returns `out`.
D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, unsigned outStride, const D3DXVECTOR3* v,
                                         unsigned inStride, const D3DXMATRIX* m, unsigned count) {
  if (!out || !v || !m) return nullptr;
  auto* dst = reinterpret_cast<unsigned char*>(out);
  auto* src = reinterpret_cast<const unsigned char*>(v);
  for (unsigned i = 0; i < count; ++i) {
    D3DXVECTOR3 in;
    in.x = reinterpret_cast<const float*>(src)[0];
    in.y = reinterpret_cast<const float*>(src)[1];
    in.z = reinterpret_cast<const float*>(src)[2];
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &in, m);
    auto* d = reinterpret_cast<float*>(dst);
    d[0] = r.x;
    d[1] = r.y;
    d[2] = r.z;
    dst += outStride;
    src += inStride;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// 4-vectors

float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  return a && b ? a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w : 0.0f;
}

float D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(D3DXVec4Dot(v, v)); }

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  if (!out || !v) return nullptr;
  const float len = D3DXVec4Length(v);
  *out = len > 0.0f ? *v / len : D3DXVECTOR4();
  return out;
}

D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float s) {
  if (!out || !a || !b) return nullptr;
  *out = *a + (*b - *a) * s;
  return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  if (!out || !v || !m) return nullptr;
  // The copies let `out` be the same vector as `v`. A result component is the product of the row
  // (x, y, z, w) with one column of the matrix.
  const float x = v->x, y = v->y, z = v->z, w = v->w;
  *out = D3DXVECTOR4(x * m->_11 + y * m->_21 + z * m->_31 + w * m->_41,
                     x * m->_12 + y * m->_22 + z * m->_32 + w * m->_42,
                     x * m->_13 + y * m->_23 + z * m->_33 + w * m->_43,
                     x * m->_14 + y * m->_24 + z * m->_34 + w * m->_44);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Matrices

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  if (!out) return nullptr;
  *out = IdentityMatrix();
  return out;
}

// The test is exact, so a matrix that is off by a rounding error does not count as the identity,
// and neither does null.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) { return m && *m == IdentityMatrix(); }

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  if (!out || !a || !b) return nullptr;
  *out = Multiplied(*a, *b);
  return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  if (!out || !m) return nullptr;
  // Swapping straight into `out` would overwrite elements still to be read when `out` and `m` are
  // the same matrix.
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}

namespace {

// Cofactor expansion through 2x2 sub-determinants; returns the determinant and, when `adj` is
// given, the adjugate (transpose of the cofactor matrix).
float DeterminantAndAdjugate(const D3DXMATRIX& a, D3DXMATRIX* adj) {
  const float(&m)[4][4] = a.m;
  // s0 to s5 are the 2x2 determinants of the upper two rows and c0 to c5 those of the lower two,
  // numbered by the column pairs 01, 02, 03, 12, 13, 23.
  const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
  const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
  const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
  const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
  const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
  const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
  const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
  const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
  const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
  const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
  const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
  const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
  // A pair from the upper rows is multiplied with the two columns it leaves out below, so the
  // indices add up to 5. For the diagonal 2, 3, 4, 1 only s0 = 6 and c5 = 4 are nonzero, and the
  // determinant is 24.
  const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  if (adj) {
    // The adjugate is written while `a` is still being read, so `adj` must be a different matrix.
    // For the diagonal 2, 3, 4, 1, r[0][0] is 3 * 4 = 12, and 12 / 24 gives the inverse element
    // 1/2.
    float(&r)[4][4] = adj->m;
    r[0][0] = m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3;
    r[0][1] = -m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3;
    r[0][2] = m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3;
    r[0][3] = -m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3;
    r[1][0] = -m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1;
    r[1][1] = m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1;
    r[1][2] = -m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1;
    r[1][3] = m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1;
    r[2][0] = m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0;
    r[2][1] = -m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0;
    r[2][2] = m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0;
    r[2][3] = -m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0;
    r[3][0] = -m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0;
    r[3][1] = m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0;
    r[3][2] = -m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0;
    r[3][3] = m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0;
  }
  return det;
}

}  // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* m) {
  return m ? DeterminantAndAdjugate(*m, nullptr) : 0.0f;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
  if (!out || !m) return nullptr;
  D3DXMATRIX adj;
  const float det = DeterminantAndAdjugate(*m, &adj);
  // Stored before the test below, so the caller learns the determinant even when there is no
  // inverse.
  if (determinant) *determinant = det;
  // Without an inverse the answer is null and `out` keeps its old content, so callers must look at
  // the return value. Only an exact zero or a non-finite determinant is turned down; a tiny one is
  // still divided by.
  if (det == 0.0f || !std::isfinite(det)) return nullptr;
  *out = adj * (1.0f / det);
  return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  if (!out) return nullptr;
  *out = IdentityMatrix();
  // In the fourth row the offsets are multiplied by w: (5, 0, 0) moves the point (1, 2, 3) to (6,
  // 2, 3) and leaves directions, which have no w, alone.
  out->_41 = x;
  out->_42 = y;
  out->_43 = z;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float x, float y, float z) {
  if (!out) return nullptr;
  *out = IdentityMatrix();
  out->_11 = x;
  out->_22 = y;
  out->_33 = z;
  return out;
}

// A positive angle turns +y towards +z: at a quarter turn the second row, which is where (0, 1, 0)
// ends up, is (0, 0, 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
  if (!out) return nullptr;
  const float c = std::cos(angle), s = std::sin(angle);
  *out = IdentityMatrix();
  out->_22 = c;
  out->_23 = s;
  out->_32 = -s;
  out->_33 = c;
  return out;
}

// The signs sit the other way round than in the X and Z rotations, because a positive angle here
// turns +z towards +x.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
  if (!out) return nullptr;
  const float c = std::cos(angle), s = std::sin(angle);
  *out = IdentityMatrix();
  out->_11 = c;
  out->_13 = -s;
  out->_31 = s;
  out->_33 = c;
  return out;
}

// A positive angle turns +x towards +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
  if (!out) return nullptr;
  const float c = std::cos(angle), s = std::sin(angle);
  *out = IdentityMatrix();
  out->_11 = c;
  out->_12 = s;
  out->_21 = -s;
  out->_22 = c;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
  if (!out || !axis) return nullptr;
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, axis);
  // An axis without direction means no rotation, so the answer is the identity and not null.
  if (n == D3DXVECTOR3()) return D3DXMatrixIdentity(out);
  // Here t weights the part along the axis, c the part across it and s the sideways turn. For the
  // axis (0, 0, 1) this comes down to _11 = c and _12 = s, the same as D3DXMatrixRotationZ.
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  *out = IdentityMatrix();
  out->_11 = t * n.x * n.x + c;
  out->_12 = t * n.x * n.y + s * n.z;
  out->_13 = t * n.x * n.z - s * n.y;
  out->_21 = t * n.x * n.y - s * n.z;
  out->_22 = t * n.y * n.y + c;
  out->_23 = t * n.y * n.z + s * n.x;
  out->_31 = t * n.x * n.z + s * n.y;
  out->_32 = t * n.y * n.z - s * n.x;
  out->_33 = t * n.z * n.z + c;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  if (!out || !q) return nullptr;
  // The quaternion must have length 1, as it is not normalised here; another length would bring
  // scaling and skew into the matrix. With z = w = 0.7071, a quarter turn about z, _11 becomes 0
  // and _12 becomes 1.
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  *out = IdentityMatrix();
  out->_11 = 1.0f - 2.0f * (y * y + z * z);
  out->_12 = 2.0f * (x * y + z * w);
  out->_13 = 2.0f * (x * z - y * w);
  out->_21 = 2.0f * (x * y - z * w);
  out->_22 = 1.0f - 2.0f * (x * x + z * z);
  out->_23 = 2.0f * (y * z + x * w);
  out->_31 = 2.0f * (x * z + y * w);
  out->_32 = 2.0f * (y * z - x * w);
  out->_33 = 1.0f - 2.0f * (x * x + y * y);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
  if (!out) return nullptr;
  // Roll about z is applied first, then pitch about x, then yaw about y. The arguments come in the
  // opposite order, and the quaternion version must keep the same sequence.
  D3DXMATRIX rz, rx, ry;
  D3DXMatrixRotationZ(&rz, roll);
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationY(&ry, yaw);
  *out = rz * rx * ry;
  return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  if (!out || !eye || !at || !up) return nullptr;
  // The view axes come from the viewing direction: z points from the eye to the target and x is
  // square to both `up` and z. If the eye is at the target, or `up` is parallel to the view, the
  // cross product is zero and the matrix loses its x and y axes.
  D3DXVECTOR3 zAxis = *at - *eye, xAxis, yAxis;
  D3DXVec3Normalize(&zAxis, &zAxis);
  D3DXVec3Cross(&xAxis, up, &zAxis);
  D3DXVec3Normalize(&xAxis, &xAxis);
  // Already of length 1, since z and x are perpendicular unit vectors. The axes go into the
  // columns and the fourth row brings the eye to the origin: seen from (0, 0, -5), the world's
  // origin lies at z = 5.
  D3DXVec3Cross(&yAxis, &zAxis, &xAxis);
  *out = D3DXMATRIX(xAxis.x, yAxis.x, zAxis.x, 0.0f, xAxis.y, yAxis.y, zAxis.y, 0.0f, xAxis.z,
                    yAxis.z, zAxis.z, 0.0f, -D3DXVec3Dot(&xAxis, eye), -D3DXVec3Dot(&yAxis, eye),
                    -D3DXVec3Dot(&zAxis, eye), 1.0f);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear,
                                       float zFar) {
  if (!out) return nullptr;
  // Half the angle is used because fovY spans the view from bottom to top. The width follows from
  // `aspect`, which is width over height.
  const float yScale = 1.0f / std::tan(fovY * 0.5f);
  const float xScale = yScale / aspect;
  // The 1 in _34 copies z into w, and the later division by w sets the depth. With near 1 and far
  // 101, q is 1.01: z = 1 gives 0 / 1 = 0 and z = 101 gives 101 / 101 = 1. The two distances must
  // differ.
  const float q = zFar / (zFar - zNear);
  *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1.0f, 0, 0, -zNear * q, 0);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zNear, float zFar) {
  // The box is centred on the view axis and w stays 1, so size does not change with distance. With
  // near 1 and far 101 the depth is z * 0.01 - 0.01, which is 0 at the near plane and 1 at the far
  // one.
  if (!out) return nullptr;
  *out = D3DXMATRIX(2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, 1.0f / (zFar - zNear), 0,
                    0, 0, zNear / (zNear - zFar), 1.0f);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom,
                                       float top, float zNear, float zFar) {
  // Left 0 and right 800 give a scale of 0.0025 and an offset of -1, so x runs from -1 to 1. With
  // top 0 and bottom 600 the y scale turns negative, and y = 0 lands at 1, the upper edge.
  // Opposite sides must not be equal.
  if (!out) return nullptr;
  *out = D3DXMATRIX(2.0f / (right - left), 0, 0, 0, 0, 2.0f / (top - bottom), 0, 0, 0, 0,
                    1.0f / (zFar - zNear), 0, (left + right) / (left - right),
                    (top + bottom) / (bottom - top), zNear / (zNear - zFar), 1.0f);
  return out;
}

D3DXMATRIX* D3DXMatrixShadow(D3DXMATRIX* out, const D3DXVECTOR4* light, const D3DXPLANE* plane) {
  if (!out || !light || !plane) return nullptr;
  D3DXPLANE p;
  D3DXPlaneNormalize(&p, plane);
  // The matrix takes a point v to d * v - (v . plane) * light, so points on the plane stay where
  // they are once divided by w. With the plane (0, 1, 0, 0) and the light (0, 1, 0, 0), the point
  // (3, 2, 5) falls to (3, 0, 5). A light with w = 0 is a direction, one with w = 1 a position.
  const float d = D3DXPlaneDot(&p, light);
  const float pv[4] = {p.a, p.b, p.c, p.d};
  const float lv[4] = {light->x, light->y, light->z, light->w};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = (i == j ? d : 0.0f) - pv[i] * lv[j];
  return out;
}

// ---------------------------------------------------------------------------------------------
// Quaternions

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
  if (!out) return nullptr;
  *out = D3DXQUATERNION(0, 0, 0, 1);
  return out;
}

float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  return a && b ? a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w : 0.0f;
}

// Passing the same pointer twice makes the dot product the squared length, and null comes out as
// 0.
float D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(D3DXQuaternionDot(q, q)); }

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  if (!out || !q) return nullptr;
  const float len = D3DXQuaternionLength(q);
  *out = len > 0.0f ? *q / len : D3DXQUATERNION();
  return out;
}

// Equals the inverse only for a quaternion of length 1; D3DXQuaternionInverse also divides by the
// squared length.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  if (!out || !q) return nullptr;
  *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
  return out;
}

D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  if (!out || !q) return nullptr;
  const float lenSq = D3DXQuaternionDot(q, q);
  // Written as a negation so that a NaN length is caught along with zero. Otherwise the conjugate
  // is divided by the squared length: (0, 0, 0, 2) gives a w of 2 / 4 = 0.5, and 2 * 0.5 is 1
  // again.
  if (!(lenSq > 0.0f)) {
    *out = D3DXQUATERNION();
    return out;
  }
  *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w) / lenSq;
  return out;
}

// Gives the rotation a followed by b, the same order as operator* and D3DXMatrixMultiply.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                       const D3DXQUATERNION* b) {
  if (!out || !a || !b) return nullptr;
  *out = Hamilton(*b, *a);
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
  if (!out || !m) return nullptr;
  // The branches compute one component from a square root and divide by it to get the others, so
  // the choice avoids a component near zero. With a positive trace that is w, otherwise the axis
  // with the largest diagonal element. The matrix must be a pure rotation, as scaling is not
  // removed.
  const float trace = m->_11 + m->_22 + m->_33;
  D3DXQUATERNION q;
  if (trace > 0.0f) {
    // Here s is four times w: the identity has trace 3, so s = 4 and w = 1.
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, 0.25f * s};
  } else if (m->_11 >= m->_22 && m->_11 >= m->_33) {
    // Here s is four times x. A half turn about x has the diagonal 1, -1, -1 and trace -1; s is 4,
    // x is 1 and the rest are 0, while dividing by w would have failed.
    const float s = std::sqrt(1.0f + m->_11 - m->_22 - m->_33) * 2.0f;
    if (s == 0.0f) return D3DXQuaternionIdentity(out);
    q = {0.25f * s, (m->_12 + m->_21) / s, (m->_13 + m->_31) / s, (m->_23 - m->_32) / s};
  } else if (m->_22 >= m->_33) {
    const float s = std::sqrt(1.0f + m->_22 - m->_11 - m->_33) * 2.0f;
    if (s == 0.0f) return D3DXQuaternionIdentity(out);
    q = {(m->_12 + m->_21) / s, 0.25f * s, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s};
  } else {
    const float s = std::sqrt(1.0f + m->_33 - m->_11 - m->_22) * 2.0f;
    if (s == 0.0f) return D3DXQuaternionIdentity(out);
    q = {(m->_13 + m->_31) / s, (m->_23 + m->_32) / s, 0.25f * s, (m->_12 - m->_21) / s};
  }
  *out = q;
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis,
                                           float angle) {
  if (!out || !axis) return nullptr;
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, axis);
  if (n == D3DXVECTOR3()) return D3DXQuaternionIdentity(out);
  // Quaternions carry half the angle: a quarter turn about z gives (0, 0, 0.7071, 0.7071), which
  // D3DXMatrixRotationQuaternion turns back into the full quarter turn.
  const float s = std::sin(angle * 0.5f);
  *out = D3DXQUATERNION(n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f));
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch,
                                                   float roll) {
  if (!out) return nullptr;
  // One quaternion per axis, built like D3DXQuaternionRotationAxis with the unit axis already
  // filled in.
  const D3DXQUATERNION qRoll(0, 0, std::sin(roll * 0.5f), std::cos(roll * 0.5f));
  const D3DXQUATERNION qPitch(std::sin(pitch * 0.5f), 0, 0, std::cos(pitch * 0.5f));
  const D3DXQUATERNION qYaw(0, std::sin(yaw * 0.5f), 0, std::cos(yaw * 0.5f));
  // Same order as the matrix: roll, then pitch, then yaw.
  *out = qRoll * qPitch * qYaw;
  return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                    const D3DXQUATERNION* b, float t) {
  if (!out || !a || !b) return nullptr;
  float cosTheta = D3DXQuaternionDot(a, b);
  float sign = 1.0f;
  // A quaternion and its negative are the same rotation. A negative cosine means the long way
  // round, so b is taken as its negative: -0.9 becomes 0.9 with sign -1.
  if (cosTheta < 0.0f) {
    cosTheta = -cosTheta;
    sign = -1.0f;
  }
  float wa = 1.0f - t, wb = t;
  // Nearly parallel: the sine below vanishes, and linear weights are exact enough.
  if (1.0f - cosTheta > 0.001f) {
    // The cosine lies between 0 and 0.999 here for unit inputs, so acos is defined and the sine is
    // clear of zero. At 60 degrees and t = 0.5 both weights are 0.5 / 0.866 = 0.577, which keeps
    // the length at 1, where plain halves would shorten it.
    const float theta = std::acos(cosTheta);
    const float sinTheta = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / sinTheta;
    wb = std::sin(t * theta) / sinTheta;
  }
  // Because the flip goes into b's weight, t = 1 may return the negative of b. That is the same
  // rotation, but it does not compare equal component by component.
  wb *= sign;
  *out = D3DXQUATERNION(a->x * wa + b->x * wb, a->y * wa + b->y * wb, a->z * wa + b->z * wb,
                        a->w * wa + b->w * wb);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Planes

float D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v) {
  return p && v ? p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w : 0.0f;
}

// Takes the point's w as 1, so d counts in full. On a normalised plane the result is the signed
// distance, positive on the side the normal points to.
float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
  return p && v ? p->a * v->x + p->b * v->y + p->c * v->z + p->d : 0.0f;
}

// Leaves d out, as a direction has no position; the sign tells whether it runs with the normal or
// against it.
float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v) {
  return p && v ? p->a * v->x + p->b * v->y + p->c * v->z : 0.0f;
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
  if (!out || !p) return nullptr;
  // The length is that of the normal alone, but d is divided by it as well, or the plane would
  // move: (0, 2, 0, -6) becomes (0, 1, 0, -3), still the plane y = 3.
  const float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
  *out = len > 0.0f ? *p / len : D3DXPLANE();
  return out;
}

// d is chosen so that the given point yields 0: the point (0, 3, 0) with the normal (0, 1, 0)
// gives d = -3. The normal is used at its own length, so distances are true only if that is 1.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point,
                                    const D3DXVECTOR3* normal) {
  if (!out || !point || !normal) return nullptr;
  *out = D3DXPLANE(normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal));
  return out;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b,
                               const D3DXVECTOR3* c) {
  if (!out || !a || !b || !c) return nullptr;
  // The normal is e1 cross e2, so swapping b and c turns the plane over. The points (0, 0, 0), (1,
  // 0, 0) and (0, 1, 0) give a normal along +z.
  const D3DXVECTOR3 e1 = *b - *a, e2 = *c - *a;
  D3DXVECTOR3 n;
  D3DXVec3Cross(&n, &e1, &e2);
  D3DXVec3Normalize(&n, &n);
  // Points that coincide or lie on one line span no plane. The caller then gets the
  // default-constructed plane and a non-null return, so the pointer does not reveal this case.
  if (n == D3DXVECTOR3()) {
    *out = D3DXPLANE();
    return out;
  }
  return D3DXPlaneFromPointNormal(out, a, &n);
}

// ---------------------------------------------------------------------------------------------
// Colours

D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float s) {
  // Neither the weight nor the result is clamped here; that happens when the colour is converted
  // to D3DCOLOR.
  if (!out || !a || !b) return nullptr;
  *out = *a + (*b - *a) * s;
  return out;
}

D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  if (!out || !a || !b) return nullptr;
  *out = D3DXCOLOR(a->r * b->r, a->g * b->g, a->b * b->b, a->a * b->a);
  return out;
}
