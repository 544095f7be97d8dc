// The demo shop's weapons against a parked opponent, with the demo tree's own shot types,
// catalogue and particle files, the flames flown by the particles manager: every weapon sold hits
// at the range its description states, mines dropped behind the car hurt whoever drives over them,
// and the super weapons hurt the cars they reach.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Game/GameData.h"
#include "Game/ShotLink.h"
#include "Game/ShotSpawner.h"
#include "Render/Camera.h"
#include "Render/ParticlesManager.h"
#include "VehicleTestSupport.h"

namespace {

std::string SoldDemoFile(const std::string& relative) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/demo/Data/" + relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Shots test the race's own vehicle query.
struct RaceShotLink : CPShotLink {
  bool HitVehicles(CPLevel& level, CPHitQuery& query) override { return level.HitVehicles(query); }
};

// The player at the origin facing -y with the demo car's four weapons 1 unit up, an opponent
// parked ahead with a car-sized box standing on the ground.
struct SoldWeaponsTest : vehicle_test::VehicleTest {
  SoldWeaponsTest() {
    EXPECT_TRUE(tree.WriteFile("Data/shots.txt", SoldDemoFile("shots.txt")));
    EXPECT_TRUE(tree.WriteFile("Data/items.txt", SoldDemoFile("items.txt")));
    for (const char* file : {"particles.dat", "spots.dat", "particlesystems.dat", "flames.dat"})
      EXPECT_TRUE(tree.WriteFile(std::string("Data/") + file, SoldDemoFile(file))) << file;
    EXPECT_TRUE(particleManager.Start());
    gameData.LoadItems();
    SetShotLink(&link);
    // Particles go to the manager, which drops a type its files do not define.
    SetParticleSpawner(nullptr);
    spawner = std::make_unique<CPShotSpawner>();
    spawner->StartRace();
    auto* camera = new CPCamera();
    KeepUntilExit(camera);
    level->chaseCamera = camera;
    Place(player, D3DXVECTOR3(0, 0, 0));
    opponent = AddOpponent("opponent");
    Park(opponent, 10.0f);
  }
  ~SoldWeaponsTest() override {
    spawner.reset();
    SetParticleSpawner(&particles);
    SetShotLink(nullptr);
  }
  // A 2 x 4 x 1.5 car whose box stands on the ground, `distance` ahead of the player.
  static void Park(CPVehicle* vehicle, float distance) {
    vehicle->collisionBoxes.clear();
    vehicle->collisionBoxes.emplace_back(D3DXVECTOR3(0, 0, 0.75f), D3DXVECTOR3(1, 2, 0.75f));
    vehicle->SetBox(CPBox(D3DXVECTOR3(0, 0, 0.75f), D3DXVECTOR3(1, 2, 0.75f)));
    vehicle->SetPosition(D3DXVECTOR3(0, -distance, 0));
    vehicle->transformDirty = true;
    vehicle->UpdateTransform();
  }
  void Arm(const std::string& name) {
    gameData.realCarSetup.weapons[0] = name;
    FitWeaponPart(player, name);
    player->trigger = false;
    player->weaponSlot = 0;
    player->SelectWeapon();
  }
  // One frame of the race's shots and particles, the weapon aimed at the opponent.
  void Frame(bool trigger) {
    FrameDeltaTime = kDt;
    ++FrameNumber;
    player->trigger = trigger;
    player->Fire(opponent->position, CPRefPtr<CPGameObject>(opponent));
    spawner->Update();
    particleManager.Update();
  }
  // Shots (bursts, flames) that damaged the opponent, each flown out to its end alone.
  int Hits(int shots) {
    int hits = 0;
    for (int i = 0; i < shots; ++i) {
      opponent->damage = 0.0f;
      player->ammo[0] = 1.0f;
      player->weaponEmpty = false;
      player->fireCooldown = -1.0f;
      Frame(true);
      for (int frame = 0; frame < 10 * 60; ++frame) {
        Frame(false);
        if (spawner->activeShots.empty() && particleManager.active.empty() && frame > 30) break;
      }
      hits += opponent->damage > 0.0f;
    }
    return hits;
  }

