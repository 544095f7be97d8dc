#include "Sound/SoundCache.h"

#include "Sound/Audio.h"

namespace {
constexpr float k3DMinDistance = 3.0f;
constexpr float k3DMaxDistance = 300.0f;
}  // namespace

CNSoundCache::~CNSoundCache() { sounds_.clear(); }

CPRefPtr<CNSound> CNSoundCache::Load(const std::string& fileName, bool is3D, bool /*privateCopy*/) {
  auto sound = std::make_unique<CNSound>("Data\\Sounds\\" + fileName, is3D);
  if (!sound->IsLoaded()) return {};
  CPRefPtr<CNSound> result(sound.get());
  sounds_.push_back(std::move(sound));
  if (is3D) {
    if (CNAudio* audio = GetAudio())
      audio->SetSoundDistances(result, k3DMinDistance, k3DMaxDistance);
    else
      SetSoundDistancesOnDevice(*result, k3DMinDistance, k3DMaxDistance);
  }
  return result;
}

void CNSoundCache::StopAll() {
  for (auto& sound : sounds_) sound->Stop();
}
