/*
 * Drives one enemy controller by hand and checks what comes out of it: animations asked for, shots
 * started, pushes and damage to the player, and the money and script commands of a kill. A test
 * changes the settings, calls MakeEnemy, then sends a report or end notice through the turret
 * object, or calls Update or TakeDamage directly. Tests with random outcomes rewind the engine's
 * generator, make the same draws themselves to build the expected list, and rewind it again before
 * the enemy draws. The last tests cover the types file, the attaching of controllers to level
 * objects, and the enemy data table.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Log.h"
#include "Game/EnemyController.h"
#include "Game/ShotTestSupport.h"
#include "Game/Vehicle.h"

namespace {

using shot_test::ShotFixture;

// Counts the notices sent when a burst or a melee is followed by another, so a test can tell a
// repeated animation from one that ended for good.
struct CountingNotifier : CPEnemyNotifier {
  void OnAnimationRepeated() override { ++repeated; }
  int repeated = 0;
};

// Sets up a turret and a player 20 units from the origin along -y, the way an unturned enemy
// faces. The enemy itself is left to MakeEnemy, so that each test can change the settings first.
class EnemyControllerTest : public ShotFixture {
 protected:
  void SetUp() override {
    ShotFixture::SetUp();
    gameData = std::make_unique<CPGameData>();
    // One recorder for each shot type the tests expect, so that what the enemy fires can be read
    // back from started.
    for (const char* type : {"trasser21", "trasser22", "trasser23", "plazma_shot2", "srocket2",
                             "rocket_exp2", "oil1", "blood1", "gib1", "gib2"})
      AddRecorder(type);
    player = std::make_unique<CPVehicle>();
    player->SetPosition({0, -20, 0});
    AddCollisionBox(player.get(), {0, 0, 1}, {1, 2, 1});
    player->UpdateTransform();
    level->playerVehicle = player.get();

    // Two scripts listen apart: the one registered for "level" receives enemy_death, and the game
    // menu receives change_money.
    levelScript = LoadScript("mission");
    manager->RegisterScript(levelScript, {"level"});
    menuScript = LoadScript("gamemenu");
    manager->RegisterScript(menuScript, {});
    levelScript->Start();
    menuScript->Start();

    turret = Make("turret");
    visual = Stub<StubVisual>();
    turret->SetVisual(visual, VISUAL_ANIMATED_OBJECT);
    settings.name = "turret";
    settings.weaponKind = "mgun";
    // The frames 4, 3 and 5 of fire, melee1 and melee2 differ, so a test can tell from the report
    // frame which animation's setting was used.
    settings.fireFrame = 4;
    settings.muzzle = {0.5f, -1, 2};
    settings.reward = 50;
    // In order: the report frame, the reach, the push, the push's scale and the damage. melee2,
    // for example, reaches 4 units, pushes with (0, -2, 0) x 20 and does 9 damage.
    settings.melee[0] = {3, {0, -3, 0}, {0, -1, 0}, 10, 7.5f};
    settings.melee[1] = {5, {0, -4, 0}, {0, -2, 0}, 20, 9.0f};
  }
  // The controller goes first, while the turret, the level and the player it works on still stand.
  void TearDown() override {
    enemy.reset();
    level.reset();  // it counts the player
    player.reset();
    ShotFixture::TearDown();
  }

  // The new controller is built before the assignment destroys the one it replaces, so for a
  // moment two stand on the same turret. Tests that call this in a loop need the turret's notices
  // to reach the new one afterwards.
  CPEnemyController& MakeEnemy() {
    enemy = std::make_unique<CPEnemyController>(turret, settings);
    enemy->notifier = &notifier;
    return *enemy;
  }
  // The enemy plays the animation and it reaches its report frame, or ends.
  void Report(const std::string& animation) {
    // The name is set directly, past PlayAnimation, so the visual's played list gains no entry
    // from the test's own step. The controller picks its reaction by this name.
    enemy->animation.name = animation;
    turret->OnAnimationReport();
  }
  void Stop(const std::string& animation) {
    enemy->animation.name = animation;
    turret->OnAnimationStopped();
  }
  std::vector<D3DXVECTOR3> StartedDirections() const {
    std::vector<D3DXVECTOR3> directions;
    for (const auto& entry : started) directions.push_back(entry.second.direction);
    return directions;
  }
  // Where "fire" aims from an unturned enemy at the origin.
  D3DXVECTOR3 Aim() const {
    // The target is the player's position raised by 0.3. With the player at (0, -20, 0) and the
    // muzzle at (0.5, -1, 2), the aim before normalizing is (-0.5, -19, -1.7).
    D3DXVECTOR3 m = settings.muzzle;
    D3DXVECTOR3 aim = player->position + D3DXVECTOR3(0, 0, 0.3f) - m;
    D3DXVec3Normalize(&aim, &aim);
    return aim;
  }

  std::unique_ptr<CPVehicle> player;
  CPLuaScript* levelScript = nullptr;
  CPLuaScript* menuScript = nullptr;
  CPGameObject* turret = nullptr;
  StubVisual* visual = nullptr;
  CPEnemySettings settings;
  CountingNotifier notifier;
  std::unique_ptr<CPEnemyController> enemy;
};

// Turned points go through sine and cosine, so they are compared with a tolerance and not for
// equality.
void ExpectNearEnemy(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected,
                     float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The second call names the animation already playing and is dropped; the third asks for a restart
// and goes through, which the stub marks with "!". That restart turns the report off, so the frame
// 4 passed with it becomes -1.
TEST_F(EnemyControllerTest, PlayAnimationSkipsTheSameNameUnlessRestarted) {
  CPEnemyController& e = MakeEnemy();
  e.PlayAnimation("fire", true, false, 4);
  e.PlayAnimation("fire", true, false, 4);
  e.PlayAnimation("fire", false, true, 4);
  EXPECT_EQ(visual->played, (std::vector<std::string>{"fire", "fire!"}));
  EXPECT_EQ(visual->lastRequest.reportFrame, -1);  // no report: no frame
  EXPECT_EQ(visual->lastRequest.loopLimit, 0);
  e.PlayAnimation("melee2", true, true, 5);
  EXPECT_EQ(visual->lastRequest.reportFrame, 5);
  EXPECT_EQ(visual->lastRequest.loopLimit, 1);
}

TEST_F(EnemyControllerTest, AnimationEndsLeadIntoTheNextAnimation) {
  CPEnemyController& e = MakeEnemy();
  // Set beforehand so that the end of fire_in can be seen to clear it.
  e.busy = true;
  Stop("fire_in");
  EXPECT_EQ(e.animation.name, "fire");
  EXPECT_EQ(e.animation.reportFrame, 4);
  EXPECT_EQ(e.firing, 1);
  EXPECT_FALSE(e.busy);

  Stop("fire");  // the loop goes on while firing
  EXPECT_EQ(visual->played.back(), "fire!");
  EXPECT_EQ(notifier.repeated, 1);
  // With firing at 0 the same notice must ask for nothing, which the unchanged length of the
  // played list shows.
  e.firing = 0;
  std::size_t played = visual->played.size();
  Stop("fire");
  EXPECT_EQ(visual->played.size(), played);

  // State 3 with firing at 1 is the raised gun. The end of fire_out has to undo both: back to
  // state 1 and firing 0.
  e.SelectState(3);
  e.firing = 1;
  Stop("fire_out");
  EXPECT_EQ(e.currentStateNumber, 1);
  EXPECT_EQ(e.firing, 0);

  // The end of the death animation leaves the body in place but stops it colliding.
  Stop("death1");
  EXPECT_FALSE(turret->collides);
  EXPECT_EQ(e.deathState, 0);
}

// Whichever melee ends, the next comes from the count: with 2 it is drawn as EngineRand() % 2 + 1,
// while 1 and 0 both give melee1, so a count of 0 does not leave the enemy without a blow.
TEST_F(EnemyControllerTest, MeleeIsFollowedByARandomMeleeOfTheCount) {
  for (int count : {2, 1, 0}) {
    SCOPED_TRACE(count);
    settings.meleeCount = count;
    CPEnemyController& e = MakeEnemy();
    ResetEngineRandom();
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i)
      expected.push_back("melee" + std::to_string(count == 2 ? EngineRand() % 2 + 1 : 1));
    // Rewinds the generator, so the enemy's six draws are the six just used for the expected
    // names.
    ResetEngineRandom();
    for (int i = 0; i < 6; ++i) {
      Stop(i % 2 ? "melee2" : "melee1");
      EXPECT_EQ(e.nextMelee, expected[i]);
      EXPECT_EQ(e.animation.name, expected[i]);
      EXPECT_EQ(e.animation.reportFrame, expected[i] == "melee1" ? 3 : 5);
    }
    EXPECT_EQ(notifier.repeated, 6);
    // The notifier is shared by the enemies of all three rounds, so its count starts again for the
    // next.
    notifier.repeated = 0;
  }
}

// Each kind has its shot type, its number of shots and its spread: mgun, lgun and plasma send one
// shot exactly along the aim, hmgun one within 0.1 radians, and shotgun eight within 0.4. Claws
// have no shot, so their fire report starts nothing.
TEST_F(EnemyControllerTest, FireSendsEachWeaponKindsShotsFromTheMuzzleAtThePlayer) {
  struct Case {
    const char* kind;
    std::vector<std::string> shots;
    float cone;  // 0: exactly along the aim
  } cases[] = {
      {"mgun", {"trasser21"}, 0},
      {"lgun", {"trasser21"}, 0},
      {"plasma", {"plazma_shot2"}, 0},
      {"hmgun", {"trasser22"}, 0.1f},
      {"shotgun", std::vector<std::string>(8, "trasser23"), 0.4f},
      {"claws", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    started.clear();
    settings.weaponKind = c.kind;
    MakeEnemy();
    Report("fire");
    EXPECT_EQ(StartedTypes(), c.shots);
    D3DXVECTOR3 aim = Aim();
    for (const auto& [shot, start] : started) {
      EXPECT_EQ(start.position, settings.muzzle);
      EXPECT_EQ(start.value, -1.0f);
      EXPECT_EQ(start.owner, nullptr);
      // Rounding can put the dot product of two unit vectors just above 1, where acos gives NaN,
      // hence the min. The slack of 1e-3 is needed as well: a dot product short of 1 by 6e-8
      // already reads as an angle of about 3.5e-4.
      float angle = std::acos(std::min(1.0f, D3DXVec3Dot(&start.direction, &aim)));
      EXPECT_LE(angle, c.cone + 1e-3f);
    }
  }
}

// Shots come in threes: two plasma shots without a draw, then one draw, where an even number gives
// srocket2 and an odd one a third plasma shot. The third shot also sets rocketCount back, so it
// reads 0 after nine.
TEST_F(EnemyControllerTest, RocketEnemyFiresTwoPlasmaShotsThenFlipsACoin) {
  settings.weaponKind = "rocket";
  ResetEngineRandom();
  std::vector<std::string> expected;
  for (int round = 0; round < 3; ++round) {
    expected.push_back("plazma_shot2");
    expected.push_back("plazma_shot2");
    expected.push_back(EngineRand() % 2 == 0 ? "srocket2" : "plazma_shot2");
  }
  ResetEngineRandom();
  CPEnemyController& e = MakeEnemy();
  for (int i = 0; i < 9; ++i) Report("fire");
  EXPECT_EQ(StartedTypes(), expected);
  EXPECT_EQ(e.rocketCount, 0);
}

// The muzzle is turned about the vertical axis by the angle from the model's own way, (0, -1, 0),
// to the facing. At 45 degrees negative, (0.5, -1) becomes about (-0.354, -1.061). The height
// stays 2 even though that facing has a z of 0.7.
TEST_F(EnemyControllerTest, FacingDecidesTheMuzzleTurnWithPerpendicularLeftUnturned) {
  struct Case {
    const char* what;
    D3DXVECTOR3 facing;
    D3DXVECTOR3 muzzle;
  } cases[] = {
      {"along the model", {0, -1, 0}, {0.5f, -1, 2}},
      // |c| below the dead band: angle 0, as if facing the model's way.
      {"perpendicular", {1, 0, 0}, {0.5f, -1, 2}},
      {"turned back", {0, 1, 0}, {-0.5f, 1, 2}},
      // Facing (-1, -1)/sqrt2: 45 degrees, negative since (forward x f).z < 0.
      {"half right",
       {-1, -1, 0.7f},
       {0.5f * 0.70710677f - 0.70710677f, -0.5f * 0.70710677f - 0.70710677f, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    started.clear();
    CPEnemyController& e = MakeEnemy();
    e.frame.axes[2] = c.facing;
    // An origin off zero shows that the muzzle is turned first and moved after; the other way
    // round, the 10 units would be turned as well.
    e.frame.origin = {10, 0, 0};
    Report("fire");
    ASSERT_EQ(started.size(), 1u);
    ExpectNearEnemy(started[0].second.position, c.muzzle + D3DXVECTOR3(10, 0, 0));
  }
}

TEST_F(EnemyControllerTest, ConnectingBlowPushesAndDamagesThePlayerAtTheReachPoint) {
  CPLuaScript* jeep = LoadScript("jeep");
  player->SetScript(jeep);
  jeep->Start();
  // The turret is among the ray's targets too, yet the push and the damage must go to the player.
  link.rayTargets = {turret, player.get()};
  player->SetPosition({0, -3, 0});  // 2 units in front of the blow's 3-unit reach
  player->UpdateTransform();
  CPEnemyController& e = MakeEnemy();
  Report("melee2");
  EXPECT_EQ(link.crossRays, 1);
  ASSERT_EQ(link.impulses.size(), 1u);
  EXPECT_EQ(link.impulses[0].object, player.get());
  ExpectNearEnemy(link.impulses[0].impulse, D3DXVECTOR3(0, -2, 0) * 20.0f);  // push x scale
  ExpectNearEnemy(link.impulses[0].point, D3DXVECTOR3(0, -4, 0));            // reach + E
  EXPECT_EQ(Received(jeep), (std::vector<CPScriptCommand>{{"damage", {"9.00"}}}));

  // Out of reach the blow misses: no push, no damage.
  player->SetPosition({0, -9, 0});
  player->UpdateTransform();
  // Both lists keep the first blow's entry, so a size still at 1 means that this blow added
  // nothing.
  Report("melee1");
  EXPECT_EQ(link.impulses.size(), 1u);
  EXPECT_TRUE(Received(jeep).size() == 1u);
  (void)e;
}

// For this kind the melee report is the enemy's own end: the explosion starts at the reach point,
// (1, 2, 0) + (0, -3, 0) = (1, -1, 0), and the enemy goes to state 4 and tells the level, whether
// or not the blow connects.
TEST_F(EnemyControllerTest, ExplodingEnemyReportsItsDeathOnceEvenOutOfReach) {
  settings.weaponKind = "explosion";
  CPEnemyController& e = MakeEnemy();
  turret->SetPosition({1, 2, 0});
  e.frame.origin = {1, 2, 0};
  Report("melee1");
  EXPECT_EQ(StartedTypes(), std::vector<std::string>{"rocket_exp2"});
  ExpectNearEnemy(started[0].second.position, D3DXVECTOR3(1, -1, 0));  // reach + E
  EXPECT_EQ(e.currentStateNumber, 4);
  EXPECT_EQ(visual->played.back(), "death1!");
  EXPECT_EQ(Received(levelScript),
            (std::vector<CPScriptCommand>{{"enemy_death", {"turret", "1.00", "2.00", "0.00"}}}));
  EXPECT_TRUE(link.impulses.empty());

  // A killing hit after the explosion still pays the reward of 50, but enemy_death has been sent
  // already and must not go out twice.
  e.TakeDamage({}, {1, 0, 0}, 500, {});
  EXPECT_EQ(gameData->money, 50.0f);  // the kill still pays
  EXPECT_TRUE(Received(levelScript).size() == 1u);
}

// What counts as living is told by the hit effect: blood1 is living, oil1 a machine. A
// mechanical-only hit takes no health from the living but still raises the hit flag; a quiet hit
// does its damage without the effect; an invulnerable enemy takes nothing, not even the flag.
TEST_F(EnemyControllerTest, HitsFollowTheEnemysKind) {
  struct Case {
    const char* what;
    const char* hitEffect;
    bool invulnerable;
    CPDamageFlags flags;
    float health;
    bool hitFlag;
    std::vector<std::string> spawned;
  } cases[] = {
      {"living, mechanical hit", "blood1", false, {.mechanicalOnly = true}, 100, true, {}},
      {"machine, mechanical hit", "oil1", false, {.mechanicalOnly = true}, 70, true, {"oil1"}},
      {"living hit", "blood1", false, {}, 70, true, {"blood1"}},
      {"quiet hit", "blood1", false, {.quiet = true}, 70, true, {}},
      {"invulnerable", "oil1", true, {}, 100, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    started.clear();
    settings.hitEffect = c.hitEffect;
    settings.invulnerable = c.invulnerable;
    CPEnemyController& e = MakeEnemy();
    e.TakeDamage({1, 2, 3}, {0, 1, 0}, 30, c.flags);
    EXPECT_EQ(e.health, c.health);
    EXPECT_EQ(e.hitFlag, c.hitFlag);
    EXPECT_EQ(StartedTypes(), c.spawned);
    for (const auto& [shot, start] : started) {
      EXPECT_EQ(start.position, D3DXVECTOR3(1, 2, 3));
      EXPECT_EQ(start.direction, D3DXVECTOR3(0, -30, 0));  // -direction x amount
    }
  }
}

// The first hit takes 150 from 100 health and kills, with reward, report and gibs; the second adds
// just its blood. That is why the expected list begins and ends with blood1 and the money goes
// from 10 to 60 once.
TEST_F(EnemyControllerTest, TwoKillingHitsPayReportAndBurstIntoGibsOnce) {
  settings.hitEffect = "blood1";
  settings.gibs = true;
  settings.gibHeight = 1.5f;
  gameData->money = 10;
  CPEnemyController& e = MakeEnemy();
  turret->SetPosition({4, 5, 0});

  // The draws in order: the count, then per gib roll, pitch, yaw and the parity.
  ResetEngineRandom();
  std::vector<std::string> expected{"blood1"};
  // Gives 5 to 9 gibs. The draws here must keep the order and number of the enemy's own, or the
  // kinds of gib after them come out differently.
  int gibs = EngineRand() % 5 + 5;
  for (int i = 0; i < gibs; ++i) {
    EngineRand(), EngineRand(), EngineRand();
    expected.push_back(EngineRand() % 2 == 1 ? "gib1" : "gib2");
  }
  expected.push_back("blood1");
  ResetEngineRandom();

  e.TakeDamage({}, {1, 0, 0}, 150, {});
  e.TakeDamage({}, {1, 0, 0}, 150, {});
  EXPECT_EQ(StartedTypes(), expected);
  // Entry 0 is the first hit's blood, so the gibs are entries 1 to gibs. They start 1.5 above the
  // turret's position and fly along unit directions.
  for (int i = 1; i <= gibs; ++i) {
    EXPECT_EQ(started[i].second.position, D3DXVECTOR3(4, 5, 1.5f));
    EXPECT_NEAR(D3DXVec3Length(&started[i].second.direction), 1.0f, 1e-4f);
  }
  EXPECT_FALSE(turret->isVisible);
  EXPECT_EQ(gameData->money, 60.0f);
  EXPECT_EQ(gameData->killCount, 1);
  EXPECT_EQ(Received(menuScript), (std::vector<CPScriptCommand>{{"change_money", {"60.00"}}}));
  EXPECT_EQ(Received(levelScript),
            (std::vector<CPScriptCommand>{{"enemy_death", {"turret", "4.00", "5.00", "0.00"}}}));
  EXPECT_TRUE(e.dead);
  EXPECT_EQ(e.currentStateNumber, 4);
  EXPECT_EQ(visual->played, std::vector<std::string>{"death1!"});  // once
}

// Three things may be lacking when a notice or an update arrives: the player, a known state, the
// whole level. An unknown number such as 9 is kept as given, and Update leaves it alone.
TEST_F(EnemyControllerTest, ReportWithoutPlayerAndUnknownStatesDoNothing) {
  CPEnemyController& e = MakeEnemy();
  level->playerVehicle = nullptr;
  Report("fire");
  Report("melee1");
  EXPECT_TRUE(started.empty());
  e.SelectState(9);
  e.Update();
  EXPECT_EQ(e.currentStateNumber, 9);
  level.reset();
  Report("fire");
  EXPECT_TRUE(started.empty());
}

// Two distances decide: within 40 units the gun is raised, and within 20, as far as a tracer
// flies, it fires. The player is put at 60, 30, 19, 21 and 50 units in turn to cross each limit
// both ways.
TEST_F(EnemyControllerTest, WatchingTurretRaisesItsGunOnTheWayInAndFiresOnlyWithinItsShotsReach) {
  CPEnemyController& e = MakeEnemy();
  player->SetPosition({0, -60, 0});
  e.Update();
  EXPECT_EQ(e.currentStateNumber, 1);
  // 30 units off: within the 40 the gun is raised at, beyond the 20 a tracer flies.
  player->SetPosition({30, 0, 0});
  e.Update();  // faces the player and raises the gun
  EXPECT_EQ(e.currentStateNumber, 3);
  ExpectNearEnemy(e.frame.axes[2], D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(e.animation.name, "fire_in");
  Stop("fire_in");  // the raised gun starts its burst...
  EXPECT_EQ(e.animation.reportFrame, 4);
  e.Update();  // ...and holds it: the burst runs on without reaching its shot
  EXPECT_EQ(e.animation.name, "fire");
  EXPECT_EQ(e.animation.reportFrame, -1);
  EXPECT_EQ(e.firing, 0);
  e.Update();
  EXPECT_EQ(visual->played.size(), 3u);  // fire_in, fire, fire held: nothing restarted

  // Within reach the bursts fire; out of it again, the gun is held.
  player->SetPosition({0, 19, 0});
  e.Update();
  EXPECT_EQ(e.animation.name, "fire");
  EXPECT_EQ(e.animation.reportFrame, 4);
  EXPECT_EQ(e.firing, 1);
  player->SetPosition({0, 21, 0});
  e.Update();
  EXPECT_EQ(e.animation.reportFrame, -1);
  EXPECT_EQ(e.currentStateNumber, 3);

  // Past the 40 units the gun goes down again, but the state stays 3 until fire_out has ended.
  player->SetPosition({50, 0, 0});
  e.Update();
  EXPECT_EQ(e.animation.name, "fire_out");
  Stop("fire_out");
  EXPECT_EQ(e.currentStateNumber, 1);
}

// Types are found by the section's name, "turret", while the name line fills a field of its own.
// Two lines are reported and skipped: the second health, which has no value and leaves the 80 in
// place, and the unknown armour.
TEST_F(EnemyControllerTest, TypesFileFillsTheSettingsAndLevelObjectsGetTheirControllers) {
  ASSERT_TRUE(tree.WriteFile("Data/enemies.txt",
                             "[turret]\n"
                             "name gun_turret\n"
                             "health 80\n"
                             "weapon mgun\n"
                             "fire_frame 6\n"
                             "muzzle 0 -1.5 1.2\n"
                             "melee1 3 0 -3 0 0 -1 0 10 7.5\n"
                             "sound hit1 hit.wav\n"
                             "reward 40\n"
                             "gibs 1\n"
                             "health\n"
                             "armour 5\n"));
  std::vector<std::string> logged;
  CPLog::Instance().SetSink([&](int, const std::string& text) { logged.push_back(text); });
  CPEnemyRoster roster;
  // Taken off before the checks, so an ASSERT that leaves the test early can't leave a sink
  // writing into a vector that is gone.
  CPLog::Instance().SetSink({});
  EXPECT_EQ(logged.size(), 2u);
  const CPEnemySettings* turretType = roster.FindType("turret");
  ASSERT_NE(turretType, nullptr);
  EXPECT_EQ(turretType->name, "gun_turret");
  EXPECT_EQ(turretType->health, 80.0f);
  EXPECT_EQ(turretType->weaponKind, "mgun");
  EXPECT_EQ(turretType->fireFrame, 6);
  EXPECT_EQ(turretType->muzzle, D3DXVECTOR3(0, -1.5f, 1.2f));
  EXPECT_EQ(turretType->melee[0].damage, 7.5f);
  EXPECT_EQ(turretType->sounds.at("hit1"), "hit.wav");
  EXPECT_EQ(turretType->reward, 40);
  EXPECT_TRUE(turretType->gibs);

  CPGameObject* placed[3] = {Make("a"), Make("b"), Make("c")};
  placed[0]->description.Parse("<object><enemy type=\"turret\"/></object>");
  placed[1]->description.Parse("<object><enemy type=\"dragon\"/></object>");
  for (CPGameObject* object : placed) level->placedObjects.push_back(object);
  // Of the three objects just the first gets a controller: the second names a type that isn't in
  // the file, and the third has no enemy element.
  EXPECT_EQ(roster.AttachToLevel(*level), 1);
  ASSERT_NE(placed[0]->enemyController, nullptr);
  EXPECT_EQ(placed[1]->enemyController, nullptr);
  roster.StopRace();
  EXPECT_EQ(placed[0]->enemyController, nullptr);
}

}  // namespace

namespace {

// Fields are parted by semicolons, and quotes keep a comma inside a text. A line whose number
// can't be read and a line with too few fields are logged and left out, while an empty text field,
// as in wolf, is accepted.
TEST(EnemyDataTable, FileFillsTheRecordsAndUnknownNamesGetTheEmptyRecord) {
  platform::TempDataTree tree;
  ASSERT_TRUE(tree.WriteFile("Data/enemydata.txt",
                             "spider;12.5;3;web;bite;\"green, small\"\n"
                             "wolf;7;-2;;howl;grey\n"
                             "broken;x;1;a;b;c\n"
                             "short;1;2;a\n"));
  std::vector<std::string> logged;
  CPLog::Instance().SetSink([&](int, const std::string& text) { logged.push_back(text); });
  CPEnemyDataTable table;
  CPLog::Instance().SetSink({});
  EXPECT_EQ(GetEnemyDataTable(), &table);
  EXPECT_EQ(logged.size(), 2u);
  const CPEnemyDataRecord& spider = table.Lookup("spider");
  EXPECT_EQ(spider.numberA, 12.5f);
  EXPECT_EQ(spider.numberB, 3.0f);
  EXPECT_EQ(spider.textA, "web");
  EXPECT_EQ(spider.textB, "bite");
  EXPECT_EQ(spider.textC, "green, small");
  const CPEnemyDataRecord& wolf = table.Lookup("wolf");
  EXPECT_EQ(wolf.numberB, -2.0f);
  EXPECT_EQ(wolf.textA, "");
  EXPECT_EQ(wolf.textB, "howl");

  // Counted and not looked up, since a lookup of an unknown name adds an empty record, as the
  // dragon shows below.
  EXPECT_EQ(table.records.count("broken"), 0u);
  const CPEnemyDataRecord& dragon = table.Lookup("dragon");
  EXPECT_EQ(dragon.numberA, 0.0f);
  EXPECT_EQ(dragon.textC, "");
  EXPECT_EQ(table.records.count("dragon"), 1u);
}

TEST(EnemyDataTable, MissingFileLeavesTheTableEmpty) {
  platform::TempDataTree tree;
  CPEnemyDataTable table;
  EXPECT_TRUE(table.records.empty());
}

}  // namespace
