/*
 * Stores the driver's inputs and passes lights, nitro and impulses on to the attached CPCar, which
 * is looked up by a cast at each use, so reads on a vehicle without one return fixed defaults.
 * controlsLocked gates brake, stop and drive input; LockControls sets it and copies it to the car.
 * Damage builds up to 100, where TakeDamage uses that same lock to take the car from its driver.
 * DrawShadow queues the vehicle and its shadow for rendering and steps the fade of the level's
 * view vehicle.
 */
#include "Game/Vehicle.h"

#include <algorithm>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Game/Car.h"
#include "Game/CarPhysics.h"
#include "Game/ChaseCamera.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/LevelRenderLink.h"
#include "Game/PhysicData.h"
#include "Render/Camera.h"

namespace {

// Squared distance: the shadow is drawn while the eye is less than 100 units from the vehicle.
constexpr float kShadowReach2 = 10000.0f;
constexpr float kVehicleDestroyedDamage = 100.0f;
// DrawShadow's factors 10 and 2.5 are 1 / 0.1 and 1 / 0.4, so a changed fade time needs its factor
// changed too.
constexpr float kFadeOutSeconds = 0.1f;
constexpr float kFadeInSeconds = 0.4f;

PhysVec VehicleToPhys(const D3DXVECTOR3& v) { return PhysVec{v.x, v.y, v.z}; }

PhysRigidBody* RigidBodyOf(const CPGameObject* object) {
  CPPhysicData* data = object ? PhysicDataOf(object) : nullptr;
  return data ? data->rigidBody : nullptr;
}

}  // namespace

CPVehicle::CPVehicle() : CPGameObject("PLAYER") { enemyController = this; }

CPVehicle::~CPVehicle() {
  // The controller base is destroyed before CPGameObject, so the pointer must not outlive this
  // body; a controller set by other code is left alone.
  if (enemyController == this) enemyController = nullptr;
}

void CPVehicle::TakeDamage(const D3DXVECTOR3& point, const D3DXVECTOR3&, float amount,
                           CPDamageFlags) {
  // The negated test also turns away a NaN amount.
  if (!(amount > 0.0f) || damage >= kVehicleDestroyedDamage) return;
  CPGameData* data = GetGameData();
  // The damage-flags parameter has no name, so flags is the vehicle's own. A hit of 20 on the
  // player with damageFactor 0.5 and an absorbed share of 0.25 adds 20 * 0.5 * 0.75 = 7.5.
  const float factor = ((flags & VEHICLE_PLAYER) && data ? data->damageFactor : 1.0f) *
                       (1.0f - AbsorbedShare(point));
  damage = std::min(damage + amount * factor, kVehicleDestroyedDamage);
  // Destroyed: locked controls make the update show the wreck.
  if (damage >= kVehicleDestroyedDamage) LockControls(true);
}

CPCar* CPVehicle::GetCar() const { return dynamic_cast<CPCar*>(car.Get()); }

CPRefPtr<CPCar> CPVehicle::GetCarRef() const { return CPRefPtr<CPCar>(GetCar()); }

void CPVehicle::SetEngineVolume(float volume) {
  if (!car) return;
  if (CPPhysics* physics = GetPhysics()) physics->SetCarEngineVolume(car.Get(), volume);
}

void CPVehicle::LoadShadow() {
  // Reset before the load, so both marks are cleared even when the shadow cannot be loaded.
  destroyedHandled = false;
  deadSent = false;
  CPLevelRenderLink& link = LevelRenderLink();
  shadow = LoadLevelObject("shadow.rdf", 120);
  if (!shadow) return;
  link.SetShadowMaterial(shadow.Get(), car.Get());
  shadow->physicData = nullptr;
  shadow->SetVisible(true);
  shadow->SetScript(nullptr);
  shadow->SetStatic(true);
  link.SetInstanced(shadow.Get(), false);
}

float CPVehicle::GetSpeed() const {
  const CPCar* physicsCar = GetCar();
  return physicsCar ? physicsCar->speed : 0.0f;
}

D3DXVECTOR3 CPVehicle::GetVelocity() const {
  const D3DXVECTOR4 velocity = GetOrientation();
  return D3DXVECTOR3(velocity.x, velocity.y, velocity.z);
}

D3DXVECTOR4 CPVehicle::GetOrientation() const {
  const CPCar* physicsCar = GetCar();
  return physicsCar ? physicsCar->velocity : D3DXVECTOR4(0, 0, 0, 0);
}

