// Vector, matrix, quaternion, plane and colour maths in Direct3D's conventions: row vectors (p x
// M), row-major matrices, M1 x M2 applies M1 first, left-handed projections with clip z in [0, w].
// The names follow D3DX because the engine is written against them; the declarations are our own.
#pragma once

#include <cstdint>

using DWORD = std::uint32_t;
using FLOAT = float;
using D3DCOLOR = DWORD;

// ---------------------------------------------------------------------------------------------
// Packed colours (ARGB, 8 bits each)
constexpr D3DCOLOR D3DCOLOR_ARGB(unsigned a, unsigned r, unsigned g, unsigned b) {
  // Masking each channel keeps only its low 8 bits, so an oversized value wraps instead of
  // spilling into its neighbour: (0x80, 0x1FF, 0, 0x40) packs to 0x80FF0040. The operands stay
  // unsigned so that shifting alpha into the top bit is well defined.
  return ((a & 0xFFu) << 24) | ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
}
// Only the argument order differs; the packed layout is still ARGB, so (1, 2, 3, 4) gives
// 0x04010203.
constexpr D3DCOLOR D3DCOLOR_RGBA(unsigned r, unsigned g, unsigned b, unsigned a) {
  return D3DCOLOR_ARGB(a, r, g, b);
}
// Alpha is forced to 0xFF, so (0x10, 0x20, 0x30) gives 0xFF102030.
constexpr D3DCOLOR D3DCOLOR_XRGB(unsigned r, unsigned g, unsigned b) {
  return D3DCOLOR_ARGB(0xFF, r, g, b);
}
// Components in [0, 1]; out-of-range values are clamped rather than wrapped.
D3DCOLOR D3DCOLOR_COLORVALUE(float r, float g, float b, float a);

// ---------------------------------------------------------------------------------------------
// Plain Direct3D records (lights and materials use these)
struct D3DVECTOR {
  // Must stay an aggregate: D3DXVECTOR3 fills it with D3DVECTOR{x_, y_, z_}, which a user-written
  // constructor here could break.
  float x = 0, y = 0, z = 0;
};

// Channels run r, g, b, a in memory, unlike the packed D3DCOLOR, whose top byte is alpha.
// D3DXCOLOR's float pointer conversions rely on this order.
struct D3DCOLORVALUE {
  float r = 0, g = 0, b = 0, a = 0;
};

// The two views share the same 16 floats: names count from 1 and m counts from 0, so _41 is
// m[3][0]. With row vectors, _41, _42 and _43 hold the translation. There are no default
// initialisers, so a local D3DMATRIX declared without braces holds indeterminate values, whereas
// D3DXMATRIX zero-fills. __extension__ lets GCC and Clang accept the anonymous struct without a
// pedantic warning.
struct D3DMATRIX {
  __extension__ union {
    struct {
      float _11, _12, _13, _14;
      float _21, _22, _23, _24;
      float _31, _32, _33, _34;
      float _41, _42, _43, _44;
    };
    float m[4][4];
  };
};

// ---------------------------------------------------------------------------------------------
struct D3DXVECTOR2 {
  float x = 0, y = 0;

  D3DXVECTOR2() = default;
  D3DXVECTOR2(float x_, float y_) : x(x_), y(y_) {}
  // Null gives the zero vector; otherwise two floats must be readable at v. It is explicit so that
  // a stray float pointer never turns into a vector unnoticed.
  explicit D3DXVECTOR2(const float* v) : x(v ? v[0] : 0), y(v ? v[1] : 0) {}

  // Gives access to the live components, not a copy, so writes change the vector and the pointer
  // lasts only as long as it does. Indexing [1] reaches y because the floats are adjacent and
  // declared in this order; keep it that way.
  operator float*() { return &x; }
  operator const float*() const { return &x; }

