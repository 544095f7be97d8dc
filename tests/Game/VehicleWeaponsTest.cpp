#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Game/GameData.h"
#include "Game/PhysicData.h"
#include "Game/Shot.h"
#include "Game/ShotSpawner.h"
#include "VehicleTestSupport.h"

namespace {

constexpr float kWeaponPi = std::numbers::pi_v<float>;

struct Started {
  std::string type;
  D3DXVECTOR3 position;
  D3DXVECTOR3 direction;
  float value;
  CPGameObject* owner;
};

// A shot type that only records its starts.
class WeaponRecordingShot : public CPShot {
 public:
  WeaponRecordingShot(std::string type, std::vector<Started>* log_)
      : CPShot(std::move(type)), log(log_) {}
  std::unique_ptr<CPShot> Clone() const override {
    return std::make_unique<WeaponRecordingShot>(typeName, log);
  }
  bool Update() override { return false; }
  void Start(const D3DXVECTOR3& p, const D3DXVECTOR3& d, float v, CPGameObject* owner,
             const float*) override {
    log->push_back({typeName, p, d, v, owner});
  }
  std::vector<Started>* log;
};

// Counts the hits an object takes.
struct HitCounter : CPGameObjectController {
  void OnAnimationStopped() override {}
  void OnAnimationReport() override {}
  void TakeDamage(const D3DXVECTOR3&, const D3DXVECTOR3&, float amount, CPDamageFlags) override {
    ++hits;
    total += amount;
  }
  int hits = 0;
  float total = 0;
};

// The player's vehicle at the origin facing -y, with a weapon part 1 unit up for each of its
// three slots and four muzzle flares per weapon; every shot type records its starts.
struct WeaponTest : vehicle_test::VehicleTest {
  WeaponTest() {
    spawner = std::make_unique<CPShotSpawner>();
    for (const char* type :
         {"trasser11", "trasser12", "trasser13", "srocket1", "rocket1", "gauss1", "plazma"})
      spawner->AddTemplate(std::make_unique<WeaponRecordingShot>(type, &started));
    Place(player, D3DXVECTOR3(0, 0, 0));
    player->trigger = true;
    // A long frame: a weapon of 1000 shots a second fires at every call.
    FrameDeltaTime = 1.0f;
  }
  ~WeaponTest() override { spawner.reset(); }

  // The weapon in the slot, with its record, made current.
  void Arm(int slot, const std::string& name, CPWeaponInfo info) {
    gameData.realCarSetup.weapons[static_cast<std::size_t>(slot)] = name;
    gameData.weaponCatalog.Set(name, info);
    FitWeaponPart(player, name);
    // Selecting also fires at the last aim point when the trigger is held: not here.
    const bool held = player->trigger;
    player->trigger = false;
    player->weaponSlot = slot;
    player->SelectWeapon();
    player->trigger = held;
  }
  static CPWeaponInfo Record(int perShot, int perLoad, float rate, float damage = 5.0f) {
    CPWeaponInfo info;
    info.projectilesPerShot = perShot;
    info.shotsPerLoad = perLoad;
    info.shotsPerSecond = rate;
    info.damage = damage;
    return info;
  }
  int Shots(const std::string& type) const {
    int n = 0;
    for (const Started& s : started) n += s.type == type;
    return n;
  }
  // One pass of the race: the car's script aims once.
  void FireAt(const D3DXVECTOR3& point, CPGameObject* target = nullptr) {
    ++FrameNumber;
    player->Fire(point, CPRefPtr<CPGameObject>(target));
  }

  std::unique_ptr<CPShotSpawner> spawner;
  std::vector<Started> started;
};

TEST_F(WeaponTest, AFourShotLoadFiresFourTimesAndRunsDryOnTheFourth) {
  Arm(0, "lgun", Record(1, 4, 1000.0f, 7.0f));
  const D3DXVECTOR3 ahead(0, -20, 1);
  std::vector<bool> emptyAfter;
  for (int i = 0; i < 5; ++i) {
    FireAt(ahead);
    emptyAfter.push_back(player->weaponEmpty);
  }
  EXPECT_EQ(Shots("trasser11"), 4);
  EXPECT_EQ(emptyAfter, (std::vector<bool>{false, false, false, true, true}));
  EXPECT_EQ(player->ammo[0], 0.0f);
  EXPECT_EQ(particles.counts["gilze"], 4);
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started[0].value, 7.0f);
  EXPECT_EQ(started[0].owner, player->weaponPart.Get());
  // Straight ahead, flat: the shot flies along -y.
  EXPECT_NEAR(started[0].direction.y, -1.0f, 1e-5f);
  EXPECT_NEAR(started[0].direction.z, 0.0f, 1e-6f);

