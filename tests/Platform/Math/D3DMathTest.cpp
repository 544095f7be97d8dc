/*
 * Checks the D3DX-style maths functions against values worked out by hand and against each other.
 * The helpers at the top wrap the out-parameter calls so that matrices can be built and multiplied
 * inside one expression, and compare results within a tolerance. Points are row vectors, so in a
 * product the left matrix acts first; the tests of matrices, quaternions and yaw-pitch-roll rest
 * on that order. Later tests cover results written over their own input, degenerate input such as
 * zero lengths and singular matrices, and null arguments.
 */
#include "Platform/Math/D3DMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;
// An absolute tolerance, meant for results of about unit size; the determinant of 8 is checked
// with a wider one.
constexpr float kEps = 1e-5f;

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void ExpectNear(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
  EXPECT_NEAR(a.w, b.w, eps);
}

void ExpectNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = kEps) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "element " << i << "," << j;
}

// Quaternions q and -q are the same rotation.
void ExpectSameRotation(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
  // For unit quaternions the dot product is the cosine of half the angle between the rotations, so
  // it is 1 or -1 when they agree. The cosine is flat there: a tolerance of 1e-5 still accepts
  // about 0.009 radians of difference.
  EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&a, &b)), 1.0f, kEps);
}

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  // The builder returns its out pointer; dereferencing it copies the matrix into the return value
  // before the local goes away.
  return *D3DXMatrixTranslation(&m, x, y, z);
}
D3DXMATRIX RotX(float a) {
  D3DXMATRIX m;
  return *D3DXMatrixRotationX(&m, a);
}
D3DXMATRIX RotY(float a) {
  D3DXMATRIX m;
  return *D3DXMatrixRotationY(&m, a);
}
D3DXMATRIX RotZ(float a) {
  D3DXMATRIX m;
  return *D3DXMatrixRotationZ(&m, a);
}
D3DXMATRIX Scaling(float x, float y, float z) {
  D3DXMATRIX m;
  return *D3DXMatrixScaling(&m, x, y, z);
}

// Transforms a point with w taken as 1 and divides by the resulting w, so it also serves for
// projections.
D3DXVECTOR3 Coord(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 r;
  D3DXVec3TransformCoord(&r, &v, &m);
  return r;
}

}  // namespace

