// The demo tree's pickups and traps: dropped through their bonus shot types on the demo level's
// racing line they enter the bonus list as the models the vehicles recognise, and the player's car
// driven along the line takes the ones in its way.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Log.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/ShotLink.h"
#include "Game/ShotSpawner.h"
#include "Game/Vehicle.h"
#include "RaceTestSupport.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "Render/RenderObjectLoader.h"
#include "Sound/Audio.h"
#include "Sound/Sound.h"

namespace {

constexpr float kPickupPi = std::numbers::pi_v<float>;
// The demo level's racing line: a circle of radius 170 about the origin, driven counter-clockwise
// from (170, 0).
constexpr float kLineRadius = 170.0f;

std::string PickupDemoFile(const std::string& relative) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/demo/Data/" + relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

D3DXVECTOR3 OnTheLine(float degrees, float z = 0.0f) {
  const float a = degrees * kPickupPi / 180.0f;
  return D3DXVECTOR3(kLineRadius * std::cos(a), kLineRadius * std::sin(a), z);
}

// Bonus models come from the demo's own descriptions, read by the render-object loader.
struct DemoModelLink : CPShotLink {
  CPRefPtr<CPGameObject> LoadModel(const std::string& name) override {
    return loader.Load(name, 0);
  }
  CPRenderObjectLoader loader;
};

struct DemoPickupsTest : race_test::RaceFixture {
  DemoPickupsTest() {
    std::vector<std::string> files = {"Levels/level1.lvl", "shots.txt"};
    for (const char* model : {"bonus_remont", "bonus_axel", "bonus_brake", "bonus_sphera", "halo"})
      for (const char* kind : {".rdf", ".p3d"})
        files.push_back(std::string("Meshes/") + model + kind);
    for (const std::string& file : files) {
      std::string bytes = PickupDemoFile(file);
      EXPECT_FALSE(bytes.empty()) << file;
      EXPECT_TRUE(tree.WriteFile("Data/" + file, bytes));
    }
    // The pickup sounds of the demo's sound table, and the sounds the shot types load.
    for (const char* sound : {"chik.wav", "bonus_fast.wav", "whoosh.wav", "boom.wav"}) {
      EXPECT_TRUE(tree.WriteFile(std::string("Data/Sounds/") + sound,
                                 PickupDemoFile(std::string("Sounds/") + sound)));
    }
    EXPECT_TRUE(tree.WriteFile("Data/Sounds/Sounds.dat",
                               "chik;chik.wav;3d\r\nbonus_fast;bonus_fast.wav;3d\r\n"));
    auto device = std::make_unique<platform::HeadlessSoundDevice>();
    sounds = device.get();
    platform::InstallSoundDevice(std::move(device));
    audio = std::make_unique<CNAudio>();
    EXPECT_TRUE(SUCCEEDED(audio->Init(nullptr)));
    CPLog::Instance().SetSink([&](int, const std::string& text) { logged.push_back(text); });
    SetShotLink(&models);
    spawner = std::make_unique<CPShotSpawner>();
    gameData.playerType = 9;  // the player on the Sornath side, as SetPlayerType(false) makes it
    level = InitLevel("level1", false);
    level->StartRace();
    level->updateTime = true;
  }
  ~DemoPickupsTest() override {
    DeleteLevel();
    spawner.reset();
    SetShotLink(nullptr);
    audio.reset();
    platform::ShutdownSoundDevice();
    CPLog::Instance().SetSink({});
  }
  void Drop(const char* type, float degrees) {
    const D3DXVECTOR3 at = OnTheLine(degrees);
    spawner->Spawn(type, &at, &at, -1.0f, nullptr, nullptr);
  }

  // How often the named sound began to play.
  int Starts(const char* name) {
    CPRefPtr<CNSound> sound = audio->GetSound(name);
    const platform::HeadlessBuffer* buffer = sound ? sounds->Buffer(sound->BufferId()) : nullptr;
    return buffer ? buffer->starts : -1;
  }

  platform::HeadlessSoundDevice* sounds = nullptr;  // owned by the process-wide slot
  std::unique_ptr<CNAudio> audio;
  DemoModelLink models;
  std::unique_ptr<CPShotSpawner> spawner;
  CPLevel* level = nullptr;
  std::vector<std::string> logged;
};

TEST_F(DemoPickupsTest, DroppedOnTheRacingLineEachTypeIsListedAsTheModelItStandsFor) {
  struct Case {
    const char* type;
    float degrees;
    const char* name;   // the listed object's name, or
    const char* child;  // the child that marks it
  };
  const Case drops[] = {{"bonus_remont", 20, "bonus_remont", nullptr},
                        {"bonus_axel", 60, nullptr, "glow3"},
                        {"bonus_brake", 100, nullptr, "glow2"},
                        {"bonus_sphera", 140, nullptr, "sphera"},
                        {"halo", 200, "halo", nullptr}};
  for (const Case& drop : drops) Drop(drop.type, drop.degrees);
  EXPECT_TRUE(logged.empty()) << logged.front();
  ASSERT_EQ(gameData.bonusList.size(), std::size(drops));
  for (std::size_t i = 0; i < std::size(drops); ++i) {
    auto* object = dynamic_cast<CPGameObject*>(gameData.bonusList[i].object);
    ASSERT_NE(object, nullptr) << drops[i].type;
    if (drops[i].name) {
      EXPECT_EQ(object->GetName(), drops[i].name);
    } else {
      EXPECT_TRUE(object->FindObject(drops[i].child)) << drops[i].type;
    }
    const D3DXVECTOR3 expected = OnTheLine(drops[i].degrees);
    EXPECT_NEAR(object->position.x, expected.x, 1e-3f) << drops[i].type;
    EXPECT_NEAR(object->position.y, expected.y, 1e-3f) << drops[i].type;
  }
}

TEST_F(DemoPickupsTest,
       ThePlayersCarDrivenAlongTheLineTakesThePickupsInItsWayWithTheirMessagesAndSounds) {
  Drop("bonus_remont", 10);
  Drop("bonus_axel", 25);
  Drop("bonus_brake", 60);  // beyond the stretch driven: it stays
  CPVehicle* player = level->playerVehicle.Get();
  ASSERT_NE(player, nullptr);
  player->damage = 50.0f;
  const float height = player->position.z;
  ForgetCommands();
  // A quarter of a unit a frame along the line, from the start to 40 degrees.
  for (float arc = 0.0f; arc <= kLineRadius * 40.0f * kPickupPi / 180.0f; arc += 0.25f) {
    player->SetPosition(OnTheLine(arc / kLineRadius * 180.0f / kPickupPi, height));
    player->UpdateTransform();
    player->OnContactForTests();
  }
  EXPECT_EQ(player->damage, 30.0f);
  EXPECT_EQ(Starts("chik"), 1);
  EXPECT_EQ(Starts("bonus_fast"), 1);
  EXPECT_TRUE(player->throttleBlocked);
  ASSERT_EQ(gameData.bonusList.size(), 1u);
  EXPECT_TRUE(dynamic_cast<CPGameObject*>(gameData.bonusList[0].object)->FindObject("glow2"));
  EXPECT_EQ(NewCommands("main"),
            (std::vector<std::string>{"update_bonus_list:repair", "update_bonus_list:axel"}));
  std::vector<std::string> messages = NewCommands("game_interface");
  std::erase_if(messages, [](const std::string& m) { return !m.starts_with("show_message:"); });
  EXPECT_EQ(messages,
            (std::vector<std::string>{"show_message:remont!", "show_message:uskorenie!"}));
}

}  // namespace