  // Another slot with ammunition fires again.
  Arm(1, "mgun", Record(1, 4, 1000.0f));
  EXPECT_FALSE(player->weaponEmpty);
  FireAt(ahead);
  EXPECT_EQ(Shots("trasser11"), 5);
  EXPECT_EQ(player->ammo[1], 0.75f);
}

// A held weapon fires at its rate whatever the frames: the time a frame runs past the weapon's
// readiness counts toward the next shot. Held for `seconds` of race time from a ready start, it
// fires at 0, 1/rate, 2/rate, ... up to the last frame: rate x seconds shots (at 20 frames a
// second and 15 a second three frames in four fire, one shot a frame at most). Frames longer than
// 1/20 s count 1/20 s, as for the world.
TEST_F(WeaponTest, AHeldWeaponFiresAtItsRateAtEveryFrameRate) {
  struct Case {
    float rate, seconds;
    std::vector<float> steps;  // taken in turn
    const char* what;
    int shots;
  };
  const Case cases[] = {
      {5.0f, 3.0f, {1.0f / 60}, "60", 15},
      {5.0f, 3.0f, {1.0f / 30}, "30", 15},
      {5.0f, 3.0f, {0.05f}, "20", 15},
      {5.0f, 3.0f, {1.0f / 60, 0.05f}, "uneven", 15},
      {5.0f, 3.0f, {1.0f / 15}, "15", 15},
      {15.0f, 1.0f, {1.0f / 60}, "60", 15},
      {15.0f, 1.0f, {1.0f / 30}, "30", 15},
      {15.0f, 1.0f, {0.05f}, "20", 15},
      {15.0f, 1.0f, {1.0f / 60, 0.05f}, "uneven", 15},
      // Above the frame rate: one shot a frame, and a long frame releases no burst.
      {30.0f, 1.0f, {0.05f}, "20", 20},
      {30.0f, 1.0f, {1.0f}, "1", 20},
  };
  for (const Case& c : cases) {
    started.clear();
    player->fireCooldown = -1.0f;
    Arm(0, "lgun", Record(1, 1000, c.rate));
    player->trigger = true;
    double raced = 0.0;
    for (std::size_t frame = 0; raced < c.seconds - 1e-4; ++frame) {
      FrameDeltaTime = c.steps[frame % c.steps.size()];
      FireAt(D3DXVECTOR3(0, -20, 1));
      raced += std::min(FrameDeltaTime, 0.05f);
    }
    EXPECT_EQ(Shots("trasser11"), c.shots) << c.rate << " shots a second at " << c.what;
  }
}

// At 60 frames a second a held gun of 5 shots a second fires every 12th pass or so. A switch to
// another gun in pass 7 aims from SelectWeapon and again from the car's script: the pass's step
// counts once, so the shots keep their passes (counted twice, the next came a pass early).
TEST_F(WeaponTest, AWeaponSwitchCountsThePassOnce) {
  std::vector<std::vector<int>> shotPasses;
  for (bool switches : {false, true}) {
    started.clear();
    player->fireCooldown = -1.0f;
    Arm(1, "mgun", Record(1, 1000, 5.0f));
    Arm(0, "lgun", Record(1, 1000, 5.0f));
    player->trigger = true;
    FrameDeltaTime = 1.0f / 60;
    std::vector<int> passes;
    for (int pass = 0; pass < 40; ++pass) {
      const std::size_t before = started.size();
      ++FrameNumber;
      if (switches && pass == 7) {
        player->weaponSlot = 1;
        player->SelectWeapon();
      }
      player->Fire(D3DXVECTOR3(0, -20, 1), {});
      if (started.size() > before) passes.push_back(pass);
    }
    shotPasses.push_back(passes);
  }
  EXPECT_EQ(shotPasses[0].size(), 4u);
  EXPECT_EQ(shotPasses[1], shotPasses[0]);
}

