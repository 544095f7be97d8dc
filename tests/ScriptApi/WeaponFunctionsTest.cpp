// The weapon, bonus and effect functions on the small level: weapon slots with their sounds, the
// fire and mine buttons, every spawn through a spawner whose templates record their starts, the
// bonus roll on a stepped clock, the super weapon and the script-flown lightning.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/Random.h"
#include "Game/Shot.h"
#include "Game/ShotLink.h"
#include "Game/ShotSpawner.h"
#include "ScriptApi/GameScriptHelpers.h"
#include "ScriptApi/ScriptApiState.h"
#include "ScriptApiWorld.h"

namespace scriptapi_test {
namespace {

std::string Text(const D3DXVECTOR3& v) {
  char text[96];
  std::snprintf(text, sizeof text, "(%g, %g, %g)", v.x, v.y, v.z);
  return text;
}

// One start the spawner made, as it reached the shot.
struct Spawned {
  std::string type;
  std::string position;
  std::string direction;
  float value = 0.0f;
  CPGameObject* owner = nullptr;
  const float* shooterSpeed = nullptr;
};

class RecordingShot : public CPShot {
 public:
  RecordingShot(std::string type, std::vector<Spawned>* log_)
      : CPShot(std::move(type)), log(log_) {}
  std::unique_ptr<CPShot> Clone() const override {
    return std::make_unique<RecordingShot>(typeName, log);
  }
  bool Update() override { return false; }
  void Start(const D3DXVECTOR3& p, const D3DXVECTOR3& d, float v, CPGameObject* owner,
             const float* speed) override {
    log->push_back({typeName, Text(p), Text(d), v, owner, speed});
  }
  std::vector<Spawned>* log;
};

// Draws are recorded; a set target is hit by every flight step.
class LightningLink : public CPShotLink {
 public:
  bool HitVehicles(CPLevel&, CPHitQuery& query) override {
    if (!target) return false;
    query.hitOwner = target;
    query.hitPlane = D3DXPLANE(0, 0, 1, 0);
    return true;
  }
  void DrawShot(CPShot& shot) override { drawn.push_back(&shot); }
  CPRefPtr<CPGameObject> target;
  std::vector<CPShot*> drawn;
};

class WeaponFunctions : public ScriptApiWorld {
 protected:
  void SetUp() override {
    ScriptApiWorld::SetUp();
    // The world's sounds and the two of the weapon change.
    ASSERT_TRUE(tree.WriteFile("Data/Sounds/Sounds.dat",
                               "click;a.wav\r\nengine;b.wav;3d\r\nchange_weapon;a.wav\r\n"
                               "undo_weapon;b.wav\r\n"));
    ASSERT_TRUE(SUCCEEDED(audio->Init(nullptr)));
    spawner = std::make_unique<CPShotSpawner>();
    for (const char* type : {"boom", "super", "bonus_a", "bonus_b", "sparks"})
      spawner->AddTemplate(std::make_unique<RecordingShot>(type, &spawned));
    SetShotLink(&link);
  }
  void TearDown() override {
    SetShotLink(nullptr);
    link.target = nullptr;  // the kept objects go with the world
    ::DeleteLevel();
    spawner.reset();
    ScriptApiWorld::TearDown();
  }

  // The small level with the player's vehicle as the global "car".
  CPVehicle& LoadCar() {
    LoadSmallLevel();
    CPVehicle* car = CPLevel::Instance ? CPLevel::Instance->playerVehicle.Get() : nullptr;
    EXPECT_NE(car, nullptr);
    PushHandle(L, car, HANDLE_GAME_OBJECT);
    lua_setglobal(L, "car");
    return *car;
  }

  // The weapon-change sounds started, oldest first.
  std::vector<std::string> PlayedSounds() {
    std::vector<std::string> names;
    for (const platform::SoundCall& call : sound->CallsNamed("Play"))
      for (const char* name : {"change_weapon", "undo_weapon"})
        if (CPRefPtr<CNSound> named = audio->GetSound(name); named && named->BufferId() == call.id)
          names.push_back(name);
    return names;
  }

