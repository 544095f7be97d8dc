#pragma once
// Small geometric tests shared by boxes, bounds and their callers.

#include "Platform/Math/D3DMath.h"

// Distance along the ray to the plane, in units of the direction's length; negative when the plane
// lies behind the origin. -1 unless the ray runs against the plane's normal (toward its front).
float RayPlaneDistance(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                       const D3DXPLANE& plane);

// Whether the point, assumed to lie in the triangle's plane, is inside the triangle. The test
// projects onto the plane of the two axes the triangle faces least and counts crossed edges; an
// edge covers the half-open span [min u, max u), so a point under a shared vertex counts once.
bool PointInTriangle(const D3DXVECTOR3& point, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                     const D3DXVECTOR3& c);

// Arc cosine and arc sine in radians of the argument clamped to [-1, 1]; NaN counts as -1.
float ClampedAcos(float x);
float ClampedAsin(float x);