  // Each component reads only its own counterpart, so v += v is fine and doubles the vector.
  D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) {
    x += v.x;
    y += v.y;
    return *this;
  }
  D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) {
    x -= v.x;
    y -= v.y;
    return *this;
  }
  D3DXVECTOR2& operator*=(float s) {
    x *= s;
    y *= s;
    return *this;
  }
  // The divisor is taken by value on purpose: with v = (4, 2), v /= v.x gives (1, 0.5). By
  // reference, x would already be 1 when y is divided, leaving y at 2. Zero is not checked for and
  // yields IEEE infinities or NaN.
  D3DXVECTOR2& operator/=(float s) {
    x /= s;
    y /= s;
    return *this;
  }
  D3DXVECTOR2 operator+() const { return *this; }
  D3DXVECTOR2 operator-() const { return {-x, -y}; }
  D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return {x + v.x, y + v.y}; }
  D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return {x - v.x, y - v.y}; }
  D3DXVECTOR2 operator*(float s) const { return {x * s, y * s}; }
  D3DXVECTOR2 operator/(float s) const { return {x / s, y / s}; }
  // Lets the scalar stand on the left; it forwards to the member operator so both orders give the
  // same result.
  friend D3DXVECTOR2 operator*(float s, const D3DXVECTOR2& v) { return v * s; }
  // Exact comparison with no tolerance: results that differ by rounding are unequal, 0 equals -0,
  // and a vector holding NaN is not equal even to itself.
  bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
  bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};

// Adds operators but no data to D3DVECTOR, so it can be passed wherever the plain record is
// expected and slicing loses nothing. A new field here would end that.
struct D3DXVECTOR3 : D3DVECTOR {
  D3DXVECTOR3() = default;
  D3DXVECTOR3(float x_, float y_, float z_) : D3DVECTOR{x_, y_, z_} {}
  // Left implicit so that plain records, such as those in lights and materials, can go straight
  // into the vector operators.
  D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}
  explicit D3DXVECTOR3(const float* v) : D3DVECTOR{v ? v[0] : 0, v ? v[1] : 0, v ? v[2] : 0} {}

  operator float*() { return &x; }
  operator const float*() const { return &x; }

  D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
  }
  D3DXVECTOR3& operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  D3DXVECTOR3& operator/=(float s) {
    x /= s;
    y /= s;
    z /= s;
    return *this;
  }
  D3DXVECTOR3 operator+() const { return *this; }
  D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
  D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
  D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
  D3DXVECTOR3 operator*(float s) const { return {x * s, y * s, z * s}; }
  D3DXVECTOR3 operator/(float s) const { return {x / s, y / s, z / s}; }
  friend D3DXVECTOR3 operator*(float s, const D3DXVECTOR3& v) { return v * s; }
  bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};

// The default w is 0, which makes a default-built value a direction; set w to 1 for a point that
// should be moved by a matrix's translation row.
struct D3DXVECTOR4 {
  float x = 0, y = 0, z = 0, w = 0;

  D3DXVECTOR4() = default;
  D3DXVECTOR4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  // Takes the base record, so a D3DXVECTOR3 works too. Pass w_ = 1 for a point and 0 for a
  // direction.
  D3DXVECTOR4(const D3DVECTOR& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
  explicit D3DXVECTOR4(const float* v)
      : x(v ? v[0] : 0), y(v ? v[1] : 0), z(v ? v[2] : 0), w(v ? v[3] : 0) {}

  operator float*() { return &x; }
  operator const float*() const { return &x; }

  D3DXVECTOR4& operator+=(const D3DXVECTOR4& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    w += v.w;
    return *this;
  }
  D3DXVECTOR4& operator-=(const D3DXVECTOR4& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    w -= v.w;
    return *this;
  }
  D3DXVECTOR4& operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    w *= s;
    return *this;
  }
  // w is divided as well, so v /= v.w performs a perspective divide: (2, 4, 6, 2) becomes (1, 2,
  // 3, 1).
  D3DXVECTOR4& operator/=(float s) {
    x /= s;
    y /= s;
    z /= s;
    w /= s;
    return *this;
  }
  D3DXVECTOR4 operator+() const { return *this; }
  D3DXVECTOR4 operator-() const { return {-x, -y, -z, -w}; }
  D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
  D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
  D3DXVECTOR4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
  D3DXVECTOR4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
  friend D3DXVECTOR4 operator*(float s, const D3DXVECTOR4& v) { return v * s; }
  bool operator==(const D3DXVECTOR4& v) const {
    return x == v.x && y == v.y && z == v.z && w == v.w;
  }
  bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};

