#include "app/Application.h"

#include "Core/FrameValues.h"
#include "Core/GlobalTimer.h"
#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/Log.h"
#include "Core/Settings.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Files/PackArchive.h"
#include "Game/AITask.h"
#include "Game/CarPhysics.h"
#include "Game/GameData.h"
#include "Game/ShotSpawner.h"
#include "Platform/Dialogs/Dialogs.h"
#include "Platform/Link/Link.h"
#include "Platform/Window/Window.h"
#include "Script/ScriptManager.h"
#include "app/ScriptTables.h"

std::string WebViewUrl = kUrlPrefix;
std::string ExitUrl = kUrlPrefix;

void ResetApplicationGlobals() {
  WebViewUrl = kUrlPrefix;
  ExitUrl = kUrlPrefix;
}

namespace {

constexpr const char* kTitle = "Kelvane";
constexpr const char* kConfigFile = "config.cfg";
constexpr const char* kActionsFile = "Actions.cfg";

// The task priorities of the start-up; the kernel runs them in this order.
constexpr std::int32_t kMusicPriority = 12;
constexpr std::int32_t kRendererPriority = 10000;
constexpr std::int32_t kMainScriptPriority = 20;
constexpr std::int32_t kParticlesPriority = 9000;
constexpr std::int32_t kInputPriority = 12;

template <typename T>
CPOwned Make(const std::function<T()>& factory) {
  return factory ? factory() : T{};
}

// Tasks the application only lets go of at shutdown live on until the process ends.
void KeepTask(const CPRefPtr<CPKernelTask>& task) {
  if (task) KeepUntilExit(task.Get());
}

}  // namespace

CPApplication::CPApplication(CPAppEnvironment environment) : env_(std::move(environment)) {
  windowState_.window = env_.window;
}

CPApplication::~CPApplication() {
  // Only a start-up that ended early leaves anything here; the order is the shutdown's.
  fonts_.reset();
  scripts_.reset();
  physics_.reset();
  ai_.reset();
  renderObjectLoader_.reset();
  videoPlayers_.reset();
  shotSpawner_.reset();
  gameData_.reset();
  animationCache_.reset();
  materialManager_.reset();
  kernel_.reset();
  settings_.reset();
  audio_ = CPAudioLink();
}

void CPApplication::Trace(const std::string& text) const {
  if (env_.trace) env_.trace(text);
}

void CPApplication::Loading(int percent) const {
  if (renderer_.drawLoadingScreen) renderer_.drawLoadingScreen(percent);
}

std::int32_t CPApplication::CreateMainWindow(platform::WindowSystem& window, bool windowed,
                                             int width, int height, const std::string& title) {
  platform::WindowDesc desc;
  desc.title = title;
  desc.width = width;
  desc.height = height;
  desc.fullScreen = !windowed;
  return window.CreateMainWindow(desc) ? S_OK : E_FAIL;
}

void CPApplication::CreateSingletons() {
  settings_ = std::make_unique<CPSettings>();
  kernel_ = std::make_unique<CPKernel>();
  scripts_ = std::make_unique<CPScriptManager>();
  materialManager_ = Make(env_.factories.materialManager);
  renderObjectLoader_ = Make(env_.factories.renderObjectLoader);
  if (env_.factories.audio) audio_ = env_.factories.audio();
  animationCache_ = Make(env_.factories.animationCache);
  gameData_ = std::make_unique<CPGameData>();
  // Nothing else makes these, and the script functions that reach them expect them.
  shotSpawner_ = std::make_unique<CPShotSpawner>();
  videoPlayers_ = Make(env_.factories.videoPlayers);
}

void CPApplication::LoadLinks() {
  WebViewUrl = kUrlPrefix;
  ExitUrl = kUrlPrefix;
  CPFileReader file("data\\links.txt", true);
  if (FAILED(file.Load())) return;
  CPTextReader lines(file.GetData(), file.GetSize());
  std::string* targets[] = {&WebViewUrl, &ExitUrl};
  std::string line;
  for (std::string* target : targets) {
    if (!lines.ReadLine(line)) break;
    CPTokenizer tokens(line, " ", true);
    std::string word;
    tokens.NextToken(word);
    *target = kUrlPrefix + word;
  }
}

int CPApplication::ShowLauncher() {
  platform::LauncherRequest request;
  request.title = kTitle;
  request.pageAddress = WebViewUrl;
  request.links = env_.links;
  request.readOptions = [] {
    return platform::OptionsValues{SettingBloom != 0, SettingBlur != 0, SettingLensFlare != 0,
                                   SettingDust != 0};
  };
  request.confirmOptions = [this](bool bloom, bool blur) {
    SettingBloom = bloom ? 1 : 0;
    SettingBlur = blur ? 1 : 0;
    settings_->Save(kConfigFile);
  };
  std::optional<int> result;
  if (env_.dialogs) result = env_.dialogs->RunLauncher(request);
  // A launcher that cannot be shown plays in a window.
  int answer = result.value_or(platform::kLauncherWindowed);
  if (answer == platform::kLauncherFullScreen) SettingFullScreen = 1;
  if (answer == platform::kLauncherWindowed) SettingFullScreen = 0;
  return answer;
}

