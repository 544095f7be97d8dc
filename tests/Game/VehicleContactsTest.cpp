#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Settings.h"
#include "Game/CarPhysics.h"
#include "Game/GameData.h"
#include "Game/PhysicData.h"
#include "VehicleTestSupport.h"

namespace {

// Bonus objects at the player's position in the game data's list, with the race clock running.
struct ContactTest : vehicle_test::VehicleTest {
  ContactTest() {
    level->updateTime = true;
    Box(player, D3DXVECTOR3(0, 0, 0));
  }
  static void Box(CPGameObject* object, const D3DXVECTOR3& at) {
    object->castsShadow = false;
    object->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)));
    object->SetPosition(at);
    object->UpdateTransform();
  }
  // A listed object named `name`, with a child `child` when given.
  CPGameObject* AddBonus(const std::string& name, const char* child = nullptr,
                         const D3DXVECTOR3& at = D3DXVECTOR3(0, 0, 0)) {
    auto* object = new CPGameObject(name);
    KeepUntilExit(object);
    if (child) {
      auto* part = new CPGameObject(child);
      KeepUntilExit(part);
      object->AddChild(CPRefPtr<CPGameObject>(part));
    }
    Box(object, at);
    gameData.AddBonus(object, 0);
    return object;
  }
  std::vector<std::string> Taken() {
    std::vector<std::string> out;
    for (const std::string& m : NewCommands("main"))
      if (m.starts_with("update_bonus_list:")) out.push_back(m.substr(18));
    return out;
  }
};

TEST_F(ContactTest, WhoTakesWhatByKindAndSide) {
  struct Row {
    const char* name;
    const char* child;
    // Per side (traffic, Sornath, Veyral): the kind text of a pickup taken, "locked" for the
    // light's stop, "" for an object that stays and does nothing to that vehicle.
    const char* effect[3];
  };
  const Row rows[] = {
      {"bonus_remont", nullptr, {"", "repair", "repair"}},
      {"b", "glow3", {"", "axel", "axel"}},
      {"b", "glow2", {"", "brake", "brake"}},
      {"b", "glow6", {"", "minus", "minus"}},
      {"b", "glow4", {"", "plus", "plus"}},
      {"b", "portal_a", {"", "gloom", "gloom"}},
      {"light", nullptr, {"locked", "", "locked"}},
  };
  const std::uint32_t sides[3] = {VEHICLE_TRAFFIC, VEHICLE_SORNATH, VEHICLE_VEYRAL};
  for (const Row& row : rows) {
    for (int s = 0; s < 3; ++s) {
      CPVehicle* vehicle = AddOpponent("car", sides[s]);
      Box(vehicle, D3DXVECTOR3(0, 0, 0));
      gameData.bonusList.clear();
      AddBonus(row.name, row.child);
      ForgetCommands();
      vehicle->OnContactForTests();
      const std::string expected = row.effect[s];
      const std::vector<std::string> taken = Taken();
      if (expected == "locked") {
        EXPECT_TRUE(vehicle->controlsLocked && vehicle->timedRelease) << row.name << s;
        EXPECT_EQ(gameData.bonusList.size(), 1u);
      } else if (expected.empty()) {
        EXPECT_TRUE(taken.empty()) << row.name << s;
        EXPECT_EQ(gameData.bonusList.size(), 1u) << row.name << s;
        EXPECT_FALSE(vehicle->controlsLocked) << row.name << s;
      } else {
        EXPECT_EQ(taken, std::vector<std::string>{expected}) << row.name << s;
        EXPECT_TRUE(gameData.bonusList.empty()) << row.name << s;
      }
    }
  }
}

TEST_F(ContactTest, TwoBonusesAreTakenInListOrderAndRepairStopsAtZero) {
  player->damage = 45.0f;
  AddBonus("bonus_remont");
  AddBonus("b", "glow3");
  player->OnContactForTests();
  EXPECT_EQ(Taken(), (std::vector<std::string>{"repair", "axel"}));
  EXPECT_EQ(player->damage, 25.0f);
  EXPECT_TRUE(player->throttleBlocked && player->timedRelease);
  EXPECT_EQ(player->releaseTimer, 2.0f);
  EXPECT_EQ(NewCommands("game_interface"),
            (std::vector<std::string>{"show_message:remont!", "show_message:uskorenie!"}));
  player->damage = 15.0f;
  AddBonus("bonus_remont");
  player->OnContactForTests();
  EXPECT_EQ(player->damage, 0.0f);
}

TEST_F(ContactTest, APlusAtTheMaximumIsTakenWithoutRedrawing) {
  gameData.maxAbilityCount = 3;
  player->abilityCount = 3;
  AddBonus("b", "glow4");
  player->OnContactForTests();
  EXPECT_EQ(player->abilityCount, 3);
  EXPECT_EQ(Taken(), (std::vector<std::string>{"plus"}));
  EXPECT_EQ(NewCommands("game_interface"),
            (std::vector<std::string>{"show_message:sposobnost+1!"}));
  AddBonus("b", "glow6");
  player->OnContactForTests();
  EXPECT_EQ(player->abilityCount, 2);
  EXPECT_EQ(NewCommands("game_interface"),
            (std::vector<std::string>{"redraw_abilities:", "show_message:sposobnost-1!"}));
}

