/*
 * Runs Lua snippets against the registered script functions and checks their effect on the music
 * task, the loaded sounds, the volume settings and the headless device. The fixture writes a small
 * data tree, brings up the audio manager on it and opens a bare Lua state holding the core and
 * sound function tables. Music started from a script is looked at through music_, which the
 * functions reach without being handed it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Platform/Media/MusicDecoder.h"
#include "Script/ScriptFunctions.h"
#include "Sound/Audio.h"
#include "Sound/Music.h"
#include "Sound/SoundScriptFunctions.h"
#include "Platform/Sound/SilentPcm.h"
#include "Sound/SoundTestSupport.h"
#include "Sound/WaveBuilder.h"

namespace {

class SoundScriptFunctions : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    WriteSound("a.wav", ToneWave(1, 22050, 22050));
    WriteSound("b.wav", ToneWave(1, 22050, 22050));
    // The files must exist before Init below; afterwards GetSound finds the two sounds by the keys
    // a and b, not by file name.
    ASSERT_TRUE(tree_.WriteFile("Data/Sounds/Sounds.dat", "a;a.wav\r\nb;b.wav;3d\r\n"));
    ASSERT_TRUE(tree_.WriteFile("Data/Music/theme.ogg", "x"));
    platform::SetMusicDecoder(
        [](const std::string&) { return std::make_unique<platform_test::SilentPcm>(); });
    audio_ = std::make_unique<CNAudio>();
    ASSERT_TRUE(SUCCEEDED(audio_->Init(nullptr)));
    L_ = luaL_newstate();
    // As every script state has them: the core functions, then the game's tables.
    for (const luaL_Reg* table : {kCoreScriptFunctions, kSoundScriptFunctions})
      for (const luaL_Reg* row = table; row->name; ++row) lua_register(L_, row->name, row->func);
  }
  void TearDown() override {
    lua_close(L_);
    // Destroyed explicitly while music_ still exists, so the manager can let go of the music's
    // stream in good order.
    audio_.reset();
    platform::SetMusicDecoder({});
    SoundTest::TearDown();
  }

  // A failed assertion returns from Run but not from the calling test. The text shown is the error
  // that Lua leaves on top of its stack.
  void Run(const char* code) { ASSERT_EQ(luaL_dostring(L_, code), 0) << lua_tostring(L_, -1); }

  CPMusic music_;
  std::unique_ptr<CNAudio> audio_;
  lua_State* L_ = nullptr;
};

TEST_F(SoundScriptFunctions, MusicFunctions) {
  Run("PlayMusicNoLoop('theme.ogg')");
  EXPECT_TRUE(music_.IsLoaded());
  EXPECT_FALSE(music_.IsLooping());
  // The variant without a loop is running straight after the call, whereas PlayMusic below waits
  // for an Update.
  EXPECT_TRUE(music_.IsRunning());
  Run("StopPlayingMusic()");
  EXPECT_FALSE(music_.IsLoaded());

  Run("PlayMusic('theme.ogg')");
  EXPECT_TRUE(music_.IsLooping());
  EXPECT_FALSE(music_.IsRunning());  // the next pass starts it
  music_.Update();
  EXPECT_TRUE(music_.IsRunning());
  Run("StopMusic()");
  EXPECT_FALSE(music_.IsLoaded());

  // Names that are not strings or numbers do nothing; numbers are names.
  Run("PlayMusic('theme.ogg') PlayMusic({}) PlayMusic(nil) PlayMusic() PlayMusicNoLoop(false)");
  // The four calls after the first left the loaded track alone.
  EXPECT_TRUE(music_.IsLoaded());
  EXPECT_EQ(music_.Track(), "theme.ogg");
  // Lua turns the number into "42". No such file exists, so the load fails, yet the name is kept
  // and the previous track is gone.
  Run("PlayMusic(42)");
  EXPECT_EQ(music_.Track(), "42");
  EXPECT_FALSE(music_.IsLoaded());
}

TEST_F(SoundScriptFunctions, OnePlayMusicLoadsEveryNameItIsGivenTheEmptyOneIncluded) {
  Run("PlayMusic('theme.ogg')");
  music_.Update();
  ASSERT_TRUE(music_.IsRunning());
  // The empty name is a track like any other: loading it drops the one playing.
  Run("PlayMusic('')");
  EXPECT_EQ(music_.Track(), "");
  EXPECT_TRUE(music_.IsLooping());
  EXPECT_FALSE(music_.IsLoaded());
  EXPECT_FALSE(music_.IsRunning());
}

TEST_F(SoundScriptFunctions, VolumesGoToTheSettingsAndTheDevice) {
  // The track is loaded first so that its stream exists when the volume changes.
  Run("PlayMusic('theme.ogg') SetMusicVolume(0) SetSoundVolume(0.5)");
  EXPECT_EQ(SettingMusicVolume, 0.0f);
  EXPECT_EQ(SettingSoundVolume, 0.5f);
  EXPECT_EQ(device_->Stream(music_.Stream())->volume, -7000);
  EXPECT_EQ(device_->Buffer(audio_->GetSound("a")->BufferId())->volume, -437);
  EXPECT_EQ(device_->Buffer(audio_->GetSound("b")->BufferId())->volume, -437);
}

TEST_F(SoundScriptFunctions, StopSoundsStopsEverySound) {
  CPRefPtr<CNSound> a = audio_->GetSound("a");
  CPRefPtr<CNSound> b = audio_->GetSound("b");
  // Loaded by file name and owned by the test, outside the table's entries, yet StopSounds must
  // reach it too.
  std::unique_ptr<CNSound> car = audio_->LoadSound("a.wav", true, true);
  a->Play(0, kSoundPlayLooping);
  b->Play(0, 0);
  car->Play(0, 0);
  Run("StopSounds()");
  EXPECT_FALSE(a->IsPlaying());
  EXPECT_FALSE(b->IsPlaying());
  EXPECT_FALSE(car->IsPlaying());
}

}  // namespace
