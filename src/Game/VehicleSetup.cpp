// The set-up the player bought, as the race car carries it: the engine sets the car's speeds,
// accelerations and heat rates, the armour and the bumper take a share of each hit, the equipment
// repairs the car or makes its nitro last, and the mines wait to be dropped behind it.

#include <algorithm>
#include <cmath>

#include "Game/Car.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/Vehicle.h"

namespace {

// No item takes more than this share of a hit: a broken catalogue cannot make a car invulnerable.
constexpr float kMaxAbsorbed = 0.9f;
constexpr float kStockNitroDrain = 5.0f;
// Equipment by catalogue name: what its one number does.
enum class CPEquipmentEffect { kNitro, kRepair };
struct CPEquipmentRow {
  const char* name;
  CPEquipmentEffect effect;
};
constexpr CPEquipmentRow kEquipmentEffects[] = {
    {"nitro", CPEquipmentEffect::kNitro},
    {"nitro2", CPEquipmentEffect::kNitro},
    {"repair", CPEquipmentEffect::kRepair},
    {"regeneration", CPEquipmentEffect::kRepair},
};

// A factor read from the catalogue; nothing sensible (zero, negative, not a number) keeps 1.
float Factor(float value) { return std::isfinite(value) && value > 0.0f ? value : 1.0f; }

float Share(float value) {
  return std::isfinite(value) ? std::clamp(value, 0.0f, kMaxAbsorbed) : 0.0f;
}

float Rate(float value) { return std::isfinite(value) ? std::max(value, 0.0f) : 0.0f; }

}  // namespace

CPEngineInfo StockEngine() {
  CPEngineInfo engine;
  engine.number1 = engine.number2 = engine.number3 = 1.0f;
  engine.heatingRate = 0.04f;
  engine.coolingRate = 0.08f;
  return engine;
}

void CPVehicle::ApplyCarSetup(const CPCarSetup& setup, const CPGameData& data) {
  const CPEngineInfo* engine =
      setup.engine.empty() ? nullptr : data.engineCatalog.Find(setup.engine);
  engineInfo = engine ? *engine : StockEngine();
  engineInfo.heatingRate = Rate(engineInfo.heatingRate);
  engineInfo.coolingRate = Rate(engineInfo.coolingRate);
  if (CPCar* physicsCar = GetCar()) {
    // Engine numbers: top speed, forward acceleration, reverse speed and acceleration factors.
    physicsCar->maxFrontSpeed *= Factor(engineInfo.number1);
    physicsCar->accelFront *= Factor(engineInfo.number2);
    physicsCar->maxRearSpeed *= Factor(engineInfo.number3);
    physicsCar->accelBack *= Factor(engineInfo.number3);
  }

  const CPArmorInfo* armor = setup.armor.empty() ? nullptr : data.armorCatalog.Find(setup.armor);
  armorShare = armor ? Share(armor->value) : 0.0f;
  const CPBumperInfo* bumper =
      setup.bumper.empty() ? nullptr : data.bumperCatalog.Find(setup.bumper);
  bumperShare = bumper ? Share(bumper->value) : 0.0f;

  repairRate = 0.0f;
  float nitroBonus = 0.0f;
  for (const std::string& name : setup.equipment) {
    const CPEquipmentInfo* item = name.empty() ? nullptr : data.equipmentCatalog.Find(name);
    if (!item) continue;
    for (const CPEquipmentRow& row : kEquipmentEffects) {
      if (name != row.name) continue;
      if (row.effect == CPEquipmentEffect::kNitro) nitroBonus += Rate(item->value);
      if (row.effect == CPEquipmentEffect::kRepair) repairRate += Rate(item->value);
    }
  }
  // The nitro lasts (1 + value) times as long.
  nitroDrainRate = kStockNitroDrain / (1.0f + nitroBonus);

  const CPMineInfo* mine = setup.mine.empty() ? nullptr : data.mineCatalog.Find(setup.mine);
  mineInfo = mine ? *mine : CPMineInfo{};
  // Mine numbers: mines per race, damage, reach, -, seconds between drops.
  minesLeft = mine ? std::max(mine->number1, 0) : 0;
  minesReady = minesLeft > 0;
  mineEmpty = minesLeft == 0;
  mineCooldown = 0.0f;
}

float CPVehicle::AbsorbedShare(const D3DXVECTOR3& point) const {
  float share = armorShare;
  if (bumperShare > 0.0f) {
    D3DXVECTOR3 forward;
    const D3DXVECTOR3 axis(0, -1, 0);
    D3DXVec3TransformNormal(&forward, &axis, &worldMatrix);
    const D3DXVECTOR3 offset = point - position;
    if (D3DXVec3Dot(&offset, &forward) > 0.0f) share += bumperShare;
  }
  return std::min(share, kMaxAbsorbed);
}

void CPVehicle::UpdateNitroAndRepair(float dt) {
  if (repairRate > 0.0f && damage > 0.0f) damage = std::max(damage - repairRate * dt, 0.0f);
  CPCar* physicsCar = GetCar();
  if (!physicsCar || !(physicsCar->boostInput > 0.0f)) return;
  physicsCar->boostReserve = std::max(physicsCar->boostReserve - nitroDrainRate * dt, 0.0f);
  if (physicsCar->boostReserve == 0.0f) physicsCar->boostInput = 0.0f;
}

void CPVehicle::DropMines(float dt) {
  if (mineCooldown > 0.0f) mineCooldown -= dt;
  if (!mineTrigger || !minesReady || mineEmpty || mineCooldown > 0.0f) return;
  CPLevel* level = GetLevel();
  if (!level) return;
  D3DXVECTOR3 forward;
  const D3DXVECTOR3 axis(0, -1, 0);
  D3DXVec3TransformNormal(&forward, &axis, &worldMatrix);
  forward.z = 0.0f;
  if (D3DXVec3LengthSq(&forward) > 0.0f) D3DXVec3Normalize(&forward, &forward);
  // Clear of the car's own box, at the bottom of it: the collision box, since lamps and glows
  // widen the visual one.
  const CPBounds& box = collisionBounds.halfSize.x >= 0.0f ? collisionBounds : visualBounds;
  const float behind = std::max({box.halfSize.x, box.halfSize.y, 1.0f}) + 1.0f;
  D3DXVECTOR3 at = position - forward * behind;
  if (box.halfSize.z >= 0.0f) at.z = box.centre.z - box.halfSize.z;
  level->DropMine(*this, at, mineInfo.number2, mineInfo.number3);
  minesLeft -= 1;
  mineEmpty = minesLeft <= 0;
  mineCooldown = mineInfo.number5 > 0.0f ? mineInfo.number5 : 1.0f;
}
