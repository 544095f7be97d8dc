#include "Game/Vehicle.h"

#include "Core/KeepAlive.h"
#include "Game/CarPhysics.h"
#include "Game/LevelRenderLink.h"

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
