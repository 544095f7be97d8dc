/*
 * Turns the followed vehicle's state into the race view and builds the quad for the small map.
 * Setters store what the view should become; Update then either writes the fixed view or eases
 * distance, field of view and angles towards their targets, places the eye behind the follow point
 * and gives both sub-cameras the same result. The eased values persist between frames, so an
 * update starts from what the last one left, sideAxis included. The map needs Load first and then
 * SetPosition as the player moves, because FillVertices derives its texture window from what those
 * two store.
 */
#include "Game/ChaseCamera.h"

#include <algorithm>
#include <cmath>

#include "Core/FrameValues.h"
#include "Core/Geometry/GeometryFunctions.h"
#include "Core/Random.h"
#include "Core/Settings.h"
#include "Game/Car.h"
#include "Game/Level.h"
#include "Game/LevelRenderLink.h"
#include "Game/Vehicle.h"
#include "Render/GameObject.h"
#include "Render/Material.h"
#include "Render/MaterialManager.h"

namespace {
// The angle arrives in degrees and is stored in radians: 50 becomes about 0.873. The constructor
// passes currentFov while it is still 0, and the WriteFov call that follows replaces that zero
// angle.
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
  WriteFov();
}

CPCamera::~CPCamera() {
  // Another camera may have become current in the meantime, and that one has to stay.
  if (CPPerspectiveCamera::Current == mainCamera.get()) CPPerspectiveCamera::ResetCurrent();
  // The attach methods handed out raw pointers, so both are withdrawn here, before the members
  // free the cameras.
  LevelRenderLink().ForgetLayerCamera(mainCamera.get());
  LevelRenderLink().ForgetLayerCamera(secondCamera.get());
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

void CPCamera::SetRequestedHeading(float a) {
  constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;
  // fmod keeps the sign of its input: -1 stays -1, and the next line lifts it to about 5.28.
  a = std::fmod(a, kTurn);
  if (a < 0.0f) a += kTurn;
  if (!(a < kTurn)) a = 0.0f;  // -tiny + 2 pi rounds to 2 pi; a NaN stays out of the range too
  requestedHeading = a;
  changed = true;
}

void CPCamera::SetView(const D3DXVECTOR3& target, const D3DXVECTOR3& eye, const D3DXVECTOR3& up) {
  fixedTarget = target;
  fixedEye = eye;
  fixedUp = up;
  changed = true;
}

void CPCamera::SetFOV(float degrees) {
  targetFov = degrees;
  if (currentFov == 0.0f) {
    currentFov = degrees;
    WriteFov();
  }
}

void CPCamera::WriteFov() {
  float degrees = currentFov;
  // currentFov itself stays 0, so the level's value is looked up again on each call until SetFOV
  // supplies one.
  if (degrees == 0.0f) degrees = CPLevel::Instance ? CPLevel::Instance->cameraFov : 50.0f;
  for (CPPerspectiveCamera* camera : {mainCamera.get(), secondCamera.get()}) {
    camera->fieldOfView = degrees * std::numbers::pi_v<float> / 180.0f;
    camera->projectionDirty = true;
  }
}

void CPCamera::WriteView(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up) {
  for (CPPerspectiveCamera* camera : {mainCamera.get(), secondCamera.get()}) {
    camera->eye = eye;
    camera->target = target;
    camera->up = up;
    camera->viewDirty = true;
  }
}

void CPCamera::Update() {
  if (fixedView)
    UpdateFixedView();
  else
    UpdateChaseView();
}

void CPCamera::UpdateFixedView() {
  if (changed) WriteView(fixedEye, fixedTarget, fixedUp);
  mainCamera->Update();
  secondCamera->Update();
}

void CPCamera::UpdateChaseView() {
  constexpr float kPi = std::numbers::pi_v<float>;
  constexpr float kTurn = 2.0f * kPi;
  if (!changed && heading == requestedHeading) return;
  CPLevel* level = CPLevel::Instance;
  CPVehicle* followed = level ? level->viewVehicle : nullptr;
  const CPCar* car = followed ? dynamic_cast<const CPCar*>(followed->GetCar()) : nullptr;
  const bool crashed = car && car->crashed;
  const bool hardest = SettingCamSpeed == 3;

  // The cap stops a long frame from overshooting. The fastest easing below uses 6 t, so even at
  // 0.1 s it covers 0.6 of the remaining gap.
  const float t = std::min(FrameDeltaTime, 0.1f);
  currentFov += (targetFov - currentFov) * 2.0f * t;
  currentDistance += (targetDistance - currentDistance) * 2.0f * t;
  WriteFov();
  pitchOffset += (pitchInput - 0.3f * (car ? car->cameraLean : 0.0f) - pitchOffset) * 5.0f * t;

  // A forward straight up or down has no bearing: the last one holds.
  if (level) {
    D3DXVECTOR3 f = level->followForward;
    f.z = 0.0f;
    const float length = std::sqrt(f.x * f.x + f.y * f.y);
    if (length > 1e-6f) {
      // acos only covers 0 to pi, so the sign of y picks the side: a forward of (0, -1) gives pi/2
      // here and -pi/2 on the next line.
      const float bearing = ClampedAcos(f.x / length);
      baseHeading_ = f.y < 0.0f ? -bearing : bearing;
    }
  }
  yawOffset += ((car ? car->steeringYawOffset : 0.0f) - yawOffset) * 6.0f * t;
  heading = baseHeading_ + yawOffset;
  if (heading < 0.0f) heading += kTurn;
  // A finished race, or a crash at camera speed 3, swaps the followed heading for one fixed to the
  // track. smoothYaw still eases towards it, so the view swings round instead of jumping.
  if (level && (level->finished || (crashed && hardest))) heading = level->trackAngle + 2.3561945f;

  // Moves smoothYaw by a whole turn so that it takes the short way. With heading 0.1 and smoothYaw
  // 6.2 the gap is -6.1; smoothYaw becomes about -0.08 and only 0.18 is left to cover.
  if (heading - smoothYaw > kPi) smoothYaw += kTurn;
  if (heading - smoothYaw < -kPi) smoothYaw -= kTurn;
  smoothYaw += (heading - smoothYaw) * std::min(4.0f * t, 1.0f);

  if (!crashed) {
    shakeOffset = D3DXVECTOR3(0, 0, 0);
  } else if (hardest) {
    // The speed change per second needs a step.
    if (t > 0.0f) {
      // shakeSpeed climbs towards the vehicle's speed while that speed changes by more than 3 per
      // second, and decays while it is steadier. Once the vehicle is no faster than shakeSpeed, it
      // drops to 0.
      if (vehicleSpeed > shakeSpeed) {
        if (std::fabs(vehicleSpeed - lastSpeed) / t > 3.0f)
          shakeSpeed += (vehicleSpeed - shakeSpeed) * t;
        else
          shakeSpeed -= shakeSpeed * t;
      } else {
        shakeSpeed = 0.0f;
      }
      lastSpeed = vehicleSpeed;
      shakeAmount += (shakeSpeed - shakeAmount) * t;
      const D3DXVECTOR3 g = shakeGoal - shakeOffset;
      const float length = D3DXVec3Length(&g);
      // The offset wanders towards shakeGoal. When this frame's step would pass the goal, the step
      // is cut to the distance left and a new random goal is drawn for the next frame; the current
      // step still uses the old direction.
      float s = t * shakeSpeed;
      if (s > length) {
        s = length;
        auto r = [] {
          return static_cast<float>(EngineRand()) / static_cast<float>(kEngineRandMax) * 2.0f -
                 1.0f;
        };
        // Separate statements fix the order of the three draws; as constructor arguments their
        // order would be unspecified.
        const float x = r();
        const float y = r();
        const float z = r();
        shakeGoal = D3DXVECTOR3(x, y, z) * (shakeSpeed * 0.001f);
      }
      if (length > 0.0f) shakeOffset += g * (s * 1.8f / length);
    }
  } else {
    // `crashed` is only true with a car, so the pointer needs no test here. The sway runs along
    // the side axis of the previous update, and its amplitude shrinks as the timer grows, reaching
    // 0 at 3.
    const float c = car->crashTimer;
    shakeOffset = sideAxis * ((3.0f - c) * t * 0.5f) * std::sin(30.0f * c);
  }

  // The turn takes +y to the heading's left; a quarter turn more puts the eye behind the car,
  // opposite its forward, instead of beside it.
  float yaw = smoothYaw + kPi / 2;
  // A paused game orbits from the view it had: the timer counts from the race's start (or the
  // last rolling switch), so adding it whole turned the view to a random side at the pause.
  if (TimeScale == 0.0f && level) {
    // Latches the timer on the first paused update, and again if the timer has since fallen below
    // the stored value, so the orbit angle starts at 0 and does not go negative.
    if (pauseStart_ < 0.0f || pauseStart_ > level->realTimer) pauseStart_ = level->realTimer;
    yaw += level->realTimer - pauseStart_;
  } else {
    pauseStart_ = -1.0f;
  }
  // The z axis turned by this angle leaves the eye level at pitch 0 and straight overhead at pi/2.
  // pitchOffset adds to that elevation.
  float tilt = pitch - kPi / 2 + pitchOffset;
  if (angleDiv != 0.0f) tilt += shakeAmount / angleDiv;
  D3DXMATRIX rx, rz, m;
  D3DXMatrixRotationX(&rx, tilt);
  D3DXMatrixRotationZ(&rz, yaw);
  D3DXMatrixMultiply(&m, &rx, &rz);

  const D3DXVECTOR3 zAxis(0, 0, 1);
  D3DXVECTOR3 e;
  D3DXVec3TransformNormal(&e, &zAxis, &m);
  float reach = currentDistance;
  if (distanceDiv != 0.0f) reach += (shakeAmount - vehicleSpeed) / distanceDiv;
  // Speed can shorten the reach, but not below half the distance; what is missing is taken off the
  // eye's height. With distance 6 and reach 2, k is 3 and the eye drops by 1.
  const float k = std::max(currentDistance * 0.5f, reach);
  e *= k;
  if (k != reach) e.z += reach - k;

  D3DXVECTOR3 target(followPoint.x, followPoint.y, followPoint.z + e.z);
  // Only the target is shaken, so the view swings while the eye keeps its place.
  target += shakeOffset;
  const D3DXVECTOR3 eye = followPoint + e;
  // The look is level (the target is raised to the eye's height), so the world's up is never
  // along it. The x axis turned by the yaw lay level too, across the look: the view stood on its
  // side and the side axis pointed up.
  D3DXVECTOR3 up = zAxis;

  // With the look-at on the eye there is no direction: the last view's axes hold.
  D3DXVECTOR3 look = target - eye;
  if (D3DXVec3Length(&look) > 1e-6f && D3DXVec3Length(&up) > 1e-6f) {
    D3DXVec3Normalize(&look, &look);
    D3DXVec3Normalize(&up, &up);
    D3DXVec3Cross(&sideAxis, &look, &up);
    D3DXMATRIX p;
    // Tips the look down by the same angle that raised the eye: a pitchOffset of 0.1 lifts the eye
    // 0.1 radians around the follow point and dips the look by 0.1. `up` turns along with it to
    // stay perpendicular.
    D3DXMatrixRotationAxis(&p, &sideAxis, -pitchOffset);
    D3DXVec3TransformNormal(&up, &up, &p);
    D3DXVec3TransformNormal(&look, &look, &p);
    if (level) {
      D3DXMATRIX q;
      // A roll about the look leaves the look itself unchanged, so only `up` is turned.
      D3DXMatrixRotationAxis(&q, &look, -0.5f * (car ? car->yawAnimation : 0.0f));
      D3DXVec3TransformNormal(&up, &up, &q);
    }
    WriteView(eye, eye + look, up);
  } else {
    const D3DXVECTOR3 lastLook = mainCamera->target - mainCamera->eye;
    WriteView(eye, eye + lastLook, mainCamera->up);
  }
  mainCamera->Update();
  secondCamera->Update();
}

CPMiniMap::CPMiniMap() = default;
CPMiniMap::~CPMiniMap() = default;

void CPMiniMap::Load(const std::string& name, float width, float height) {
  levelName = name;
  // halfWindow is in texture coordinates: 0.175 shows 35 percent of the map's width, while 0.07,
  // for levels 4, 8 and 12, shows 14 percent.
  const std::int32_t number = CPLevel::LevelNumberOf(name);
  // The largest map shows a smaller window.
  halfWindow = number >= 1 && number <= 12 && number % 4 == 0 ? 0.07f : 0.175f;
  if (CPMaterialManager* manager = CPMaterialManager::Instance())
    material = manager->GetMaterial(198, "interface3.fx", MapTextures(number));
  // One extent serves both axes. FillVertices turns the window in texture space, where different
  // scales would distort the map as it rotates.
  extentX = extentY = std::max(width, height);
  screenX = kMargin;
  screenY = static_cast<float>(SettingScreenHeight) - kQuadSize - kMargin;
  symbols = LoadLevelObject("minimap_obj.rdf", 200);
  if (symbols) {
    arrowSymbol = symbols->FindObject("arrow");
    checkpointSymbol = symbols->FindObject("checkpoint");
    // Both symbols start hidden until SetTarget receives an object.
    if (arrowSymbol) arrowSymbol->SetVisible(false);
    if (checkpointSymbol) checkpointSymbol->SetVisible(false);
  }
}

void CPMiniMap::SetTarget(CPGameObject* object) {
  target = object;
  if (object) {
    if (arrowSymbol) arrowSymbol->SetVisible(true);
    if (checkpointSymbol) checkpointSymbol->SetVisible(true);
    activeSymbol = arrowSymbol;
  } else {
    activeSymbol = nullptr;
    if (checkpointSymbol) checkpointSymbol->SetVisible(false);
  }
}

std::vector<std::string> CPMiniMap::MapTextures(std::int32_t levelNumber) {
  std::vector<std::string> textures{"mapblur.tga"};
  // Twelve levels share four maps: levels 1, 5 and 9 all use level1. Any other number leaves just
  // the two masks in the list.
  if (levelNumber >= 1 && levelNumber <= 12)
    textures.push_back("level" + std::to_string((levelNumber - 1) % 4 + 1) + "\\map.tga");
  textures.push_back("mapblur2.tga");
  return textures;
}

void CPMiniMap::SetPosition(const D3DXVECTOR3& position, float angle) {
  // Puts the world origin at the middle of the map: x = 0 becomes half the extent, which
  // FillVertices divides down to 0.5.
  mapCentre[0] = position.x + extentX * 0.5f;
  mapCentre[1] = position.y + extentY * 0.5f;
  mapAngle = angle;
}

void CPMiniMap::FillVertices(CPVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex,
                             std::int32_t) {
  D3DXMATRIX turn, shift, m;
  D3DXMatrixRotationZ(&turn, mapAngle + std::numbers::pi_v<float> / 2);
  // A level without extents shows its map corner instead of dividing by zero.
  D3DXMatrixTranslation(&shift, extentX != 0.0f ? mapCentre[0] / extentX : 0.0f,
                        extentY != 0.0f ? mapCentre[1] / extentY : 0.0f, 0.0f);
  // Turn first, then shift: the window rotates about its own centre and then moves to the player.
  // The other order would swing it around the texture's corner.
  D3DXMatrixMultiply(&m, &turn, &shift);
  const float h = halfWindow;
  struct Corner {
    float x, y, wx, wy, u2, v2;
  } const corners[4] = {{kQuadSize, 0, h, -h, 1, 0},
                        {0, 0, -h, -h, 0, 0},
                        {0, kQuadSize, -h, h, 0, 1},
                        {kQuadSize, kQuadSize, h, h, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    const Corner& c = corners[i];
    CPVertex& v = vertices[i];
    // Clears the fields that are not set below, so nothing left in the buffer shows through.
    v = CPVertex{};
    v.x = screenX + c.x;
    v.y = screenY + c.y;
    const D3DXVECTOR3 window(c.wx, c.wy, 0.0f);
    D3DXVECTOR3 uv;
    D3DXVec3TransformCoord(&uv, &window, &m);
    v.u = uv.x;
    v.v = uv.y;
    v.u2 = c.u2;
    v.v2 = c.v2;
  }
  // Two triangles share the diagonal from corner 0 to corner 2. With a baseVertex of 8 the indices
  // are 8, 9, 10, 8, 10, 11.
  const std::uint16_t order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) indices[i] = static_cast<std::uint16_t>(baseVertex + order[i]);
}

CPRefPtr<CPMaterial> CPMiniMap::GetMaterial() { return material; }