  // The live object a global's handle reads as.
  CPRefObject* Global(const char* name) {
    lua_getglobal(L, name);
    CPRefObject* object = ReadHandle(L, -1, HANDLE_ANY);
    lua_pop(L, 1);
    return object;
  }

  std::vector<std::string> SpawnedTypes() const {
    std::vector<std::string> types;
    for (const Spawned& s : spawned) types.push_back(s.type);
    return types;
  }

  std::vector<Spawned> spawned;
  std::unique_ptr<CPShotSpawner> spawner;
  LightningLink link;
};

TEST_F(WeaponFunctions, SlotChangesWrapOverFilledSlotsWithTheirSound) {
  struct Row {
    std::array<const char*, 3> weapons;
    std::int32_t slot;
    const char* call;
    std::int32_t expected;
    const char* sound;
  };
  const Row rows[] = {
      {{"lgun", "", "gauss"}, 0, "SetNextWeapon(car)", 2, "change_weapon"},
      {{"lgun", "", "gauss"}, 2, "SetNextWeapon(car)", 0, "change_weapon"},
      {{"", "mgun", ""}, 1, "SetNextWeapon(car)", 1, "undo_weapon"},
      {{"", "", ""}, 0, "SetNextWeapon(car)", -1, "change_weapon"},
      {{"", "", ""}, -1, "SetPrevWeapon(car)", -1, "undo_weapon"},
      {{"lgun", "mgun", "gauss"}, 0, "SetPrevWeapon(car)", 2, "change_weapon"},
      {{"lgun", "mgun", "gauss"}, -1, "SetNextWeapon(car)", 0, "change_weapon"},
      {{"lgun", "mgun", "gauss"}, -1, "SetPrevWeapon(car)", 2, "change_weapon"},
      {{"", "mgun", ""}, 1, "SetPrevWeapon(car)", 1, "undo_weapon"},
      // A slot outside the three starts as from none instead of reading past the set-up.
      {{"lgun", "mgun", "gauss"}, 7, "SetPrevWeapon(car)", 2, "change_weapon"},
      {{"lgun", "", ""}, 7, "SetPrevWeapon(car)", 0, "change_weapon"},
      {{"lgun", "mgun", "gauss"}, -5, "SetNextWeapon(car)", 0, "change_weapon"},
  };
  CPVehicle& car = LoadCar();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " from " + std::to_string(row.slot));
    for (std::size_t i = 0; i < 3; ++i) data->realCarSetup.weapons[i] = row.weapons[i];
    car.weaponSlot = row.slot;
    sound->ClearCalls();
    ASSERT_EQ(Run(row.call), "");
    EXPECT_EQ(car.weaponSlot, row.expected);
    EXPECT_EQ(PlayedSounds(), std::vector<std::string>{row.sound});
    // The slot is made current: its weapon's name and kind.
    if (row.expected >= 0) {
      const std::string name = row.weapons[static_cast<std::size_t>(row.expected)];
      EXPECT_EQ(car.weaponName, name);
      EXPECT_EQ(car.weaponKind, WeaponKindOf(name));
    }
  }

  // Null, forged and wrong-kind handles change nothing and play nothing.
  car.weaponSlot = 0;
  sound->ClearCalls();
  EXPECT_EQ(Run("SetNextWeapon(nil) SetPrevWeapon(StringToPointer('4242')) SetNextWeapon(1)"), "");
  EXPECT_EQ(car.weaponSlot, 0);
  EXPECT_TRUE(PlayedSounds().empty());
}

