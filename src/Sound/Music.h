#pragma once
// The music task: one track at a time from "Data\Music", decoded by the installed music decoder
// into a stream of the process-wide sound device. The device's worker thread feeds the stream, so
// music keeps playing while no task runs. Each pass the task restarts a looping track that has
// stopped, and reports the end of a track played once to the script "main" with "stop_music".
//
// Start-up creates it, gives it priority 12 and adds it to the kernel; the audio manager hands it
// the music volume and releases its stream before the device shuts down.

#include <string>

#include "Core/KernelTask.h"
#include "Core/Singleton.h"
#include "Files/FileResult.h"
#include "Platform/Sound/SoundDevice.h"

class CPMusic : public CPKernelTask, public CPSingleton<CPMusic> {
 public:
  CPMusic();
  ~CPMusic() override;
  CPMusic(const CPMusic&) = delete;
  CPMusic& operator=(const CPMusic&) = delete;

  CP_OBJECT_SIZE(CPMusic)
  std::string TypeName() const override { return "CPMusic"; }
  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }

  // Loads a track (it does not start it). E_FAIL, with no track, when the file is missing or
  // cannot be decoded.
  HRESULT Play(const std::string& fileName, bool loop);
  // Runs a loaded track and applies the volume; true with no track. It leaves the task's own
  // flags alone: the kernel adds the task through it.
  bool Start() override;
  // Stops a loaded track and rewinds it; the task stays in the kernel.
  void Stop() override;
  void Update() override;
  void SetVolume(float volume);
  // Drops the current track's stream.
  void ReleaseGraph();

  const std::string& Track() const { return track_; }
  bool IsLoaded() const { return loaded_; }
  bool IsLooping() const { return loop_; }
  bool IsRunning() const { return musicRunning_; }
  float Volume() const { return volume_; }
  platform::StreamId Stream() const { return stream_; }

 private:
  platform::StreamId stream_ = 0;
  bool loop_ = false;
  std::string track_;
  bool loaded_ = false;
  float volume_ = 1.0f;
  bool musicRunning_ = false;
};
