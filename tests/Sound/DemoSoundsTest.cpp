// The demo tree's sounds and music on the real backends (OpenAL Soft with ALSOFT_DRIVERS=null,
// ffmpeg): what `make run` plays.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "Core/Settings.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/Media/FfmpegAudio.h"
#include "Platform/Media/MusicDecoder.h"
#include "Platform/Sound/OpenAlSoundDevice.h"
#include "Sound/Audio.h"
#include "Sound/Music.h"

namespace {

// Needs KELVANE_TEST_SOURCE_DIR to name the source tree, whose demo folder becomes the data root.
// The device must be installed before CNAudio::Init, which fails without one.
TEST(DemoSounds, EveryListedSoundLoadsAndTheThemePlays) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  platform::SetDataRoot(std::string(source) + "/demo");
  ResetSettingVariables();
  platform::InstallSoundDevice(platform::CreateOpenAlSoundDevice());
  platform::SetMusicDecoder(platform::OpenFfmpegAudio);
  {
    // Locals are destroyed in reverse order, so audio goes first and takes the device with it;
    // music is destroyed after that.
    CPMusic music;
    CNAudio audio;
    ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
    audio.SetListenerPosition({0, 0, 0}, {0, 0, 0});
    audio.SetListenerOrientation({0, 0, 1}, {0, -1, 0});
    // The menus' sounds and every sound the race plays by name.
    const char* const names[] = {
        "click",        "select",        "back",        "boom", "whoosh",      "pickup",
        "chik",         "bonus_fast",    "bonus_slow",  "fast", "bonus_minus", "bonus_plus",
        "enter_sumrak", "change_weapon", "undo_weapon", "hit1", "hit2"};
    // Equal counts show that the list holds no name beyond these 17. The count alone does not
    // prove that a file loaded, so each name is also fetched.
    EXPECT_EQ(audio.NamedSoundCount(), std::size(names));
    for (const char* name : names) EXPECT_TRUE(audio.GetSound(name)) << name;
    for (const char* car : {"main.wav", "vizg.wav", "stop.wav", "slam.wav"})
      EXPECT_TRUE(audio.LoadSound(car, true, true)) << car;

    for (const char* track : {"menu.ogg", "race.ogg", "theme.ogg"}) {
      ASSERT_TRUE(SUCCEEDED(music.Play(track, true))) << track;
      music.Update();
      EXPECT_TRUE(music.IsRunning()) << track;
    }
    ASSERT_TRUE(SUCCEEDED(audio.GetSound("click")->Play(0, 0)));
    EXPECT_TRUE(audio.GetSound("click")->IsPlaying());
    // The backend plays in real time, so the wait lets some of the theme play before Update must
    // keep it running.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    music.Update();
    EXPECT_TRUE(music.IsRunning());
  }
  EXPECT_EQ(platform::GetSoundDevice(), nullptr);
  // The decoder and the data root are global and would otherwise carry over into later tests of
  // the same process.
  platform::SetMusicDecoder({});
  platform::ResetFileSystemForTests();
}

}  // namespace