// Adds no data to D3DMATRIX, so the two convert freely. Default construction gives all zeros, not
// the identity; call D3DXMatrixIdentity where a neutral transform is wanted.
struct D3DXMATRIX : D3DMATRIX {
  // Zero-filled by default (a defined value rather than garbage).
  D3DXMATRIX() : D3DMATRIX{} {}
  D3DXMATRIX(const D3DMATRIX& other) : D3DMATRIX(other) {}
  explicit D3DXMATRIX(const float* v);
  // Arguments run row by row, so the translation goes in m41, m42 and m43, near the end of the
  // list.
  D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
             float m31, float m32, float m33, float m34, float m41, float m42, float m43,
             float m44);

  // Indices count from 0, so (3, 0) is _41. Masking with 3 keeps access inside the array by
  // wrapping: row 4 reads row 0 and no error is raised.
  float& operator()(unsigned row, unsigned col) { return m[row & 3][col & 3]; }
  float operator()(unsigned row, unsigned col) const { return m[row & 3][col & 3]; }
  // Exposes the matrix as 16 consecutive floats, row by row, with element (row, col) at row * 4 +
  // col. A single subscript therefore picks one float, not a row: index 12 is _41.
  operator float*() { return &m[0][0]; }
  operator const float*() const { return &m[0][0]; }

  D3DXMATRIX& operator*=(const D3DXMATRIX& other);
  D3DXMATRIX& operator+=(const D3DXMATRIX& other);
  D3DXMATRIX& operator-=(const D3DXMATRIX& other);
  D3DXMATRIX& operator*=(float s);
  D3DXMATRIX& operator/=(float s);
  D3DXMATRIX operator+() const { return *this; }
  D3DXMATRIX operator-() const;
  D3DXMATRIX operator*(const D3DXMATRIX& other) const;
  D3DXMATRIX operator+(const D3DXMATRIX& other) const;
  D3DXMATRIX operator-(const D3DXMATRIX& other) const;
  D3DXMATRIX operator*(float s) const;
  D3DXMATRIX operator/(float s) const;
  friend D3DXMATRIX operator*(float s, const D3DXMATRIX& mat) { return mat * s; }
  bool operator==(const D3DXMATRIX& other) const;
  bool operator!=(const D3DXMATRIX& other) const { return !(*this == other); }
};

// The default is all zeros, which is not a rotation; the identity is (0, 0, 0, 1), from
// D3DXQuaternionIdentity. Sums and scaling generally change the length, so normalise before using
// the result as a rotation.
struct D3DXQUATERNION {
  float x = 0, y = 0, z = 0, w = 0;

  D3DXQUATERNION() = default;
  D3DXQUATERNION(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  explicit D3DXQUATERNION(const float* v)
      : x(v ? v[0] : 0), y(v ? v[1] : 0), z(v ? v[2] : 0), w(v ? v[3] : 0) {}

  operator float*() { return &x; }
  operator const float*() const { return &x; }

  D3DXQUATERNION& operator+=(const D3DXQUATERNION& q) {
    x += q.x;
    y += q.y;
    z += q.z;
    w += q.w;
    return *this;
  }
  D3DXQUATERNION& operator-=(const D3DXQUATERNION& q) {
    x -= q.x;
    y -= q.y;
    z -= q.z;
    w -= q.w;
    return *this;
  }
  D3DXQUATERNION& operator*=(const D3DXQUATERNION& q);  // D3DX order: *this rotation first, then q
  // Scales the components, unlike the overload above, which composes rotations.
  D3DXQUATERNION& operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    w *= s;
    return *this;
  }
  D3DXQUATERNION& operator/=(float s) {
    x /= s;
    y /= s;
    z /= s;
    w /= s;
    return *this;
  }
  D3DXQUATERNION operator+() const { return *this; }
  // Negating all four components leaves the rotation itself unchanged, since q and -q turn a
  // vector the same way.
  D3DXQUATERNION operator-() const { return {-x, -y, -z, -w}; }
  D3DXQUATERNION operator+(const D3DXQUATERNION& q) const {
    return {x + q.x, y + q.y, z + q.z, w + q.w};
  }
  D3DXQUATERNION operator-(const D3DXQUATERNION& q) const {
    return {x - q.x, y - q.y, z - q.z, w - q.w};
  }
  D3DXQUATERNION operator*(const D3DXQUATERNION& q) const;
  D3DXQUATERNION operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
  D3DXQUATERNION operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
  friend D3DXQUATERNION operator*(float s, const D3DXQUATERNION& q) { return q * s; }
  // Compares components, not rotations: (0, 0, 0, 1) and (0, 0, 0, -1) are unequal although both
  // mean no rotation.
  bool operator==(const D3DXQUATERNION& q) const {
    return x == q.x && y == q.y && z == q.z && w == q.w;
  }
  bool operator!=(const D3DXQUATERNION& q) const { return !(*this == q); }
};

