/*
 * Runs race frames against a headless sound device and reads back what reached it: the listener's
 * placement, the starts of a buffer and its play position. Control goes from the level's race
 * update or stop through the audio object to the device. The device must be installed before the
 * audio is initialised and shut down after it is gone.
 */
#include <gtest/gtest.h>

#include <map>

#include "Game/Car.h"
#include "Game/Level.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "RaceTestSupport.h"
#include "Sound/Audio.h"
#include "Sound/WaveBuilder.h"

namespace {

// The headless sound device with the named sound "fast", the chase camera and a moving car.
struct RaceSoundTest : race_test::RouteFixture {
  RaceSoundTest() {
    EXPECT_TRUE(tree.WriteFile("Data/Sounds/a.wav", ToneWave(1, 22050, 22050)));
    EXPECT_TRUE(tree.WriteFile("Data/Sounds/Sounds.dat", "fast;a.wav\r\n"));
    auto owned = std::make_unique<platform::HeadlessSoundDevice>();
    // The raw pointer is taken before the move, which leaves the unique_ptr empty.
    device = owned.get();
    platform::InstallSoundDevice(std::move(owned));
    audio = std::make_unique<CNAudio>();
    EXPECT_TRUE(SUCCEEDED(audio->Init(nullptr)));
    playerCar.velocity = D3DXVECTOR4(3, 0, 0, 0);
    MakeRoute(100);
    auto* camera = new CPCamera();
    KeepUntilExit(camera);
    level->chaseCamera = camera;
    player->car = &playerCar;
  }
  // The player lets go of the car first, because playerCar is a member and dies before the base
  // fixture. The level then goes before the audio, and the audio before the device that holds its
  // buffers.
  ~RaceSoundTest() override {
    player->car = nullptr;
    DeleteLevel();
    audio.reset();
    platform::ShutdownSoundDevice();
  }
  // The race update takes its time step from the global FrameDeltaTime, so it is set before the
  // call.
  void Frame(float dt) {
    FrameDeltaTime = dt;
    level->UpdateRace();
  }
  const platform::HeadlessBuffer* Fast() {
    return device->Buffer(audio->GetSound("fast")->BufferId());
  }

  platform::HeadlessSoundDevice* device = nullptr;  // owned by the process-wide slot
  std::unique_ptr<CNAudio> audio;
  CPCar playerCar{nullptr};
};

TEST_F(RaceSoundTest, ASoundRightOfTheViewIsOnTheListenersRight) {
  player->position = D3DXVECTOR3(10, 20, 0);
  // The player is 6 and 8 units away on the ground and 3 below the eye; the height is left out of
  // the listener's front, which stays level.
  const D3DXVECTOR3 eye(4, 12, 3);
  *level->chaseCamera->GetPerspectiveCamera()->GetEye() = eye;
  Frame(0.02f);

  const platform::ListenerParams& listener = device->Listener();
  const D3DXVECTOR3 front(listener.front.x, listener.front.y, listener.front.z);
  const D3DXVECTOR3 top(listener.top.x, listener.top.y, listener.top.z);
  EXPECT_NEAR(front.x, 0.6f, 1e-5f);  // (6, 8) / 10, level
  EXPECT_NEAR(front.y, 0.8f, 1e-5f);
  EXPECT_EQ(front.z, 0.0f);
  EXPECT_EQ(top, D3DXVECTOR3(0, 0, 1));
  EXPECT_EQ(listener.position.x, eye.x);
  EXPECT_EQ(listener.velocity.x, 3.0f);

  // The renderer's view is left-handed: its first column is the screen's right.
  D3DXMATRIX view;
  const D3DXVECTOR3 up(0, 0, 1);
  D3DXMatrixLookAtLH(&view, &eye, &player->position, &up);
  const D3DXVECTOR3 screenRight(view.m[0][0], view.m[1][0], view.m[2][0]);
  // The sound device is left-handed too: the listener's right is top x front.
  D3DXVECTOR3 listenerRight;
  D3DXVec3Cross(&listenerRight, &top, &front);
  const D3DXVECTOR3 sound = player->position + screenRight * 5.0f;
  const D3DXVECTOR3 fromListener = sound - eye;
  // Both rights are (-0.8, 0.6, 0). The sound lies at (2, 11, -3) from the eye, which gives -1.6 +
  // 6.6 = 5; a mirrored listener would give a negative value.
  EXPECT_GT(D3DXVec3Dot(&fromListener, &listenerRight), 4.0f);
}

TEST_F(RaceSoundTest, NitroZonesRefillWithTheSoundAtMostEveryTwoSeconds) {
  CPVehicle* opponent = AddOpponent("car");
  CPCar opponentCar{opponent};
  opponent->car = &opponentCar;
  auto zone = [](const D3DXVECTOR3& centre) {
    auto* object = new CPGameObject("nitro");
    KeepUntilExit(object);
    object->collisionBoxes.emplace_back(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 5, 5));
    object->SetPosition(centre);
    object->UpdateTransform();
    return CPRefPtr<CPGameObject>(object);
  };
  level->nitroZones = {zone(player->position)};
  playerCar.boostReserve = 30.0f;
  opponentCar.boostReserve = 10.0f;
  Frame(0.02f);
  EXPECT_EQ(playerCar.boostReserve, 100.0f);
  EXPECT_EQ(opponentCar.boostReserve, 100.0f);
  // Two cars were refilled in this frame, yet the sound started once.
  EXPECT_EQ(Fast()->starts, 1);
  EXPECT_EQ(level->nitroSoundDelay, 2.0f);

  // Full: nothing to play. Within two seconds: refilled without a sound.
  Frame(0.5f);
  // By the end of the next frame 1.0 of the 2 seconds has passed, so the refill is due but the
  // sound is not.
  playerCar.boostReserve = 50.0f;
  Frame(0.5f);
  EXPECT_EQ(playerCar.boostReserve, 100.0f);
  EXPECT_EQ(Fast()->starts, 1);
  // The opponent outlives the local opponentCar and must not keep a pointer to it.
  opponent->car = nullptr;
}

TEST_F(RaceSoundTest, TheStopStopsEverySoundAndRewindsTheNamedOnes) {
  // Loaded directly and owned by the test, this sound has no name in the audio's list, unlike
  // "fast".
  std::unique_ptr<CNSound> loose = audio->LoadSound("a.wav", false, false);
  ASSERT_TRUE(loose);
  audio->GetSound("fast")->Play(0, 0);
  loose->Play(0, 0);
  // Moves both sounds off their start, so that a rewind can be told from a plain stop.
  device->AdvanceTime(0.25);
  level->StopRace();
  EXPECT_FALSE(Fast()->playing);
  EXPECT_EQ(Fast()->positionFrames, 0.0);
  const platform::HeadlessBuffer* looseBuffer = device->Buffer(loose->BufferId());
  EXPECT_FALSE(looseBuffer->playing);
  // The stop reaches the unnamed sound too but leaves its position where it was.
  EXPECT_GT(looseBuffer->positionFrames, 0.0);
}

}  // namespace
