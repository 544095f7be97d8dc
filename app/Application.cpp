/*
 * Drives one run of the game, from making the subsystems to deleting them. RunProgram builds the
 * application; Run makes the early rows, loads files and links, asks the launcher and, unless the
 * player leaves there, hands over to PlayGame. The shared state is made_, indexed by the table's
 * row numbers, which Find and the shutdown both read. How far StartWithWindow comes decides
 * whether the kernel loops and which turns ShutDown takes; the destructor deletes what remains.
 */
#include "app/Application.h"

#include <algorithm>

#include "Core/FrameValues.h"
#include "Core/Kernel.h"
#include "Core/Log.h"
#include "Core/Settings.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Files/PackArchive.h"
#include "Game/GameData.h"
#include "ScriptApi/ScriptApi.h"
#include "Platform/Dialogs/Dialogs.h"
#include "Platform/Link/Link.h"
#include "Platform/Window/Window.h"
#include "Script/PlayerNotice.h"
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
constexpr int kLoadingDone = 100;

// Rounds a turn down to its hundred: 250 and 299 both fall in band 200, while 300 opens the next.
int BandOf(int turn) { return turn / 100 * 100; }

struct Turn {
  int turn;
  std::size_t row;
  bool finish;  // the finish hook rather than the deletion
};

// Every turn of the table in the shutdown's order; equal turns in table order.
std::vector<Turn> ShutdownTurns(const CPStartUpTable& table, bool finishes) {
  std::vector<Turn> turns;
  for (std::size_t row = 0; row < table.size(); ++row) {
    if (finishes && table[row].finishTurn != shutdownturn::kNone)
      turns.push_back({table[row].finishTurn, row, true});
    turns.push_back({table[row].deleteTurn, row, false});
  }
  // A row's finish turn is pushed before its deletion, and the stable sort keeps that order when
  // both have the same number, so a subsystem is finished before it is deleted.
  std::stable_sort(turns.begin(), turns.end(),
                   [](const Turn& a, const Turn& b) { return a.turn < b.turn; });
  return turns;
}

}  // namespace

CPApplication::CPApplication(CPAppEnvironment environment) : env_(std::move(environment)) {
  windowState_.window = env_.window;
  // Sized once and not resized later, so a pointer returned by Made stays good until its row is
  // deleted.
  made_.resize(env_.table.size());
  context_.platform = env_.platform;
  context_.window = env_.window;
  context_.made = [this](const std::string& name) { return Made(name); };
}

// Passing false leaves out the finish hooks. Rows that ShutDown already emptied are reset again
// without effect; after an Exit at the launcher, which skips ShutDown, this does all the deleting.
CPApplication::~CPApplication() {
  for (const Turn& turn : ShutdownTurns(env_.table, false)) made_[turn.row].reset();
}

const CPSubsystem* CPApplication::Made(const std::string& name) const {
  for (std::size_t row = 0; row < env_.table.size(); ++row)
    if (env_.table[row].name == name) return made_[row] ? &*made_[row] : nullptr;
  return nullptr;
}

void CPApplication::Trace(const std::string& text) const {
  if (env_.trace) env_.trace(text);
}

void CPApplication::Loading(int percent) const {
  if (drawLoadingScreen_) drawLoadingScreen_(percent);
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

void CPApplication::Run() {
  CPPackArchive::ScanAll();
  CPLog::Instance();
  // LoadFiles can find its targets only among these rows, so they come first. They are made but
  // not yet initialised: that waits for StartRow, after the window has been opened.
  MakeRows(CPMadeWhen::BeforeLauncher);
  RegisterGameScriptTables();
  LoadFiles();
  LoadLinks();

  launcherResult_ = ShowLauncher();
  Trace("launcher " + std::to_string(*launcherResult_));
  if (*launcherResult_ != platform::kLauncherFullScreen &&
      *launcherResult_ != platform::kLauncherWindowed)
    return;
  PlayGame();
}

void CPApplication::PlayGame() {
  OpenMainWindow();
  ConnectKernel();
  Reached reached = StartWithWindow();
  if (reached == Reached::MainLoop) RunMainLoop();
  ShutDown(reached);
}

void CPApplication::MakeRows(CPMadeWhen when) {
  for (std::size_t row = 0; row < env_.table.size(); ++row)
    if (env_.table[row].made == when) MakeRow(row);
}

void CPApplication::MakeRow(std::size_t row) {
  const CPSubsystemRow& entry = env_.table[row];
  auto factory = env_.factories.find(entry.name);
  // A factory registered under the row's name takes the place of the table's own. If the chosen
  // one is empty, the row still counts as made, holding a blank CPSubsystem.
  const CPFactory& make = factory != env_.factories.end() ? factory->second : entry.make;
  made_[row] = make ? make(context_) : CPSubsystem();
}

bool CPApplication::StartRow(std::size_t row) {
  const CPSubsystemRow& entry = env_.table[row];
  if (entry.made == CPMadeWhen::WithWindow) {
    // Progress is reported before the row is made, so it shows while the factory works. Until a
    // started row has supplied drawLoadingScreen, the call draws nothing.
    if (entry.loading > 0) Loading(entry.loading);
    MakeRow(row);
  }
  if (!made_[row]) return entry.gate == CPGate::None;
  CPSubsystem& made = *made_[row];
  if (made.initialise) made.initialise(context_);
  // Without both a priority and a task there is nothing to give the kernel: fine for an ungated
  // row, a failure for a gated one.
  if (!entry.priority || !made.task) return entry.gate == CPGate::None;
  made.task->priority = *entry.priority;
  CPKernel* kernel = Find<CPKernel>(kKernelRow);
  if (!kernel || !kernel->AddTask(made.task)) return false;
  if (made.drawLoadingScreen) drawLoadingScreen_ = made.drawLoadingScreen;
  if (made.resetDevice) windowState_.resetDevice = made.resetDevice;
  return true;
}

void CPApplication::LoadFiles() {
  if (auto* scripts = Find<CPScriptManager>(kScriptManagerRow)) scripts->LoadList();
  if (auto* settings = Find<CPSettings>(kSettingsRow)) settings->Load(kConfigFile);
  if (auto* gameData = Find<CPGameData>(kGameDataRow)) {
    gameData->LoadStrings();
    gameData->LoadItems();
    gameData->LoadScores();
  }
}

void CPApplication::LoadLinks() {
  WebViewUrl = kUrlPrefix;
  ExitUrl = kUrlPrefix;
  CPFileReader file("data\\links.txt", true);
  if (FAILED(file.Load())) return;
  CPTextReader lines(file.GetData(), file.GetSize());
  // The file is positional: the first word of line one goes to WebViewUrl, that of line two to
  // ExitUrl. A missing second line leaves ExitUrl as the bare prefix, which RunProgram takes as no
  // page to open.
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
    // The globals change before the save, so the choice holds for this run even when the file
    // cannot be written; the player is then told and the dialog gets false.
    SettingBloom = bloom ? 1 : 0;
    SettingBlur = blur ? 1 : 0;
    auto* settings = Find<CPSettings>(kSettingsRow);
    if (!settings || SUCCEEDED(settings->Save(kConfigFile))) return true;
    TellPlayerWriteFailed(kConfigFile);
    return false;
  };
  std::optional<int> result;
  if (env_.dialogs) result = env_.dialogs->RunLauncher(request);
  // A launcher that cannot be shown plays in a window.
  int answer = result.value_or(platform::kLauncherWindowed);
  if (answer == platform::kLauncherFullScreen) SettingFullScreen = 1;
  if (answer == platform::kLauncherWindowed) SettingFullScreen = 0;
  return answer;
}