// A point through each matrix builder, against values worked out by hand (row vector times matrix).
TEST(D3DMath, PointsThroughMatrixBuildersMatchHandValues) {
  D3DXMATRIX axisZ, lookAt, persp, ortho, orthoScreen, shadowDir, shadowPoint;
  // Length 2 on purpose: the builder has to normalise the axis, or the quarter turn would come out
  // wrong.
  const D3DXVECTOR3 axis(0, 0, 2);
  D3DXMatrixRotationAxis(&axisZ, &axis, kPi / 2);
  const D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&lookAt, &eye, &at, &up);
  // A 90 degree field of view scales y by 1, and the aspect of 2 scales x by 0.5, so (2, 1, 1)
  // lands on (1, 1). Depth is (1.01 z - 1.01) / z: 0 at z = 1 and 1 at z = 101.
  D3DXMatrixPerspectiveFovLH(&persp, kPi / 2, 2.0f, 1.0f, 101.0f);
  D3DXMatrixOrthoLH(&ortho, 4.0f, 2.0f, 0.0f, 10.0f);
  // Bottom is 600 and top is 0, so y is flipped: pixel row 0 maps to +1 and row 600 to -1.
  D3DXMatrixOrthoOffCenterLH(&orthoScreen, 0.0f, 800.0f, 600.0f, 0.0f, 0.0f, 1.0f);
  const D3DXPLANE ground(0, 0, 2, 0);  // not unit length on purpose
  // The w component picks the kind of light: 0 is a direction, 1 a position. From the lamp at
  // height 10, the ray through (1, 0, 5) has covered half its way down, so it meets the ground at
  // x = 2.
  const D3DXVECTOR4 sunDir(0, 0, 1, 0), lamp(0, 0, 10, 1);
  D3DXMatrixShadow(&shadowDir, &sunDir, &ground);
  D3DXMatrixShadow(&shadowPoint, &lamp, &ground);

  struct Case {
    const char* name;
    D3DXMATRIX m;
    D3DXVECTOR3 in, expected;
  };
  // The two mixed products show the order. Translating (1, 0, 0) first gives (2, 2, 3), which
  // turns to (-2, 2, 3); rotating first gives (0, 1, 0), which moves to (1, 3, 3).
  const std::vector<Case> cases = {
      {"translation", Translation(1, 2, 3), {1, 1, 1}, {2, 3, 4}},
      {"scaling", Scaling(2, 3, 4), {1, 1, 1}, {2, 3, 4}},
      {"rotation x turns y to z", RotX(kPi / 2), {0, 1, 0}, {0, 0, 1}},
      {"rotation y turns z to x", RotY(kPi / 2), {0, 0, 1}, {1, 0, 0}},
      {"rotation y turns x to -z", RotY(kPi / 2), {1, 0, 0}, {0, 0, -1}},
      {"rotation z turns x to y", RotZ(kPi / 2), {1, 0, 0}, {0, 1, 0}},
      {"axis rotation, unnormalised axis", axisZ, {1, 0, 0}, {0, 1, 0}},
      {"translate first, then rotate", Translation(1, 2, 3) * RotZ(kPi / 2), {1, 0, 0}, {-2, 2, 3}},
      {"rotate first, then translate", RotZ(kPi / 2) * Translation(1, 2, 3), {1, 0, 0}, {1, 3, 3}},
      {"look-at puts the target ahead", lookAt, {0, 0, 0}, {0, 0, 5}},
      {"look-at keeps x to the right", lookAt, {1, 0, 0}, {1, 0, 5}},
      {"perspective near plane maps to z 0", persp, {2, 1, 1}, {1, 1, 0}},
      {"perspective far plane maps to z 1", persp, {0, 0, 101}, {0, 0, 1}},
      {"ortho", ortho, {2, 1, 10}, {1, 1, 1}},
      {"ortho off-centre screen top-left", orthoScreen, {0, 0, 0}, {-1, 1, 0}},
      {"ortho off-centre screen bottom-right", orthoScreen, {800, 600, 1}, {1, -1, 1}},
      {"shadow of a directional light", shadowDir, {1, 2, 3}, {1, 2, 0}},
      {"shadow of a point light", shadowPoint, {1, 0, 5}, {2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNear(Coord(c.in, c.m), c.expected);
  }
}

TEST(D3DMath, MatrixElementsAndOperators) {
  D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  // The named members count rows and columns from 1, the array and the call operator from 0, so
  // _23 and m[1][2] are the same element.
  EXPECT_EQ(m._23, 7.0f);
  EXPECT_EQ(m.m[1][2], 7.0f);
  EXPECT_EQ(m(3, 0), 13.0f);
  m.m[3][0] = 20.0f;
  // The array and the named members share storage: a write through one is seen through the other.
  EXPECT_EQ(m._41, 20.0f);

  D3DXMATRIX t;
  D3DXMatrixTranspose(&t, &m);
  EXPECT_EQ(t._14, 20.0f);
  EXPECT_EQ(t._32, 7.0f);

  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&identity));
  // Exact comparison is fine here because small whole numbers are represented exactly in a float.
  EXPECT_EQ(m * identity, m);
  EXPECT_EQ((m + m) - m, m);
  EXPECT_EQ(m * 2.0f, 2.0f * m);
  EXPECT_NE(m, identity);
  EXPECT_EQ(D3DXMATRIX(), D3DXMATRIX(nullptr));  // both all zeros

  // Multiply may write over an input.
  D3DXMATRIX a = Translation(1, 0, 0), b = RotZ(kPi / 2), expected = a * b;
  // The output is also the left operand. Storing elements before the product is complete would
  // spoil the rows still to be read; expected was computed beforehand from the intact a.
  D3DXMatrixMultiply(&a, &a, &b);
  EXPECT_EQ(a, expected);
}