// The pause menu stops the clocks: a held trigger fires nothing and spends nothing, and the gun
// is as ready at the resume as before the pause.
TEST_F(WeaponTest, AStoppedRaceFiresNothing) {
  Arm(0, "lgun", Record(1, 4, 5.0f));
  player->trigger = true;
  FrameDeltaTime = 0.0f;
  ForgetCommands();
  for (int pass = 0; pass < 10; ++pass) FireAt(D3DXVECTOR3(0, -20, 1));
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(player->ammo[0], 1.0f);
  EXPECT_TRUE(NewCommands("gamemenu").empty());
  FrameDeltaTime = 1.0f / 60;
  FireAt(D3DXVECTOR3(0, -20, 1));
  EXPECT_EQ(Shots("trasser11"), 1);
  EXPECT_EQ(player->ammo[0], 0.75f);
}

TEST_F(WeaponTest, AShotgunBurstSpendsHalfALoadInSixPelletsAndSixCases) {
  Arm(0, "shotgun", Record(6, 12, 1.0f));
  FireAt(D3DXVECTOR3(0, -20, 1));
  EXPECT_EQ(Shots("trasser13"), 6);
  EXPECT_EQ(particles.counts["gilze"], 6);
  EXPECT_EQ(player->ammo[0], 0.5f);
  // The lowered aim (0, -1, -0.2) is not renormalised, so the turn onto it is the half turn
  // acos(-1): every pellet lies within 0.4 rad of straight ahead.
  const D3DXVECTOR3 axis(0, -1, 0);
  for (const Started& pellet : started) {
    D3DXVECTOR3 d = pellet.direction;
    D3DXVec3Normalize(&d, &d);
    EXPECT_LE(std::acos(std::min(D3DXVec3Dot(&d, &axis), 1.0f)), 0.4f + 1e-3f);
  }
}

TEST_F(WeaponTest, TheAimTurnsByYawAndRisesToATargetWithABody) {
  Arm(0, "lgun", Record(1, 1000, 1000.0f));
  player->trigger = false;
  // Ahead: yaw 0. Left (+x when facing -y) and right turn opposite ways.
  FireAt(D3DXVECTOR3(0, -20, 1));
  EXPECT_NEAR(player->weaponPart->rotation.z, 0.0f, 1e-6f);
  FireAt(D3DXVECTOR3(20, -20, 1));
  const float left = player->weaponPart->rotation.z;
  FireAt(D3DXVECTOR3(-20, -20, 1));
  const float right = player->weaponPart->rotation.z;
  EXPECT_NEAR(left, -right, 1e-6f);
  EXPECT_NE(left, 0.0f);

  // A target with a rigid body is aimed at the height of its box centre; without one, flat.
  player->trigger = true;
  auto* target = new CPGameObject("target");
  KeepUntilExit(target);
  target->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)));
  target->SetPosition(D3DXVECTOR3(0, -10, 11));
  target->UpdateTransform();
  FireAt(D3DXVECTOR3(0, -10, 0), target);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NEAR(started[0].direction.z, 0.0f, 1e-6f);
  auto* data = new CPPhysicData(target);
  KeepUntilExit(data);
  data->rigidBody = reinterpret_cast<PhysRigidBody*>(data);  // only tested for presence
  target->physicData = data;
  FrameDeltaTime = 1.0f;
  FireAt(D3DXVECTOR3(0, -10, 0), target);
  ASSERT_EQ(started.size(), 2u);
  // From the weapon at height 1 to the centre at 11, 10 ahead: 45 degrees up.
  EXPECT_NEAR(started[1].direction.z, std::sqrt(0.5f), 1e-5f);
  data->rigidBody = nullptr;
  target->physicData = nullptr;
}

