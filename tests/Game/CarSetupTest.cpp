// The bought set-up in the race car, with the demo tree's own catalogue: each engine changes how
// fast the car gets and how quickly it heats, armour and bumper take their share of a hit, the
// repair kit mends, and the nitro runs down for every car, the longer with the nitro equipment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "CarPhysicsTestSupport.h"
#include "Game/GameData.h"
#include "Game/Vehicle.h"
#include "Platform/FileSystem/TempDataTree.h"

namespace {

std::string SetupDemoFile(const std::string& relative) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/demo/Data/" + relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A vehicle with the demo catalogue's set-up on a long flat ground, driven flat out along -y.
class CarSetupTest : public car_test::CarWorldFixture {
 protected:
  void SetUp() override {
    CarWorldFixture::SetUp();
    ASSERT_TRUE(tree_.WriteFile("Data/items.txt", SetupDemoFile("items.txt")));
    data_.LoadItems();
    ASSERT_GE(data_.engineCatalog.shopList.size(), 2u);
    MakeWorld(car_test::FlatGround(300, 30));
  }

  CPVehicle* Vehicle(const CPCarSetup& setup, const D3DXVECTOR3& at = {0, 250, 1.2f}) {
    auto made = std::make_unique<CPVehicle>();
    CPVehicle* vehicle = made.get();
    MakeVehicle("car", at, car_test::kCarDescription, D3DXQUATERNION(0, 0, 0, 1), std::move(made));
    physics->AddObject(vehicle);
    physics->CreateObjectBody(vehicle, true, 1);
    physics->CreateCar(vehicle, true);
    vehicle->ApplyCarSetup(setup, data_);
    return vehicle;
  }

  struct Run {
    float timeTo20 = -1.0f;  // seconds, -1 when never reached
    float topSpeed = 0.0f;
  };
  // Full throttle, straight, for the given seconds of 1/60 s frames.
  Run FlatOut(CPVehicle* vehicle, float seconds) {
    Run run;
    const float dt = 1.0f / 60.0f;
    for (float t = 0.0f; t < seconds; t += dt) {
      vehicle->GetCar()->SetControls(1.0f, 0.0f);
      Frame(dt);
      const float speed = vehicle->GetSpeed();
      if (run.timeTo20 < 0.0f && speed >= 20.0f) run.timeTo20 = t + dt;
      run.topSpeed = std::max(run.topSpeed, speed);
    }
    return run;
  }

  static CPCarSetup WithEngine(const std::string& engine) {
    CPCarSetup setup;
    setup.engine = engine;
    return setup;
  }

