#include "Game/Vehicle.h"

#include "Core/KeepAlive.h"
#include "Game/CarPhysics.h"
#include "Game/LevelRenderLink.h"

namespace {
CPVehicleCarLink g_nullCarLink;
CPVehicleCarLink* g_carLink = nullptr;
}  // namespace

CPVehicleCarLink& VehicleCarLink() { return g_carLink ? *g_carLink : g_nullCarLink; }

void SetVehicleCarLink(CPVehicleCarLink* link) { g_carLink = link; }

CPVehicle::CPVehicle() : CPGameObject("PLAYER") {}

CPVehicle::~CPVehicle() = default;

void CPVehicle::SetEngineVolume(float volume) {
  if (!car) return;
  if (CPPhysics* physics = GetPhysics()) physics->SetCarEngineVolume(car.Get(), volume);
}

void CPVehicle::LoadShadow() {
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

float CPVehicle::GetSpeed() const { return car ? VehicleCarLink().Speed(car.Get()) : 0.0f; }

D3DXVECTOR3 CPVehicle::GetVelocity() const {
  D3DXVECTOR4 velocity = GetOrientation();
  return D3DXVECTOR3(velocity.x, velocity.y, velocity.z);
}

D3DXVECTOR4 CPVehicle::GetOrientation() const {
  return car ? VehicleCarLink().Velocity(car.Get()) : D3DXVECTOR4(0, 0, 0, 0);
}

// Without a car there is nothing to refill: the reserve reads full.
float CPVehicle::GetNitroReserve() const {
  return car ? VehicleCarLink().NitroReserve(car.Get()) : 100.0f;
}

void CPVehicle::SetNitroReserve(float reserve) {
  if (car) VehicleCarLink().SetNitroReserve(car.Get(), reserve);
}
