#pragma once
// The loader through which every sound file becomes a CNSound: the audio manager's named sounds
// and the car layer's engine sounds. Each Load makes a new, independent sound and hands it to the
// caller, who owns it: the cache keeps none, so a game that loads its cars race after race holds
// only the sounds its live objects own.

#include <memory>
#include <string>

#include "Core/Singleton.h"
#include "Sound/Sound.h"

class CNSoundCache : public CPSingleton<CNSoundCache> {
 public:
  CNSoundCache() = default;
  virtual ~CNSoundCache() = default;
  CNSoundCache(const CNSoundCache&) = delete;
  CNSoundCache& operator=(const CNSoundCache&) = delete;

  // A new sound from "Data\Sounds\" + file name; null when it did not load. A 3D sound gets the
  // distances 3 and 300. The private-copy flag changes nothing: every load is a new sound.
  std::unique_ptr<CNSound> Load(const std::string& fileName, bool is3D, bool privateCopy);
  // The shutdown's turn to stop the cached sounds; the cache holds none, so nothing stops.
  void StopAll() {}
};