// The plane a*x + b*y + c*z + d = 0.
struct D3DXPLANE {
  // (a, b, c) is the normal. At unit length, d is minus the plane's offset along it, so the plane
  // y = 5 is (0, 1, 0, -5).
  float a = 0, b = 0, c = 0, d = 0;

  D3DXPLANE() = default;
  D3DXPLANE(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
  explicit D3DXPLANE(const float* v)
      : a(v ? v[0] : 0), b(v ? v[1] : 0), c(v ? v[2] : 0), d(v ? v[3] : 0) {}

  operator float*() { return &a; }
  operator const float*() const { return &a; }

  D3DXPLANE operator+() const { return *this; }
  // The same set of points, but with the normal facing the other way, so the signs of plane dot
  // products flip.
  D3DXPLANE operator-() const { return {-a, -b, -c, -d}; }
  // Scaling by a non-zero s keeps the same points but also scales the plane dot products, which
  // then stop being true distances.
  D3DXPLANE operator*(float s) const { return {a * s, b * s, c * s, d * s}; }
  D3DXPLANE operator/(float s) const { return {a / s, b / s, c / s, d / s}; }
  friend D3DXPLANE operator*(float s, const D3DXPLANE& p) { return p * s; }
  // Compares coefficients, not geometry: (0, 1, 0, -5) and (0, 2, 0, -10) describe one plane yet
  // are unequal.
  bool operator==(const D3DXPLANE& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
  bool operator!=(const D3DXPLANE& p) const { return !(*this == p); }
};

// A colour of four floats; packing to D3DCOLOR clamps each channel to [0, 1].
struct D3DXCOLOR : D3DCOLORVALUE {
  D3DXCOLOR() = default;
  // Implicit, so a packed colour can be passed where a D3DXCOLOR is expected. D3DCOLOR is a plain
  // 32-bit integer, so other integers convert here too.
  D3DXCOLOR(D3DCOLOR argb);
  D3DXCOLOR(float r_, float g_, float b_, float a_) : D3DCOLORVALUE{r_, g_, b_, a_} {}
  D3DXCOLOR(const D3DCOLORVALUE& c) : D3DCOLORVALUE(c) {}
  explicit D3DXCOLOR(const float* v)
      : D3DCOLORVALUE{v ? v[0] : 0, v ? v[1] : 0, v ? v[2] : 0, v ? v[3] : 0} {}

  // Lossy: anything outside [0, 1], and precision beyond 8 bits, is gone after packing. Do the
  // arithmetic in floats and pack last.
  operator D3DCOLOR() const;
  operator float*() { return &r; }
  operator const float*() const { return &r; }

  // Sums are not clamped, so intermediate values may exceed 1: 0.8 + 0.6 gives 1.4, and halving
  // that gives 0.7, where an early clamp would have given 0.5.
  D3DXCOLOR& operator+=(const D3DXCOLOR& c) {
    r += c.r;
    g += c.g;
    b += c.b;
    a += c.a;
    return *this;
  }
  D3DXCOLOR& operator-=(const D3DXCOLOR& c) {
    r -= c.r;
    g -= c.g;
    b -= c.b;
    a -= c.a;
    return *this;
  }
  // Alpha is scaled along with the colour, so halving opaque white gives (0.5, 0.5, 0.5, 0.5).
  D3DXCOLOR& operator*=(float s) {
    r *= s;
    g *= s;
    b *= s;
    a *= s;
    return *this;
  }
  D3DXCOLOR& operator/=(float s) {
    r /= s;
    g /= s;
    b /= s;
    a /= s;
    return *this;
  }
  D3DXCOLOR operator+() const { return *this; }
  D3DXCOLOR operator-() const { return {-r, -g, -b, -a}; }
  D3DXCOLOR operator+(const D3DXCOLOR& c) const { return {r + c.r, g + c.g, b + c.b, a + c.a}; }
  D3DXCOLOR operator-(const D3DXCOLOR& c) const { return {r - c.r, g - c.g, b - c.b, a - c.a}; }
  D3DXCOLOR operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
  D3DXCOLOR operator/(float s) const { return {r / s, g / s, b / s, a / s}; }
  friend D3DXCOLOR operator*(float s, const D3DXCOLOR& c) { return c * s; }
  bool operator==(const D3DXCOLOR& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(const D3DXCOLOR& c) const { return !(*this == c); }
};

// ---------------------------------------------------------------------------------------------
// Functions. Like D3DX, each writes into `out` and returns it; `out` may alias an input.
// A null `out` or input returns null and writes nothing.

// 2-vectors
float D3DXVec2Length(const D3DXVECTOR2* v);
float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b);
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v);
// s = 0 gives a and s = 1 gives b; s = 0.25 from (0, 0) to (8, 4) gives (2, 1).
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s);

