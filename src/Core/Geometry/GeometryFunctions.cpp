/*
 * Supplies the ray-plane distance and point-in-triangle test that together find where a ray meets
 * a face, plus arc functions that accept out-of-range input.
 */
#include "Core/Geometry/GeometryFunctions.h"

#include <cmath>

float RayPlaneDistance(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                       const D3DXPLANE& plane) {
  float denominator = plane.a * direction.x + plane.b * direction.y + plane.c * direction.z;
  // Parallel rays, rays leaving through the back and NaN all end here, so the division below never
  // sees zero.
  if (!(denominator < 0.0f)) return -1.0f;
  return -(plane.a * origin.x + plane.b * origin.y + plane.c * origin.z + plane.d) / denominator;
}

namespace {

struct Point2 {
  float u, v;
};

// Whether the edge from a to b covers p.u (half-open) and passes at or above p.v there.
bool EdgeCrossesAbove(Point2 a, Point2 b, Point2 p) {
  // An edge with equal u at both ends has an empty span and is rejected before the division by b.u
  // - a.u.
  float low = std::fmin(a.u, b.u);
  float high = std::fmax(a.u, b.u);
  if (!(low <= p.u && p.u < high)) return false;
  float vAtU = a.v + (b.v - a.v) / (b.u - a.u) * (p.u - a.u);
  return vAtU >= p.v;
}

}  // namespace

bool PointInTriangle(const D3DXVECTOR3& point, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                     const D3DXVECTOR3& c) {
  D3DXVECTOR3 ab = a - b;
  D3DXVECTOR3 cb = c - b;
  D3DXVECTOR3 n;
  D3DXVec3Cross(&n, &ab, &cb);
  float nx = std::fabs(n.x), ny = std::fabs(n.y), nz = std::fabs(n.z);

  // Drop the axis the normal leans on most; a NaN normal fits none of the three.
  auto project = [&](const D3DXVECTOR3& q) -> Point2 {
    if (nz >= nx && nz >= ny) return {q.x, q.y};
    if (ny >= nz && ny >= nx) return {q.x, q.z};
    return {q.y, q.z};
  };
  if (!(nz >= nx && nz >= ny) && !(ny >= nz && ny >= nx) && !(nx >= nz && nx >= ny)) return false;

  Point2 p = project(point), pa = project(a), pb = project(b), pc = project(c);
  // For (0,0), (4,0), (0,4), the point (1,1) has only the sloping edge above it, at v = 3, and is
  // inside. The point (1,-1) has two edges above it and (1,4) none, so both are outside.
  int crossed =
      EdgeCrossesAbove(pa, pb, p) + EdgeCrossesAbove(pb, pc, p) + EdgeCrossesAbove(pc, pa, p);
  return crossed == 1;
}

float ClampedAcos(float x) {
  // Without this, fmin would discard the NaN and return 1, giving an angle of 0 instead of pi.
  if (std::isnan(x)) x = -1.0f;
  return std::acos(std::fmax(-1.0f, std::fmin(1.0f, x)));
}

float ClampedAsin(float x) {
  if (std::isnan(x)) x = -1.0f;
  return std::asin(std::fmax(-1.0f, std::fmin(1.0f, x)));
}
