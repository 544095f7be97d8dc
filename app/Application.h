#pragma once
// The application: creates the engine's singletons and tasks in their order, shows the launcher,
// opens the game window, runs the kernel and tears everything down again.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Core/KernelTask.h"
#include "Core/Singleton.h"
#include "app/MainWindowProc.h"
#include "app/Subsystems.h"

namespace platform {
class DialogSystem;
class LinkOpener;
class WindowSystem;
}  // namespace platform

class CPSettings;
class CPKernel;
class CPScriptManager;
class CPGameData;
class CPShotSpawner;
class AI_Task;
class CPPhysics;

// The launcher's page and the page opened when the program ends, from "data\links.txt".
extern std::string WebViewUrl;
extern std::string ExitUrl;
inline constexpr const char* kUrlPrefix = "http://";
// Both back to "http://" (tests).
void ResetApplicationGlobals();

struct CPAppEnvironment {
  platform::WindowSystem* window = nullptr;
  platform::DialogSystem* dialogs = nullptr;
  platform::LinkOpener* links = nullptr;
  CPAppFactories factories;
  // Milestones of the start-up ("launcher 1003", "first pass ..."), for tests; may be empty.
  std::function<void(const std::string&)> trace;
};

class CPApplication : public CPSingleton<CPApplication> {
 public:
  explicit CPApplication(CPAppEnvironment environment);
  // Deletes whatever a shortened start-up left behind.
  virtual ~CPApplication();

  // The whole start-up, the main loop and the shutdown.
  void Run();

  // 0 on success, E_FAIL when the window cannot be created.
  static std::int32_t CreateMainWindow(platform::WindowSystem& window, bool windowed, int width,
                                       int height, const std::string& title);

  // The launcher's result; empty before it has run.
  std::optional<int> LauncherResult() const { return launcherResult_; }

 private:
  void CreateSingletons();
  void LoadLinks();
  int ShowLauncher();
  // Steps from the window to the main loop and the shutdown; false when the renderer failed.
  void PlayGame();
  void Trace(const std::string& text) const;
  void Loading(int percent) const;

  CPAppEnvironment env_;
  std::optional<int> launcherResult_;
  CPMainWindowState windowState_;

  std::unique_ptr<CPSettings> settings_;
  std::unique_ptr<CPKernel> kernel_;
  std::unique_ptr<CPScriptManager> scripts_;
  CPOwned materialManager_;
  CPOwned renderObjectLoader_;
  CPAudioLink audio_;
  CPOwned animationCache_;
  std::unique_ptr<CPGameData> gameData_;
  std::unique_ptr<CPShotSpawner> shotSpawner_;
  CPOwned videoPlayers_;
  CPOwned fonts_;
  std::unique_ptr<AI_Task> ai_;
  std::unique_ptr<CPPhysics> physics_;
  CPRendererLink renderer_;
};

// What the program does after choosing its platform: runs the application, marks the shutdown,
// deletes the application and opens the exit page (unless it is only "http://"). Returns 0.
int RunProgram(CPAppEnvironment environment);
