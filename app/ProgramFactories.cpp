#include "app/ProgramFactories.h"

#include "Input/Input.h"
#include "Interface/FontManager.h"
#include "Interface/Interface.h"
#include "Interface/InterfaceScriptFunctions.h"
#include "Platform/Input/InputDevices.h"
#include "Platform/Platform.h"
#include "Sound/Audio.h"
#include "Sound/Music.h"
#include "app/DemoRenderer.h"

namespace {

CPSubsystem MakeAudio(CPStartContext&) {
  auto audio = std::make_shared<CNAudio>();
  CPSubsystem made = CPSubsystem::Owning(audio);
  CNAudio* a = audio.get();
  made.initialise = [a](CPStartContext& context) {
    a->Init(context.window);
    a->SetListenerPosition(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
    a->SetListenerOrientation(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, -1, 0));
  };
  made.finish = [a] {
    a->ReleaseNamedSounds();
    if (CNSoundCache* cache = a->Loader()) cache->StopAll();
  };
  return made;
}

// The input devices live as long as the factory, that is until the application is deleted; the
// input task is not used after that.
CPFactory InputFactory() {
  auto devices = std::make_shared<std::unique_ptr<platform::InputSystem>>();
  return [devices](CPStartContext& context) {
    if (context.platform && context.window) *devices = context.platform->MakeInput(*context.window);
    auto* input = new CNInput(devices->get());
    input->SetInterfaceHooks(&InterfaceInputHooks());
    CPSubsystem made = KeptTask(input);
    made.finish = [input] { input->SaveActionsAtExit(); };
    return made;
  };
}

// The fonts, and with them the interface screens: the screens still alive at exit go first (their
// script objects and the renderer still exist then), the fonts after them.
struct CPInterfaceBundle {
  CPInterfaceBundle() { InstallInterfaceScriptHooks(); }
  ~CPInterfaceBundle() {
    DeleteAllInterfaces();
    RemoveInterfaceScriptHooks();
  }
  CPFontManager fonts;
};

CPSubsystem MakeFonts(CPStartContext&) {
  auto bundle = std::make_shared<CPInterfaceBundle>();
  CPSubsystem made = CPSubsystem::Owning(bundle);
  made.initialise = [fonts = &bundle->fonts](CPStartContext&) { fonts->LoadFonts(); };
  return made;
}

}  // namespace

CPAppFactories ProgramFactories(const CPStandInOptions& options) {
  CPAppFactories f = StandInFactories(options);
  f["CNAudio"] = MakeAudio;
  f["CPMusic"] = [](CPStartContext&) { return KeptTask(new CPMusic()); };
  f["CNInput"] = InputFactory();
  f["CPFontManager"] = MakeFonts;
  if (!options.failing.count("renderer")) {
    CPFactory standIn = f["CPRender"];
    // On the real graphics backend the renderer's place draws the graphics demo.
    f["CPRender"] = [standIn](CPStartContext& context) {
      if (context.platform && !context.platform->Headless())
        return MakeDemoRenderer(context.window);
      return standIn(context);
    };
  }
  return f;
}