TEST_F(WeaponFunctions, FireAndMineButtonsHoldOnlyWhatCanFire) {
  struct Row {
    const char* call;
    std::int32_t slot;
    bool weaponEmpty;
    std::int32_t kind;
    bool minesReady;
    bool mineEmpty;
    // After the call; both buttons start held and the flame tick at 0.15.
    bool trigger;
    bool mineTrigger;
    float flameTick;
  };
  const Row rows[] = {
      {"SetShot(car, true)", 0, false, 0, false, false, true, true, 0.15f},
      {"SetShot(car, true)", 0, true, 0, false, false, false, true, 0.15f},
      {"SetShot(car, true)", -1, false, 0, false, false, false, true, 0.15f},
      {"SetShot(car, 1)", 2, false, 8, false, false, true, true, 0.0f},
      {"SetShot(car, false)", 2, false, 8, false, false, false, true, 0.15f},
      {"SetShot(car)", 0, false, 0, false, false, false, true, 0.15f},
      {"SetMineShot(car, true)", 0, false, 0, true, false, true, true, 0.15f},
      {"SetMineShot(car, true)", 0, false, 0, false, false, true, false, 0.15f},
      {"SetMineShot(car, true)", 0, false, 0, true, true, true, false, 0.15f},
      {"SetMineShot(car, false)", 0, false, 0, true, false, true, false, 0.15f},
  };
  CPVehicle& car = LoadCar();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    car.weaponSlot = row.slot;
    car.weaponEmpty = row.weaponEmpty;
    car.weaponKind = row.kind;
    car.minesReady = row.minesReady;
    car.mineEmpty = row.mineEmpty;
    car.flameTickTimer = 0.15f;
    car.trigger = true;
    car.mineTrigger = true;
    ASSERT_EQ(Run(row.call), "");
    EXPECT_EQ(car.trigger, row.trigger);
    EXPECT_EQ(car.mineTrigger, row.mineTrigger);
    EXPECT_EQ(car.flameTickTimer, row.flameTick);
  }
  // Under the pause menu (the clocks stopped) a press is none: the resume would fire it. A
  // release still counts.
  car.weaponSlot = 0;
  car.weaponEmpty = false;
  car.weaponKind = 0;
  car.trigger = false;
  TimeScale = 0.0f;
  ASSERT_EQ(Run("SetShot(car, true)"), "");
  EXPECT_FALSE(car.trigger);
  car.trigger = true;
  ASSERT_EQ(Run("SetShot(car, false)"), "");
  EXPECT_FALSE(car.trigger);
  TimeScale = 1.0f;
  car.trigger = true;
  car.mineTrigger = true;
  EXPECT_EQ(Run("SetShot(nil, false) SetMineShot(StringToPointer('4242'), false)"), "");
  EXPECT_TRUE(car.trigger);
  EXPECT_TRUE(car.mineTrigger);
}