void CPApplication::OpenMainWindow() {
  if (!env_.window) return;
  const bool windowed = SettingFullScreen == 0;
  std::int32_t created =
      CreateMainWindow(*env_.window, windowed, SettingScreenWidth, SettingScreenHeight, kTitle);
  Trace(created == 0
            ? "window " + std::to_string(SettingScreenWidth) + "x" +
                  std::to_string(SettingScreenHeight) + (windowed ? " windowed" : " fullscreen")
            : "window failed");
}

void CPApplication::ConnectKernel() {
  windowState_.fullScreen = SettingFullScreen != 0;
  CPKernel* kernel = Find<CPKernel>(kKernelRow);
  if (!kernel) return;
  kernel->SetMainWindow(env_.window);
  // windowState_ is read at each event, so the resetDevice hook that StartRow stores later takes
  // effect without setting the handler again.
  kernel->SetEventHandler(
      [this](const platform::WindowEvent& event) { MainWndProc(event, windowState_); });
  kernel->AddLoopEndHook([] {
    if (CPSettings* settings = CPSettings::Instance()) settings->ReleaseKeys();
  });
}

CPApplication::Reached CPApplication::StartWithWindow() {
  Reached reached = Reached::Window;
  for (std::size_t row = 0; row < env_.table.size(); ++row) {
    const CPGate gate = env_.table[row].gate;
    if (!StartRow(row)) {
      // An ungated row may fail without stopping the rest. A gated failure ends the start-up at
      // the stage already reached: Tasks once a Tasks gate has passed, Window before that.
      if (gate != CPGate::None) return reached;
      continue;
    }
    if (gate == CPGate::Tasks) reached = Reached::Tasks;
  }
  Loading(kLoadingDone);
  return Reached::MainLoop;
}

void CPApplication::RunMainLoop() {
  CPKernel* kernel = Find<CPKernel>(kKernelRow);
  if (!kernel) return;
  std::string order = "first pass";
  for (const auto& task : kernel->ActiveTasks()) order.append(" ").append(task->TypeName());
  Trace(order);
  kernel->Run();
  Trace("loop ended");
}

void CPApplication::ShutDown(Reached reached) {
  const int firstBand = reached == Reached::MainLoop ? shutdownturn::kAfterLoop
                        : reached == Reached::Tasks  ? shutdownturn::kAfterTasks
                                                     : shutdownturn::kLast;
  for (const Turn& turn : ShutdownTurns(env_.table, true)) {
    // A shortened start-up skips the bands below firstBand, finish hooks and deletions alike; the
    // rows passed over stay in made_ until the destructor.
    if (BandOf(turn.turn) < firstBand) continue;
    std::optional<CPSubsystem>& made = made_[turn.row];
    if (!made) continue;
    if (!turn.finish) {
      made.reset();
    } else if (made->finish) {
      made->finish();
    }
  }
  drawLoadingScreen_ = nullptr;
  windowState_.resetDevice = nullptr;
}

int RunProgram(CPAppEnvironment environment) {
  platform::LinkOpener* links = environment.links;
  // Scripts open documents and pages through the same opener as the launcher and the exit page.
  SetScriptLinkOpener(links);
  auto application = std::make_unique<CPApplication>(std::move(environment));
  application->Run();
  // Run has already taken its shutdown turns by now, so setting the flag here covers only what the
  // destructor still deletes and the script reset after it.
  AppShuttingDown = true;
  application.reset();
  // What the script functions kept outside any level (lightning fired from a menu) goes too.
  ResetScriptApiState();
  SetScriptLinkOpener(nullptr);
  // A page of only the prefix means links.txt named none.
  if (links && ExitUrl != kUrlPrefix) links->Open(ExitUrl);
  return 0;
}
