#include "app/ProgramFactories.h"

#include "Sound/Audio.h"
#include "Sound/Music.h"

CPAppFactories ProgramFactories(const CPStandInOptions& options) {
  CPAppFactories f = StandInFactories(options);

  f.audio = [] {
    auto audio = std::make_shared<CNAudio>();
    CPAudioLink link;
    link.manager = audio;
    CNAudio* a = audio.get();
    link.initialise = [a](platform::WindowSystem* window) { a->Init(window); };
    link.placeListener = [a] {
      a->SetListenerPosition(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
      a->SetListenerOrientation(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, -1, 0));
    };
    link.releaseNamedSounds = [a] { a->ReleaseNamedSounds(); };
    link.clearSoundCache = [a] {
      if (CNSoundCache* cache = a->Loader()) cache->StopAll();
    };
    return link;
  };
  f.music = [] { return CPRefPtr<CPKernelTask>(new CPMusic()); };
  return f;
}
