/*
 * Tests CNAudio and CNSound against a headless sound device, which records calls and keeps each
 * buffer's state, so effects are read back from the buffer instead of heard. The fixture writes
 * small tone files and a sound list first; a test then builds its own CNAudio, whose Init reads
 * that list and loads the named sounds. The device, CNSound::AllSounds() and SettingSoundVolume
 * are shared state outside the manager. Destroying a CNAudio deletes the sounds it holds and then
 * shuts the device down, so device state is read while the manager lives and finalCalls_ is read
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Sound/Audio.h"
#include "Sound/SoundTestSupport.h"
#include "Sound/WaveBuilder.h"

namespace {

using platform::HeadlessBuffer;

// Adds the wave files and the list on top of SoundTest, which supplies the data tree, the headless
// device and the record of its last calls. No CNAudio is made here, so a test can change settings,
// files or the device before Init sees them.
class AudioTest : public SoundTest {
 protected:
  // The base set-up runs first because the writes below need its data tree. The files differ in
  // rate, length and channels so that a test can tell which one a sound came from: an 11025 Hz
  // base, for example, can only be the beep.
  void SetUp() override {
    SoundTest::SetUp();
    WriteSound("click.wav", ToneWave(1, 22050, 2205));
    WriteSound("beep.wav", ToneWave(1, 11025, 1000, 8));
    WriteSound("boom.wav", ToneWave(1, 22050, 4410));
    WriteSound("whoosh.wav", ToneWave(2, 22050, 300));
    // Five lines make four names, as "click" stands twice. "lost" points at a file that is not
    // there, and the 3D mark is written in both cases because either must work.
    ASSERT_TRUE(tree_.WriteFile("Data/Sounds/Sounds.dat",
                                "click;click.wav\r\n"
                                "boom;boom.wav;3D\r\n"
                                "click;beep.wav\r\n"
                                "lost;missing.wav\r\n"
                                "whoosh;whoosh.wav;3d\r\n"));
  }

  // Looks the buffer up by id in the device, so the checks see what reached the device and not
  // what the sound believes about itself.
  const HeadlessBuffer& BufferOf(const CPRefPtr<CNSound>& sound) {
    const HeadlessBuffer* b = device_->Buffer(sound->BufferId());
    EXPECT_NE(b, nullptr);
    return *b;
  }
};

// A name counts even when its file fails to load: click, boom, lost and whoosh give 4, though only
// three sounds exist.
TEST_F(AudioTest, SoundListNamesDistancesDuplicatesAndMissingFiles) {
  CNAudio audio;
  ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  EXPECT_EQ(audio.NamedSoundCount(), 4u);

  CPRefPtr<CNSound> click = audio.GetSound("click");
  ASSERT_TRUE(click);
  EXPECT_EQ(click->Path(), "Data\\Sounds\\beep.wav");  // the later line wins
  EXPECT_FALSE(click->Is3D());
  EXPECT_EQ(click->BaseFrequency(), 11025u);
  EXPECT_FALSE(BufferOf(click).positional);

  CPRefPtr<CNSound> boom = audio.GetSound("boom");
  ASSERT_TRUE(boom);
  EXPECT_TRUE(boom->Is3D());
  EXPECT_EQ(BufferOf(boom).params.minDistance, 3.0f);
  EXPECT_EQ(BufferOf(boom).params.maxDistance, 300.0f);

  // A listed name with a missing file reads as null, just like an unknown one, and the lookup of
  // names minds case.
  EXPECT_FALSE(audio.GetSound("lost"));
  EXPECT_FALSE(audio.GetSound("Click"));
  EXPECT_FALSE(audio.GetSound("nothing"));
  // The output has a format of its own; click still keeps its base of 11025 Hz.
  EXPECT_EQ(device_->OutputFormat().channels, 2);
  EXPECT_EQ(device_->OutputFormat().sampleRate, 22050u);
  EXPECT_EQ(device_->OutputFormat().bitsPerSample, 8);
}

TEST_F(AudioTest, StereoFileMarked3DIsMixedDownToMono) {
  CNAudio audio;
  ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  CPRefPtr<CNSound> whoosh = audio.GetSound("whoosh");
  ASSERT_TRUE(whoosh);
  const HeadlessBuffer& b = BufferOf(whoosh);
  EXPECT_EQ(b.format.channels, 1);
  // 300 stereo frames become 300 mono samples of two bytes, 600 bytes in all.
  EXPECT_EQ(b.bytes, 300u * 2);
  // Frame 1 of the file holds samples 2 and 3 of the tone: 1000 and 1500; their mean is 1250.
  std::int16_t second = 0;
  std::memcpy(&second, b.samples.data() + 2, 2);
  EXPECT_EQ(second, 1250);
}

// The extra sound is loaded outside the list, to show that the global volume reaches it through
// AllSounds() as well as the named ones.
TEST_F(AudioTest, SoundVolumeGoesToEverySoundAndTheSetting) {
  CNAudio audio;
  ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  std::unique_ptr<CNSound> extra = audio.LoadSound("click.wav", false, false);
  ASSERT_TRUE(extra);
  struct Case {
    float volume;
    std::int32_t millibels;
  } cases[] = {{0.5f, -437}, {1.0f, 0}, {0.0f, -7000}, {2.0f, 0}, {-1.0f, -7000}};
  for (const Case& c : cases) {
    audio.SetSoundVolume(c.volume);
    // The setting keeps the value as given, while the device volume is held between -7000 and 0:
    // 2.0 is stored as 2.0 but plays at 0.
    EXPECT_EQ(SettingSoundVolume, c.volume);
    for (CNSound* sound : CNSound::AllSounds())
      EXPECT_EQ(device_->Buffer(sound->BufferId())->volume, c.millibels) << c.volume;
  }
  // A sound's own volume holds until the global one is set again.
  extra->SetVolume(0.0f);
  EXPECT_EQ(BufferOf(extra.get()).volume, -7000);
  audio.SetSoundVolume(0.5f);
  EXPECT_EQ(BufferOf(extra.get()).volume, -437);
}

TEST_F(AudioTest, InitTakesTheVolumesFromTheSettings) {
  // Set before Init, since the point is that the sounds loaded there start at the stored volume
  // without a call to SetSoundVolume.
  SettingSoundVolume = 0.0f;
  CNAudio audio;
  ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  EXPECT_EQ(BufferOf(audio.GetSound("boom")).volume, -7000);
}

// The scale applies to the base frequency, 22050 * 1.5 = 33075, and lasts only until the next
// Play, which sets the base again. A caller that wants a changed pitch has to set it after Play.
TEST_F(AudioTest, FrequencyScaleThenPlayReturnsToTheBaseFrequency) {
  CNAudio audio;
  ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  CPRefPtr<CNSound> boom = audio.GetSound("boom");
  ASSERT_TRUE(SUCCEEDED(boom->SetFrequencyScale(1.5f)));
  EXPECT_EQ(BufferOf(boom).frequency, 33075u);
  ASSERT_TRUE(SUCCEEDED(boom->Play(0, 0)));
  EXPECT_EQ(BufferOf(boom).frequency, 22050u);
  // Out-of-range scales stay within the device's range; a NaN scale changes nothing.
  boom->SetFrequencyScale(1000.0f);
  EXPECT_EQ(BufferOf(boom).frequency, 200000u);
  boom->SetFrequencyScale(-3.0f);
  EXPECT_EQ(BufferOf(boom).frequency, 100u);
  EXPECT_TRUE(FAILED(boom->SetFrequencyScale(NAN)));
  EXPECT_EQ(BufferOf(boom).frequency, 100u);
}

TEST_F(AudioTest, StopThenPlayResumesAndPlayWhilePlayingDoesNotRestart) {
  CNAudio audio;
  ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  CPRefPtr<CNSound> boom = audio.GetSound("boom");  // 0.2 s
  boom->Play(0, 0);
  // Both steps together take 0.1 s of the 0.2 s sound, so it cannot run out by itself and blur the
  // cursor checks.
  device_->AdvanceTime(0.05);
  boom->Stop();
  EXPECT_FALSE(boom->IsPlaying());
  std::uint32_t at = device_->PlayCursor(boom->BufferId());
  EXPECT_GT(at, 0u);
  boom->Play(0, 0);
  EXPECT_TRUE(boom->IsPlaying());
  EXPECT_EQ(device_->PlayCursor(boom->BufferId()), at);
  device_->AdvanceTime(0.05);
  std::uint32_t later = device_->PlayCursor(boom->BufferId());
  boom->Play(0, kSoundPlayLooping);
  EXPECT_EQ(device_->PlayCursor(boom->BufferId()), later);
  EXPECT_TRUE(BufferOf(boom).looping);
  // The first Play and the one after Stop are the two starts. The third Play found the sound
  // running and only turned looping on.
  EXPECT_EQ(BufferOf(boom).starts, 2);
  boom->Rewind();
  EXPECT_EQ(device_->PlayCursor(boom->BufferId()), 0u);
}

TEST_F(AudioTest, TwoLoadsOfOneFileAreIndependent) {
  CNAudio audio;
  ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  std::unique_ptr<CNSound> a = audio.LoadSound("boom.wav", true, true);
  std::unique_ptr<CNSound> b = audio.LoadSound("boom.wav", true, true);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  a->Play(0, 0);
  b->Play(0, 0);
  a->Stop();
  EXPECT_FALSE(a->IsPlaying());
  EXPECT_TRUE(b->IsPlaying());
}

TEST_F(AudioTest, LoadedSoundsBelongToTheirCallerAndTheCacheKeepsNone) {
  CNAudio audio;
  ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  // Taken after Init, so it holds the three named sounds. Each pass must then see 4, not 4, 5, 6,
  // because the unique_ptr deletes its sound at the end of the pass.
  const std::size_t named = CNSound::AllSounds().size();
  // Race after race each car loads its sounds and deletes them with itself.
  for (int race = 0; race < 3; ++race) {
    std::unique_ptr<CNSound> engine = audio.LoadSound("boom.wav", true, true);
    ASSERT_TRUE(engine);
    EXPECT_EQ(BufferOf(engine.get()).params.maxDistance, 300.0f);
    EXPECT_EQ(CNSound::AllSounds().size(), named + 1);
  }
  EXPECT_EQ(CNSound::AllSounds().size(), named);
  // The named sounds outlive the table's release, for whoever still holds one, until the
  // manager goes.
  CPRefPtr<CNSound> boom = audio.GetSound("boom");
  // The release empties the name table only: the lookup below fails, yet the count of live sounds
  // stays the same and the held one still plays.
  audio.ReleaseNamedSounds();
  audio.Loader()->StopAll();
  EXPECT_FALSE(audio.GetSound("boom"));
  EXPECT_EQ(CNSound::AllSounds().size(), named);
  EXPECT_TRUE(SUCCEEDED(boom->Play(0, 0)));
}

TEST_F(AudioTest, PositionsOnlyFor3DSoundsAndTheListenerConventions) {
  CNAudio audio;
  ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  // The start-up's placement of the listener.
  audio.SetListenerPosition({0, 0, 0}, {0, 0, 0});
  // The first vector is the listener's top and the second its front.
  audio.SetListenerOrientation({0, 0, 1}, {0, -1, 0});
  const platform::ListenerParams& l = device_->Listener();
  EXPECT_EQ(l.top.z, 1.0f);
  EXPECT_EQ(l.front.y, -1.0f);
  // Left-handed: right = top x front, which is +X here, so a sound at (+10, 0, 0) is on the right.
  platform::SoundVector right{l.top.y * l.front.z - l.top.z * l.front.y,
                              l.top.z * l.front.x - l.top.x * l.front.z,
                              l.top.x * l.front.y - l.top.y * l.front.x};
  // With top (0, 0, 1) and front (0, -1, 0) the x part is 0 * 0 - 1 * -1 = 1.
  EXPECT_EQ(right.x, 1.0f);

  CPRefPtr<CNSound> boom = audio.GetSound("boom");
  audio.SetSoundPosition(boom, {10, 0, 0}, {1, 2, 3});
  EXPECT_EQ(BufferOf(boom).params.position.x, 10.0f);
  EXPECT_EQ(BufferOf(boom).params.velocity.z, 3.0f);
  EXPECT_EQ(BufferOf(boom).params.minDistance, 3.0f);

  // Forgets the calls made for boom, so that any Set3DParams found below must come from the flat
  // click or the null sound.
  device_->ClearCalls();
  audio.SetSoundPosition(audio.GetSound("click"), {10, 0, 0}, {0, 0, 0});
  audio.SetSoundDistances(audio.GetSound("click"), 1, 2);
  audio.SetSoundPosition(CPRefPtr<CNSound>(), {10, 0, 0}, {0, 0, 0});
  EXPECT_TRUE(device_->CallsNamed("Set3DParams").empty());

  // Zero and NaN vectors do not turn or move the listener.
  audio.SetListenerOrientation({0, 0, 0}, {0, -1, 0});
  audio.SetListenerPosition({NAN, 0, 0}, {0, 0, 0});
  EXPECT_EQ(device_->Listener().top.z, 1.0f);
  EXPECT_EQ(device_->Listener().position.x, 0.0f);
}

TEST_F(AudioTest, LostBufferIsRestoredAndRefilledWhenItPlays) {
  CNAudio audio;
  ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  CPRefPtr<CNSound> boom = audio.GetSound("boom");
  std::vector<std::uint8_t> original = BufferOf(boom).samples;
  // The contents must be filled in again after the restore, hence the comparison with the samples
  // saved above.
  device_->LoseBuffer(boom->BufferId(), 2);
  ASSERT_TRUE(SUCCEEDED(boom->Play(0, 0)));
  EXPECT_TRUE(boom->IsPlaying());
  EXPECT_EQ(BufferOf(boom).samples, original);

  // A buffer that stays lost: bounded retries, then the play fails.
  device_->LoseBuffer(boom->BufferId(), 1000000);
  EXPECT_TRUE(FAILED(boom->Play(0, 0)));
  EXPECT_FALSE(boom->IsPlaying());
  // The calls were not cleared in between, so the limit covers the restores of both plays.
  EXPECT_LE(device_->CallsNamed("RestoreBuffer").size(), 200u);
}

// Init fails, but the manager must stay usable: lookups give null, listener calls do nothing and
// the volume still lands in the setting.
TEST_F(AudioTest, WithoutADeviceNothingIsTouched) {
  platform::ShutdownSoundDevice();
  CNAudio audio;
  EXPECT_TRUE(FAILED(audio.Init(nullptr)));
  EXPECT_FALSE(audio.GetSound("click"));
  EXPECT_FALSE(audio.LoadSound("click.wav", false, false));
  audio.SetListenerPosition({1, 2, 3}, {0, 0, 0});
  audio.SetListenerOrientation({0, 0, 1}, {0, -1, 0});
  audio.SetSoundVolume(0.25f);
  EXPECT_EQ(SettingSoundVolume, 0.25f);
}

TEST_F(AudioTest, DeviceThatFailsToOpenGivesNoSounds) {
  device_->FailNextOpen();
  CNAudio audio;
  EXPECT_TRUE(FAILED(audio.Init(nullptr)));
  EXPECT_EQ(audio.NamedSoundCount(), 0u);
  EXPECT_FALSE(audio.GetSound("boom"));
}

TEST_F(AudioTest, MissingSoundListIsNoError) {
  platform::TempDataTree empty;  // the data root while it lives
  CNAudio audio;
  EXPECT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  EXPECT_EQ(audio.NamedSoundCount(), 0u);
}

// The inner block ends the manager's life before the checks. By then the device is gone, so the
// order is read from finalCalls_: Shutdown has to come last, after the buffers are deleted.
TEST_F(AudioTest, DeletingTheManagerDeletesTheSoundsBeforeTheDeviceShutsDown) {
  {
    CNAudio audio;
    ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
    audio.ReleaseNamedSounds();
    audio.Loader()->StopAll();
    EXPECT_EQ(audio.NamedSoundCount(), 0u);
  }
  EXPECT_EQ(platform::GetSoundDevice(), nullptr);
  EXPECT_TRUE(CNSound::AllSounds().empty());
  ASSERT_FALSE(finalCalls_.empty());
  EXPECT_EQ(finalCalls_.back().op, "Shutdown");
  std::size_t deletes = 0;
  for (const platform::SoundCall& c : finalCalls_) deletes += c.op == "DeleteBuffer";
  // The replaced first click, the later click, boom and whoosh; lost never had a buffer.
  EXPECT_EQ(deletes, 4u);
}

TEST_F(AudioTest, SecondInitReloadsTheList) {
  CNAudio audio;
  ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  EXPECT_EQ(audio.NamedSoundCount(), 4u);
  // click (its later file), boom and whoosh: the first click was replaced, lost never loaded, and
  // nothing of the first Init is left.
  EXPECT_EQ(CNSound::AllSounds().size(), 3u);
  ASSERT_TRUE(audio.GetSound("boom"));
  EXPECT_TRUE(SUCCEEDED(audio.GetSound("boom")->Play(0, 0)));
}

TEST_F(AudioTest, BrokenWavesGiveNoSound) {
  // An extensible format the loader turns down, a data chunk without samples, and a file of seven
  // bytes that ends inside its RIFF header. None is in the list, so Init still succeeds.
  WriteSound("float.wav", WaveBuilder().Extensible(1, 22050, 16, false).Data({0, 0}).Build());
  WriteSound("empty.wav", WaveBuilder().Fmt(1, 1, 22050, 16).Data({}).Build());
  WriteSound("junk.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
  CNAudio audio;
  ASSERT_TRUE(SUCCEEDED(audio.Init(nullptr)));
  EXPECT_FALSE(audio.LoadSound("float.wav", false, false));
  EXPECT_FALSE(audio.LoadSound("empty.wav", false, false));
  EXPECT_FALSE(audio.LoadSound("junk.wav", true, false));
  // A sound without a buffer does nothing and says so as success, as it always did.
  CNSound unloaded("Data\\Sounds\\nope.wav", false);
  EXPECT_FALSE(unloaded.IsLoaded());
  EXPECT_EQ(unloaded.Play(0, kSoundPlayLooping), S_OK);
  EXPECT_EQ(unloaded.SetFrequencyScale(2.0f), S_OK);
  EXPECT_FALSE(unloaded.IsPlaying());
  EXPECT_EQ(unloaded.TypeName(), "CNSound_Data\\Sounds\\nope.wav");
  // The file name resolves without regard to case.
  EXPECT_TRUE(audio.LoadSound("CLICK.WAV", false, false));
}

}  // namespace
