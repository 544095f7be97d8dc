#pragma once
// The loader through which every sound file becomes a CNSound: the audio manager's named sounds
// and the car layer's engine sounds. Each Load makes a new, independent sound. The cache owns
// every sound it made and deletes them when it is destroyed (with the audio manager, while the
// device still lives): callers hold them through CPRefPtr and never delete them.

#include <memory>
#include <string>
#include <vector>

#include "Core/RefObject.h"
#include "Core/Singleton.h"
#include "Sound/Sound.h"

class CNSoundCache : public CPSingleton<CNSoundCache> {
 public:
  CNSoundCache() = default;
  virtual ~CNSoundCache();
  CNSoundCache(const CNSoundCache&) = delete;
  CNSoundCache& operator=(const CNSoundCache&) = delete;

  // A new sound from "Data\Sounds\" + file name; empty when it did not load. A 3D sound gets the
  // distances 3 and 300. The private-copy flag changes nothing: every load is a new sound.
  CPRefPtr<CNSound> Load(const std::string& fileName, bool is3D, bool privateCopy);
  // Stops every sound the cache made (the shutdown does this).
  void StopAll();

  std::size_t SoundCount() const { return sounds_.size(); }

 private:
  std::vector<std::unique_ptr<CNSound>> sounds_;
};