TEST_F(WeaponFunctions, ShotsAndExplosionsSpawnWithTheTypesOwnValueAndNoOwner) {
  struct Row {
    const char* call;
    const char* position;
    const char* direction;
  };
  // "obj" stands at (10, 20, 30) turned a quarter about z: its local x is world y.
  const Row rows[] = {
      {"Explosion('boom', 1, 2, 3)", "(1, 2, 3)", "(0, 0, 0)"},
      {"Explosion('boom', 1, 2, 3, 7, 8, 9)", "(1, 2, 3)", "(0, 0, 0)"},
      {"DirectionalExplosion('boom', 1, 2, 3, 4, 5, 6)", "(1, 2, 3)", "(4, 5, 6)"},
      {"Shot('boom', obj, 2, 0, 1, 9, 9, 9)", "(10, 22, 31)", "(0, 0, 0)"},
  };
  LoadCar();
  ASSERT_EQ(Run("StartLevel()"), "");
  CPRefPtr<CPGameObject> object = new CPGameObject("obj");
  KeepUntilExit(object.Get());
  object->SetPosition(D3DXVECTOR3(10, 20, 30));
  D3DXQUATERNION quarter;
  const D3DXVECTOR3 z(0, 0, 1);
  D3DXQuaternionRotationAxis(&quarter, &z, 1.5707964f);
  object->SetOrientation(quarter);
  object->UpdateTransform();
  PushHandle(L, object.Get(), HANDLE_GAME_OBJECT);
  lua_setglobal(L, "obj");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    spawned.clear();
    ASSERT_EQ(Run(row.call), "");
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].type, "boom");
    // Rounding of the quarter turn stays far below the printed precision.
    EXPECT_EQ(spawned[0].position, row.position);
    EXPECT_EQ(spawned[0].direction, row.direction);
    EXPECT_EQ(spawned[0].value, -1.0f);
    EXPECT_EQ(spawned[0].owner, nullptr);
    EXPECT_EQ(spawned[0].shooterSpeed, nullptr);
  }

  // No object, an unknown type, a type that is no text: nothing; a stopped race: nothing.
  spawned.clear();
  EXPECT_EQ(Run("Shot('boom', nil, 1, 2, 3) Shot('nope', obj, 1, 2, 3) Explosion(nil, 1, 2, 3)"),
            "");
  EXPECT_EQ(Run("StopLevel() Shot('boom', obj, 1, 2, 3)"), "");
  EXPECT_TRUE(spawned.empty());
  // The type of Shot is checked text.
  EXPECT_NE(Run("Shot({}, obj, 1, 2, 3)"), "");
  EXPECT_NE(Run("Shot(nil, obj, 1, 2, 3)"), "");
  // Without a level Shot does nothing; explosions need none.
  EXPECT_EQ(Run("DeleteLevel() Shot('boom', obj, 1, 2, 3) Explosion('boom', 4, 5, 6)"), "");
  EXPECT_EQ(SpawnedTypes(), std::vector<std::string>{"boom"});
}

TEST_F(WeaponFunctions, SetWeaponPosAimsThePlayersCarWhenALevelExists) {
  EXPECT_EQ(Run("SetWeaponPos(1, 2, 3, nil)"), "");
  CPVehicle& car = LoadCar();
  EXPECT_EQ(Run("SetWeaponPos(4, 5, 6, StringToPointer('4242'))"), "");
  EXPECT_EQ(Text(car.lastAimPoint), "(4, 5, 6)");
  EXPECT_EQ(Run("PlayerShot()"), "");
}

TEST_F(WeaponFunctions, SetCurrentWeaponTakesThePartAndLeavesTheSlot) {
  CPVehicle& car = LoadCar();
  CPRefPtr<CPGameObject> body = new CPGameObject("body");
  CPRefPtr<CPGameObject> gun = new CPGameObject("gauss");
  KeepUntilExit(body.Get());
  KeepUntilExit(gun.Get());
  body->AddChild(gun);
  car.AddChild(body);
  car.weaponSlot = 1;
  car.weaponKind = 0;
  ASSERT_EQ(Run("SetCurrentWeapon(car, 'gauss')"), "");
  EXPECT_EQ(car.weaponPart.Get(), gun.Get());
  EXPECT_EQ(car.weaponSlot, 1);
  EXPECT_EQ(car.weaponKind, 0);
  ASSERT_EQ(Run("SetCurrentWeapon(car, 'nothing')"), "");
  EXPECT_EQ(car.weaponPart.Get(), nullptr);
  EXPECT_NE(Run("SetCurrentWeapon(car, nil)"), "");
  EXPECT_EQ(Run("SetCurrentWeapon(nil, 'gauss')"), "");
  EXPECT_EQ(car.weaponPart.Get(), nullptr);
}

