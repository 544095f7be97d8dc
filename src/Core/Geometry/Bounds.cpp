/*
 * Keeps an axis-aligned box in two forms: its corners, and the centre and half size derived from
 * them. Boxes or other bounds widen the corners through Include, and the derived pair is then
 * recomputed. ContainsPoint and IntersectSegment read the derived pair while IntersectSphere reads
 * the corners, so both forms must agree before a query.
 */
#include "Core/Geometry/Bounds.h"

#include <cmath>

D3DXMATRIX LevelShadowMatrix;

void ResetLevelShadowMatrix() { LevelShadowMatrix = D3DXMATRIX(); }

namespace {

// Strict comparisons keep the old corner when an incoming coordinate is not a number.
void Include(D3DXVECTOR3& low, D3DXVECTOR3& high, const D3DXVECTOR3& lowIn,
             const D3DXVECTOR3& highIn) {
  low.x = lowIn.x < low.x ? lowIn.x : low.x;
  low.y = lowIn.y < low.y ? lowIn.y : low.y;
  low.z = lowIn.z < low.z ? lowIn.z : low.z;
  high.x = highIn.x > high.x ? highIn.x : high.x;
  high.y = highIn.y > high.y ? highIn.y : high.y;
  high.z = highIn.z > high.z ? highIn.z : high.z;
}

}  // namespace

void CPBounds::FromBoxes(const std::vector<CPBox>& boxes) {
  if (boxes.empty()) {
    // The same values UpdateCentre would derive, written directly without subtracting one extent
    // from the other.
    minimum = D3DXVECTOR3(kEmptyExtent, kEmptyExtent, kEmptyExtent);
    maximum = -minimum;
    halfSize = -minimum;
    centre = D3DXVECTOR3(0, 0, 0);
    return;
  }
  // Seeding from the first box keeps the origin out of the result unless a box covers it.
  minimum = boxes.front().worldMin;
  maximum = boxes.front().worldMax;
  for (const CPBox& box : boxes) Include(minimum, maximum, box.worldMin, box.worldMax);
  UpdateCentre();
}

void CPBounds::FromBox(const CPBox& box) {
  minimum = box.worldMin;
  maximum = box.worldMax;
  halfSize = (maximum - minimum) / 2.0f;
  centre = minimum + halfSize;
}

void CPBounds::Merge(const CPBounds& other) {
  Include(minimum, maximum, other.minimum, other.maximum);
  halfSize = (maximum - minimum) / 2.0f;
  centre = (minimum + maximum) / 2.0f;
}

void CPBounds::Grow(const CPBounds& other) {
  Include(minimum, maximum, other.minimum, other.maximum);
  halfSize = (maximum - minimum) / 2.0f;
  centre = minimum + halfSize;
}

void CPBounds::UpdateCentre() {
  halfSize = (maximum - minimum) / 2.0f;
  centre = (maximum + minimum) / 2.0f;
}

// Widens only the corners; centre and halfSize keep their old values until UpdateCentre runs.
void CPBounds::GrowByShadow() {
  // Copied first because Include moves minimum and maximum while the corners are still being read.
  const D3DXVECTOR3 low = minimum, high = maximum;
  for (int i = 0; i < 8; ++i) {
    // Each bit of i picks one axis: i = 5 gives high x, low y, high z.
    D3DXVECTOR3 corner((i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y,
                       (i & 4) ? high.z : low.z);
    // D3DXVec3Transform written out in its own order of operations.
    const D3DXMATRIX& m = LevelShadowMatrix;
    const D3DXVECTOR4 projected(corner.x * m._11 + corner.y * m._21 + corner.z * m._31 + m._41,
                                corner.x * m._12 + corner.y * m._22 + corner.z * m._32 + m._42,
                                corner.x * m._13 + corner.y * m._23 + corner.z * m._33 + m._43,
                                corner.x * m._14 + corner.y * m._24 + corner.z * m._34 + m._44);
    // A corner with no finite projection is skipped, so it cannot spoil the box.
    if (projected.w == 0.0f || !std::isfinite(projected.w)) continue;
    D3DXVECTOR3 onGround(projected.x / projected.w, projected.y / projected.w,
                         projected.z / projected.w);
    // Dividing by a tiny w can still overflow.
    if (!std::isfinite(onGround.x) || !std::isfinite(onGround.y) || !std::isfinite(onGround.z))
      continue;
    Include(minimum, maximum, onGround, onGround);
  }
}

bool CPBounds::ContainsPoint(const D3DXVECTOR3& point) const {
  // A point exactly on a face counts as outside.
  return std::fabs(centre.x - point.x) < halfSize.x && std::fabs(centre.y - point.y) < halfSize.y &&
         std::fabs(centre.z - point.z) < halfSize.z;
}

bool CPBounds::IntersectSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& direction,
                                float length) const {
  // Separating axes: the box's three and their crosses with the segment. Both sides of each cross
  // test use the half-segment d, so the test is exact for any length.
  const float h = length / 2.0f;
  const D3DXVECTOR3 d = direction * h;
  // From the segment's midpoint to the box centre. With start x -3, direction x 1 and length 4,
  // d.x is 2 and the midpoint -1; for a unit box half size at the origin, 1 is within 1 + 2, so x
  // does not separate them.
  const D3DXVECTOR3 e = centre - (start + d);
  const D3DXVECTOR3 ad(std::fabs(d.x), std::fabs(d.y), std::fabs(d.z));

  if (std::fabs(e.x) > halfSize.x + ad.x) return false;
  if (std::fabs(e.y) > halfSize.y + ad.y) return false;
  if (std::fabs(e.z) > halfSize.z + ad.z) return false;

  if (std::fabs(e.y * d.z - e.z * d.y) > halfSize.y * ad.z + halfSize.z * ad.y) return false;
  if (std::fabs(e.z * d.x - e.x * d.z) > halfSize.x * ad.z + halfSize.z * ad.x) return false;
  if (std::fabs(e.x * d.y - e.y * d.x) > halfSize.x * ad.y + halfSize.y * ad.x) return false;
  return true;
}

bool CPBounds::IntersectSphere(const D3DXVECTOR3& point, float radius) const {
  // Sums the squared distance to the nearest box point; an axis within the box adds nothing. Gaps
  // of 3 and 4 give 25, which radius 5 just touches.
  float squared = 0.0f;
  auto axis = [&squared](float c, float low, float high) {
    if (c < low)
      squared += (low - c) * (low - c);
    else if (c > high)
      squared += (c - high) * (c - high);
  };
  axis(point.x, minimum.x, maximum.x);
  axis(point.y, minimum.y, maximum.y);
  axis(point.z, minimum.z, maximum.z);
  return squared <= radius * radius;
}
