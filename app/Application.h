#pragma once
// The application: walks the start-up table (StartUpTable.h) to create the engine's singletons
// and tasks in their order, shows the launcher, opens the game window, runs the kernel and takes
// the shutdown's turns.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Core/KernelTask.h"
#include "Core/Singleton.h"
#include "app/MainWindowProc.h"
#include "app/StartUpTable.h"
#include "app/Subsystems.h"

namespace platform {
class DialogSystem;
class LinkOpener;
class Platform;
class WindowSystem;
}  // namespace platform

class CPSettings;
class CPKernel;

// The launcher's page and the page opened when the program ends, from "data\\links.txt".
extern std::string WebViewUrl;
extern std::string ExitUrl;
inline constexpr const char* kUrlPrefix = "http://";
// Both back to "http://" (tests).
void ResetApplicationGlobals();

struct CPAppEnvironment {
  // The machine's services, handed to the factories; null in tests that need none of them.
  platform::Platform* platform = nullptr;
  platform::WindowSystem* window = nullptr;
  platform::DialogSystem* dialogs = nullptr;
  platform::LinkOpener* links = nullptr;
  CPStartUpTable table = StartUpTable();
  CPAppFactories factories;
  // Milestones of the start-up ("launcher 1003", "first pass ..."), for tests; may be empty.
  std::function<void(const std::string&)> trace;
};

class CPApplication : public CPSingleton<CPApplication> {
 public:
  explicit CPApplication(CPAppEnvironment environment);
  // Deletes whatever a shortened start-up left behind, in the shutdown's order.
  virtual ~CPApplication();

  // The whole start-up, the main loop and the shutdown.
  void Run();

  // 0 on success, E_FAIL when the window cannot be created.
  static std::int32_t CreateMainWindow(platform::WindowSystem& window, bool windowed, int width,
                                       int height, const std::string& title);

  // The launcher's result; empty before it has run.
  std::optional<int> LauncherResult() const { return launcherResult_; }

 private:
  // How far the start-up came; the shutdown takes the turns of the bands reached.
  enum class Reached { Window, Tasks, MainLoop };

  void MakeRows(CPMadeWhen when);
  void LoadFiles();
  void LoadLinks();
  int ShowLauncher();
  void PlayGame();
  void OpenMainWindow();
  void ConnectKernel();
  Reached StartWithWindow();
  void RunMainLoop();
  void ShutDown(Reached reached);
  void MakeRow(std::size_t row);
  // Makes a window row, initialises the row's subsystem and adds its task; false when the task
  // was refused or a gated row has none.
  bool StartRow(std::size_t row);
  const CPSubsystem* Made(const std::string& name) const;
  template <typename T>
  T* Find(const std::string& name) const {
    const CPSubsystem* made = Made(name);
    return made ? made->As<T>() : nullptr;
  }
  void Trace(const std::string& text) const;
  void Loading(int percent) const;

  CPAppEnvironment env_;
  CPStartContext context_;
  std::optional<int> launcherResult_;
  CPMainWindowState windowState_;
  // One entry per row of the table; empty until made and after deleted.
  std::vector<std::optional<CPSubsystem>> made_;
  std::function<void(int percent)> drawLoadingScreen_;
};

// What the program does after choosing its platform: runs the application, marks the shutdown,
// deletes the application and opens the exit page (unless it is only "http://"). Returns 0.
int RunProgram(CPAppEnvironment environment);
