// The player's and the opponents' cars as scripts reach them: the guards without a level or with
// a handle that is not a live vehicle, scripted damage and its commands, the side queries over
// six opponents, impulses on real bodies, and the opponents' minimap dots.

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "Game/Car.h"
#include "Game/PhysicData.h"
#include "Physics/Physics.h"
#include "ScriptApiWorld.h"

namespace scriptapi_test {
namespace {

// Unhooks a vehicle from a car that lives on the test's stack.
struct CarLink {
  CPVehicle* vehicle;
  ~CarLink() { vehicle->car = nullptr; }
};

class VehicleFunctions : public ScriptApiWorld {
 protected:
  void SetUp() override {
    ScriptApiWorld::SetUp();
    // Every result of an expression list, joined by ",", numbers rounded to four places.
    ASSERT_EQ(Run("function results(...) local r = {} for i = 1, select('#', ...) do "
                  "local v = (select(i, ...)) r[i] = type(v) == 'number' and "
                  "string.format('%.4f', v):gsub('%.?0+$', ''):gsub('^%-0$', '0') or "
                  "tostring(v) end return table.concat(r, ',') end"),
              "");
  }
  void TearDown() override {
    for (CPVehicle* vehicle : bodied_) vehicle->physicData = nullptr;
    bodies_.clear();
    PhysSimulator::Destroy(simulator_);
    ScriptApiWorld::TearDown();
  }

  std::string Results(const std::string& expressions) {
    return Eval("results(" + expressions + ")");
  }
  void SetGlobal(const char* name, CPRefObject* object) {
    PushHandle(L, object, HANDLE_GAME_OBJECT);
    lua_setglobal(L, name);
  }
  // The commands a listener got since `before` of them.
  std::vector<std::string> NewCommands(const std::string& script, std::size_t before) {
    std::vector<std::string> all = Commands(script);
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
  }

  // A body of mass 1 at the vehicle's position, without gravity; the physics data reports `mass`.
  PhysRigidBody* GiveBody(CPVehicle* vehicle, float mass) {
    if (!simulator_) simulator_ = PhysSimulator::Create(nullptr, nullptr, nullptr);
    auto data = std::make_unique<CPPhysicData>(vehicle);
    data->SetMassProperties(1, 1, 1, mass);
    PhysRigidBody* body = simulator_->CreateRigidBody();
    const D3DXVECTOR3& p = vehicle->position;
    body->SetPosition(PhysVec{p.x, p.y, p.z, 0});
    data->rigidBody = body;
    vehicle->physicData = data.get();
    bodies_.push_back(std::move(data));
    bodied_.push_back(vehicle);
    return body;
  }
  static std::string Text(const PhysVec& v) {
    char text[96];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f", v.x, v.y, v.z);
    return text;
  }

