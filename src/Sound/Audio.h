#pragma once
// The audio manager: opens the process-wide sound device, owns the sound loader, the 3D listener
// and the named sounds of "Data\Sounds\Sounds.dat", and holds the sound and music volumes.
//
// Start-up: the program's platform installs the device (platform::Platform::Install); the start-up
// table creates CNAudio with the other managers, creates the music task, then calls Init and
// places the listener. Shutdown:
// ReleaseNamedSounds and the loader's StopAll after the main loop; deleting CNAudio last deletes
// the named sounds, stops the music's stream and shuts the device down. A sound from LoadSound
// belongs to its caller, who deletes it before the manager goes.
//
// Every call does nothing when the device could not be opened or has no listener.

#include <memory>
#include <string>
#include <vector>

#include "Core/HashMap.h"
#include "Core/RefObject.h"
#include "Core/Singleton.h"
#include "Files/FileResult.h"
#include "Platform/Math/D3DMath.h"
#include "Platform/Sound/SoundDevice.h"
#include "Sound/Sound.h"
#include "Sound/SoundCache.h"

namespace platform {
class WindowSystem;
}

class CNAudio : public CPSingleton<CNAudio> {
 public:
  CNAudio();
  virtual ~CNAudio();
  CNAudio(const CNAudio&) = delete;
  CNAudio& operator=(const CNAudio&) = delete;

  // Volumes from the settings, the device in the settings' format, the loader, the listener,
  // then the named sounds. E_FAIL when the device cannot be opened (no named sounds then).
  HRESULT Init(platform::WindowSystem* window);

  // The sound listed under the name (exact, with case); empty when unlisted (the name then gets
  // an empty entry) or not loaded.
  CPRefPtr<CNSound> GetSound(const std::string& name);
  // A new sound from "Data\Sounds\" + file name, owned by the caller; null when it did not load.
  std::unique_ptr<CNSound> LoadSound(const std::string& fileName, bool is3D, bool privateCopy);

  // For 3D sounds only; a 2D sound is left alone.
  void SetSoundPosition(CPRefPtr<CNSound> sound, const D3DXVECTOR3& position,
                        const D3DXVECTOR3& velocity);
  void SetSoundDistances(CPRefPtr<CNSound> sound, float minimum, float maximum);
  void SetListenerPosition(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity);
  void SetListenerOrientation(const D3DXVECTOR3& top, const D3DXVECTOR3& front);

  // Store the volume in its setting and apply it (to every sound, or to the music task).
  void SetSoundVolume(float volume);
  void SetMusicVolume(float volume);

  // Empties the table of names (the shutdown, after the main loop). The sounds stay alive, for
  // whoever still holds one, until the manager is deleted or Init starts over.
  void ReleaseNamedSounds();

  // Visits every sound of the table of names: fn(CNSound&), in the table's order.
  template <typename Fn>
  void ForEachNamedSound(Fn&& fn) {
    sounds_.ForEach([&](const std::string&, CPRefPtr<CNSound>& sound) {
      if (sound) fn(*sound);
    });
  }

  CNSoundCache* Loader() const { return loader_.get(); }
  std::size_t NamedSoundCount() const { return sounds_.Size(); }
  platform::WindowSystem* Window() const { return window_; }

 private:
  void LoadSoundList();
  void DeleteNamedSounds();

  platform::WindowSystem* window_ = nullptr;
  platform::SoundDevice* device_ = nullptr;  // null until Init opened it
  std::unique_ptr<CNSoundCache> loader_;
  bool hasListener_ = false;
  platform::ListenerParams listener_;
  CPHashMap<CPRefPtr<CNSound>> sounds_{100};
  std::vector<std::unique_ptr<CNSound>> namedSounds_;  // the owners of what `sounds_` names
};

CNAudio* GetAudio();

// The 3D distances of a sound on the current device (what CNAudio::SetSoundDistances does).
void SetSoundDistancesOnDevice(CNSound& sound, float minimum, float maximum);
