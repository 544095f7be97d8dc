// The demo tree's shot types, enemy types and turret: they load cleanly, and on the demo level the
// turret opens fire on the player with tracers that reach the player's car.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Core/FrameValues.h"
#include "Core/Kernel.h"
#include "Core/Log.h"
#include "Game/EnemyController.h"
#include "Game/LevelTestSupport.h"
#include "Game/ShotTestSupport.h"
#include "Platform/Graphics/EffectFile.h"

namespace {

// Reads a file of the demo tree whole, in binary so its line ends stay as they are. A file that
// can't be opened gives an empty string and no error, so the fixture tests the bytes it gets.
std::string EnemyDemoFile(const std::string& relative) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/demo/Data/" + relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies the demo's level and type files into the temporary tree before a test body makes its
// spawner or roster, and gathers the lines logged from then on.
struct DemoShotsTest : level_test::LevelFixture {
  DemoShotsTest() {
    for (const char* file : {"Levels/level1.lvl", "shots.txt", "enemies.txt"}) {
      std::string bytes = EnemyDemoFile(file);
      EXPECT_FALSE(bytes.empty()) << file;
      EXPECT_TRUE(tree.WriteFile(std::string("Data/") + file, bytes));
    }
    CPLog::Instance().SetSink([&](int, const std::string& text) { logged.push_back(text); });
  }
  // The sink writes into logged, a member, so it is taken off before logged is destroyed. The shot
  // link is a local of the turret test, already gone by now, so the pointer to it is dropped here.
  ~DemoShotsTest() override {
    CPLog::Instance().SetSink({});
    SetShotLink(nullptr);
  }
  std::vector<std::string> logged;
};

TEST_F(DemoShotsTest, EveryTypeThatIsFiredOrShownHasATemplate) {
  CPShotSpawner spawner;
  // The message is built just on failure, so front() is not reached while the vector is empty.
  EXPECT_TRUE(logged.empty()) << logged.front();
  for (const char* type :
       {"trasser11",    "trasser12",   "trasser13", "srocket1",   "rocket1",        "plazma",
        "gauss1",       "rocket_exp2", "trasser21", "trasser22",  "trasser23",      "srocket2",
        "plazma_shot2", "sparks",      "sparks4",   "sparks4red", "sparks4_remont", "sparks4_gloom",
        "gib1",         "gib2",        "oil1",      "blood1",     "super"}) {
    // The count comes first and ends the test on a miss, since the subscript below would add an
    // empty pool for an unknown type.
    ASSERT_EQ(spawner.pools.count(type), 1u) << type;
    EXPECT_EQ(spawner.pools[type].size(), 1u) << type;
  }
  // Every impact a projectile names is itself a type.
  for (const auto& [type, pool] : spawner.pools) {
    if (auto* projectile = dynamic_cast<CPProjectile*>(pool.front())) {
      EXPECT_EQ(spawner.pools.count(projectile->impactType), 1u) << type;
    }
  }
}

TEST_F(DemoShotsTest, BandEffectParsesWithAProgramAndAFixedFunctionTechnique) {
  std::string text = EnemyDemoFile("Effects/light_nofog.fx");
  platform::gfx::EffectFile effect;
  std::string error;
  ASSERT_TRUE(platform::gfx::ParseEffectFile(text.data(), text.size(), effect, error)) << error;
  EXPECT_EQ(effect.techniques.size(), 2u);
}

TEST_F(DemoShotsTest, TurretOnTheDemoLevelFiresTracersThatReachThePlayer) {
  level_test::ModelSpec turretModel;
  turretModel.animated = true;
  turretModel.description = EnemyDemoFile("Descriptions/turret.xml");
  link.models["turret.rdf"] = turretModel;
  shot_test::FakeShotLink shotLink;
  SetShotLink(&shotLink);
  // The spawner and the roster stand before the level loads, since the load itself attaches the
  // turret's controller. The turret's model and description have to be registered by then too.
  CPKernel kernel;
  CPShotSpawner spawner;
  CPEnemyRoster roster;
  EXPECT_TRUE(logged.empty()) << logged.front();
  CPLevel* level = new CPLevel();
  ASSERT_TRUE(level->Load("level1", false, false));
  shotLink.vehicles.push_back(level->playerVehicle.Get());

  // The load attached the turret; attaching again adds no second controller.
  ASSERT_EQ(roster.controllers.size(), 1u);
  EXPECT_EQ(roster.AttachToLevel(*level), 0);
  CPEnemyController& turret = *roster.controllers[0];
  EXPECT_EQ(turret.weaponKind, "mgun");
  roster.StartRace();
  spawner.StartRace();
  // No program loop sets the step here, so it is set by hand for the iterations below.
  FrameDeltaTime = 1.0f / 60;

  // The player 20 units off (16 across, 12 along): the turret turns and raises its gun.
  CPVehicle& player = *level->playerVehicle;
  D3DXVECTOR3 near = turret.owner->position + D3DXVECTOR3(-16, -12, 0);
  near.z = player.position.z;
  player.SetPosition(near);
  player.UpdateTransform();
  kernel.RunIteration();
  EXPECT_EQ(turret.animation.name, "fire_in");
  // The end of fire_in starts fire; the report after it, standing for frame 3, sends the tracer.
  turret.owner->OnAnimationStopped();  // the animated object's notices
  EXPECT_EQ(turret.animation.name, "fire");
  EXPECT_EQ(turret.animation.reportFrame, 3);
  turret.owner->OnAnimationReport();
  ASSERT_EQ(spawner.activeShots.size(), 1u);
  auto* tracer = dynamic_cast<CPProjectile*>(spawner.activeShots[0]);
  ASSERT_NE(tracer, nullptr);
  EXPECT_EQ(tracer->GetTypeName(), "trasser21");
  D3DXVECTOR3 toPlayer = level->playerVehicle->position - tracer->point;
  D3DXVec3Normalize(&toPlayer, &toPlayer);
  // A cosine above 0.99 keeps the tracer's path within about 8 degrees of the line to the player's
  // position.
  EXPECT_GT(D3DXVec3Dot(&toPlayer, &tracer->direction), 0.99f);

  // The tracer covers the 19 units to the car's box within the 20 it flies: it hits, sparks fly.
  for (int frame = 0; frame < 30 && !spawner.activeShots.empty(); ++frame) kernel.RunIteration();
  EXPECT_FALSE(shotLink.particles.empty());
  if (!shotLink.particles.empty()) {
    EXPECT_EQ(shotLink.particles.front().typeName, "spark");
  }
  EXPECT_FALSE(shotLink.drawn.empty());

  spawner.StopRace();
  roster.StopRace();
  EXPECT_TRUE(spawner.activeShots.empty());
}

}  // namespace
