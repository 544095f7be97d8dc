#pragma once
// Vehicle fixtures: a ring route with the player's vehicle driving a car of its own, the particles
// counted by type, and a render link that keeps the fades, shadows and drawn objects.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Core/KeepAlive.h"
#include "Game/Car.h"
#include "Game/Level.h"
#include "Game/ParticleSpawnDesc.h"
#include "Game/Vehicle.h"
#include "RaceTestSupport.h"

namespace vehicle_test {

// Counts the particles asked for, by type.
struct ParticleCounter : CPParticleSpawner {
  void Spawn(const CPParticleSpawnDesc& desc) override { ++counts[desc.typeName]; }
  std::map<std::string, int> counts;
};

// The level render link that also keeps the fades and the objects added to the render block.
struct ShadowLink : level_test::FakeRenderLink {
  void SetFade(float value) override { fades.push_back(value); }
  void ProjectShadow(CPGameObject*, const D3DXMATRIX&, CPGameObject*) override { ++projected; }
  void AddToRenderBlock(CPGameObject* object) override { drawn.push_back(object); }
  void SetMotionBlur(float amount) override { motionBlur = amount; }
  void SetBlurAlpha(std::uint8_t alpha) override { blurAlpha = alpha; }
  std::vector<float> fades;
  float motionBlur = 0.0f;
  int blurAlpha = 255;
  std::vector<CPGameObject*> drawn;
  int projected = 0;
};

// A ring route of 100 waypoints, the player with a car at waypoint 0, particles counted.
struct VehicleTest : race_test::RouteFixture {
  VehicleTest() {
    SetLevelRenderLink(&shadows);
    SetParticleSpawner(&particles);
    MakeRoute(100);
    player->car = &playerCar;
  }
  ~VehicleTest() override {
    player->car = nullptr;
    DeleteLevel();
    SetParticleSpawner(nullptr);
    SetLevelRenderLink(&link);
  }
  // A vehicle with a unit box at the position, updated.
  static void Place(CPVehicle* vehicle, const D3DXVECTOR3& at) {
    vehicle->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 1)));
    vehicle->SetPosition(at);
    vehicle->UpdateTransform();
  }

  // Gives the vehicle the weapon's part (one unit up) with its four muzzle flares, once.
  static void FitWeaponPart(CPVehicle* vehicle, const std::string& name) {
    if (vehicle->FindObject(name)) return;
    auto* part = new CPGameObject(name);
    KeepUntilExit(part);
    part->SetPosition(D3DXVECTOR3(0, 0, 1));
    vehicle->AddChild(CPRefPtr<CPGameObject>(part));
    for (const char* suffix : {"", "_01", "_02", "_03"}) {
      auto* flare = new CPGameObject("flare_" + name + suffix);
      KeepUntilExit(flare);
      part->AddChild(CPRefPtr<CPGameObject>(flare));
    }
    vehicle->transformDirty = true;
    vehicle->UpdateTransform();
  }

  ShadowLink shadows;
  ParticleCounter particles;
  CPCar playerCar{nullptr};
};

}  // namespace vehicle_test
