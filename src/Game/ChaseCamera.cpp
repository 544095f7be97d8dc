#include "Game/ChaseCamera.h"

#include <algorithm>

#include "Core/Settings.h"
#include "Game/LevelRenderLink.h"

namespace {
void SetUpSubCamera(CPPerspectiveCamera& camera, float fovDegrees, float farPlane) {
  camera.up = D3DXVECTOR3(0, 0, 1);
  camera.nearPlane = 1.0f;
  camera.fieldOfView = fovDegrees * std::numbers::pi_v<float> / 180.0f;
  camera.farPlane = farPlane;
  camera.projectionDirty = true;
  camera.viewDirty = true;
}
}  // namespace

CPCamera::CPCamera()
    : mainCamera(std::make_unique<CPPerspectiveCamera>()),
      secondCamera(std::make_unique<CPPerspectiveCamera>()) {
  CPPerspectiveCamera::Current = mainCamera.get();
  SetUpSubCamera(*mainCamera, currentFov, static_cast<float>(SettingDistance));
  SetUpSubCamera(*secondCamera, currentFov, kSecondFarPlane);
}

CPCamera::~CPCamera() {
  if (CPPerspectiveCamera::Current == mainCamera.get()) CPPerspectiveCamera::ResetCurrent();
}

void CPCamera::AttachToLayer(std::int32_t layer) {
  LevelRenderLink().SetLayerCamera(layer, mainCamera.get());
}

void CPCamera::AttachSecondToLayer(std::int32_t layer) {
  LevelRenderLink().SetLayerCamera(layer, secondCamera.get());
}

void CPCamera::SetDistance(float d) {
  targetDistance = d;
  if (currentDistance == 0.0f) currentDistance = d;
  changed = true;
}

void CPMiniMap::Load(const std::string& name, float width, float height) {
  levelName = name;
  extentX = extentY = std::max(width, height);
}
