/*
 * Drives the music task against a headless sound device and a substitute decoder, so that
 * starting, looping, ending and failing can be checked without sound hardware or real audio files.
 * A typical test calls Play, perhaps Start, then moves the device's clock with AdvanceTime and
 * calls Update, which does the work of one kernel pass. An end noticed by Update becomes a
 * stop_music command, which travels through the script manager to the script named main, where
 * Received picks it up. The decoder is shared by the whole process, so the fixture installs it
 * before a test and clears it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Core/Kernel.h"
#include "Platform/Media/MusicDecoder.h"
#include "Platform/Sound/SilentPcm.h"
#include "Script/CoreScriptHooks.h"
#include "Script/LuaScript.h"
#include "Script/ScriptManager.h"
#include "Sound/Audio.h"
#include "Sound/Music.h"
#include "Sound/SoundTestSupport.h"

namespace {

class MusicTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    ASSERT_TRUE(device_->Open({2, 22050, 16}));
    ASSERT_TRUE(tree_.WriteFile("Data/Music/theme.ogg", "not decoded by the test decoder"));
    ASSERT_TRUE(tree_.WriteFile("Data/Music/a,b.ogg", "x"));
    ASSERT_TRUE(tree_.WriteFile("Data/Music/broken.ogg", "x"));
    // Chooses the outcome by path and leaves the file contents unread: a name containing "broken"
    // gives no source, others give half a second of silence. The tests' time steps depend on that
    // length: 0.6 s runs past the end, 0.3 s does not.
    platform::SetMusicDecoder([](const std::string& path) -> std::unique_ptr<platform::PcmSource> {
      if (path.find("broken") != std::string::npos) return nullptr;
      return std::make_unique<platform_test::SilentPcm>(platform_test::SilentPcm::kSecond / 2);
    });
    mainOwner_ = std::make_unique<CPLuaScript>();
    main_ = mainOwner_.get();
    main_->SetName("main");
    main_->Start();
    scripts_.RegisterScript(main_, {});
  }
  void TearDown() override {
    // The decoder lives outside the fixture, so without this it would still be in place for later
    // tests.
    platform::SetMusicDecoder({});
    SoundTest::TearDown();
  }

  std::vector<CPScriptCommand> Received() { return main_->PendingInOrder(); }
  const platform::HeadlessStream* StreamOf(const CPMusic& music) {
    return device_->Stream(music.Stream());
  }

  std::unique_ptr<CPLuaScript> mainOwner_;  // outlives the manager, which posts to it when it goes
  CPScriptManager scripts_;
  // Members are destroyed in reverse order, so this reference goes first, then the manager, then
  // the script's owner.
  CPRefPtr<CPLuaScript> main_;
};

TEST_F(MusicTest, LoopingTrackStartsWithinOnePassAndRestartsFromTheBeginning) {
  CPMusic music;
  ASSERT_TRUE(SUCCEEDED(music.Play("theme.ogg", true)));
  EXPECT_TRUE(music.IsLoaded());
  EXPECT_EQ(device_->GetStreamState(music.Stream()), platform::StreamState::Stopped);
  music.Update();
  EXPECT_EQ(device_->GetStreamState(music.Stream()), platform::StreamState::Playing);
  // Three rounds show that the restart repeats. The stream stays Ended until Update notices it and
  // rewinds.
  for (int round = 1; round <= 3; ++round) {
    device_->AdvanceTime(0.6);
    EXPECT_EQ(device_->GetStreamState(music.Stream()), platform::StreamState::Ended);
    music.Update();
    EXPECT_EQ(device_->GetStreamState(music.Stream()), platform::StreamState::Playing);
    EXPECT_EQ(StreamOf(music)->bytesPlayed, 0u);  // from the beginning
  }
  EXPECT_TRUE(Received().empty());
}

TEST_F(MusicTest, TrackPlayedOnceSendsStopMusicOnce) {
  CPMusic music;
  ASSERT_TRUE(SUCCEEDED(music.Play("theme.ogg", false)));
  // Start runs the stream at once, without waiting for the next Update.
  ASSERT_TRUE(music.Start());
  EXPECT_EQ(device_->GetStreamState(music.Stream()), platform::StreamState::Playing);
  music.Update();
  device_->AdvanceTime(0.3);
  music.Update();
  EXPECT_TRUE(Received().empty());
  // 0.3 + 0.3 = 0.6 s passes the end of the 0.5 s track. The further updates and the extra second
  // would expose a second command.
  device_->AdvanceTime(0.3);
  music.Update();
  music.Update();
  device_->AdvanceTime(1.0);
  music.Update();
  auto received = Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].name, "stop_music");
  EXPECT_EQ(received[0].params, std::vector<std::string>{"theme.ogg"});
  EXPECT_FALSE(music.IsLoaded());
}

TEST_F(MusicTest, FailedRunSendsStopMusicAtTheNextPass) {
  CPMusic music;
  ASSERT_TRUE(SUCCEEDED(music.Play("theme.ogg", false)));
  // Start reports the failure by its result alone; the command to the script follows in Update,
  // the same path as a normal end.
  device_->FailNextPlayStream();
  EXPECT_FALSE(music.Start());
  EXPECT_FALSE(music.IsRunning());
  music.Update();
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].name, "stop_music");
}

TEST_F(MusicTest, VolumeSetBeforeAnyTrackAppliesToTheNext) {
  CPMusic music;
  music.SetVolume(0.0f);
  ASSERT_TRUE(SUCCEEDED(music.Play("theme.ogg", true)));
  // The level is (1 - volume)^4 × -7000: volume 0 gives -7000, and 0.5 gives -437.5, truncated to
  // -437.
  EXPECT_EQ(StreamOf(music)->volume, -7000);
  music.SetVolume(0.5f);
  EXPECT_EQ(StreamOf(music)->volume, -437);
}

TEST_F(MusicTest, MissingOrUndecodableFileLeavesNoTrackAndSendsNothing) {
  CPMusic music;
  for (const char* name : {"missing.ogg", "broken.ogg", ""}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(FAILED(music.Play(name, false)));
    EXPECT_FALSE(music.IsLoaded());
    EXPECT_TRUE(music.Start());  // nothing to run
    music.Update();
  }
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(device_->StreamCount(), 0u);
}

TEST_F(MusicTest, StopLeavesTheTaskInTheKernelAndANewPlayReplacesTheTrack) {
  // The owner is declared first, so the task outlives both the kernel that lists it and the
  // reference below.
  auto owner = std::make_unique<CPMusic>();
  CPKernel kernel;
  CPRefPtr<CPMusic> music = owner.get();
  music->priority = 12;
  ASSERT_TRUE(kernel.AddTask(music));
  ASSERT_TRUE(SUCCEEDED(music->Play("theme.ogg", true)));
  music->Update();
  music->Stop();
  // Stop ends the track, not the task: no stop is requested of the kernel, and the stream still
  // exists, halted, until the next Play.
  EXPECT_FALSE(music->stopRequested);
  EXPECT_TRUE(kernel.IsActive(music.Get()));
  EXPECT_FALSE(music->IsLoaded());
  EXPECT_EQ(device_->GetStreamState(music->Stream()), platform::StreamState::Stopped);
  music->Update();
  EXPECT_TRUE(Received().empty());

  platform::StreamId first = music->Stream();
  ASSERT_TRUE(SUCCEEDED(music->Play("theme.ogg", false)));
  // A new id with a count of one shows that the old stream was deleted, not left beside the new
  // one.
  EXPECT_NE(music->Stream(), first);
  EXPECT_EQ(device_->StreamCount(), 1u);
}

TEST_F(MusicTest, CoreScriptFunctionPlayMusicReachesTheTaskThroughItsHook) {
  {
    // The inner scope ends the music's life early: the hook is there while the object exists and
    // is empty after its destruction.
    CPMusic music;
    ASSERT_TRUE(CoreScriptHooks().playMusic);
    CoreScriptHooks().playMusic("theme.ogg");
    EXPECT_TRUE(music.IsLoaded());
    EXPECT_TRUE(music.IsLooping());
  }
  EXPECT_FALSE(CoreScriptHooks().playMusic);
}

TEST_F(MusicTest, FileNameWithACommaReachesMainSplit) {
  CPMusic music;
  ASSERT_TRUE(SUCCEEDED(music.Play("a,b.ogg", false)));
  music.Start();
  device_->AdvanceTime(1.0);
  music.Update();
  ASSERT_EQ(Received().size(), 1u);
  // Parameters are split at commas on the way to the script, so this one name arrives as two.
  EXPECT_EQ(Received()[0].params, (std::vector<std::string>{"a", "b.ogg"}));
}

TEST_F(MusicTest, AudioManagerHandsTheMusicItsVolumeAndReleasesTheStreamFirst) {
  // Set before Init, which hands the setting to the music that already exists.
  SettingMusicVolume = 0.0f;
  CPMusic music;
  {
    CNAudio audio;
    ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
    EXPECT_EQ(music.Volume(), 0.0f);
    ASSERT_TRUE(SUCCEEDED(music.Play("theme.ogg", true)));
    audio.SetMusicVolume(0.5f);
    EXPECT_EQ(SettingMusicVolume, 0.5f);
    EXPECT_EQ(StreamOf(music)->volume, -437);
  }
  EXPECT_EQ(music.Stream(), 0u);
  EXPECT_FALSE(music.IsLoaded());
  // The device is gone by now, so the record it left in finalCalls_ on destruction is searched.
  // Stopping at Shutdown keeps a later DeleteStream from counting.
  bool deletedBeforeShutdown = false;
  for (const platform::SoundCall& c : finalCalls_) {
    if (c.op == "DeleteStream") deletedBeforeShutdown = true;
    if (c.op == "Shutdown") break;
  }
  EXPECT_TRUE(deletedBeforeShutdown);
  music.Update();  // no device any more: nothing happens
}

}  // namespace