TEST(D3DMath, InverseAndDeterminant) {
  const D3DXMATRIX m = Scaling(2, 2, 2) * RotY(0.7f) * Translation(1, 2, 3);
  D3DXMATRIX inv, identity;
  float det = 0.0f;
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  // Scaling by 2 on three axes gives 2 * 2 * 2 = 8; the rotation and the translation leave the
  // determinant unchanged.
  EXPECT_NEAR(det, 8.0f, 1e-4f);
  EXPECT_NEAR(D3DXMatrixDeterminant(&m), 8.0f, 1e-4f);
  ExpectNear(m * inv, *D3DXMatrixIdentity(&identity));
  ExpectNear(Coord({3, 4, 5}, m * inv), {3, 4, 5});
  EXPECT_EQ(D3DXMatrixInverse(&inv, nullptr, &m), &inv);  // determinant out is optional

  // Singular: null, determinant 0, output untouched.
  const D3DXMATRIX flat = Scaling(1, 0, 1);
  D3DXMATRIX untouched = Translation(7, 7, 7);
  // A value that is neither 0 nor a likely result, so the check below proves that the determinant
  // is written even when inversion fails.
  det = 5.0f;
  EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &flat), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_EQ(untouched, Translation(7, 7, 7));
}

TEST(D3DMath, VectorTransforms) {
  const D3DXMATRIX m = RotZ(kPi / 2) * Translation(10, 0, 0);
  const D3DXVECTOR3 v(1, 0, 0);
  D3DXVECTOR3 n;
  D3DXVec3TransformNormal(&n, &v, &m);
  ExpectNear(n, {0, 1, 0});  // no translation for directions

  D3DXVECTOR4 v4;
  D3DXVec3Transform(&v4, &v, &m);
  // The rotation takes (1, 0, 0) to (0, 1, 0), then the translation adds 10 to x. The implied w of
  // 1 is what lets the translation act.
  ExpectNear(v4, {10, 1, 0, 1});

  // With w = 0 the translation row is multiplied by zero, so only the rotation remains.
  const D3DXVECTOR4 dir(1, 0, 0, 0);
  D3DXVec4Transform(&v4, &dir, &m);
  ExpectNear(v4, {0, 1, 0, 0});

  // Coordinates divide by w.
  D3DXMATRIX persp;
  D3DXMatrixPerspectiveFovLH(&persp, kPi / 2, 1.0f, 1.0f, 101.0f);
  D3DXVec3Transform(&v4, &v, &persp);
  EXPECT_EQ(v4.w, 0.0f);
  // Here w equals z, which is 4: 2 / 4 = 0.5 for x and y. The depth comes to (4.04 - 1.01) / 4 =
  // 0.7575.
  ExpectNear(Coord({2, 2, 4}, persp), {0.5f, 0.5f, (4 * 1.01f - 1.01f) / 4});
  // w of 0 has no finite image: the undivided values come back, never infinities.
  const D3DXVECTOR3 onEyePlane = Coord({1, 0, 0}, persp);
  EXPECT_TRUE(std::isfinite(onEyePlane.x) && std::isfinite(onEyePlane.z));

  // Array form with a 48-byte stride, the layout of the engine's vertices.
  struct Vertex {
    D3DXVECTOR3 pos;
    float rest[9];
  };
  Vertex in[2] = {{{1, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
                  {{0, 1, 0}, {2, 2, 2, 2, 2, 2, 2, 2, 2}}};
  // Starts as a copy of the input, so any byte written outside the positions would show up in the
  // rest fields.
  Vertex out[2] = {in[0], in[1]};
  // 12 bytes of position and 36 of other data; padding would change the stride under test.
  static_assert(sizeof(Vertex) == 48);
  D3DXVec3TransformCoordArray(&out[0].pos, sizeof(Vertex), &in[0].pos, sizeof(Vertex), &m, 2);
  ExpectNear(out[0].pos, {10, 1, 0});
  // (0, 1, 0) turns to (-1, 0, 0), and adding 10 gives 9.
  ExpectNear(out[1].pos, {9, 0, 0});
  EXPECT_EQ(out[1].rest[8], 2.0f);  // the rest of each vertex is left alone
}

TEST(D3DMath, VectorHelpers) {
  struct NormCase {
    D3DXVECTOR3 in, expected;
  };
  const NormCase norms[] = {
      {{0, 3, 4}, {0, 0.6f, 0.8f}},
      {{0, 0, 0}, {0, 0, 0}},
      {{-2, 0, 0}, {-1, 0, 0}},
  };
  for (const NormCase& c : norms) {
    // Filled with nines so that the zero-vector case proves the output is set to zero and not
    // merely left alone.
    D3DXVECTOR3 r(9, 9, 9);
    D3DXVec3Normalize(&r, &c.in);
    ExpectNear(r, c.expected);
  }
  D3DXVECTOR2 v2(3, 4), zero2;
  D3DXVec2Normalize(&v2, &v2);
  EXPECT_NEAR(v2.x, 0.6f, kEps);
  EXPECT_NEAR(v2.y, 0.8f, kEps);
  D3DXVec2Normalize(&zero2, &zero2);
  EXPECT_EQ(zero2, D3DXVECTOR2(0, 0));

  const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
  D3DXVECTOR3 c;
  D3DXVec3Cross(&c, &x, &y);
  EXPECT_EQ(c, D3DXVECTOR3(0, 0, 1));
  const D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
  EXPECT_EQ(D3DXVec3Dot(&a, &b), 32.0f);
  EXPECT_NEAR(D3DXVec3Length(&a), std::sqrt(14.0f), kEps);
  D3DXVECTOR3 l;
  D3DXVec3Lerp(&l, &a, &b, 0.5f);
  EXPECT_EQ(l, D3DXVECTOR3(2.5f, 3.5f, 4.5f));

  EXPECT_EQ(a + b, D3DXVECTOR3(5, 7, 9));
  EXPECT_EQ(b - a, D3DXVECTOR3(3, 3, 3));
  EXPECT_EQ(a * 2.0f, 2.0f * a);
  EXPECT_EQ(-a, D3DXVECTOR3(-1, -2, -3));
  // The vector converts to a pointer to its first component, with x, y and z lying next to each
  // other.
  const float* raw = a;
  EXPECT_EQ(raw[2], 3.0f);
}

TEST(D3DMath, QuaternionsAgreeWithMatrices) {
  // Yaw-pitch-roll: roll about z first, then pitch about x, then yaw about y.
  const float yaw = 0.3f, pitch = -0.8f, roll = 1.1f;
  D3DXMATRIX ypr;
  D3DXMatrixRotationYawPitchRoll(&ypr, yaw, pitch, roll);
  ExpectNear(ypr, RotZ(roll) * RotX(pitch) * RotY(yaw));
  D3DXMATRIX onlyYaw;
  ExpectNear(*D3DXMatrixRotationYawPitchRoll(&onlyYaw, kPi / 2, 0, 0), RotY(kPi / 2));

  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
  D3DXMATRIX fromQ;
  ExpectNear(*D3DXMatrixRotationQuaternion(&fromQ, &q), ypr);

  // Axis form: half-angle sine on the unit axis, cosine in w.
  const D3DXVECTOR3 axisZ(0, 0, 3);
  // Half of a 180 degree turn is 90 degrees: its sine, 1, goes on the axis and its cosine, 0, into
  // w. The axis of length 3 has to be normalised, or z would be 3.
  D3DXQuaternionRotationAxis(&q, &axisZ, kPi);
  EXPECT_NEAR(q.z, 1.0f, kEps);
  EXPECT_NEAR(q.w, 0.0f, kEps);

  // D3DX order: Multiply(a, b) is a first, then b, like the matrix product.
  D3DXQUATERNION qa, qb, qab;
  const D3DXVECTOR3 axisX(1, 0, 0), axisY(0, 1, 0);
  D3DXQuaternionRotationAxis(&qa, &axisX, 0.5f);
  D3DXQuaternionRotationAxis(&qb, &axisY, 1.2f);
  D3DXQuaternionMultiply(&qab, &qa, &qb);
  D3DXMATRIX ma, mb, mab;
  D3DXMatrixRotationQuaternion(&ma, &qa);
  D3DXMatrixRotationQuaternion(&mb, &qb);
  ExpectNear(*D3DXMatrixRotationQuaternion(&mab, &qab), ma * mb);
  EXPECT_EQ(qa * qb, qab);

  // From a matrix, through every branch of the extraction (trace positive, then x, y or z largest).
  const D3DXMATRIX rotations[] = {
      RotY(0.4f), RotX(kPi), RotY(kPi), RotZ(kPi), RotZ(2.5f) * RotX(0.3f), ypr};
  // The round trip is compared as matrices because the extraction may return either sign of a
  // quaternion. A half turn about one axis has trace 1 - 1 - 1 = -1, which forces the branch for
  // that axis; RotY(0.4) has a positive trace.
  for (const D3DXMATRIX& m : rotations) {
    D3DXQUATERNION back;
    D3DXQuaternionRotationMatrix(&back, &m);
    D3DXMATRIX again;
    ExpectNear(*D3DXMatrixRotationQuaternion(&again, &back), m);
  }
}

TEST(D3DMath, QuaternionSlerpAndNormalise) {
  const D3DXVECTOR3 axisZ(0, 0, 1);
  D3DXQUATERNION identity, quarter, eighth, half;
  D3DXQuaternionIdentity(&identity);
  D3DXQuaternionRotationAxis(&quarter, &axisZ, kPi / 2);
  D3DXQuaternionRotationAxis(&eighth, &axisZ, kPi / 4);
  // Halfway from no turn to 90 degrees is 45 degrees, the eighth turn.
  D3DXQuaternionSlerp(&half, &identity, &quarter, 0.5f);
  ExpectSameRotation(half, eighth);
  EXPECT_NEAR(D3DXQuaternionLength(&half), 1.0f, kEps);

  // The negated end is the same rotation: slerp takes the short way round.
  const D3DXQUATERNION negated = -quarter;
  // The dot product of the ends is negative here, so one end has to be negated before blending to
  // reach the same 45 degrees.
  D3DXQuaternionSlerp(&half, &identity, &negated, 0.5f);
  ExpectSameRotation(half, eighth);

  // With equal ends the angle between them is 0, and the slerp formula divides by its sine. The
  // result must still be the identity, not NaN.
  D3DXQuaternionSlerp(&half, &identity, &identity, 0.3f);
  ExpectSameRotation(half, identity);

  D3DXQUATERNION n(0, 0, 0, 2), zero;
  D3DXQuaternionNormalize(&n, &n);
  EXPECT_EQ(n, D3DXQUATERNION(0, 0, 0, 1));
  D3DXQuaternionNormalize(&zero, &zero);
  EXPECT_EQ(zero, D3DXQUATERNION(0, 0, 0, 0));
}

TEST(D3DMath, Planes) {
  struct Case {
    D3DXVECTOR3 a, b, c;
    D3DXPLANE expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1, 0}},
      {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {0, 0, 1, -2}},
      {{0, 0, 2}, {0, 1, 2}, {1, 0, 2}, {0, 0, -1, 2}},  // winding flips the normal
      {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {0, 0, 0, 0}},   // collinear: no plane
  };
  for (const Case& c : cases) {
    D3DXPLANE p;
    // The normal is (b - a) x (c - a), and d is minus its dot product with a. In the second case
    // the normal is (0, 0, 1) and the points lie at z = 2, so d = -2.
    D3DXPlaneFromPoints(&p, &c.a, &c.b, &c.c);
    EXPECT_NEAR(p.a, c.expected.a, kEps);
    EXPECT_NEAR(p.b, c.expected.b, kEps);
    EXPECT_NEAR(p.c, c.expected.c, kEps);
    EXPECT_NEAR(p.d, c.expected.d, kEps);
  }
  const D3DXPLANE plane(0, 0, 1, -2);
  const D3DXVECTOR3 above(5, 5, 3);
  // A point counts d, giving 3 - 2 = 1, its signed distance from the plane; a direction ignores d
  // and gives 3.
  EXPECT_EQ(D3DXPlaneDotCoord(&plane, &above), 1.0f);
  EXPECT_EQ(D3DXPlaneDotNormal(&plane, &above), 3.0f);

  D3DXPLANE scaled(0, 0, 2, 4), zero;
  D3DXPlaneNormalize(&scaled, &scaled);
  // The length is taken from a, b and c alone, here 2, but d is divided by it as well, so the
  // plane stays where it was.
  EXPECT_EQ(scaled, D3DXPLANE(0, 0, 1, 2));
  D3DXPlaneNormalize(&zero, &zero);
  EXPECT_EQ(zero, D3DXPLANE());
}

