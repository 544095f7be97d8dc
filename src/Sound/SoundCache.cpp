/*
 * Makes a separate sound on each call, returns null for one that did not load, and sets 3D
 * distances through the audio manager or, without one, directly on the device.
 */
#include "Sound/SoundCache.h"

#include "Sound/Audio.h"

namespace {
constexpr float k3DMinDistance = 3.0f;
constexpr float k3DMaxDistance = 300.0f;
}  // namespace

std::unique_ptr<CNSound> CNSoundCache::Load(const std::string& fileName, bool is3D,
                                            bool /*privateCopy*/) {
  auto sound = std::make_unique<CNSound>("Data\\Sounds\\" + fileName, is3D);
  if (!sound->IsLoaded()) return nullptr;
  if (is3D) {
    if (CNAudio* audio = GetAudio())
      audio->SetSoundDistances(sound.get(), k3DMinDistance, k3DMaxDistance);
    else
      SetSoundDistancesOnDevice(*sound, k3DMinDistance, k3DMaxDistance);
  }
  return sound;
}
