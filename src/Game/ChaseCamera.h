#pragma once
// The race's chase camera: two perspective sub-cameras that always get the same view, the first
// being the game's current camera. The level creates it at load; the race frame feeds and updates
// it (added with the race).

#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Core/RefObject.h"
#include "Platform/Math/D3DMath.h"
#include "Render/Camera.h"
#include "Render/RenderBlock.h"

class CPGameObject;
class CPMaterial;

class CPCamera : public CPRefObject {
 public:
  static constexpr float kSecondFarPlane = 2000.0f;

  // Both sub-cameras: up (0, 0, 1), near 1, field of view currentFov in radians, far the setting
  // "distance" (first) or 2000 (second); the first becomes the current camera.
  CPCamera();
  // Deletes the sub-cameras; the current camera is cleared when it is the first.
  ~CPCamera() override;
  CP_OBJECT_SIZE(CPCamera)
  std::string TypeName() const override { return "CPCamera"; }

  CPPerspectiveCamera* GetPerspectiveCamera() const { return mainCamera.get(); }
  CPPerspectiveCamera* GetSecondCamera() const { return secondCamera.get(); }
  void AttachToLayer(std::int32_t layer);
  void AttachSecondToLayer(std::int32_t layer);
  // The target distance; the current one takes it too while it is still 0.
  void SetDistance(float d);
  void SetHeading(float a) {
    heading = a;
    changed = true;
  }
  void SetPitch(float a) {
    pitch = a;
    changed = true;
  }
  float GetHeading() const { return heading; }
  // Reduced into [0, 2 pi).
  void SetRequestedHeading(float a);
  // The explicit view of the "camera3" preset.
  void SetView(const D3DXVECTOR3& target, const D3DXVECTOR3& eye, const D3DXVECTOR3& up);
  // The field of view the current one approaches; the first value is taken at once.
  void SetFOV(float degrees);
  D3DXVECTOR3 GetEyePosition() const { return mainCamera->eye; }
  // Once per race frame, after the race frame has fed the followed vehicle's state: smooths
  // distance, field of view, heading and pitch, adds the crash shake and writes both sub-cameras.
  void Update();

  D3DXVECTOR3 sideAxis;
  float yawOffset = 0.0f;
  float currentDistance = 0.0f;
  float targetDistance = 0.0f;
  float heading = -std::numbers::pi_v<float> / 2;
  float requestedHeading = 0.0f;
  float pitch = 0.0f;
  bool changed = true;
  float currentFov = 0.0f;
  float targetFov = 0.0f;
  D3DXVECTOR3 followPoint;
  // The side view of the "camera3" preset.
  bool fixedView = false;
  D3DXVECTOR3 shakeGoal;
  D3DXVECTOR3 shakeOffset;
  float shakeSpeed = 0.0f;
  float angleDiv = 0.0f;
  float lastSpeed = 0.0f;
  float vehicleSpeed = 0.0f;
  float shakeAmount = 0.0f;
  float distanceDiv = 0.0f;
  D3DXVECTOR3 fixedTarget;
  D3DXVECTOR3 fixedEye;
  D3DXVECTOR3 fixedUp;
  float pitchInput = 0.0f;
  float pitchOffset = 0.0f;
  float smoothYaw = 0.0f;

 private:
  void UpdateFixedView();
  void UpdateChaseView();
  // Both sub-cameras get the view; the projection uses the level's field of view until one is
  // set, since a zero angle has no projection.
  void WriteView(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up);
  void WriteFov();

  // The followed heading of the last update with a horizontal forward.
  float baseHeading_ = -std::numbers::pi_v<float> / 2;
  // The level's wall-clock timer when the pause began; negative while the game runs.
  float pauseStart_ = -1.0f;
  std::unique_ptr<CPPerspectiveCamera> mainCamera;
  std::unique_ptr<CPPerspectiveCamera> secondCamera;
};

// The race's map in the lower left corner: a 200 x 200 quad showing a window of the level's map
// texture around the player, turned with the heading, under two blur masks. It writes its own
// four vertices and six indices.
class CPMiniMap : public CPRenderable {
 public:
  static constexpr float kQuadSize = 200.0f;
  static constexpr float kMargin = 40.0f;

  CPMiniMap();
  ~CPMiniMap() override;
  CP_OBJECT_SIZE(CPMiniMap)
  std::string TypeName() const override { return "CPMiniMap"; }

  // The level's name and its two map extents: window size, material, quad corner, symbols.
  void Load(const std::string& name, float width, float height);
  // The material's textures: the first blur mask, the level's map (levels 1-12), the second mask.
  static std::vector<std::string> MapTextures(std::int32_t levelNumber);
  // Only x and y of the position count.
  void SetPosition(const D3DXVECTOR3& position, float angle);
  // What the checkpoint indicator points at: an object shows the arrow and the checkpoint symbol
  // and makes the arrow the active symbol; null hides the checkpoint symbol and clears the active
  // one (the arrow keeps its flag).
  void SetTarget(CPGameObject* object);

  bool IsInstanced() const override { return false; }
  void SetInstanced(bool) override {}
  std::int32_t GetVertexCount() override { return 4; }
  std::int32_t GetIndexCount() override { return 6; }
  void FillVertices(CPVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex,
                    std::int32_t unused) override;
  // The indices are written with the vertices.
  void FillIndices(std::uint16_t*, std::int32_t, std::int32_t*, std::int32_t*) override {}
  CPRefPtr<CPMaterial> GetMaterial() override;

  std::string levelName;
  float mapCentre[2] = {0.0f, 0.0f};
  float extentX = 0.0f;
  float extentY = 0.0f;
  float mapAngle = 0.0f;
  float screenX = 0.0f;
  float screenY = 0.0f;
  CPRefPtr<CPGameObject> symbols;
  CPRefPtr<CPGameObject> arrowSymbol;
  CPRefPtr<CPGameObject> checkpointSymbol;
  CPRefPtr<CPGameObject> target;
  CPRefPtr<CPGameObject> activeSymbol;
  CPRefPtr<CPMaterial> material;
  float halfWindow = 0.175f;
};