TEST_F(ContactTest, ASpherePushesTenTimesThenRestsASecond) {
  player->flags = VEHICLE_VEYRAL;
  AddBonus("b", "sphera");
  GameTime = 10.0;
  for (int i = 0; i < 15; ++i) {
    player->OnContactForTests();
    GameTime += 0.1;
  }
  EXPECT_EQ(player->pushCount, 10);
  // The tenth push was at 10.9; a second later a new series starts.
  GameTime = 11.85;
  player->OnContactForTests();
  EXPECT_EQ(player->pushCount, 10);
  GameTime = 11.95;
  player->OnContactForTests();
  EXPECT_EQ(player->pushCount, 1);
  EXPECT_EQ(gameData.bonusList.size(), 1u);
  // The Sornath side is not pushed.
  player->flags = VEHICLE_SORNATH;
  GameTime = 20.0;
  player->OnContactForTests();
  EXPECT_EQ(player->pushCount, 1);
}

TEST_F(ContactTest, AHaloRepelsAtMostEveryFifthOfASecond) {
  player->flags = VEHICLE_SORNATH;
  AddBonus("halo", nullptr, D3DXVECTOR3(0.5f, 0, 0));
  GameTime = 5.0;
  for (int i = 0; i < 8; ++i) {
    player->OnContactForTests();
    GameTime += 0.05;
  }
  // Steps 5.0 .. 5.35: repelled at 5.0 and at 5.2 or 5.25 (float steps), no more.
  EXPECT_EQ(particles.counts["wall"], 2);
}

TEST_F(ContactTest, TouchingAtTheLimitCounts) {
  // Half-sizes 1 and 1, divisor 3.3: the limit is 2 / 3.3 on each axis.
  const float limit = 2.0f / 3.3f;
  CPGameObject* at = AddBonus("bonus_remont", nullptr, D3DXVECTOR3(limit, 0, 0));
  EXPECT_TRUE(BonusBoxesTouch(*at, player->visualBounds));
  Box(at, D3DXVECTOR3(limit * 1.01f, 0, 0));
  EXPECT_FALSE(BonusBoxesTouch(*at, player->visualBounds));
}

// The pushes reach a real rigid body, whose velocity changes by J / m at once (m = 40).
TEST_F(ContactTest, TrapSphereAndHaloImpulsesMoveARealBodyWithinTheirLimits) {
  SettingWeightDiv = 1;
  ASSERT_TRUE(physics.CPPhysics::CreateWorld());
  auto* data = new CPPhysicData(player);
  KeepUntilExit(data);
  data->SetMassProperties(2, 1, 4, 40);
  data->AddBox({0, 0, 0}, {0, 0, 0, 1}, 2, 1, 4, 40);
  player->physicData = data;
  physics.CreateBody(data, player->position, player->rotation, true, 1);
  data->SetupBody();
  PhysRigidBody* body = data->rigidBody;
  ASSERT_NE(body, nullptr);
  CPCar car(player);
  car.speed = 10.0f;
  player->car = &car;

  struct Row {
    const char* name;
    const char* child;
    D3DXVECTOR3 at;
    float half;  // the object's half-size across
    std::uint32_t side;
    D3DXVECTOR3 velocity;
    float spin;  // angular momentum about z
  };
  const Row rows[] = {
      // The trap lifts by 1.5 m and spins by 30 m.
      {"b", "v_bii", {0, 0, 0}, 1, VEHICLE_SORNATH, {0, 0, 1.5f}, 1200},
      // The sphere: 2.4 x speed x m / 10 = 96 away from it (the unnormalised offset 1), 2 m up.
      {"b", "sphera", {-1, 0, 0}, 1, VEHICLE_VEYRAL, {2.4f, 0, 2}, 0},
      // The halo: 100 x the offset from its centre, at most 400.
      {"halo", nullptr, {2, 0, 0}, 3, VEHICLE_SORNATH, {-5, 0, 0}, 0},
      {"halo", nullptr, {10, 0, 0}, 30, VEHICLE_SORNATH, {-10, 0, 0}, 0},
      {"halo", nullptr, {30, 40, 0}, 150, VEHICLE_SORNATH, {-6, -8, 0}, 0},
  };
  for (const Row& row : rows) {
    gameData.bonusList.clear();
    CPGameObject* bonus = AddBonus(row.name, row.child, row.at);
    bonus->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(row.half, row.half, 1)));
    bonus->SetPosition(row.at);
    bonus->UpdateTransform();
    player->flags = row.side;
    body->SetVelocity({0, 0, 0});
    body->SetAngularMomentum({0, 0, 0});
    GameTime += 5.0;
    player->OnContactForTests();
    const PhysVec v = body->GetVelocity();
    EXPECT_NEAR(v.x, row.velocity.x, 1e-4f) << row.name << " " << row.at.x;
    EXPECT_NEAR(v.y, row.velocity.y, 1e-4f) << row.name << " " << row.at.x;
    EXPECT_NEAR(v.z, row.velocity.z, 1e-4f) << row.name << " " << row.at.x;
    EXPECT_NEAR(body->GetAngularMomentum().z, row.spin, 1e-2f) << row.name;
  }
  player->car = &playerCar;
}

}  // namespace