TEST_F(WeaponFunctions, SetBonusRollsOnTheMillisecondClock) {
  CPMissionInfo record;
  record.bonusChance = 0;
  record.bonusKinds = {{"bonus_a", 0, 50}, {"bonus_b", 50, 100}};
  data->checkpointInfos = {CPMissionInfo{}, record};
  // The generator's first rolls from a seed s: s' = s * 214013 + 2531011, roll = bits 16-30.
  // 1060 -> 3500 (0 mod 100), then 30534 (34: bonus_a); 1152 -> 3800, then 3579 (79: bonus_b);
  // 1000 -> 3304 (4).
  struct Row {
    std::uint32_t milliseconds;
    float chance;  // bonusChance
    float factor;  // bonusFactor
    const char* call;
    const char* type;  // null: nothing
  };
  const Row rows[] = {
      {1060, 0, 1.0f, "SetBonus(5, 6, 1)", "bonus_a"},
      {1152, 0, 1.0f, "SetBonus(5, 6, 1.9)", "bonus_b"},
      {1000, 0, 1.0f, "SetBonus(5, 6, 1)", nullptr},
      {1000, 4, 1.0f, "SetBonus(5, 6, 1)", "bonus_a"},
      {1000, 8, 0.5f, "SetBonus(5, 6, 1)", "bonus_a"},
      {1000, 7, 0.5f, "SetBonus(5, 6, 1)", nullptr},  // 3.5 truncates to 3
      // A huge factor saturates instead of overflowing: always a bonus.
      {1000, 50, 1e30f, "SetBonus(5, 6, 1)", "bonus_a"},
      // A record without bonus kinds, and indices outside the records, drop nothing.
      {1060, 0, 1.0f, "SetBonus(5, 6, 0)", nullptr},
      {1060, 0, 1.0f, "SetBonus(5, 6, 2)", nullptr},
      {1060, 0, 1.0f, "SetBonus(5, 6, -1)", nullptr},
      {1060, 0, 1.0f, "SetBonus(5, 6, 0/0)", nullptr},  // NaN reads as index 0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call + std::string(" at ") + std::to_string(row.milliseconds));
    data->checkpointInfos[1].bonusChance = static_cast<std::int32_t>(row.chance);
    data->bonusFactor = row.factor;
    clock.Set(std::uint64_t{row.milliseconds} * 1000);
    spawned.clear();
    ASSERT_EQ(Run(row.call), "");
    if (!row.type) {
      EXPECT_TRUE(spawned.empty());
      continue;
    }
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].type, row.type);
    EXPECT_EQ(spawned[0].position, "(5, 6, 0)");
    EXPECT_EQ(spawned[0].direction, "(5, 6, 0)");
    EXPECT_EQ(spawned[0].value, -1.0f);
    EXPECT_EQ(spawned[0].owner, nullptr);
  }
}

TEST_F(WeaponFunctions, SmartBombSpendsOneChargeFromThePlayersCar) {
  CPVehicle& car = LoadCar();
  car.position = D3DXVECTOR3(1, 2, 3);
  data->realCarSetup.superWeaponCount = 1;
  ASSERT_EQ(Run("SmartBomb()"), "");
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0].type, "super");
  EXPECT_EQ(spawned[0].position, "(1, 2, 3)");
  EXPECT_EQ(spawned[0].direction, Text(VehicleForward(car.rotation)));
  EXPECT_EQ(spawned[0].value, -1.0f);
  EXPECT_EQ(data->realCarSetup.superWeaponCount, 0);
  EXPECT_EQ(Commands("gamemenu"), std::vector<std::string>{"update_game_interface:"});
  ASSERT_EQ(Run("SmartBomb()"), "");
  EXPECT_EQ(spawned.size(), 1u);
  EXPECT_EQ(Commands("gamemenu").size(), 1u);

  // Without a level the charge still goes, from the origin.
  ASSERT_EQ(Run("DeleteLevel()"), "");
  data->realCarSetup.superWeaponCount = 2;
  spawned.clear();
  ASSERT_EQ(Run("SmartBomb()"), "");
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0].position, "(0, 0, 0)");
  EXPECT_EQ(spawned[0].direction, "(0, 0, 0)");
  EXPECT_EQ(data->realCarSetup.superWeaponCount, 1);
}

