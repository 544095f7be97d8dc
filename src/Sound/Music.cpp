/*
 * Plays one music track at a time through a stream on the sound device. Play loads a file into a
 * new stream without running it, Start runs it, and Update, called repeatedly, notices when it is
 * no longer playing. A looping track is then run again, while any other is unloaded and reported
 * to the scripts. `loaded_` gates Start, Stop and Update; a `stream_` of 0 means that there is no
 * stream.
 */
#include "Sound/Music.h"

#include "Core/Log.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/Media/MusicDecoder.h"
#include "Script/CoreScriptHooks.h"
#include "Script/ScriptManager.h"
#include "Sound/Sound.h"

namespace {
constexpr const char* kMusicSource = "Sound\\PMusic";
}

CPMusic::CPMusic() {
  // The core script function PlayMusic reaches the music task through its hook.
  CoreScriptHooks().playMusic = [](const std::string& file) {
    if (CPMusic* music = CPMusic::Instance()) music->Play(file, true);
  };
}

CPMusic::~CPMusic() {
  ReleaseGraph();
  CoreScriptHooks().playMusic = nullptr;
}

void CPMusic::ReleaseGraph() {
  if (stream_)
    if (platform::SoundDevice* device = platform::GetSoundDevice()) device->DeleteStream(stream_);
  stream_ = 0;
  loaded_ = false;
  musicRunning_ = false;
}

HRESULT CPMusic::Play(const std::string& fileName, bool loop) {
  // The old track goes first, so after a failure below nothing is loaded and the previous music is
  // silent.
  ReleaseGraph();
  track_ = fileName;
  loop_ = loop;
  std::string path = "Data\\Music\\" + fileName;
  std::optional<std::string> native = platform::ResolveExistingPath(path);
  if (!native || platform::IsDirectoryPath(path)) {
    ReportSoundError(kMusicSource, __LINE__, ("cannot find the music file " + path).c_str());
    return E_FAIL;
  }
  std::unique_ptr<platform::PcmSource> source = platform::OpenMusicSource(*native);
  if (!source) {
    ReportSoundError(kMusicSource, __LINE__, ("cannot decode the music file " + path).c_str());
    return E_FAIL;
  }
  platform::SoundDevice* device = platform::GetSoundDevice();
  stream_ = device ? device->CreateStream(std::move(source)) : 0;
  if (!stream_) {
    ReportSoundError(kMusicSource, __LINE__, ("no stream for the music file " + path).c_str());
    return E_FAIL;
  }
  loaded_ = true;
  // A new stream knows nothing of the volume set earlier, so the stored one is applied.
  SetVolume(volume_);
  return S_OK;
}

bool CPMusic::Start() {
  // Having nothing to run counts as success.
  if (!loaded_) return true;
  platform::SoundDevice* device = platform::GetSoundDevice();
  bool ran = device && device->PlayStream(stream_);
  if (ran)
    musicRunning_ = true;
  else
    ReportSoundError(kMusicSource, __LINE__, "cannot run the music");
  SetVolume(volume_);
  return ran;
}

void CPMusic::Stop() {
  if (!loaded_) return;
  if (platform::SoundDevice* device = platform::GetSoundDevice()) {
    device->StopStream(stream_);
    if (!device->RewindStream(stream_))
      ReportSoundError(kMusicSource, __LINE__, "cannot rewind the music");
  }
  musicRunning_ = false;
  // The stream itself stays until the next ReleaseGraph, but Start and Update ignore it until Play
  // loads a track again.
  loaded_ = false;
}

void CPMusic::Update() {
  if (!loaded_) return;
  platform::SoundDevice* device = platform::GetSoundDevice();
  if (!device) return;
  // The end of the track: stop it and go back to the start.
  if (device->GetStreamState(stream_) == platform::StreamState::Ended) {
    device->StopStream(stream_);
    if (!device->RewindStream(stream_))
      ReportSoundError(kMusicSource, __LINE__, "cannot rewind the music");
  }
  // The state is read afresh, so a track that has just ended and been stopped above goes on to the
  // loop or the unloading.
  if (device->GetStreamState(stream_) == platform::StreamState::Playing) return;
  if (loop_) {
    // On failure `loaded_` stays true, so the next Update tries again.
    if (!device->RewindStream(stream_) || !device->PlayStream(stream_))
      ReportSoundError(kMusicSource, __LINE__, "cannot run the music again");
    else
      musicRunning_ = true;
    return;
  }
  // Cleared before the command is sent, so that a Play made in answer to it does not have its
  // `loaded_` wiped afterwards.
  loaded_ = false;
  musicRunning_ = false;
  if (CPScriptManager* scripts = GetScriptManager())
    scripts->SendCommandByName("main", "stop_music", track_);
}

void CPMusic::SetVolume(float volume) {
  // Kept even without a stream, for the next Play to apply.
  volume_ = volume;
  if (!stream_) return;
  platform::SoundDevice* device = platform::GetSoundDevice();
  if (!device || !device->SetStreamVolume(stream_, VolumeToMillibels(volume)))
    ReportSoundError(kMusicSource, __LINE__, "cannot set the music volume");
}