void CPApplication::Run() {
  CPPackArchive::ScanAll();
  CPLog::Instance();
  CreateSingletons();
  RegisterGameScriptTables();
  scripts_->LoadList();
  settings_->Load(kConfigFile);
  gameData_->LoadStrings();
  LoadLinks();

  launcherResult_ = ShowLauncher();
  Trace("launcher " + std::to_string(*launcherResult_));
  if (*launcherResult_ != platform::kLauncherFullScreen &&
      *launcherResult_ != platform::kLauncherWindowed)
    return;
  PlayGame();
}

void CPApplication::PlayGame() {
  const bool windowed = SettingFullScreen == 0;
  if (env_.window) {
    std::int32_t created =
        CreateMainWindow(*env_.window, windowed, SettingScreenWidth, SettingScreenHeight, kTitle);
    Trace(created == 0
              ? "window " + std::to_string(SettingScreenWidth) + "x" +
                    std::to_string(SettingScreenHeight) + (windowed ? " windowed" : " fullscreen")
              : "window failed");
  }

  CPRefPtr<CPKernelTask> music =
      env_.factories.music ? env_.factories.music() : CPRefPtr<CPKernelTask>();
  KeepTask(music);
  if (music) {
    music->priority = kMusicPriority;
    kernel_->AddTask(music);
  }
  if (audio_.initialise) audio_.initialise(env_.window);
  if (audio_.placeListener) audio_.placeListener();

  windowState_.fullScreen = !windowed;
  kernel_->SetMainWindow(env_.window);
  kernel_->SetEventHandler(
      [this](const platform::WindowEvent& event) { MainWndProc(event, windowState_); });
  kernel_->AddLoopEndHook([] {
    if (CPSettings* settings = CPSettings::Instance()) settings->ReleaseKeys();
  });

  if (env_.factories.renderer) renderer_ = env_.factories.renderer();
  KeepTask(renderer_.task);
  bool rendererAdded = false;
  if (renderer_.task) {
    renderer_.task->priority = kRendererPriority;
    rendererAdded = kernel_->AddTask(renderer_.task);
  }
  if (rendererAdded) {
    windowState_.resetDevice = renderer_.resetDevice ? renderer_.resetDevice : [] {};

    Loading(10);
    CPRefPtr<CPKernelTask> timer(new CPGlobalTimer());
    KeepTask(timer);
    timer->priority = CPGlobalTimer::kPriority;
    kernel_->AddTask(timer);

    Loading(20);
    CPRefPtr<CPLuaScript> mainScript = scripts_->GetScript("main");
    if (mainScript) {
      mainScript->priority = kMainScriptPriority;
      kernel_->AddTask(mainScript);
    }

    Loading(45);
    CPRefPtr<CPKernelTask> particles =
        env_.factories.particles ? env_.factories.particles() : CPRefPtr<CPKernelTask>();
    KeepTask(particles);
    if (particles) {
      particles->priority = kParticlesPriority;
      kernel_->AddTask(particles);
    }

    Loading(60);
    CPInputLink input = env_.factories.input ? env_.factories.input() : CPInputLink();
    KeepTask(input.task);
    if (input.task) input.task->priority = kInputPriority;
    ai_ = std::make_unique<AI_Task>();
    physics_ = std::make_unique<CPPhysics>();
    if (input.task && kernel_->AddTask(input.task)) {
      Loading(85);
      fonts_ = Make(env_.factories.fonts);
      Loading(100);

      std::string order = "first pass";
      for (const auto& task : kernel_->ActiveTasks()) order += " " + task->TypeName();
      Trace(order);
      kernel_->Run();
      Trace("loop ended");

      fonts_.reset();
      scripts_.reset();
      if (audio_.releaseNamedSounds) audio_.releaseNamedSounds();
      if (audio_.clearSoundCache) audio_.clearSoundCache();
    }

    if (input.saveActions) input.saveActions(kActionsFile);
    settings_->Save(kConfigFile);

    physics_.reset();
    ai_.reset();
    input = CPInputLink();
    renderObjectLoader_.reset();
    videoPlayers_.reset();
    shotSpawner_.reset();
    gameData_.reset();
    animationCache_.reset();
  }

  music = nullptr;
  materialManager_.reset();
  windowState_.resetDevice = nullptr;
  kernel_.reset();
  settings_.reset();
  audio_ = CPAudioLink();
  renderer_ = CPRendererLink();
}

int RunProgram(CPAppEnvironment environment) {
  platform::LinkOpener* links = environment.links;
  auto application = std::make_unique<CPApplication>(std::move(environment));
  application->Run();
  AppShuttingDown = true;
  application.reset();
  // A page of only the prefix means links.txt named none.
  if (links && ExitUrl != kUrlPrefix) links->Open(ExitUrl);
  return 0;
}