TEST_F(WeaponFunctions, LightningFliesUntilItsRangeIsSpentThenIsGone) {
  StartSmallRace();
  ASSERT_EQ(Run("p = StartLighting('zap', 1, 2, 3, 0, 1, 0)"), "");
  auto* projectile = dynamic_cast<CPProjectile*>(Global("p"));
  ASSERT_NE(projectile, nullptr);
  EXPECT_EQ(projectile->GetTypeName(), "zap");
  EXPECT_EQ(projectile->damage, 10.0f);  // the start's value, not the list's 1.5
  EXPECT_FALSE(projectile->friendly);
  EXPECT_EQ(projectile->flightSpeed, 10.0f);
  EXPECT_EQ(projectile->halfWidth, 1.5f);
  EXPECT_EQ(projectile->impactType, "sparks");
  EXPECT_EQ(Text(projectile->point), "(1, 2, 3)");
  // Nothing but the script moves it.
  EXPECT_TRUE(spawner->activeShots.empty());

  // Half a second a frame counts the world's 1/20 s: 0.5 units a frame at speed 10. The 40th
  // frame reaches 20 units and still flies; the 41st is over.
  FrameDeltaTime = 0.5f;
  for (int step = 1; step <= 40; ++step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(Run("r = {UpdateTrasser(p)}"), "");
    EXPECT_EQ(Eval("#r .. ' ' .. r[1]"), "1 1");
    EXPECT_EQ(link.drawn.size(), static_cast<std::size_t>(step));
  }
  EXPECT_NEAR(projectile->point.y, 22.0f, 1e-4f);
  ASSERT_EQ(Run("r = {UpdateTrasser(p)}"), "");  // over, and deleted
  EXPECT_EQ(Eval("#r .. ' ' .. r[1]"), "1 -1");
  EXPECT_EQ(link.drawn.size(), 40u);
  EXPECT_TRUE(CPLevel::Instance->scriptProjectiles.empty());
  EXPECT_EQ(Eval("UpdateTrasser(p)"), "-1");
}

TEST_F(WeaponFunctions, LightningReportsWhatItHits) {
  StartSmallRace();
  link.target = CPLevel::Instance->vehicles.front();
  ASSERT_EQ(Run("p = StartLighting('zap', 1, 2, 3, 0, 1, 0) s, hit = UpdateTrasser(p)"), "");
  EXPECT_EQ(Eval("s"), "0");
  EXPECT_EQ(Global("hit"), link.target.Get());
  EXPECT_EQ(SpawnedTypes(), std::vector<std::string>{"sparks"});
  EXPECT_TRUE(link.drawn.empty());
  // A hit projectile stays for the script; it is not damaged by the report.
  EXPECT_EQ(CPLevel::Instance->scriptProjectiles.size(), 1u);
}

TEST_F(WeaponFunctions, UpdateTrasserOnAnythingButALiveProjectileIsMinusOneAlone) {
  LoadCar();
  ASSERT_EQ(Run("p = StartLighting('zap', 1, 2, 3, 0, 1, 0)"), "");
  for (const char* argument : {"car", "nil", "StringToPointer('4242')", "'p'"}) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(Eval(std::string("select('#', UpdateTrasser(") + argument + "))"), "1");
    EXPECT_EQ(Eval(std::string("UpdateTrasser(") + argument + ")"), "-1");
  }
  // The level takes its lightning with it.
  ASSERT_EQ(Run("DeleteLevel()"), "");
  EXPECT_EQ(Eval("select('#', UpdateTrasser(p))"), "1");
  EXPECT_EQ(Eval("UpdateTrasser(p)"), "-1");

  // Without a level it is made all the same, but has nowhere to fly: over at once, and gone.
  ASSERT_EQ(Run("q = StartLighting('zap', 1, 2, 3, 0, 1, 0)"), "");
  EXPECT_EQ(LevellessProjectiles().size(), 1u);
  EXPECT_EQ(Eval("UpdateTrasser(q)"), "-1");
  EXPECT_TRUE(LevellessProjectiles().empty());
}

}  // namespace
}  // namespace scriptapi_test
