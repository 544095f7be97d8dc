#pragma once
// One sound: a device buffer filled once from a WAV file, played, stopped, rewound, pitched and
// placed in 3D by its users. The file is read into the buffer when the sound is made and not
// kept open; a buffer the device lost is filled again from the file the next time it plays.
//
// A stereo file loaded as a 3D sound is mixed down to mono (a positional source has one
// channel); its buffer is then half the file's data size.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/RefObject.h"
#include "Files/FileResult.h"
#include "Platform/Sound/SoundDevice.h"

class CNWaveFile;

// Play flag: play in a loop (DSBPLAY_LOOPING).
constexpr std::uint32_t kSoundPlayLooping = 1;

// A volume in [0, 1] as an attenuation in hundredths of a decibel: (1 - v)^4 * -7000, truncated
// toward zero (0 at 1, -437 at 0.5, -7000 at 0). Volumes outside [0, 1] are clamped first.
std::int32_t VolumeToMillibels(float volume);

class CNSound : public CPRefObject {
 public:
  // Creates the buffer on the process-wide device from the WAV file at the path (resolved like
  // every data path). A sound whose file or buffer fails is not loaded: every operation on it
  // then does nothing and returns S_OK or false.
  CNSound(std::string path, bool is3D);
  ~CNSound() override;
  CNSound(const CNSound&) = delete;
  CNSound& operator=(const CNSound&) = delete;

  CP_OBJECT_SIZE(CNSound)
  std::string TypeName() const override { return "CNSound_" + path_; }

  // flags: kSoundPlayLooping or 0. The priority is kept for the callers' sake; devices here mix
  // every sound.
  HRESULT Play(std::uint32_t priority, std::uint32_t flags);
  // The position stays; the next Play continues.
  HRESULT Stop();
  HRESULT Rewind();
  bool IsPlaying() const;
  // Replaces what the global volume set until the next SetGlobalSoundVolume.
  HRESULT SetVolume(float volume);
  // Base frequency times the scale, kept within the device's range.
  HRESULT SetFrequencyScale(float scale);
  void ApplyGlobalVolume();

  bool IsLoaded() const { return loaded_; }
  bool Is3D() const { return is3D_; }
  std::uint32_t BaseFrequency() const { return baseFrequency_; }
  std::uint32_t DataSize() const { return dataSize_; }
  const std::string& Path() const { return path_; }
  platform::SoundBufferId BufferId() const { return buffer_; }

  // Every sound whose buffer was created, in creation order.
  static const std::vector<CNSound*>& AllSounds();

  // The frame in which a user last started the sound (shots set it before they play).
  std::int32_t frameStamp = 0;

 private:
  // Fills the whole buffer from the file (opened again when `wave` is null); silence where the
  // file has fewer bytes.
  bool Fill(CNWaveFile* wave);
  // True when the buffer was lost and has been restored (it must be filled again).
  bool RestoreBuffer();

  platform::SoundBufferId buffer_ = 0;
  std::uint32_t dataSize_ = 0;  // the buffer's size in bytes
  bool is3D_ = false;
  bool mixDown_ = false;  // stereo file in a mono 3D buffer
  platform::PcmFormat bufferFormat_;
  std::uint32_t baseFrequency_ = 0;
  std::string path_;
  bool loaded_ = false;
};

// Stores the volume and applies it to every sound of CNSound::AllSounds.
void SetGlobalSoundVolume(float volume);
float GlobalSoundVolume();
// The global volume back to 1 (tests).
void ResetGlobalSoundVolume();

// Failure report of the sound code ("DXError" format) with its source name.
void ReportSoundError(const char* source, int line, const char* what);
