#include "app/ProgramFactories.h"

#include "Input/Input.h"
#include "app/DemoRenderer.h"
#include "Platform/Input/InputDevices.h"
#include "Sound/Audio.h"
#include "Sound/Music.h"

CPAppFactories ProgramFactories(const CPStandInOptions& options, CPProgramDevices devices) {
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
  // The input system lives as long as the factories, that is until the application is deleted;
  // the task is not used after that.
  auto system = std::make_shared<std::unique_ptr<platform::InputSystem>>();
  f.input = [system, makeInputSystem = std::move(devices.makeInputSystem)] {
    *system = makeInputSystem ? makeInputSystem() : nullptr;
    auto* input = new CNInput(system->get());
    CPInputLink link;
    link.task = input;
    link.saveActions = [input](const std::string&) { input->SaveActionsAtExit(); };
    return link;
  };
  if (devices.demoWindow && !options.failing.count("renderer"))
    f.renderer = [window = devices.demoWindow] { return MakeDemoRenderer(window); };
  return f;
}
