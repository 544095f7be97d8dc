// A race vehicle through the loader's calls: its car, its sounds from the data tree, its engine
// volume, and the world's end under a vehicle that lives on.
#include <gtest/gtest.h>

#include <memory>

#include "../Sound/WaveBuilder.h"
#include "CarPhysicsTestSupport.h"
#include "Core/Log.h"
#include "Game/GameData.h"
#include "Game/Vehicle.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "Sound/Audio.h"

namespace {

class CarVehicleTest : public car_test::CarWorldFixture {
 protected:
  void SetUp() override {
    CarWorldFixture::SetUp();
    auto device = std::make_unique<platform::HeadlessSoundDevice>();
    device_ = device.get();
    platform::InstallSoundDevice(std::move(device));
    // The four plain car sounds, and the engine of one model of its own.
    for (const char* name : {"main.wav", "vizg.wav", "stop.wav", "slam.wav", "subaru1main.wav"})
      ASSERT_TRUE(tree_.WriteFile(std::string("Data/Sounds/") + name, ToneWave(1, 11025, 64)));
    audio_ = std::make_unique<CNAudio>();
    ASSERT_TRUE(SUCCEEDED(audio_->Init(nullptr)));
    MakeWorld(car_test::FlatGround(50, 10));
  }
  void TearDown() override {
    physics.reset();  // the cars let go of their sounds with the world
    audio_.reset();
    platform::ShutdownSoundDevice();
    CarWorldFixture::TearDown();
  }

  CPVehicle* Vehicle(const char* model, std::uint32_t flags) {
    auto made = std::make_unique<CPVehicle>();
    CPVehicle* vehicle = made.get();
    vehicle->SetModelName(model);
    vehicle->SetFlags(flags);
    MakeVehicle(model, {0, 0, 1.2f}, car_test::kCarDescription, D3DXQUATERNION(0, 0, 0, 1),
                std::move(made));
    // The loader's calls.
    physics->AddObject(vehicle);
    physics->CreateObjectBody(vehicle, true, 1);
    physics->CreateCar(vehicle, true);
    return vehicle;
  }
  static CPCar* CarOf(CPVehicle* vehicle) { return dynamic_cast<CPCar*>(vehicle->GetCar()); }

  platform::TempDataTree tree_;
  platform::HeadlessSoundDevice* device_ = nullptr;
  std::unique_ptr<CNAudio> audio_;
};

TEST_F(CarVehicleTest, AModelsOwnSoundIsPreferredAndThePlainFilesFillTheRest) {
  struct Case {
    const char* model;
    std::uint32_t flags;
    const char* engine;
  };
  const Case cases[] = {{"subaru1", 0, "Data\\Sounds\\subaru1main.wav"},
                        {"subaru2", 0, "Data\\Sounds\\main.wav"},
                        {"subaru1", 4, "Data\\Sounds\\main.wav"}};  // flag 4: the plain names
  std::vector<std::string> logged;
  CPLog::Instance().SetSink([&](int, const std::string& text) { logged.push_back(text); });
  for (const Case& c : cases) {
    CPCar* car = CarOf(Vehicle(c.model, c.flags));
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->playerControlled);
    ASSERT_TRUE(car->engineSound && car->skidSound && car->brakeSound && car->crashSound);
    EXPECT_EQ(car->engineSound->Path(), c.engine) << c.model << " " << c.flags;
    EXPECT_EQ(car->crashSound->Path(), "Data\\Sounds\\slam.wav");
    EXPECT_TRUE(car->engineSound->Is3D());
  }
  // A model without sounds of its own is no error.
  CPLog::Instance().SetSink({});
  EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(CarVehicleTest, TheVehicleDrivesItsCarsSoundsAndTheWorldsEndSilencesThem) {
  CPGameData gameData;
  gameData.levelStarted = true;
  CPVehicle* vehicle = Vehicle("subaru1", 0);
  CPCar* car = CarOf(vehicle);
  vehicle->SetEngineVolume(0.5f);
  EXPECT_EQ(device_->Buffer(car->engineSound->BufferId())->volume, VolumeToMillibels(0.5f));
  Frame(1.0f / 60.0f);
  EXPECT_TRUE(car->engineSound->IsPlaying());
  SettingCamSpeed = 3;
  car->OnCrash(true);
  EXPECT_TRUE(car->crashSound->IsPlaying());

  physics->DestroyWorld();
  EXPECT_EQ(car->engineSound, nullptr);
  EXPECT_EQ(car->Sensor(0), nullptr);
  EXPECT_EQ(DataOf(vehicle)->rigidBody, nullptr);
  // The vehicle lives on after the race: moving it, its volume and its crash are all safe.
  vehicle->SetPosition({5, 5, 5});
  vehicle->SetOrientation({0, 0, 0.6f, 0.8f});
  vehicle->UpdateTransform();
  vehicle->SetEngineVolume(1.0f);
  car->OnCrash(false);
  car->SetControls(1.0f, 0.2f);
  EXPECT_FALSE(car->crashed);
}

}  // namespace

namespace {

TEST_F(CarVehicleTest, TheSkidSoundNeedsTheDustSettingAndASlide) {
  for (std::int32_t dust : {0, 1}) {
    SettingDust = dust;
    CPVehicle* vehicle = Vehicle("subaru1", 0);
    CPCar* car = CarOf(vehicle);
    // Braking at 10 m/s over the ground: a full slide on touching back wheels.
    car->SetBrakeLights(true);
    DataOf(vehicle)->rigidBody->SetVelocity(PhysVec{0, -10, 0, 0});
    Frame(1.0f / 120.0f);
    ASSERT_TRUE(car->wheelTouching[3]) << dust;
    EXPECT_EQ(car->skidSound->IsPlaying(), dust == 1) << dust;
    // Released, the slide fades below 0.2 and the skid stops.
    car->SetBrakeLights(false);
    for (int i = 0; i < 20; ++i) Frame(1.0f / 60.0f);
    EXPECT_FALSE(car->skidSound->IsPlaying()) << dust;
  }
}

}  // namespace
