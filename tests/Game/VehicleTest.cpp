#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Settings.h"
#include "Game/Car.h"
#include "Game/ChaseCamera.h"
#include "Game/Level.h"
#include "Game/ParticleSpawnDesc.h"
#include "Game/PhysicData.h"
#include "Game/Spline.h"
#include "Game/Vehicle.h"
#include "VehicleTestSupport.h"
#include "LevelBuild.h"
#include "Render/Camera.h"

namespace {

using vehicle_test::VehicleTest;

TEST_F(VehicleTest, ANewVehicleStartsWithFullSlotsNoDamageAndNoWeapon) {
  CPVehicle vehicle;
  EXPECT_EQ(vehicle.GetName(), "PLAYER");
  EXPECT_EQ(vehicle.weaponSlot, 0);
  EXPECT_EQ(vehicle.ammo, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(vehicle.health, 100000.0f);
  EXPECT_EQ(vehicle.damage, 0.0f);
  EXPECT_EQ(vehicle.flags, 0u);
  EXPECT_FALSE(vehicle.weaponEmpty);
  EXPECT_EQ(vehicle.fireCooldown, -1.0f);
  EXPECT_EQ(vehicle.flareIndex, 3);
  EXPECT_EQ(vehicle.weaponKind, 9);
  // Without a car it stands still with a full reserve, and every car operation is safe.
  EXPECT_EQ(vehicle.GetOrientation(), D3DXVECTOR4(0, 0, 0, 0));
  EXPECT_EQ(vehicle.GetNitroReserve(), 100.0f);
  vehicle.LockControls(true);
  vehicle.SetNitro(1.0f);
  vehicle.ApplyImpulse(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
  // GetPart leaves an empty entry under a name it does not know.
  EXPECT_FALSE(vehicle.GetPart("nothing"));
  EXPECT_TRUE(vehicle.childrenByName.Contains("nothing"));
}

TEST_F(VehicleTest, DriveInputsFollowTheLocksAndBlock) {
  struct Case {
    bool locked, blocked;
    float throttle, steering;  // what the vehicle keeps of (0.7, -0.3) over (0.2, 0.1)
  };
  for (const Case& c : {Case{false, false, 0.7f, -0.3f}, Case{false, true, 0.0f, -0.3f},
                        Case{true, false, 0.2f, 0.1f}, Case{true, true, 0.2f, 0.1f}}) {
    CPVehicle vehicle;
    vehicle.throttle = 0.2f;
    vehicle.steering = 0.1f;
    vehicle.controlsLocked = c.locked;
    vehicle.throttleBlocked = c.blocked;
    vehicle.SetDriveControls(0.7f, -0.3f);
    EXPECT_EQ(vehicle.throttle, c.throttle) << c.locked << c.blocked;
    EXPECT_EQ(vehicle.steering, c.steering) << c.locked << c.blocked;
  }
}

TEST_F(VehicleTest, LockingZeroesTheCarsThrottleAndUnlockingWaitsForTheNextInput) {
  player->SetDriveControls(1.0f, 0.0f);
  playerCar.SetControls(player->throttle, player->steering);
  ASSERT_GT(playerCar.engineForce, 0.0f);
  player->LockControls(true);
  EXPECT_TRUE(playerCar.locked);
  EXPECT_EQ(playerCar.engineForce, 0.0f);
  player->LockControls(false);
  EXPECT_FALSE(playerCar.locked);
  EXPECT_EQ(playerCar.engineForce, 0.0f);

  // Nitro: none while locked, none from an empty reserve.
  player->LockControls(true);
  player->SetNitro(1.0f);
  EXPECT_EQ(playerCar.boostInput, 0.0f);
  player->LockControls(false);
  player->SetNitro(1.0f);
  EXPECT_EQ(playerCar.boostInput, 1.0f);
  playerCar.boostReserve = 0.0f;
  player->SetNitro(1.0f);
  EXPECT_EQ(playerCar.boostInput, 0.0f);
}

TEST_F(VehicleTest, BrakingDuringTheSlowDownOnlyMovesTheRearFlares) {
  auto* flare = new CPGameObject("lflarerear");
  KeepUntilExit(flare);
  player->AddChild(CPRefPtr<CPGameObject>(flare));
  player->slowed = true;
  player->SetBrake(false);
  EXPECT_FALSE(flare->isVisible);
  EXPECT_FALSE(playerCar.brakeFlag);
  player->SetBrake(true);
  EXPECT_TRUE(flare->isVisible);
  EXPECT_FALSE(playerCar.brakeFlag);
  player->slowed = false;
  player->SetBrake(true);
  EXPECT_TRUE(playerCar.brakeFlag);
}

TEST_F(VehicleTest, TheShadowIsDrawnOnlyWithin100UnitsOfTheEye) {
  auto* camera = new CPCamera();
  KeepUntilExit(camera);
  CPPerspectiveCamera& view = *camera->GetPerspectiveCamera();
  *view.GetTarget() = D3DXVECTOR3(0, 1000, 0);
  player->shadow = new CPGameObject("shadow");
  KeepUntilExit(player->shadow.Get());
  for (float distance : {99.0f, 100.0f}) {
    *view.GetEye() = D3DXVECTOR3(0, -distance, 0);
    view.viewDirty = true;
    view.projectionDirty = true;
    view.Update();
    Place(player, D3DXVECTOR3(0, 0, 0));
    shadows.drawn.clear();
    shadows.projected = 0;
    player->DrawShadow(camera);
    const bool near = distance < 100.0f;
    EXPECT_EQ(shadows.projected, near ? 1 : 0) << distance;
    ASSERT_EQ(shadows.drawn.size(), near ? 2u : 1u) << distance;
    EXPECT_EQ(shadows.drawn[0], player);
  }
  // Behind the camera: neither the car nor its shadow.
  Place(player, D3DXVECTOR3(0, -300, 0));
  shadows.drawn.clear();
  player->DrawShadow(camera);
  EXPECT_TRUE(shadows.drawn.empty());
}

TEST_F(VehicleTest, TheRespawnFadeDarkensIn0Point1AndBrightensIn0Point4Seconds) {
  player->fadeOutActive = true;
  player->fadeTime = 0.0f;
  FrameDeltaTime = 0.05f;
  // Darkening (0.1 - t) x 10 at t = 0.05; at 0.1 black and brightening begins at 0; then
  // t x 2.5 at 0.05, ..., 0.35; at 0.4 both end clear.
  std::vector<float> expected = {0.5f, 0.0f};
  for (int k = 1; k <= 7; ++k) expected.push_back(0.05f * static_cast<float>(k) * 2.5f);
  expected.push_back(1.0f);
  for (std::size_t i = 0; i < expected.size() + 2; ++i) player->DrawShadow(nullptr);
  ASSERT_EQ(shadows.fades.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(shadows.fades[i], expected[i], 1e-5f) << i;
  EXPECT_FALSE(player->fadeInActive || player->fadeOutActive);
}

// Nothing draws the vehicle once the race stops, so a fade or the gloom's blur cut short by the
// stop would hold over the menus and the next race.
TEST_F(VehicleTest, ARaceStoppedMidFadeAndInTheGloomLeavesThePictureClear) {
  player->fadeOutActive = true;
  player->fadeTime = 0.0f;
  FrameDeltaTime = 0.05f;
  for (int i = 0; i < 4; ++i) player->DrawShadow(nullptr);  // 0.5, 0, 0.125, 0.25
  ASSERT_NEAR(shadows.fades.back(), 0.25f, 1e-5f);
  shadows.SetMotionBlur(0.3f);  // as the gloom portal does
  shadows.SetBlurAlpha(150);
  level->StopRace();
  EXPECT_EQ(shadows.fades.back(), 1.0f);
  EXPECT_EQ(shadows.motionBlur, 0.0f);
  EXPECT_EQ(shadows.blurAlpha, 255);
}

TEST_F(VehicleTest, ADestroyedPlayerTellsTheScriptsOnceAndSendsDefeatOnceAtThreeSeconds) {
  player->damage = 100.0f;
  player->controlsLocked = true;
  ForgetCommands();
  int defeats = 0;
  int firstDefeatStep = -1;
  for (int step = 1; step <= 300; ++step) {
    player->Update(1.0f / 60.0f);
    const auto main = NewCommands("main");
    if (!main.empty() && firstDefeatStep < 0) firstDefeatStep = step;
    defeats += static_cast<int>(main.size());
  }
  EXPECT_EQ(NewCommands("game_interface"), (std::vector<std::string>{"show_message:proigrish!"}));
  EXPECT_EQ(NewCommands("jeep"), (std::vector<std::string>{"game_over:"}));
  EXPECT_EQ(defeats, 1);
  // 180 steps of 1/60 in float reach 3 at step 180 or 181.
  EXPECT_NEAR(firstDefeatStep, 180, 1);
  EXPECT_TRUE(player->destroyedHandled);
  EXPECT_TRUE(playerCar.brakeFlag);
}

TEST_F(VehicleTest, ADestroyedButUnlockedCarRunsTheWholeStep) {
  CPVehicle* opponent = AddOpponent("car");
  opponent->damage = 150.0f;
  opponent->Update(0.5f);
  EXPECT_FALSE(opponent->destroyedHandled);
  EXPECT_EQ(opponent->unlockedTime, 0.5f);
  EXPECT_EQ(particles.counts["smoke3car"], 0);
  // Locked: smoke every half second, unless it is traffic.
  opponent->controlsLocked = true;
  opponent->Update(0.5f);
  EXPECT_EQ(particles.counts["smoke3car"], 1);
  // Steps that do not divide the half second lose nothing: 8 steps of 0.45 s are 3.6 s, seven
  // puffs (the time past each puff counts toward the next).
  for (int step = 0; step < 8; ++step) opponent->Update(0.45f);
  EXPECT_EQ(particles.counts["smoke3car"], 1 + 7);
  CPVehicle* traffic = AddOpponent("traffic", VEHICLE_TRAFFIC);
  traffic->damage = 100.0f;
  traffic->controlsLocked = true;
  traffic->Update(0.5f);
  EXPECT_EQ(particles.counts["smoke3car"], 1 + 7);
}

// A drift counts the player's car's 1/60 s steps: n steps are n / 6 tenths, rounded down, so a
// second (60 steps) is 1.0 where sixty float additions of 1/60 came to 0.9999997 and were cut to
// 0.9. Half a second (30 steps) earns nothing.
TEST_F(VehicleTest, DriftsLongerThanHalfASecondAreAwardedInWholeTenths) {
  struct Case {
    int steps;
    const char* award;  // "" for none
  };
  player->playerDriven = true;
  player->steering = 0.2f;  // handed to the car at every step
  for (const Case& c : {Case{60, "1.000000"}, Case{120, "2.000000"}, Case{76, "1.200000"},
                        Case{59, "0.900000"}, Case{31, "0.500000"}, Case{30, ""}}) {
    playerCar.sliding = 1.0f;
    playerCar.steering = 0.2f;
    for (int step = 0; step < c.steps; ++step) player->Update(1.0f / 60.0f);
    playerCar.sliding = 0.0f;
    ForgetCommands();
    player->Update(1.0f / 60.0f);
    std::vector<std::string> messages = NewCommands("game_interface");
    std::erase_if(messages, [](const std::string& m) { return m.starts_with("update_arrows:"); });
    const std::vector<std::string> expected =
        *c.award ? std::vector<std::string>{std::string("bonus_points2:time,,") + c.award}
                 : std::vector<std::string>{};
    EXPECT_EQ(messages, expected) << c.steps << " steps";
    EXPECT_EQ(player->driftSteps, 0);
  }
  // Each step counts its own time, not the frame's: a long frame of the race runs several steps,
  // and the frame's time counted at each would multiply the award.
  playerCar.sliding = 1.0f;
  playerCar.steering = 0.2f;
  FrameDeltaTime = 0.05f;
  for (int step = 0; step < 3; ++step) player->Update(1.0f / 60.0f);
  EXPECT_EQ(player->driftSteps, 3);
}

TEST_F(VehicleTest, TheArrowPointsOnlyBeyondThirtyDegreesOffTheTrack) {
  player->playerDriven = true;
  level->pathCursor = &lines[10];
  for (CPLine& line : lines) {
    line.prev = &line == &lines[0] ? &lines.back() : &line - 1;
    line.next = &line == &lines.back() ? &lines[0] : &line + 1;
  }
  struct Case {
    float angle;
    const char* arrow;
  };
  // Four lines back along prev from waypoint 10 is waypoint 6.
  for (const Case& c : {Case{0.0f, "update_arrows:0"}, Case{0.52f, "update_arrows:0"},
                        Case{0.6f, "update_arrows:1"}, Case{-0.6f, "update_arrows:-1"}}) {
    lines[6].angle = c.angle;
    ForgetCommands();
    player->Update(1.0f / 60.0f);
    EXPECT_EQ(NewCommands("game_interface"), (std::vector<std::string>{c.arrow})) << c.angle;
  }
}

TEST_F(VehicleTest, CrashDebrisStaysWithinTheFramesBudget) {
  CPVehicle* opponent = AddOpponent("car");
  CPCar car(opponent);
  opponent->car = &car;
  car.crashed = true;
  car.velocity = D3DXVECTOR4(100, 0, 0, 0);  // 10 pieces
  FrameSpawnCount = 39;
  opponent->Update(1.0f / 60.0f);
  EXPECT_EQ(particles.counts["derbis"], 1);
  EXPECT_EQ(particles.counts["pil_"], 0);
  EXPECT_EQ(FrameSpawnCount, 40);
  FrameSpawnCount = 0;
  particles.counts.clear();
  opponent->SpawnDebris(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), 10);
  EXPECT_EQ(particles.counts["derbis"], 10);
  EXPECT_EQ(particles.counts["pil_"], 5);
  opponent->car = nullptr;
}

TEST_F(VehicleTest, GloomSparksScaleWithTheParticleSetting) {
  CPVehicle* opponent = AddOpponent("car");
  player->inGloom = true;
  for (auto [setting, sparks] : {std::pair{0, 0}, std::pair{25, 60}, std::pair{50, 120}}) {
    SettingPSystems = setting;
    opponent->inGloom = true;
    particles.counts.clear();
    opponent->Update(0.01f);
    EXPECT_EQ(particles.counts["iskra3blue"], sparks) << setting;
  }
  // Outside the player's gloom the vehicle is hidden; after 15 s the gloom ends.
  player->inGloom = false;
  opponent->Update(15.0f);
  EXPECT_FALSE(opponent->inGloom);
  EXPECT_TRUE(opponent->isVisible);
}

TEST_F(VehicleTest, EngineHeatTellsTheMenuWhenItCrossesFourFifths) {
  player->engineInfo.heatingRate = 1.0f;
  player->engineInfo.coolingRate = 0.5f;
  player->throttle = 1.0f;
  ForgetCommands();
  player->Update(0.5f);
  player->Update(0.5f);
  player->Update(0.5f);
  EXPECT_EQ(player->engineHeat, 1.0f);
  player->throttle = 0.0f;
  player->Update(0.5f);
  EXPECT_EQ(NewCommands("gamemenu"), (std::vector<std::string>{"engine_temp:1", "engine_temp:0"}));
}

TEST_F(VehicleTest, TheHeatRunsOnTheBoughtEngineOrOnTheStockOneAndReachesTheMenu) {
  CPEngineInfo bought = StockEngine();
  bought.heatingRate = 0.1f;
  bought.coolingRate = 0.5f;
  gameData.engineCatalog.Set("engine1", bought);
  for (const char* engine : {"engine1", ""}) {
    CPCarSetup setup;
    setup.engine = engine;
    player->ApplyCarSetup(setup, gameData);
    const float rate = *engine ? bought.heatingRate : StockEngine().heatingRate;
    EXPECT_EQ(player->engineInfo.heatingRate, rate) << engine;
    player->engineHeat = 0.0f;
    player->throttle = 1.0f;
    ForgetCommands();
    // Four fifths at the rate, and a step more.
    const int steps = static_cast<int>(0.8f / rate / 0.1f) + 2;
    for (int i = 0; i < steps; ++i) player->Update(0.1f);
    EXPECT_EQ(NewCommands("gamemenu"), (std::vector<std::string>{"engine_temp:1"})) << engine;
  }
}

TEST_F(VehicleTest, TimedReleaseUnlocksAfterFourSeconds) {
  player->LockControls(true);
  player->throttleBlocked = true;
  player->timedRelease = true;
  player->releaseTimer = 2.0f;
  player->Update(1.9f);
  EXPECT_TRUE(player->controlsLocked);
  player->Update(0.2f);
  EXPECT_FALSE(player->controlsLocked || player->throttleBlocked || player->timedRelease);
  EXPECT_FALSE(playerCar.locked);
}

// Respawns: an opponent, the player far from it, and a straight open path along x from the
// origin whose two lines are 10.5 units long.
struct RespawnTest : VehicleTest {
  RespawnTest() {
    LayRacePath({level_test::StraightSegment({0, 0, 0}, {1, 0, 0}, 30)});
    opponent = AddOpponent("car");
    Place(opponent, D3DXVECTOR3(5, 30, 1));
    Place(player, D3DXVECTOR3(500, 500, 0));
  }

  // The level's race path made of the segments given.
  CPSpline* LayRacePath(const std::vector<levelbuild::Segment>& segments) {
    std::vector<std::uint8_t> bytes;
    levelbuild::AppendPath(bytes, {"c_path", false, segments});
    auto reader = level_test::ReaderFor(tree, bytes);
    auto* path = new CPSpline();
    KeepUntilExit(path);
    EXPECT_TRUE(path->Read(*reader));
    level->racePath = path;
    return path;
  }

  // A path 300 units along x, in ten lines.
  CPSpline* LayLongRacePath() {
    std::vector<levelbuild::Segment> segments;
    for (int i = 0; i < 10; ++i)
      segments.push_back(level_test::StraightSegment({30.0f * i, 0, 0}, {1, 0, 0}, 27));
    return LayRacePath(segments);
  }
  CPVehicle* opponent = nullptr;
};

TEST_F(RespawnTest, TheRespawnRulesTable) {
  struct Case {
    const char* what;
    bool playerDriven;
    float respawnClock;
    float tiltDegrees;
    D3DXVECTOR4 velocity;
    bool force;
    bool respawns;
  };
  const D3DXVECTOR4 still(0, 0, 0, 0);
  const Case cases[] = {
      {"stuck opponent", false, 1.0f, 0, still, false, true},
      {"stuck player", true, 1.0f, 0, still, false, false},
      {"stuck just after a respawn", false, 0.1f, 0, still, false, false},
      {"tilted 85 degrees", false, 0.0f, 85.0f, still, false, false},
      {"tilted 86 degrees", false, 0.0f, 86.0f, still, false, true},
      {"falling", false, 0.0f, 0, D3DXVECTOR4(1, 1, -6, 0), false, true},
      {"sliding down a slope", false, 0.0f, 0, D3DXVECTOR4(5, 5, -6, 0), false, false},
      {"forced", true, 0.0f, 0, still, true, true},
  };
  for (const Case& c : cases) {
    CPCar car(opponent);
    car.velocity = c.velocity;
    opponent->car = &car;
    Place(opponent, At(50) + D3DXVECTOR3(0, 0, 1));
    const float tilt = c.tiltDegrees * std::numbers::pi_v<float> / 180.0f;
    D3DXQUATERNION q;
    const D3DXVECTOR3 x(1, 0, 0);
    D3DXQuaternionRotationAxis(&q, &x, tilt);
    opponent->SetOrientation(q);
    opponent->previousPosition = opponent->position;
    opponent->unlockedTime = 2.5f;
    opponent->respawnCooldown = 0.0f;
    opponent->playerDriven = c.playerDriven;
    level->respawnClock = c.respawnClock;
    opponent->Respawn(c.force);
    EXPECT_EQ(opponent->respawnCooldown == 1.0f, c.respawns) << c.what;
    opponent->car = nullptr;
  }
}

// The handbrake held through a flight off the road and the respawn: what was counted before the
// car was put back is no drift, and no award comes when the slide ends on the road.
TEST_F(RespawnTest, ARespawnEndsTheDriftWithoutAnAward) {
  player->playerDriven = true;
  Place(player, At(50) + D3DXVECTOR3(0, 0, 1));
  playerCar.sliding = 1.0f;
  player->steering = 0.5f;  // handed to the car at every step
  playerCar.steering = 0.5f;
  FrameDeltaTime = 1.0f / 60.0f;
  for (int i = 0; i < 120; ++i) player->Update(1.0f / 60.0f);
  ASSERT_EQ(player->driftSteps, 120);
  player->respawnCooldown = 0.0f;
  player->Respawn(true);
  ASSERT_EQ(player->respawnCooldown, 1.0f);
  EXPECT_EQ(player->driftSteps, 0);
  ForgetCommands();
  playerCar.sliding = 0.0f;
  player->Update(1.0f / 60.0f);
  std::vector<std::string> messages = NewCommands("game_interface");
  std::erase_if(messages, [](const std::string& m) { return m.starts_with("update_arrows:"); });
  EXPECT_EQ(messages, std::vector<std::string>{});
}

TEST_F(RespawnTest, AnEmptyGroundBufferCountsOnlyAfterTheFirstQuery) {
  auto* data = new CPPhysicData(opponent);
  KeepUntilExit(data);
  opponent->physicData = data;
  opponent->Respawn(false);
  EXPECT_EQ(opponent->respawnCooldown, 0.0f);
  data->terrainQueried = true;
  opponent->Respawn(false);
  EXPECT_EQ(opponent->respawnCooldown, 1.0f);
  // Cooling down: nothing.
  opponent->position = D3DXVECTOR3(500, 500, 0);
  opponent->Respawn(true);
  EXPECT_EQ(opponent->position.x, 500.0f);
  opponent->physicData = nullptr;
}

TEST_F(RespawnTest, TheFirstFreeOfFromCentreAndToIsTakenThreeUnitsUp) {
  // A car parked 3 units behind the first line's `from` (its box 2 units from it, inside 5)
  // rejects it; the centre, farther than 7 units, is free.
  const CPLine& line = *level->racePath->FirstLine();
  CPVehicle* parked = AddOpponent("parked");
  Place(parked, line.from + D3DXVECTOR3(-3, 2, 0));
  opponent->Respawn(true);
  const D3DXVECTOR3 up(0, 0, 3);
  EXPECT_EQ(opponent->position, line.centre + up);
  // Heading 0 turns the car a quarter turn about z.
  EXPECT_NEAR(opponent->rotation.z, std::sin(std::numbers::pi_v<float> / 4.0f), 1e-5f);
  // All three taken: the third.
  Place(parked, line.centre + D3DXVECTOR3(0, 2, 0));
  auto* blocker = AddOpponent("blocker");
  Place(blocker, line.to + D3DXVECTOR3(0, 2, 0));
  Place(opponent, D3DXVECTOR3(5, 30, 1));
  opponent->respawnCooldown = 0.0f;
  opponent->Respawn(true);
  EXPECT_EQ(opponent->position, line.to + up);
}

TEST_F(RespawnTest, EachCarComesBackAtTheLineItLeftWhateverAnyOtherSearchFound) {
  // A path 300 units along x; the opponent drives along it to x = 250 and leaves the road there.
  CPSpline* path = LayLongRacePath();
  ASSERT_NE(path->FirstLine(), nullptr);
  for (float x = 0.0f; x <= 250.0f; x += 5.0f) {
    Place(opponent, D3DXVECTOR3(x, 2, 1));
    opponent->Update(0.01f);
  }
  const D3DXVECTOR3 left(250, 2, 1);
  // Another car's search last ended at the start line.
  path->cursor = path->FirstLine();
  // Far off the road (more than 40 units from every line), the car is put back where it left.
  Place(opponent, D3DXVECTOR3(260, 120, -30));
  opponent->respawnCooldown = 0.0f;
  opponent->Respawn(true);
  const D3DXVECTOR3 moved = opponent->position - left;
  EXPECT_LT(D3DXVec3Length(&moved), 40.0f);
  RecordProperty("respawn_distance", std::to_string(D3DXVec3Length(&moved)));
}

TEST_F(RespawnTest, ACarThatRanWideComesBackWhereItLeftTheRoadNotWhereItCameToRest) {
  // A path 300 units along x with edges 8 units to either side. The car drives on the road to
  // x = 100, then runs wide on the ground beside it, 45 units on and 40 to the side, where the
  // nearest line is 45 units from where it left the road.
  CPSpline* path = LayLongRacePath();
  ASSERT_NE(path->FirstLine(), nullptr);
  level->roadHalfWidth = 8.0f;
  player->playerDriven = true;
  for (CPVehicle* car : {opponent, player}) {
    car->roadLine = nullptr;
    car->roadPlaceKnown = false;
    for (float x = 0.0f; x <= 100.0f; x += 5.0f) {
      Place(car, D3DXVECTOR3(x, 2, 1));
      car->Update(0.01f);
    }
    for (float k = 1.0f; k <= 9.0f; k += 1.0f) {
      Place(car, D3DXVECTOR3(100 + 5 * k, 2 + 4.5f * k, 1));
      car->Update(0.01f);
    }
    const D3DXVECTOR3 left = car->roadPlace;
    EXPECT_LE(std::fabs(left.y), 8.0f);
    car->respawnCooldown = 0.0f;
    car->Respawn(true);
    const D3DXVECTOR3 moved = car->position - left;
    EXPECT_LT(std::hypot(moved.x, moved.y), 8.0f + 10.5f)
        << (car == opponent ? "opponent" : "player");
  }
  // The player's race cursor follows it back.
  EXPECT_EQ(level->pathCursor, player->roadLine);
}

}  // namespace

namespace {

TEST_F(VehicleTest, TwentyHitsOfFiveDestroyAnOpponentAndThePlayerTakesTheDamageFactor) {
  CPVehicle* opponent = AddOpponent("car");
  for (int i = 0; i < 19; ++i)
    opponent->Damage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 5.0f, {});
  EXPECT_EQ(opponent->damage, 95.0f);
  EXPECT_FALSE(opponent->controlsLocked);
  opponent->Damage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 5.0f, {});
  EXPECT_EQ(opponent->damage, 100.0f);
  EXPECT_TRUE(opponent->controlsLocked);
  opponent->Update(0.01f);
  EXPECT_TRUE(opponent->destroyedHandled);

  gameData.damageFactor = 2.0f;
  player->Damage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 30.0f, {});
  EXPECT_EQ(player->damage, 60.0f);
  player->Damage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 30.0f, {});
  EXPECT_EQ(player->damage, 100.0f);
}

}  // namespace
