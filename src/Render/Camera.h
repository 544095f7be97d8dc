#pragma once
// Cameras: the matrices a render layer is drawn with. A base camera just holds them; a
// perspective camera derives them from eye, target, up, field of view and clip distances, keeps a
// direction-only view for the sky, and the six frustum planes for visibility tests. All maths is
// in Direct3D's conventions (row vectors, left-handed, clip z in [0, w]) on every backend.

#include "Core/Geometry/Box.h"
#include "Core/RefObject.h"
#include "Platform/Math/D3DMath.h"

class CPBaseCamera : public CPRefObject {
 public:
  CPBaseCamera();
  CP_OBJECT_SIZE(CPBaseCamera)
  std::string TypeName() const override { return "CPBaseCamera"; }

  // The interface camera carries its orthographic matrix here and keeps an identity projection.
  void SetView(const D3DXMATRIX& matrix) { view = matrix; }

  D3DXMATRIX view;
  D3DXMATRIX projection;
  D3DXMATRIX skyProjection;  // the projection with its far plane at 1000
  D3DXMATRIX skyView;        // from the origin in the viewing direction
  D3DXMATRIX skyViewInverse;
};

class CPPerspectiveCamera : public CPBaseCamera {
 public:
  // Order: near, far, left, right, top, bottom.
  static constexpr int kPlaneCount = 6;
  static constexpr float kSkyFarPlane = 1000.0f;

  CPPerspectiveCamera() = default;
  CP_OBJECT_SIZE(CPPerspectiveCamera)
  std::string TypeName() const override { return "CPPerspectiveCamera"; }

  // Rebuilds what the dirty flags name: the views, the projections, then their products,
  // inverses and the frustum planes. Nothing changes when neither flag is set.
  void Update();

  // False only when all eight corners of the axis-aligned box lie on the outer side of one plane
  // (a value of 0 counts as outside). Conservative: a box beside a frustum edge may pass.
  bool IsBoxVisible(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum) const;
  // The same test for an oriented box's eight world corners.
  bool IsBoxVisible(const CPBox& box) const;
  // The same test for any eight points (a box's world corners).
  bool AreCornersVisible(const D3DXVECTOR3 (&corners)[8]) const;

  D3DXVECTOR3* GetEye() { return &eye; }
  D3DXVECTOR3* GetTarget() { return &target; }

  // The current game camera: written by the chase camera, read by the frame, sprites and
  // particles. Null until set; tests put it back with ResetCurrent.
  static inline CPPerspectiveCamera* Current = nullptr;
  static void ResetCurrent() { Current = nullptr; }

  // World space, normals inward, not normalised: a point inside gives a positive value.
  D3DXPLANE planes[kPlaneCount];
  D3DXVECTOR3 target;
  D3DXVECTOR3 eye;
  D3DXVECTOR3 up;
  float fieldOfView = 0.0f;
  float nearPlane = 0.0f;
  float farPlane = 0.0f;
  bool projectionDirty = false;
  bool viewDirty = false;
  D3DXMATRIX viewProjection;
  D3DXMATRIX viewInverse;
  D3DXMATRIX viewProjectionInverse;
  D3DXMATRIX skyViewProjection;

 private:
  void BuildFrustumPlanes();
};