  PhysSimulator* simulator_ = nullptr;
  std::vector<std::unique_ptr<CPPhysicData>> bodies_;
  std::vector<CPVehicle*> bodied_;
};

TEST_F(VehicleFunctions, WithoutALevelOrALiveVehicleTheGuardsAnswer) {
  auto* stranger = new StrangerObject();
  KeepUntilExit(stranger);
  SetGlobal("stranger", stranger);
  auto* stale = new CPVehicle();
  SetGlobal("stale", stale);
  delete stale;
  ASSERT_EQ(Run("forged = StringToPointer('4242')"), "");
  struct Case {
    const char* call;
    const char* expected;
  };
  const Case cases[] = {
      {"GetPlayerPosition()", "0,0,0"},
      {"GetPlayerSpeed(), GetPlayerSlide()", "0,1"},
      {"GetPlayerDirection()", ""},
      {"GetPlayerMass()", ""},
      {"GetPlayerMass(nil), GetPlayerMass(stale)", "0,0"},
      {"GetPlayerDamage()", ""},
      {"IsDead(), IsDamageMsg(), IsPlayerMovingBackwards()", "true,false,false"},
      {"GetNitro(), IsNitro()", "0,false"},
      {"ActivateAbilities()", ""},
      {"GetAIDamage('uaz_469')", ""},
      {"IsPlayerDead()", ""},
      {"IsPlayerDead('uaz_469')", ""},
      {"IsDarkLeft(), IsLightLeft()", "0,0"},
      {"GetNearestSornathPlayer(0, 0, 0, true)", ""},
      {"GetNearestVeyralPlayer(0, 0, 0)", ""},
      {"GetAIPositions()", ""},
      {"GetAICount()", "nil"},
      // Stale, forged and wrong-kind handles read as null.
      {"DamagePlayer(nil, 5), DamagePlayer(stale, 5), DamagePlayer(stranger, 5)", "true,true,true"},
      {"DamagePlayer(forged, 1e9)", "true"},
      {"IsInGloom(stale), ActivateAbilitiesAI(stranger), GetPlayerSpeedAI(forged)", "false,0,0"},
      {"GetPlayerDirectionAI(stale)", ""},
      // Calls that give nothing read as nil inside a list, except the last.
      {"SetCarParams(stale, 1, 1), Spawn(forged), KillPlayer(stale), ThrowPlayer(stranger)",
       "nil,nil,nil"},
      {"PlayerNitroAI(stale, 1), ApplyImpulse(stranger, 1, 2, 3), SetTimeBonus(forged)", "nil,nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Results(c.call), c.expected);
  }
  EXPECT_TRUE(Commands("main").empty());
  EXPECT_TRUE(Commands("gamemenu").empty());
  // Mana and the ability limit live in the game data and need no level.
  EXPECT_EQ(Results("SetPlayerMana(7.9), GetPlayerMana()"), "nil,7");
  ASSERT_EQ(Run("SetMaxAbilityCount(-2.5)"), "");
  EXPECT_EQ(data->maxAbilityCount, -2);
}

TEST_F(VehicleFunctions, DamageCountsDownHealthAndTellsTheScriptsOnce) {
  struct Hit {
    float amount;
    const char* alive;
    float healthAfter;
    std::vector<std::string> main;      // by name "main", and category "main"
    std::vector<std::string> gamemenu;  // by name "gamemenu"
  };
  struct Row {
    const char* label;
    float health;
    float damageFactor;
    std::vector<Hit> hits;
  };
  const std::vector<std::string> update = {"update_game_interface:"};
  const Row rows[] = {
      {"falls to critical, dies, stays dead without a second report",
       25,
       1.0f,
       {{10, "true", 15, {"say_critical:"}, update},
        {20, "false", 0, {"player_dead:"}, update},
        {5, "false", 0, {}, update}}},
      {"already at 20: no critical warning", 20, 1.0f, {{1, "true", 19, {}, update}}},
      {"exactly to 20 is critical; exactly to 0 still alive",
       30,
       1.0f,
       {{10, "true", 20, {"say_critical:"}, update}, {20, "true", 0, {}, update}}},
      {"one hit through both: warning before the death",
       25,
       1.0f,
       {{30, "false", 0, {"say_critical:", "player_dead:"}, update}}},
      // The difficulty's factor scales the amount: 10 x 2 takes 25 to 5.
      {"difficulty doubles the hit", 25, 2.0f, {{10, "true", 5, {"say_critical:"}, update}}},
      {"a heal raises health and tells the HUD", 50, 1.0f, {{-10, "true", 60, {}, update}}},
      {"not a number deals nothing", 25, 1.0f, {{NAN, "true", 25, {}, update}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto* vehicle = new CPVehicle();
    KeepUntilExit(vehicle);
    vehicle->health = row.health;
    vehicle->damage = 42.0f;
    data->damageFactor = row.damageFactor;
    SetGlobal("car", vehicle);
    for (const Hit& hit : row.hits) {
      const std::size_t mainBefore = Commands("main").size();
      const std::size_t menuBefore = Commands("gamemenu").size();
      lua_pushnumber(L, hit.amount);
      lua_setglobal(L, "amount");
      EXPECT_EQ(Results("DamagePlayer(car, amount)"), hit.alive);
      EXPECT_EQ(vehicle->health, hit.healthAfter);
      EXPECT_EQ(NewCommands("main", mainBefore), hit.main);
      EXPECT_EQ(NewCommands("gamemenu", menuBefore), hit.gamemenu);
    }
    EXPECT_EQ(vehicle->damage, 42.0f);  // the weapons' percentage is left alone
    EXPECT_TRUE(Commands("jeep").empty());
  }
  // The death report goes to the whole category: a second "main"-category script hears it too.
  auto* second = new CPLuaScript();
  KeepUntilExit(second);
  second->SetName("main2");
  second->Start();
  manager->RegisterScript(second, {"main"});
  auto* vehicle = new CPVehicle();
  KeepUntilExit(vehicle);
  vehicle->health = 1;
  SetGlobal("car", vehicle);
  data->damageFactor = 1.0f;
  EXPECT_EQ(Results("DamagePlayer(car, 5)"), "false");
  ASSERT_EQ(second->PendingInOrder().size(), 1u);
  EXPECT_EQ(second->PendingInOrder()[0].name, "player_dead");
  // A new shadow clears the mark: the next death is reported again.
  vehicle->deadSent = false;
  vehicle->health = 1;
  EXPECT_EQ(Results("DamagePlayer(car, 5)"), "false");
  EXPECT_EQ(second->PendingInOrder().size(), 2u);
}

TEST_F(VehicleFunctions, SideQueriesOverSixOpponents) {
  LoadSmallLevel();
  CPVehicle* player = CPLevel::Instance->viewVehicle;
  ASSERT_NE(player, nullptr);
  player->SetFlags(VEHICLE_PLAYER | VEHICLE_SORNATH);
  player->SetPosition(D3DXVECTOR3(0, 0, 50));
  player->SetModelName("bmw");
  std::vector<CPVehicle*> cars = SetOpponents(kSixOpponents);
  SetGlobal("player", player);
  struct Case {
    const char* label;
    std::function<void()> arrange;
    const char* call;
    const char* expected;
  };
  const Case cases[] = {
      {"the live Sornath car; the destroyed one does not count", [] {},
       "select(4, GetNearestSornathPlayer(-9, 0, 0)) == opponent1, "
       "select(5, GetNearestSornathPlayer(-9, 0, 0))",
       "true,19"},
      {"result order: position, handle, distance", [] {},
       "(GetNearestSornathPlayer(0, 0, 0)), select(5, GetNearestSornathPlayer(0, 0, 0))", "10,10"},
      {"equal distances: the later opponent wins", [&] { cars[2]->damage = 0; },
       "select(4, GetNearestSornathPlayer(0, 0, 0)) == opponent3", "true"},
      {"a player at exactly that distance does not replace it",
       [&] {
         cars[2]->damage = 0;
         player->SetPosition(D3DXVECTOR3(0, 10, 0));
       },
       "select(4, GetNearestSornathPlayer(0, 0, 0)) == opponent3", "true"},
      {"a nearer player, damaged or not, wins",
       [&] {
         player->damage = 100;
         player->SetPosition(D3DXVECTOR3(0, 3, 0));
       },
       "select(4, GetNearestSornathPlayer(0, 0, 0)) == player", "true"},
      {"wide takes the destroyed traffic car", [] {},
       "select(4, GetNearestSornathPlayer(0, -9, 0, true)) == opponent4", "true"},
      {"narrow leaves it", [] {}, "select(4, GetNearestSornathPlayer(0, -9, 0)) == opponent1",
       "true"},
      {"nothing of the side: no results",
       [&] {
         for (CPVehicle* car : cars) car->SetFlags(VEHICLE_TRAFFIC);
         player->SetFlags(VEHICLE_PLAYER | VEHICLE_VEYRAL);
       },
       "select('#', GetNearestSornathPlayer(0, 0, 0))", "0"},
      {"Veyral: no damage test, first five only", [] {},
       "select(4, GetNearestVeyralPlayer(19, 0, 0)) == opponent5, "
       "select(4, GetNearestVeyralPlayer(5, 5, 0)) == opponent2",
       "true,true"},
      {"a sixth live Veyral car is not counted", [&] { cars[1]->damage = 100; },
       "IsDarkLeft(), IsLightLeft()", "0,1"},
      {"the first five hold a live Veyral car", [] {}, "IsDarkLeft()", "1"},
      {"no live Sornath car in the first five", [&] { cars[0]->damage = 100.5f; }, "IsLightLeft()",
       "0"},
      {"damage by car identifier", [] {},
       "GetAIDamage('bmw_i745'), GetAIDamage('zil_130'), GetAIDamage('nobody')", "50,100,0"},
      {"an identifier maps to its model name", [] {},
       "IsPlayerDead('zil_130'), IsPlayerDead('uaz_469'), IsPlayerDead('zil_130_')",
       "true,false,true"},
      {"a name no opponent drives falls to the player's car",
       [&] {
         cars[1]->SetModelName("other");
         player->damage = 100;
       },
       "IsPlayerDead('bmw_i745'), IsPlayerDead('audi_tt2'), IsPlayerDead()", "true,false,true"},
  };
  const std::vector<OpponentSpec>& specs = kSixOpponents;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (std::size_t i = 0; i < cars.size(); ++i) {
      cars[i]->SetFlags(specs[i].flags);
      cars[i]->damage = specs[i].damage;
      cars[i]->SetModelName(specs[i].modelName);
    }
    player->SetPosition(D3DXVECTOR3(0, 0, 50));
    player->SetFlags(VEHICLE_PLAYER | VEHICLE_SORNATH);
    player->damage = 0;
    c.arrange();
    EXPECT_EQ(Results(c.call), c.expected);
  }
}

TEST_F(VehicleFunctions, ImpulsesReachTheBodiesAtTheirPoints) {
  LoadSmallLevel();
  CPVehicle* player = CPLevel::Instance->viewVehicle;
  player->SetFlags(VEHICLE_PLAYER | VEHICLE_VEYRAL);
  player->SetPosition(D3DXVECTOR3(1, 2, 3));
  PhysRigidBody* playerBody = GiveBody(player, 2.0f);

  // Three arguments: the impulse at the player; more: a point first. Momentum about the body's
  // centre is (point - centre) x impulse.
  SetGlobal("player", player);
  ASSERT_EQ(Run("PlayerApplyImpulse(1, 0, 0)"), "");
  EXPECT_EQ(Text(playerBody->GetVelocity()), "1.000 0.000 0.000");
  EXPECT_EQ(Text(playerBody->GetAngularMomentum()), "0.000 0.000 0.000");
  ASSERT_EQ(Run("PlayerApplyImpulse(1, 3, 3, 0, 0, 2)"), "");  // (0, 1, 0) x (0, 0, 2)
  EXPECT_EQ(Text(playerBody->GetVelocity()), "1.000 0.000 2.000");
  EXPECT_EQ(Text(playerBody->GetAngularMomentum()), "2.000 0.000 0.000");
  ASSERT_EQ(Run("PlayerApplyImpulse(0/0, 1, 1)"), "");  // not a number: refused whole
  EXPECT_EQ(Text(playerBody->GetVelocity()), "1.000 0.000 2.000");
  EXPECT_EQ(Results("GetPlayerMass(), GetPlayerMass(player)"), "2,2");

  // Throwing is for the Sornath side only: the Veyral player stays.
  ASSERT_EQ(Run("ThrowPlayer(player)"), "");
  EXPECT_EQ(Text(playerBody->GetVelocity()), "1.000 0.000 2.000");

  std::vector<CPVehicle*> cars = SetOpponents(kSixOpponents);
  PhysRigidBody* light = GiveBody(cars[0], 2.0f);  // "uaz", facing -y: pushed at p - d = p + y
  PhysRigidBody* heavy = GiveBody(cars[2], 2.0f);  // "zil_130_": at p + 2y with half the lift
  ASSERT_EQ(Run("ThrowPlayer(opponent1) ThrowPlayer(opponent3)"), "");
  EXPECT_EQ(Text(light->GetVelocity()), "0.000 0.000 125.000");  // 62.5 x 2 on a unit body
  EXPECT_EQ(Text(light->GetAngularMomentum()), "125.000 0.000 0.000");
  EXPECT_EQ(Text(heavy->GetVelocity()), "0.000 0.000 62.500");
  EXPECT_EQ(Text(heavy->GetAngularMomentum()), "125.000 0.000 0.000");

  // A moving Veyral car inside the radius is pushed back by 72 against its motion; the player
  // is examined first, a sixth opponent never.
  // The car drives the player's own body.
  CPCar car(player);
  player->car = &car;
  CarLink carLink{player};
  car.velocity = D3DXVECTOR4(0, -3, 0, 0);
  playerBody->SetVelocity(PhysVec{0, 0, 0, 0});
  PhysRigidBody* sixth = GiveBody(cars[5], 1.0f);
  PhysRigidBody* second = GiveBody(cars[1], 1.0f);
  ASSERT_EQ(Run("CheckIntersection(1, 2, 999, 0.5)"), "");  // z is not read
  EXPECT_EQ(Text(playerBody->GetVelocity()), "0.000 72.000 0.000");
  ASSERT_EQ(Run("CheckIntersection(0, 0, 0, 100)"), "");
  EXPECT_EQ(Text(second->GetVelocity()), "0.000 0.000 0.000");  // still: the zero vector
  EXPECT_EQ(Text(sixth->GetVelocity()), "0.000 0.000 0.000");
  EXPECT_EQ(Text(playerBody->GetVelocity()), "0.000 144.000 0.000");

  // Stopping pushes against four times the velocity.
  playerBody->SetVelocity(PhysVec{0, 0, 0, 0});
  ASSERT_EQ(Run("StopPlayerCar()"), "");
  EXPECT_EQ(Text(playerBody->GetVelocity()), "0.000 12.000 0.000");
}

TEST_F(VehicleFunctions, ControlsNitroAndAbilitiesFollowTheRace) {
  LoadSmallLevel();
  CPLevel* level = CPLevel::Instance;
  CPVehicle* player = level->viewVehicle;
  CPGameObject playerBody("player body");
  CPCar playerCar(&playerBody);
  player->car = &playerCar;
  CarLink playerLink{player};
  std::vector<CPVehicle*> cars = SetOpponents(kSixOpponents);
  CPGameObject opponentBody("opponent body");
  CPCar opponentCar(&opponentBody);
  cars[0]->car = &opponentCar;
  CarLink opponentLink{cars[0]};

  ASSERT_EQ(Run("PlayerNitro(1)"), "");
  EXPECT_EQ(playerCar.boostInput, 1.0f);
  EXPECT_EQ(Results("GetNitro(), IsNitro()"), "100,true");
  level->finished = true;  // after the finish the nitro is left as it is
  ASSERT_EQ(Run("PlayerNitro(0)"), "");
  EXPECT_EQ(playerCar.boostInput, 1.0f);
  EXPECT_EQ(Results("IsDamageMsg()"), "true");
  level->finished = false;

  // The opponent's nitro goes by the argument count: alone it releases the nitro, with more it
  // holds the throttle and leaves the nitro.
  opponentCar.boostInput = 0.5f;
  ASSERT_EQ(Run("SetCarParams(opponent1, 0.8, -0.2)"), "");
  EXPECT_EQ(cars[0]->throttle, 0.8f);
  EXPECT_EQ(cars[0]->steering, -0.2f);
  ASSERT_EQ(Run("PlayerNitroAI(opponent1, 1.0)"), "");
  EXPECT_TRUE(cars[0]->throttleBlocked);
  EXPECT_EQ(cars[0]->throttle, 0.0f);
  EXPECT_EQ(opponentCar.boostInput, 0.5f);
  ASSERT_EQ(Run("PlayerNitroAI(opponent1)"), "");
  EXPECT_EQ(opponentCar.boostInput, 0.0f);
  opponentCar.speed = 12.5f;
  EXPECT_EQ(Results("GetPlayerSpeedAI(opponent1), GetPlayerSpeedAI(opponent2)"), "12.5,0");

  // Locks: the player alone, then everyone.
  ASSERT_EQ(Run("LockPlayer(true)"), "");
  EXPECT_TRUE(player->controlsLocked);
  EXPECT_FALSE(cars[0]->controlsLocked);
  ASSERT_EQ(Run("LockPlayers(true)"), "");
  for (CPVehicle* car : cars) EXPECT_TRUE(car->controlsLocked);
  ASSERT_EQ(Run("LockPlayers(false)"), "");
  EXPECT_FALSE(player->controlsLocked);

  data->maxAbilityCount = 4;
  EXPECT_EQ(Results("SetAbilitiesCount(3.7), ActivateAbilities()"), "nil,3,4");
  EXPECT_EQ(Results("SetAbilitiesCountAI(opponent2, 2), ActivateAbilitiesAI(opponent2)"), "nil,2");
  cars[1]->inGloom = true;
  EXPECT_EQ(Results("IsInGloom(opponent2), IsInGloom(opponent1)"), "true,false");

  // The dead states: shown destroyed, the damage percentage, the death report of the own car.
  player->destroyedHandled = true;
  player->damage = 99.5f;
  EXPECT_EQ(Results("IsDead(), IsPlayerDead(), GetPlayerDamage()"), "true,false,99.5");
  level->playerVehicle->deathReported = true;
  EXPECT_EQ(Results("IsDamageMsg()"), "true");

  // Direction: the local -y axis turned by the orientation (a quarter turn about z gives +x).
  player->SetOrientation(D3DXQUATERNION(0, 0, std::sin(0.7853982f), std::cos(0.7853982f)));
  EXPECT_EQ(Results("GetPlayerDirection()"), "1,0,0");
  EXPECT_EQ(Results("GetPlayerDirectionAI(opponent1)"), "0,-1,0");

  // Killing takes the object out of sight and out of collisions.
  ASSERT_EQ(Run("KillPlayer(opponent3)"), "");
  EXPECT_FALSE(cars[2]->isVisible);
  EXPECT_FALSE(cars[2]->collides);
}

TEST_F(VehicleFunctions, MinimapDotsAroundThePlayer) {
  LoadSmallLevel();
  CPLevel* level = CPLevel::Instance;
  ASSERT_TRUE(level->chaseCamera);
  ASSERT_TRUE(level->miniMap);
  CPVehicle* player = level->viewVehicle;
  player->SetPosition(D3DXVECTOR3(0, 0, 0));
  level->chaseCamera->SetHeading(-1.5707964f);  // the turn is RotationZ(0)
  level->mapWidth = 1000;
  level->mapHeight = 10;
  level->miniMap->halfWindow = 0.175f;
  data->aiPositions.Clear();
  // 50 units ahead: 50 / 1000 x 100 / 0.175 = 28.57 pixels; 400 away is off the window.
  data->aiPositions["0"] = {0.0f, 50.0f};
  data->aiPositions["1"] = {400.0f, 0.0f};
  const std::string bottom = std::to_string(SettingScreenHeight - 140);
  ASSERT_EQ(Run("n, t = GetAIPositions(1, 2, 3)"), "");  // arguments change nothing
  EXPECT_EQ(Results("n, #t, t[1], t[2], t[3]"), "3,3,140,368.5714,false");

  // No map extent or no window: the world offset is used unscaled, and nothing divides by zero.
  level->miniMap->halfWindow = 0.0f;
  data->aiPositions["1"] = {-30.0f, 0.0f};
  ASSERT_EQ(Run("n, t = GetAIPositions()"), "");
  EXPECT_EQ(Results("n, #t"), "6,6");

  // Time mode: the ghost alone, visible or not.
  level->miniMap->halfWindow = 0.175f;
  CPGameObject ghost("ghost");
  level->ghost = &ghost;
  ghost.SetPosition(D3DXVECTOR3(-50, 0, 0));
  ASSERT_EQ(Run("n, t = GetAIPositions()"), "");
  EXPECT_EQ(Results("n, #t, t[2], t[3]"), "3,3," + bottom + ",false");
  ghost.SetPosition(D3DXVECTOR3(-500, 0, 0));
  ASSERT_EQ(Run("n, t = GetAIPositions()"), "");
  EXPECT_EQ(Results("n, #t"), "0,0");
  level->ghost = nullptr;
}

}  // namespace
}  // namespace scriptapi_test