TEST(D3DMath, Colours) {
  EXPECT_EQ(D3DCOLOR_ARGB(0x80, 0xFF, 0x10, 0x01), 0x80FF1001u);
  EXPECT_EQ(D3DCOLOR_XRGB(1, 2, 3), 0xFF010203u);
  // Alpha is the last argument here but is still packed into the top byte.
  EXPECT_EQ(D3DCOLOR_RGBA(1, 2, 3, 4), 0x04010203u);

  const D3DXCOLOR c(0x80FF0000u);
  EXPECT_EQ(c.r, 1.0f);
  EXPECT_EQ(c.g, 0.0f);
  EXPECT_NEAR(c.a, 128.0f / 255.0f, kEps);
  // Converting back has to round: truncating a value just under 128 would give 0x7F. In the
  // clamping check below, 0.5 * 255 = 127.5 becomes 0x80.
  EXPECT_EQ(static_cast<D3DCOLOR>(c), 0x80FF0000u);
  // Out-of-range channels clamp instead of wrapping.
  EXPECT_EQ(static_cast<D3DCOLOR>(D3DXCOLOR(2.0f, -1.0f, 0.5f, 1.0f)), 0xFFFF0080u);

  D3DXCOLOR l;
  const D3DXCOLOR black(0, 0, 0, 0), white(1, 1, 1, 1);
  D3DXColorLerp(&l, &black, &white, 0.25f);
  EXPECT_EQ(l, D3DXCOLOR(0.25f, 0.25f, 0.25f, 0.25f));
}

// A required pointer that is null makes the call return null without being dereferenced, whether
// it is the output, the vector or the matrix.
TEST(D3DMath, NullArgumentsReturnNull) {
  D3DXMATRIX m;
  D3DXVECTOR3 v;
  EXPECT_EQ(D3DXMatrixMultiply(nullptr, &m, &m), nullptr);
  // The null determinant is allowed, as the inverse test shows; the missing input matrix is what
  // makes this fail.
  EXPECT_EQ(D3DXMatrixInverse(&m, nullptr, nullptr), nullptr);
  EXPECT_EQ(D3DXVec3Normalize(&v, nullptr), nullptr);
  EXPECT_EQ(D3DXVec3TransformCoord(&v, &v, nullptr), nullptr);
}
