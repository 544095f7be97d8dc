/*
 * Turns an oriented box into world-space corners, face planes and an axis-aligned extent, and
 * tests rays against the result. CPBox::Update carries the corners through the world matrix and
 * derives planes and extent from them; IntersectRay then reads only corners and planes. Update
 * must therefore run after a change to centre, half-size or world matrix, or the ray test answers
 * for the earlier box. The index tables share one corner numbering and one face order, so they can
 * only change together.
 */
#include "Core/Geometry/Box.h"

#include "Core/Geometry/GeometryFunctions.h"

namespace {

struct CornerSigns {
  float x, y, z;
};
constexpr CornerSigns kCornerSigns[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                         {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

// Each plane passes through its first corner with normal (second - first) x (third - first).
constexpr int kFaceCorners[6][3] = {{0, 2, 1}, {1, 6, 5}, {2, 7, 6},
                                    {3, 4, 7}, {0, 5, 4}, {5, 7, 4}};

// The two triangles that cover each face for the ray test.
constexpr int kFaceTriangles[6][2][3] = {{{0, 1, 2}, {0, 2, 3}}, {{1, 5, 6}, {1, 2, 6}},
                                         {{2, 6, 7}, {2, 7, 3}}, {{3, 4, 7}, {3, 4, 0}},
                                         {{0, 4, 5}, {0, 5, 1}}, {{4, 5, 6}, {4, 6, 7}}};

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

}  // namespace

CPBox::CPBox(const D3DXVECTOR3& centre_, const D3DXVECTOR3& halfSize_)
    : centre(centre_),
      halfSize(halfSize_),
      localMatrix(Identity()),
      worldMin(centre_ - halfSize_),
      worldMax(centre_ + halfSize_),
      worldMatrix(Identity()),
      placementMatrix(Identity()) {}

// A zero half-size would flatten four faces to zero area and give them zero normals.
// RayPlaneDistance returns -1 for such a plane, so no ray could hit those faces; the minimum size
// prevents this.
void CPBox::Update() {
  // Written so that NaN fails the test as well as sizes below the minimum.
  if (!(halfSize.x >= kMinHalfSize)) halfSize.x = kMinHalfSize;
  if (!(halfSize.y >= kMinHalfSize)) halfSize.y = kMinHalfSize;
  if (!(halfSize.z >= kMinHalfSize)) halfSize.z = kMinHalfSize;

  // D3DXVec3Transform, D3DXVec3Cross and D3DXVec3Dot written out in their own order of
  // operations: the same bits, without a call per corner and face.
  const D3DXMATRIX& m = worldMatrix;
  for (int i = 0; i < 8; ++i) {
    const float x = centre.x + kCornerSigns[i].x * halfSize.x;
    const float y = centre.y + kCornerSigns[i].y * halfSize.y;
    const float z = centre.z + kCornerSigns[i].z * halfSize.z;
    // Points are row vectors, so the translation sits in the fourth row. An affine matrix gives w
    // = 1.
    const float w = x * m._14 + y * m._24 + z * m._34 + m._44;
    corners[i] = D3DXVECTOR3((x * m._11 + y * m._21 + z * m._31 + m._41) / w,
                             (x * m._12 + y * m._22 + z * m._32 + m._42) / w,
                             (x * m._13 + y * m._23 + z * m._33 + m._43) / w);
  }

  for (int f = 0; f < 6; ++f) {
    const D3DXVECTOR3& first = corners[kFaceCorners[f][0]];
    const D3DXVECTOR3 a = corners[kFaceCorners[f][1]] - first;
    const D3DXVECTOR3 b = corners[kFaceCorners[f][2]] - first;
    // With centre 0, half-size 1 and an identity matrix, face 0 has a = (2,2,0) and b = (2,0,0),
    // so the normal is (0,0,-4) and d is -4: the plane z = -1, facing -z.
    const D3DXVECTOR3 normal(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    planes[f] = D3DXPLANE(normal.x, normal.y, normal.z,
                          -(normal.x * first.x + normal.y * first.y + normal.z * first.z));
  }

  worldMin = worldMax = corners[0];
  for (const D3DXVECTOR3& c : corners) {
    worldMin.x = c.x < worldMin.x ? c.x : worldMin.x;
    worldMin.y = c.y < worldMin.y ? c.y : worldMin.y;
    worldMin.z = c.z < worldMin.z ? c.z : worldMin.z;
    worldMax.x = c.x > worldMax.x ? c.x : worldMax.x;
    worldMax.y = c.y > worldMax.y ? c.y : worldMax.y;
    worldMax.z = c.z > worldMax.z ? c.z : worldMax.z;
  }
}

bool CPBox::IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float& distance,
                         D3DXPLANE& plane) const {
  int inFront = 0;
  for (const D3DXPLANE& p : planes)
    if (p.a * origin.x + p.b * origin.y + p.c * origin.z + p.d > 0.0f) ++inFront;
  // On this path plane keeps the caller's value.
  if (inFront == 6) {
    distance = 0.0f;
    return true;
  }

  bool hit = false;
  for (int f = 0; f < 6; ++f) {
    float d = RayPlaneDistance(origin, direction, planes[f]);
    // Because distance shrinks with each hit, the nearest face wins whatever the face order. The
    // lower bound drops the -1 of faces the ray does not run against, and NaN fails too.
    if (!(d < distance && d >= 0.0f)) continue;
    D3DXVECTOR3 point = origin + direction * d;
    for (const auto& tri : kFaceTriangles[f]) {
      if (PointInTriangle(point, corners[tri[0]], corners[tri[1]], corners[tri[2]])) {
        distance = d;
        plane = planes[f];
        hit = true;
        break;
      }
    }
  }
  return hit;
}