// Without a car there is nothing to refill: the reserve reads full.
float CPVehicle::GetNitroReserve() const {
  const CPCar* physicsCar = GetCar();
  return physicsCar ? physicsCar->boostReserve : 100.0f;
}

void CPVehicle::SetNitroReserve(float reserve) {
  if (CPCar* physicsCar = GetCar()) physicsCar->boostReserve = reserve;
}

void CPVehicle::SetBrake(bool on) {
  if (controlsLocked) return;
  if (slowed) {
    // The bonus keeps the brake lights on; only the rear flares follow the pedal.
    for (const char* part : {"lflarerear", "rflarerear"})
      if (CPRefPtr<CPGameObject> flare = GetPart(part)) flare->SetVisible(on);
    return;
  }
  if (CPCar* physicsCar = GetCar()) physicsCar->SetBrakeLights(on);
}

void CPVehicle::SetStop(bool on) {
  if (controlsLocked) return;
  if (CPCar* physicsCar = GetCar()) physicsCar->SetStopLights(on);
}

void CPVehicle::SetDriveControls(float throttleInput, float steeringInput) {
  if (controlsLocked) return;
  throttle = throttleBlocked ? 0.0f : throttleInput;
  steering = steeringInput;
}

void CPVehicle::LockControls(bool lock) {
  controlsLocked = lock;
  CPCar* physicsCar = GetCar();
  if (!physicsCar) return;
  // The car's throttle is cut at once while its steering stays; the vehicle's own throttle field
  // keeps its value.
  if (lock) physicsCar->SetControls(0.0f, steering);
  physicsCar->locked = lock;
}

void CPVehicle::SetNitro(float boost) {
  CPCar* physicsCar = GetCar();
  if (!physicsCar) return;
  physicsCar->boostInput = controlsLocked ? 0.0f : boost;
  if (physicsCar->boostReserve == 0.0f) physicsCar->boostInput = 0.0f;
}

void CPVehicle::BlockThrottle(float, float) {
  // Set even under a lock, so later drive input gets no throttle once the controls are free.
  throttleBlocked = true;
  if (!controlsLocked) throttle = 0.0f;
}

void CPVehicle::ApplyImpulse(const D3DXVECTOR3& point, const D3DXVECTOR3& impulse) {
  if (CPCar* physicsCar = GetCar()) {
    physicsCar->ApplyImpulse(point, impulse);
    return;
  }
  if (PhysRigidBody* body = RigidBodyOf(this))
    body->ApplyImpulseAtPoint(VehicleToPhys(impulse), VehicleToPhys(point));
}

void CPVehicle::RestartBody() {
  PhysRigidBody* body = RigidBodyOf(this);
  if (!body) return;
  const PhysVec zero{0, 0, 0};
  body->SetForceAtPoint(zero, VehicleToPhys(position));
  body->SetTorque(zero);
  body->SetAngularMomentum(zero);
  body->SetVelocity(zero);
}

void CPVehicle::DrawShadow(CPCamera* camera) {
  CPLevelRenderLink& link = LevelRenderLink();
  CPPerspectiveCamera* view = camera ? camera->GetPerspectiveCamera() : nullptr;
  if (view && view->IsBoxVisible(visualBounds.minimum, visualBounds.maximum)) {
    link.AddToRenderBlock(this);
    const D3DXVECTOR3* eye = view->GetEye();
    const D3DXVECTOR3 offset = *eye - position;
    if (shadow && D3DXVec3LengthSq(&offset) < kShadowReach2) {
      link.ProjectShadow(shadow.Get(), worldMatrix, this);
      link.AddToRenderBlock(shadow.Get());
    }
  }
  // Outside the frustum test, so the fade goes on while the vehicle is out of view.
  CPLevel* level = GetLevel();
  if (!level || level->viewVehicle != this) return;
  // Brightening first, so a switch from darkening shows on the next call.
  if (fadeInActive) {
    fadeTime += FrameDeltaTime;
    if (fadeTime >= kFadeInSeconds) {
      fadeInActive = false;
      fadeOutActive = false;
      link.SetFade(1.0f);
    } else {
      link.SetFade(fadeTime * 2.5f);
    }
  } else if (fadeOutActive) {
    fadeTime += FrameDeltaTime;
    if (fadeTime >= kFadeOutSeconds) {
      // fadeOutActive stays set until the brightening ends; the branch order keeps it from acting
      // meanwhile.
      fadeInActive = true;
      fadeTime = 0.0f;
      link.SetFade(0.0f);
    } else {
      link.SetFade((kFadeOutSeconds - fadeTime) * 10.0f);
    }
  }
}
