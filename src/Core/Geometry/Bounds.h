#pragma once
// An axis-aligned box kept as minimum, maximum, half-size and centre. Half-size and centre follow
// from minimum and maximum only where an operation says so.

#include <vector>

#include "Core/Geometry/Box.h"
#include "Platform/Math/D3DMath.h"

// The level's planar-shadow matrix; all zeros until a level sets it.
extern D3DXMATRIX LevelShadowMatrix;
void ResetLevelShadowMatrix();

class CPBounds {
 public:
  // The "nothing" extent: every merge with real bounds yields those bounds.
  static constexpr float kEmptyExtent = 1000000.0f;

  // An empty list gives minimum +1e6 and maximum -1e6 (centre 0, half-size -1e6, so every test
  // against it fails); otherwise the boxes' world extent.
  void FromBoxes(const std::vector<CPBox>& boxes);
  void FromBox(const CPBox& box);
  // Both grow to include the other and recompute half-size and centre; they differ only in how
  // the centre is computed, which can differ in the last bit.
  void Merge(const CPBounds& other);
  void Grow(const CPBounds& other);
  void UpdateCentre();
  // Grows minimum and maximum by the eight corners carried through LevelShadowMatrix; corners the
  // matrix sends to infinity (w 0 or not finite) are skipped. Half-size and centre stay.
  void GrowByShadow();

  // Strictly inside on all three axes; a point on a face is outside.
  bool ContainsPoint(const D3DXVECTOR3& point) const;
  // Whether the segment from start to start + direction x length (unit direction) touches the box.
  bool IntersectSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& direction, float length) const;
  // Squared distance from the sphere's centre to the box at most radius squared.
  bool IntersectSphere(const D3DXVECTOR3& centre, float radius) const;

  D3DXVECTOR3 minimum;
  D3DXVECTOR3 maximum;
  D3DXVECTOR3 halfSize;
  D3DXVECTOR3 centre;
};
