/*
 * Keeps a perspective camera's matrices and frustum planes up to date and tests boxes against the
 * planes. Update rebuilds the parts whose dirty flag is set, then the combined matrices, their
 * inverse and the planes. The visibility tests read those planes, so Update has to run after a
 * change to the camera and before boxes are tested.
 */
#include "Render/Camera.h"

#include "Core/Settings.h"

CPBaseCamera::CPBaseCamera() {
  D3DXMatrixIdentity(&view);
  D3DXMatrixIdentity(&projection);
  D3DXMatrixIdentity(&skyView);
  D3DXMatrixIdentity(&skyViewInverse);
}

namespace {

// Floating point: integer division would make 640 x 480 square.
float ScreenAspect() {
  if (SettingScreenWidth <= 0 || SettingScreenHeight <= 0) return 1.0f;
  return static_cast<float>(SettingScreenWidth) / static_cast<float>(SettingScreenHeight);
}

// Corner i of the clip volume: x from bit 0, y from bit 1, z (0 or 1) from bit 2.
D3DXVECTOR3 ClipCorner(int i) {
  return {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : 0.0f};
}

// Three clip corners of each plane: near, far, left, right, top, bottom.
constexpr int kPlaneCorners[CPPerspectiveCamera::kPlaneCount][3] = {
    {0, 1, 2}, {4, 5, 6}, {0, 2, 4}, {1, 3, 5}, {2, 3, 6}, {0, 1, 4}};

// Positive on the side the normal points to. The planes are not normalised, so the sign is
// meaningful but the value is not a distance.
float PlaneValue(const D3DXPLANE& plane, const D3DXVECTOR3& point) {
  return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

}  // namespace

void CPPerspectiveCamera::Update() {
  // Remembered because the blocks below clear the flags, and the combined matrices depend on both.
  const bool viewChanged = viewDirty;
  const bool projectionChanged = projectionDirty;
  if (viewDirty) {
    D3DXMatrixLookAtLH(&view, &eye, &target, &up);
    viewDirty = false;
    // The inverse fails on a singular view, for instance when eye and target coincide; identity
    // keeps the matrix defined.
    if (!D3DXMatrixInverse(&viewInverse, nullptr, &view)) D3DXMatrixIdentity(&viewInverse);
    D3DXVECTOR3 direction = target - eye;
    D3DXVec3Normalize(&direction, &direction);
    // The sky's view keeps the direction but sits at the origin, so moving the camera does not
    // shift the sky.
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    D3DXMatrixLookAtLH(&skyView, &origin, &direction, &up);
    if (!D3DXMatrixInverse(&skyViewInverse, nullptr, &skyView)) D3DXMatrixIdentity(&skyViewInverse);
  }
  if (projectionDirty) {
    const float aspect = ScreenAspect();
    D3DXMatrixPerspectiveFovLH(&projection, fieldOfView, aspect, nearPlane, farPlane);
    D3DXMatrixPerspectiveFovLH(&skyProjection, fieldOfView, aspect, nearPlane, kSkyFarPlane);
    projectionDirty = false;
  }
  if (!viewChanged && !projectionChanged) return;
  D3DXMatrixMultiply(&viewProjection, &view, &projection);
  D3DXMatrixMultiply(&skyViewProjection, &skyView, &skyProjection);
  if (!D3DXMatrixInverse(&viewProjectionInverse, nullptr, &viewProjection))
    D3DXMatrixIdentity(&viewProjectionInverse);
  BuildFrustumPlanes();
}

void CPPerspectiveCamera::BuildFrustumPlanes() {
  D3DXVECTOR3 corners[8];
  D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 8; ++i) {
    const D3DXVECTOR3 clip = ClipCorner(i);
    D3DXVec3TransformCoord(&corners[i], &clip, &viewProjectionInverse);
    centre += corners[i] * 0.125f;
  }
  for (int p = 0; p < kPlaneCount; ++p) {
    const D3DXVECTOR3& p0 = corners[kPlaneCorners[p][0]];
    const D3DXVECTOR3 edge1 = corners[kPlaneCorners[p][1]] - p0;
    const D3DXVECTOR3 edge2 = corners[kPlaneCorners[p][2]] - p0;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &edge1, &edge2);
    D3DXPLANE plane(normal.x, normal.y, normal.z, -D3DXVec3Dot(&normal, &p0));
    // The frustum's centre is inside, whatever handedness the matrices have.
    if (PlaneValue(plane, centre) < 0.0f) plane = -plane;
    planes[p] = plane;
  }
}

// A box is rejected when all eight corners lie outside one and the same plane. A large box around
// the frustum is therefore kept even with no corner inside, and some boxes near its edges pass
// although they are out of view.
bool CPPerspectiveCamera::AreCornersVisible(const D3DXVECTOR3 (&corners)[8]) const {
  for (const D3DXPLANE& plane : planes) {
    bool anyInside = false;
    for (const D3DXVECTOR3& corner : corners) {
      if (PlaneValue(plane, corner) > 0.0f) {
        anyInside = true;
        break;
      }
    }
    if (!anyInside) return false;
  }
  return true;
}

bool CPPerspectiveCamera::IsBoxVisible(const D3DXVECTOR3& minimum,
                                       const D3DXVECTOR3& maximum) const {
  D3DXVECTOR3 corners[8];
  // The bits pick a corner as in ClipCorner: i = 5 takes maximum x, minimum y and maximum z.
  for (int i = 0; i < 8; ++i)
    corners[i] = {(i & 1) ? maximum.x : minimum.x, (i & 2) ? maximum.y : minimum.y,
                  (i & 4) ? maximum.z : minimum.z};
  return AreCornersVisible(corners);
}

bool CPPerspectiveCamera::IsBoxVisible(const CPBox& box) const {
  D3DXVECTOR3 corners[8];
  for (std::size_t i = 0; i < 8; ++i) corners[i] = box.corners[i];
  return AreCornersVisible(corners);
}