TEST_F(WeaponTest, TheRocketsElevationCarriesInTheDirection) {
  Arm(0, "rlauncher", Record(1, 1000, 1000.0f));
  struct Case {
    float distance, elevation;
  };
  // e = pi/2 - 0.5 asin(9.8 hd / 289), a capped at 1 from hd = 29.5 on.
  for (const Case& c :
       {Case{0.0f, kWeaponPi / 2.0f}, Case{29.5f, kWeaponPi / 4.0f}, Case{100.0f, kWeaponPi / 4.0f},
        Case{10.0f, kWeaponPi / 2.0f - 0.5f * std::asin(98.0f / 289.0f)}}) {
    started.clear();
    FireAt(D3DXVECTOR3(0, -c.distance, 1));
    ASSERT_EQ(Shots("rocket1"), 1) << c.distance;
    EXPECT_NEAR(started[0].direction.z, c.elevation, 2e-3f) << c.distance;
  }
}

TEST_F(WeaponTest, PlasmaStartsAtTheFlareAndFliesAlongTheAim) {
  Arm(0, "plasma", Record(1, 1000, 1000.0f, 9.0f));
  player->SetPosition(D3DXVECTOR3(40, 50, 0));
  player->UpdateTransform();
  FireAt(D3DXVECTOR3(40, 30, 1));
  ASSERT_EQ(Shots("plazma"), 1);
  const CPGameObject* flare =
      player->flareParts[static_cast<std::size_t>(player->flareIndex)].Get();
  ASSERT_NE(flare, nullptr);
  EXPECT_EQ(started[0].position,
            D3DXVECTOR3(flare->worldMatrix._41, flare->worldMatrix._42, flare->worldMatrix._43));
  EXPECT_NEAR(started[0].direction.y, -1.0f, 1e-5f);
  EXPECT_EQ(started[0].value, 9.0f);
  EXPECT_EQ(started[0].owner, flare);
}

TEST_F(WeaponTest, AnUnknownWeaponTurnsButNeverFiresAndStillUpdatesTheMenu) {
  Arm(0, "catapult", Record(1, 4, 5.0f));
  ForgetCommands();
  FireAt(D3DXVECTOR3(20, -20, 1));
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(player->ammo[0], 1.0f);
  EXPECT_NE(player->weaponPart->rotation.z, 0.0f);
  EXPECT_EQ(NewCommands("gamemenu"), (std::vector<std::string>{"update_game_interface:"}));
  // A weapon without load or rate never fires either.
  Arm(1, "lgun", Record(1, 0, 5.0f));
  FireAt(D3DXVECTOR3(0, -20, 1));
  EXPECT_TRUE(started.empty());
}

TEST_F(WeaponTest, FlamesBurnWhatTheyTouchedOnceEveryFifthOfASecond) {
  Arm(0, "firethrower", Record(1, 1000, 1000.0f, 3.0f));
  EXPECT_EQ(particles.counts["firethrower"], 0);
  auto* target = new CPGameObject("crate");
  KeepUntilExit(target);
  HitCounter hits;
  target->enemyController = &hits;
  FrameDeltaTime = 0.05f;
  player->flameTickTimer = 0.2f;
  // Touched twice before every call for 0.5 s: ticks near 0.2 and 0.4 s, one hit each.
  for (int i = 0; i < 10; ++i) {
    player->AddFlameTarget(CPRefPtr<CPGameObject>(target));
    player->AddFlameTarget(CPRefPtr<CPGameObject>(target));
    FireAt(D3DXVECTOR3(0, -20, 1));
    EXPECT_LE(player->flameTargets.size(), 1u);
  }
  EXPECT_EQ(hits.hits, 2);
  EXPECT_EQ(hits.total, 6.0f);
  EXPECT_EQ(particles.counts["firethrower"], 10);
  // Touched once, between two ticks: burnt at the next one all the same.
  player->trigger = false;
  player->AddFlameTarget(CPRefPtr<CPGameObject>(target));
  for (int i = 0; i < 4; ++i) FireAt(D3DXVECTOR3(0, -20, 1));
  EXPECT_EQ(hits.hits, 3);
  EXPECT_TRUE(player->flameTargets.empty());
  target->enemyController = nullptr;
}

}  // namespace