  // Long enough for every engine to reach its top speed.
  static constexpr float kRunSeconds = 7.0f;
  platform::TempDataTree tree_;
  CPGameData data_;
};

TEST_F(CarSetupTest, TheFasterEnginesChangeTopSpeedAndPullAndTheBestByATenthOrMore) {
  const Run stock = FlatOut(Vehicle(WithEngine("")), kRunSeconds);
  ASSERT_GT(stock.timeTo20, 0.0f);
  Run best = stock;
  for (const auto& entry : data_.engineCatalog.shopList) {
    const Run run = FlatOut(Vehicle(WithEngine(entry.name)), kRunSeconds);
    RecordProperty(entry.name + "_top_speed", std::to_string(run.topSpeed));
    RecordProperty(entry.name + "_time_to_20", std::to_string(run.timeTo20));
    // The car's own engine runs cooler; the others are faster too.
    if (entry.record.number1 > 1.0f) {
      EXPECT_GT(run.topSpeed, stock.topSpeed * 1.02f) << entry.name;
    }
    if (entry.record.number2 > 1.0f) {
      EXPECT_LT(run.timeTo20, stock.timeTo20) << entry.name;
    }
    if (run.topSpeed > best.topSpeed) best = run;
  }
  RecordProperty("stock_top_speed", std::to_string(stock.topSpeed));
  RecordProperty("stock_time_to_20", std::to_string(stock.timeTo20));
  EXPECT_TRUE(best.topSpeed >= stock.topSpeed * 1.1f || best.timeTo20 <= stock.timeTo20 * 0.9f)
      << best.topSpeed << " " << best.timeTo20 << " against " << stock.topSpeed << " "
      << stock.timeTo20;
}

TEST_F(CarSetupTest, WithoutAnEngineTheStockHeatRatesRunAndABoughtEngineHeatsSlower) {
  CPVehicle* stock = Vehicle(WithEngine(""));
  EXPECT_EQ(stock->engineInfo.heatingRate, StockEngine().heatingRate);
  EXPECT_GT(stock->engineInfo.heatingRate, 0.0f);
  EXPECT_GT(stock->engineInfo.coolingRate, 0.0f);
  for (const auto& entry : data_.engineCatalog.shopList) {
    CPVehicle* bought = Vehicle(WithEngine(entry.name));
    EXPECT_EQ(bought->engineInfo.heatingRate, entry.record.heatingRate);
    EXPECT_LT(bought->engineInfo.heatingRate, stock->engineInfo.heatingRate) << entry.name;
  }
  // An engine the catalogue lacks is the stock one.
  EXPECT_EQ(Vehicle(WithEngine("warp_drive"))->engineInfo.heatingRate, StockEngine().heatingRate);
}

TEST_F(CarSetupTest, ArmourTakesItsShareOfEveryHitAndTheBumperMoreOfAHitFromAhead) {
  struct Case {
    const char* armor;
    const char* bumper;
  };
  const D3DXVECTOR3 ahead(0, -3, 0), behind(0, 3, 0);  // the car faces -y
  const D3DXVECTOR3 none(0, 0, 0);
  auto damageFrom = [&](const Case& c, const D3DXVECTOR3& side) {
    CPCarSetup setup;
    setup.armor = c.armor;
    setup.bumper = c.bumper;
    CPVehicle* vehicle = Vehicle(setup, {0, 0, 1.2f});
    vehicle->Damage(vehicle->position + side, none, 25.0f, CPDamageFlags{});
    return vehicle->damage;
  };
  EXPECT_FLOAT_EQ(damageFrom({"", ""}, ahead), 25.0f);
  for (const auto& entry : data_.armorCatalog.shopList) {
    const float taken = damageFrom({entry.name.c_str(), ""}, behind);
    RecordProperty(entry.name + "_damage_of_25", std::to_string(taken));
    EXPECT_FLOAT_EQ(taken, 25.0f * (1.0f - entry.record.value)) << entry.name;
  }
  for (const auto& entry : data_.bumperCatalog.shopList) {
    EXPECT_FLOAT_EQ(damageFrom({"", entry.name.c_str()}, ahead),
                    25.0f * (1.0f - entry.record.value))
        << entry.name;
    EXPECT_FLOAT_EQ(damageFrom({"", entry.name.c_str()}, behind), 25.0f) << entry.name;
  }
  // Both together, from ahead: their shares add (0.5 + 0.4 leaves a tenth).
  EXPECT_NEAR(damageFrom({"armor2", "bumper2"}, ahead), 2.5f, 1e-4f);
}

TEST_F(CarSetupTest, NitroRunsDownForEveryCarAndTheNitroEquipmentMakesItLastTwiceAsLong) {
  CPCarSetup withNitro;
  withNitro.equipment[0] = "nitro";
  CPVehicle* plain = Vehicle(CPCarSetup{}, {-20, 250, 1.2f});
  CPVehicle* equipped = Vehicle(withNitro, {20, 250, 1.2f});
  // An opponent keeps the stock set-up its constructor gives.
  auto made = std::make_unique<CPVehicle>();
  CPVehicle* opponent = made.get();
  MakeVehicle("ai", {60, 250, 1.2f}, car_test::kCarDescription, D3DXQUATERNION(0, 0, 0, 1),
              std::move(made));
  AddCar(opponent, false);
  const float dt = 1.0f / 60.0f;
  for (int i = 0; i < 20 * 60; ++i) {
    for (CPVehicle* vehicle : {plain, equipped, opponent}) {
      vehicle->SetNitro(1.0f);
      vehicle->Update(dt);
    }
    Frame(dt);
  }
  // 100 at 5 a second is spent in 20 s; with the nitro, 2.5 a second.
  EXPECT_EQ(plain->GetNitroReserve(), 0.0f);
  EXPECT_EQ(plain->GetCar()->boostInput, 0.0f);
  EXPECT_EQ(opponent->GetNitroReserve(), 0.0f);
  EXPECT_NEAR(equipped->GetNitroReserve(), 50.0f, 0.5f);
  EXPECT_EQ(equipped->GetCar()->boostInput, 1.0f);
  // Once spent, asking again gives no boost.
  plain->SetNitro(1.0f);
  EXPECT_EQ(plain->GetCar()->boostInput, 0.0f);
}

TEST_F(CarSetupTest, TheRepairKitMendsDamageDuringTheRace) {
  CPCarSetup setup;
  setup.equipment[1] = "repair";
  CPVehicle* vehicle = Vehicle(setup);
  vehicle->damage = 30.0f;
  for (int i = 0; i < 10 * 60; ++i) vehicle->Update(1.0f / 60.0f);
  EXPECT_NEAR(vehicle->damage, 30.0f - 10.0f * data_.equipmentCatalog.Get("repair").value, 0.01f);
}

}  // namespace
