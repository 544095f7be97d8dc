#include "app/StartUpTable.h"

#include "Core/GlobalTimer.h"
#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/Settings.h"
#include "Core/TaskPriorities.h"
#include "Game/AITask.h"
#include "Game/CarPhysics.h"
#include "Game/EnemyController.h"
#include "Game/GameData.h"
#include "Game/ShotSpawner.h"
#include "Script/PlayerNotice.h"
#include "Script/ScriptManager.h"
#include "ScriptApi/ScriptApi.h"
#include "app/GameLinks.h"

namespace {

constexpr const char* kStartUpConfigFile = "config.cfg";

template <typename T>
CPFactory Singleton() {
  return [](CPStartContext&) { return CPSubsystem::Owning(std::make_shared<T>()); };
}

CPSubsystem MakeSettings(CPStartContext&) {
  auto settings = std::make_shared<CPSettings>();
  CPSubsystem made = CPSubsystem::Owning(settings);
  made.finish = [s = settings.get()] {
    if (FAILED(s->Save(kStartUpConfigFile))) TellPlayerWriteFailed(kStartUpConfigFile);
  };
  return made;
}

// The links between the game's pieces stay until the renderer goes; the level and the shots then
// talk to do-nothing links.
CPSubsystem MakeGameLinks(CPStartContext&) {
  CPSubsystem made;
  made.object = InstallGameLinks();
  return made;
}

CPSubsystem MakePhysics(CPStartContext&) { return CPSubsystem::Owning(MakeGamePhysics()); }

// Deleting it deletes what the scripts made (ScriptApi.h): the shutdown table thereby puts those
// objects before the managers whose materials, sounds and bodies they hold.
struct CPScriptMadeObjects {
  CPScriptMadeObjects() = default;
  CPScriptMadeObjects(const CPScriptMadeObjects&) = delete;
  CPScriptMadeObjects& operator=(const CPScriptMadeObjects&) = delete;
  ~CPScriptMadeObjects() { DeleteScriptMadeObjects(); }
};

CPSubsystem MakeTimer(CPStartContext&) { return KeptTask(new CPGlobalTimer()); }

// The script manager owns the script object; nothing is made when the list has no "main".
CPSubsystem FindMainScript(CPStartContext& context) {
  CPSubsystem made;
  if (auto* scripts = context.Find<CPScriptManager>(kScriptManagerRow))
    made.task = scripts->GetScript("main").Get();
  return made;
}

}  // namespace

CPSubsystem KeptTask(CPKernelTask* task) {
  CPSubsystem made;
  if (task) KeepUntilExit(task);
  made.task = task;
  return made;
}

CPStartUpTable StartUpTable() {
  using namespace shutdownturn;
  namespace prio = taskpriority;
  constexpr CPMadeWhen kBefore = CPMadeWhen::BeforeLauncher;
  constexpr CPMadeWhen kWindow = CPMadeWhen::WithWindow;
  // Made in row order: first the rows made before the launcher; once the window exists the table
  // is walked again, making the window's rows, initialising and adding tasks in the same order.
  // The music row stands before the sound manager because the manager's initialisation sets the
  // music's volume. AI and car physics are made but not added: a race start adds them.
  // clang-format off
  return {
    // name                    made     loading priority               gate              finish turn       delete turn        factory
    {"CPSettings",             kBefore, 0,      {},                    CPGate::None,     kAfterTasks + 10, kLast + 30,        MakeSettings},
    {"CPKernel",               kBefore, 0,      {},                    CPGate::None,     kNone,            kLast + 20,        Singleton<CPKernel>()},
    {"CPScriptManager",        kBefore, 0,      {},                    CPGate::None,     kNone,            kAfterLoop + 10,   Singleton<CPScriptManager>()},
    // Gone once the scripts are, before every manager.
    {"CPScriptMadeObjects",    kBefore, 0,      {},                    CPGate::None,     kNone,            kAfterLoop + 15,   Singleton<CPScriptMadeObjects>()},
    {"CPMaterialManager",      kBefore, 0,      {},                    CPGate::None,     kAfterLoop + 5,   kLast + 10,        nullptr},
    {"CPRenderObjectLoader",   kBefore, 0,      {},                    CPGate::None,     kNone,            kAfterTasks + 40,  nullptr},
    {"CPMusic",                kWindow, 0,      prio::kMusic,          CPGate::None,     kNone,            kLast,             nullptr},
    {"CNAudio",                kBefore, 0,      {},                    CPGate::None,     kAfterLoop + 20,  kLast + 40,        nullptr},
    {"CPAnimationCache",       kBefore, 0,      {},                    CPGate::None,     kNone,            kAfterTasks + 80,  nullptr},
    {"CPGameData",             kBefore, 0,      {},                    CPGate::None,     kNone,            kAfterTasks + 70,  Singleton<CPGameData>()},
    // Nothing else makes the links, and the script functions that reach them expect them.
    {"CPGameLinks",            kBefore, 0,      {},                    CPGate::None,     kNone,            kLast + 5,         MakeGameLinks},
    {"CPAVIPlayer",            kBefore, 0,      {},                    CPGate::None,     kNone,            kAfterTasks + 50,  nullptr},
    {"CPRender",               kWindow, 0,      prio::kRenderer,       CPGate::Tasks,    kNone,            kLast + 50,        nullptr},
    // The shot types' textures and effects need the renderer's device.
    {"CPShotSpawner",          kWindow, 0,      {},                    CPGate::None,     kNone,            kAfterTasks + 60,  Singleton<CPShotSpawner>()},
    {"CPGlobalTimer",          kWindow, 10,     prio::kTimer,          CPGate::None,     kNone,            kAfterTasks + 90,  MakeTimer},
    {"main",                   kWindow, 20,     prio::kMainScript,     CPGate::None,     kNone,            kAfterTasks + 90,  FindMainScript},
    {"CPParticlesManager",     kWindow, 45,     prio::kParticles,      CPGate::None,     kNone,            kAfterTasks + 90,  nullptr},
    {"AI_Task",                kWindow, 60,     {},                    CPGate::None,     kNone,            kAfterTasks + 30,  Singleton<AI_Task>()},
    {"CPPhysics",              kWindow, 0,      {},                    CPGate::None,     kNone,            kAfterTasks + 20,  MakePhysics},
    {"CPEnemyRoster",          kWindow, 0,      {},                    CPGate::None,     kNone,            kAfterTasks + 60,  Singleton<CPEnemyRoster>()},
    {"CPEnemyDataTable",       kWindow, 0,      {},                    CPGate::None,     kNone,            kAfterTasks + 60,  Singleton<CPEnemyDataTable>()},
    {"CNInput",                kWindow, 0,      prio::kInput,          CPGate::MainLoop, kAfterTasks,     kAfterTasks + 30,  nullptr},
    {"CPFontManager",          kWindow, 85,     {},                    CPGate::None,     kNone,            kAfterLoop,        nullptr},
  };
  // clang-format on
}
