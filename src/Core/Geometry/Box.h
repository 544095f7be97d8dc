#pragma once
// An oriented box kept with its world-space corners, face planes and axis-aligned extent.
//
// Corners, before the transform, with c the centre and h the half-size (signs of the offsets on
// x, y, z): 0 (-,-,-), 1 (+,-,-), 2 (+,+,-), 3 (-,+,-), 4 (-,-,+), 5 (+,-,+), 6 (+,+,+), 7 (-,+,+).
// Faces 0..5 face -z, +x, +y, -x, -y, +z; their planes are not normalised and point out of the box
// unless the world matrix mirrors it.

#include <array>

#include "Platform/Math/D3DMath.h"

class CPBox {
 public:
  // Smallest half-size Update lets through; smaller and NaN components are raised to it.
  static constexpr float kMinHalfSize = 0.001f;

  CPBox() : CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)) {}
  // Stores both, all matrices identity, extent centre -/+ half-size; no corners or planes yet.
  CPBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& halfSize);
  virtual ~CPBox() = default;
  CPBox(const CPBox&) = default;
  CPBox& operator=(const CPBox&) = default;

  // Recomputes corners, planes and extent from centre, half-size and world matrix.
  void Update();
  // Nearest face the ray enters from outside, nearer than distance: distance and plane take its
  // values. A ray starting inside an ordinary box hits nothing. When the origin is in front of all
  // six planes (a mirrored box) distance becomes 0 and the result is true.
  bool IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float& distance,
                    D3DXPLANE& plane) const;

  D3DXVECTOR3 centre;
  D3DXVECTOR3 halfSize;
  // Copied with the box; the box's own operations do not use it.
  D3DXMATRIX localMatrix;
  std::array<D3DXVECTOR3, 8> corners{};
  std::array<D3DXPLANE, 6> planes{};
  D3DXVECTOR3 worldMin;
  D3DXVECTOR3 worldMax;
  // Set by the owner before Update (a game object: placement x its own world matrix).
  D3DXMATRIX worldMatrix;
  // The box's placement relative to its owner, set by whoever creates it.
  D3DXMATRIX placementMatrix;
};
