#include "app/ProgramFactories.h"

#include "Input/Input.h"
#include "Interface/FontManager.h"
#include "Interface/Interface.h"
#include "Interface/InterfaceScriptFunctions.h"
#include "Platform/Input/InputDevices.h"
#include "Platform/Platform.h"
#include "Render/Animation.h"
#include "Render/RenderObjectLoader.h"
#include "Sound/Audio.h"
#include "Sound/Music.h"
#include "Core/KeepAlive.h"
#include "Platform/Media/VideoDecoder.h"
#include "Render/MaterialManager.h"
#include "Render/ParticlesManager.h"
#include "Render/Render.h"
#include "Render/TextureManager.h"
#include "Video/AVIPlayer.h"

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

// The renderer task with its loading screen and the device reset the window asks for on restore.
CPFactory RendererFactory(const std::function<void(const std::string&)>& note) {
  return [note](CPStartContext&) {
    CPSubsystem made = KeptTask(new CPRender());
    made.drawLoadingScreen = [note](int percent) {
      if (note) note("loading " + std::to_string(percent));
      if (CPRender::Instance) CPRender::Instance->DrawLoadingScreen(percent);
    };
    made.resetDevice = [note] {
      if (note) note("device reset");
      if (CPRender::Instance) CPRender::Instance->ResetDevice();
    };
    return made;
  };
}

// The material manager with its texture and effect managers; its queues are emptied once the
// main loop is over.
CPSubsystem MakeMaterialManager(CPStartContext&) {
  auto materials = std::make_shared<CPMaterialManager>();
  CPSubsystem made = CPSubsystem::Owning(materials);
  made.finish = [m = materials.get()] { m->ClearQueues(); };
  return made;
}

// The two video players, decoding through the platform's video service into the texture
// manager's "video" and "video1" entries on the renderer's device.
CPSubsystem MakeVideoPlayers(CPStartContext& context) {
  CPVideoConnections connections;
  platform::Platform* machine = context.platform;
  connections.decoder = [machine] { return machine ? machine->VideoFrames() : nullptr; };
  connections.device = []() -> IDirect3DDevice9* {
    return CPRender::Instance ? CPRender::Instance->device : nullptr;
  };
  connections.publishTexture = [](const std::string& entry, IDirect3DTexture9* texture,
                                  const std::string& name) {
    CPTextureManager* textures = CPTextureManager::Instance();
    if (!textures) return;
    if (CPRefPtr<CPTexture>* published = textures->textures.Find(entry)) {
      (*published)->texture = texture;
      (*published)->name = name;
    }
  };
  return CPSubsystem::Owning(std::make_shared<CPVideoPlayers>(connections));
}

}  // namespace

CPAppFactories ProgramFactories(const std::function<void(const std::string&)>& note) {
  CPAppFactories f;
  f["CNAudio"] = MakeAudio;
  f["CPMusic"] = [](CPStartContext&) { return KeptTask(new CPMusic()); };
  f["CNInput"] = InputFactory();
  f["CPRenderObjectLoader"] = [](CPStartContext&) {
    return CPSubsystem::Owning(std::make_shared<CPRenderObjectLoader>());
  };
  f["CPAnimationCache"] = [](CPStartContext&) {
    return CPSubsystem::Owning(std::make_shared<CPAnimationCache>());
  };
  f["CPMaterialManager"] = MakeMaterialManager;
  f["CPAVIPlayer"] = MakeVideoPlayers;
  f["CPRender"] = RendererFactory(note);
  // Released at shutdown, never deleted: particle systems and spawners may still name it.
  f["CPParticlesManager"] = [](CPStartContext&) { return KeptTask(new CPParticlesManager()); };
  f["CPFontManager"] = MakeFonts;
  return f;
}