// 3-vectors
float D3DXVec3Length(const D3DXVECTOR3* v);
// Skips the square root, so compare it with a squared distance: (3, 4, 0) gives 25, not 5.
float D3DXVec3LengthSq(const D3DXVECTOR3* v);
float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
// Order matters: x cross y is +z, and swapping the inputs negates the result.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s);
D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s);
// (x, y, z, 1) x M, divided by the resulting w. Where w is 0 the point has no finite image; the
// undivided x, y, z are returned instead of infinities.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 0) x M: directions and normals ignore the translation row.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 1) x M, all four components kept.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// Strides are in bytes; returns `out`.
D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, unsigned outStride, const D3DXVECTOR3* v,
                                         unsigned inStride, const D3DXMATRIX* m, unsigned count);

// 4-vectors
float D3DXVec4Length(const D3DXVECTOR4* v);
float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b);
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v);
D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float s);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);

// Matrices
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m);
// Order matters: scaling by 2 and then moving by 3 takes x = 1 to 5, while moving first takes it
// to 8.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
float D3DXMatrixDeterminant(const D3DXMATRIX* m);
// Null (and `out` untouched) when the matrix is singular; `determinant` may be null.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
// A zero factor makes the matrix singular, so D3DXMatrixInverse returns null for it.
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float x, float y, float z);
// Angles are in radians. A positive quarter turn takes +y to +z here, +z to +x about y, and +x to
// +y about z.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
// The axis need not be unit length; a zero axis gives the identity.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// Roll about z first, then pitch about x, then yaw about y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);
// Builds the view matrix: eye goes to the origin and at lands on +z. With eye (0, 0, -5) looking
// at the origin, the origin maps to (0, 0, 5). eye and at must differ, and up must not be parallel
// to the line between them, or no basis can be formed.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
// fovY is the full vertical angle in radians and aspect is width over height. Clip w is the view
// depth: with planes at 1 and 101, depth 1 gives z = 0 and depth 101 gives z = w = 101. The planes
// must differ, and zNear must be above 0.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear,
                                       float zFar);
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zNear, float zFar);
// Maps left..right and bottom..top to -1..1: with 0 and 800, x = 200 gives -0.5. Passing bottom =
// 600 and top = 0 makes y run downwards, as in screen coordinates.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom,
                                       float top, float zNear, float zFar);
// Flattens geometry onto `plane` as seen from `light` (w = 0: a direction, w = 1: a point).
D3DXMATRIX* D3DXMatrixShadow(D3DXMATRIX* out, const D3DXVECTOR4* light, const D3DXPLANE* plane);

// Quaternions (x, y, z, w)
D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out);
float D3DXQuaternionLength(const D3DXQUATERNION* q);
float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b);
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// Negates x, y and z and keeps w, which equals the inverse only for a unit quaternion.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q);
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// The rotation of `a` followed by the rotation of `b`.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                       const D3DXQUATERNION* b);
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);
// Stores the half angle: half a turn about y gives (0, 1, 0, 0).
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis,
                                           float angle);
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch,
                                                   float roll);
// Spherical interpolation along the shorter arc.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                    const D3DXQUATERNION* b, float t);

// Planes
float D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v);
// Treats v as a point, so d is added. With a unit normal this is the signed distance: plane (0, 1,
// 0, -5) and point (0, 8, 0) give 3.
float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v);
// Treats v as a direction and leaves d out, so the same inputs give 8.
float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v);
// Divides d as well as the normal by the normal's length, so the plane stays put: (0, 2, 0, -10)
// becomes (0, 1, 0, -5).
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p);
// d is minus the dot product of normal and point: (0, 5, 0) with normal (0, 1, 0) gives d = -5.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point,
                                    const D3DXVECTOR3* normal);
// Normal along (b - a) x (c - a), unit length; degenerate points give the zero plane.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b,
                               const D3DXVECTOR3* c);

// Colours
D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float s);
// Multiplies channel by channel, alpha included: (1, 0.5, 0.25, 1) by (0.5, 0.5, 1, 0.5) gives
// (0.5, 0.25, 0.25, 0.5).
D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b);
