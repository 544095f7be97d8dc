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

void CPBox::Update() {
  // Written so that NaN fails the test as well as sizes below the minimum.
  if (!(halfSize.x >= kMinHalfSize)) halfSize.x = kMinHalfSize;
  if (!(halfSize.y >= kMinHalfSize)) halfSize.y = kMinHalfSize;
  if (!(halfSize.z >= kMinHalfSize)) halfSize.z = kMinHalfSize;

  for (int i = 0; i < 8; ++i) {
    D3DXVECTOR3 local(centre.x + kCornerSigns[i].x * halfSize.x,
                      centre.y + kCornerSigns[i].y * halfSize.y,
                      centre.z + kCornerSigns[i].z * halfSize.z);
    D3DXVECTOR4 moved;
    D3DXVec3Transform(&moved, &local, &worldMatrix);
    corners[i] = D3DXVECTOR3(moved.x / moved.w, moved.y / moved.w, moved.z / moved.w);
  }

  for (int f = 0; f < 6; ++f) {
    const D3DXVECTOR3& first = corners[kFaceCorners[f][0]];
    D3DXVECTOR3 toSecond = corners[kFaceCorners[f][1]] - first;
    D3DXVECTOR3 toThird = corners[kFaceCorners[f][2]] - first;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &toSecond, &toThird);
    planes[f] = D3DXPLANE(normal.x, normal.y, normal.z, -D3DXVec3Dot(&normal, &first));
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
  if (inFront == 6) {
    distance = 0.0f;
    return true;
  }

  bool hit = false;
  for (int f = 0; f < 6; ++f) {
    float d = RayPlaneDistance(origin, direction, planes[f]);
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