  static constexpr float kDt = 1.0f / 60.0f;
  RaceShotLink link;
  CPParticlesManager particleManager;
  std::unique_ptr<CPShotSpawner> spawner;
  CPVehicle* opponent = nullptr;
};

TEST_F(SoldWeaponsTest, EveryWeaponSoldHitsAParkedOpponentAtItsStatedRange) {
  struct Case {
    const char* weapon;
    float range;  // as the shop's description states it
  };
  const Case cases[] = {{"lgun", 20.0f},
                        {"shotgun", 8.0f},
                        {"rlauncher", 25.0f},
                        {"rlauncher", 5.0f},
                        {"firethrower", 10.0f}};
  for (const Case& c : cases) {
    ASSERT_TRUE(gameData.weaponCatalog.Find(c.weapon)) << c.weapon;
    Arm(c.weapon);
    Park(opponent, c.range);
    const int hits = Hits(20);
    RecordProperty(std::string(c.weapon) + "_hits_of_20_at_" + std::to_string(int(c.range)), hits);
    EXPECT_GE(hits, 10) << c.weapon << " at " << c.range;
  }
  // Every weapon of the shop was tried.
  for (const auto& entry : gameData.weaponCatalog.shopList) {
    bool tried = false;
    for (const Case& c : cases) tried = tried || entry.name == c.weapon;
    EXPECT_TRUE(tried) << entry.name;
  }
}

TEST_F(SoldWeaponsTest, AMineDroppedBehindTheCarHurtsTheCarThatDrivesOverIt) {
  gameData.realCarSetup.mine = "mine1";
  player->ApplyCarSetup(gameData.realCarSetup, gameData);
  const CPMineInfo& mine = gameData.mineCatalog.Get("mine1");
  EXPECT_TRUE(player->minesReady);
  EXPECT_EQ(player->minesLeft, mine.number1);
  // The body's collision box, and a lamp whose reach widens the visual box three units about it.
  player->collisionBoxes.assign(1, CPBox(D3DXVECTOR3(0, 0, 0.5f), D3DXVECTOR3(1, 2, 0.5f)));
  auto* lamp = new CPGameObject("headlamp");
  KeepUntilExit(lamp);
  lamp->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(3, 3, 3)));
  player->AddChild(CPRefPtr<CPGameObject>(lamp));
  player->transformDirty = true;
  player->UpdateTransform();
  ASSERT_LT(player->visualBounds.minimum.z, player->collisionBounds.minimum.z);
  player->mineTrigger = true;
  player->DropMines(kDt);
  ASSERT_EQ(level->mines.size(), 1u);
  // Behind the body (the car faces -y), on the ground under it, not under the lamp's reach.
  const D3DXVECTOR3 at = level->mines[0].position;
  EXPECT_GT(at.y, player->collisionBounds.maximum.y);
  EXPECT_EQ(at.z, player->collisionBounds.minimum.z);
  // Held on, the next mine waits for its interval.
  player->DropMines(kDt);
  EXPECT_EQ(level->mines.size(), 1u);
  // The car that dropped it is not hurt before it is armed; the opponent driving over it is.
  Park(opponent, 30.0f);
  level->UpdateMines(0.1f);
  EXPECT_EQ(level->mines.size(), 1u);
  EXPECT_EQ(player->damage, 0.0f);
  opponent->SetPosition(at);
  opponent->UpdateTransform();
  level->UpdateMines(kDt);
  EXPECT_TRUE(level->mines.empty());
  EXPECT_FLOAT_EQ(opponent->damage, mine.number2);
  RecordProperty("mine1_damage", std::to_string(opponent->damage));
  // All spent: no more mines, and the HUD hears it from mineEmpty.
  player->minesLeft = 1;
  player->mineCooldown = 0.0f;
  player->DropMines(kDt);
  EXPECT_TRUE(player->mineEmpty);
  player->mineCooldown = 0.0f;
  player->DropMines(kDt);
  EXPECT_EQ(level->mines.size(), 1u);
}

TEST_F(SoldWeaponsTest, EachSuperWeaponHurtsTheCarsItReachesButNotTheCarThatSetItOff) {
  struct Case {
    const char* type;
    float inReach, outOfReach;
  };
  for (const Case& c : {Case{"super", 20.0f, 30.0f}, Case{"bomb2", 35.0f, 50.0f}}) {
    CPVehicle* far = AddOpponent("far");
    Park(opponent, c.inReach);
    Park(far, c.outOfReach);
    opponent->damage = 0.0f;
    player->damage = 0.0f;
    const D3DXVECTOR3 forward(0, -1, 0);
    spawner->Spawn(c.type, &player->position, &forward, -1.0f, player, nullptr);
    EXPECT_GT(opponent->damage, 0.0f) << c.type;
    EXPECT_EQ(far->damage, 0.0f) << c.type;
    EXPECT_EQ(player->damage, 0.0f) << c.type;
    RecordProperty(std::string(c.type) + "_damage", std::to_string(opponent->damage));
    level->vehicles.pop_back();
  }
}

}  // namespace
