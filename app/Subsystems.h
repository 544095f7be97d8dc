#pragma once
// The start-up and the shutdown as one table of subsystems (StartUpTable.h). Each row names a
// subsystem, when it is made, the loading-screen step shown before it, its task's priority, and
// its turns in the shutdown; its factory returns what the application keeps of it (CPSubsystem).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "Core/KernelTask.h"

namespace platform {
class Platform;
class WindowSystem;
}  // namespace platform

// A manager the application deletes at its turn; empty for none.
using CPOwned = std::shared_ptr<void>;

struct CPStartContext;

// What the application keeps of one subsystem until its turns in the shutdown.
struct CPSubsystem {
  // Deleted at the row's delete turn.
  CPOwned object;
  // Added to the kernel at the row's priority; the application lets go of its reference at the
  // delete turn (tasks nobody deletes are kept alive with KeepUntilExit by their factory).
  CPRefPtr<CPKernelTask> task;
  // Once the main window exists, at the row's place in the table.
  std::function<void(CPStartContext& context)> initialise;
  // At the row's finish turn in the shutdown (saving a file, releasing sounds).
  std::function<void()> finish;
  // The renderer's services to the start-up and the window procedure.
  std::function<void(int percent)> drawLoadingScreen;
  std::function<void()> resetDevice;

  template <typename T>
  static CPSubsystem Owning(std::shared_ptr<T> owned) {
    CPSubsystem made;
    made.type_ = &typeid(T);
    made.object = std::move(owned);
    return made;
  }
  // The object when it is a T, else null.
  template <typename T>
  T* As() const {
    return type_ && *type_ == typeid(T) ? static_cast<T*>(object.get()) : nullptr;
  }

 private:
  const std::type_info* type_ = nullptr;
};

// What a factory is given: the machine's services and the subsystems made before it.
struct CPStartContext {
  // Null in tests that run the application without a platform.
  platform::Platform* platform = nullptr;
  platform::WindowSystem* window = nullptr;
  std::function<const CPSubsystem*(const std::string& name)> made;

  template <typename T>
  T* Find(const std::string& name) const {
    const CPSubsystem* subsystem = made ? made(name) : nullptr;
    return subsystem ? subsystem->As<T>() : nullptr;
  }
};

using CPFactory = std::function<CPSubsystem(CPStartContext& context)>;
// Factories by row name; an entry replaces the row's own factory.
using CPAppFactories = std::map<std::string, CPFactory>;

enum class CPMadeWhen {
  BeforeLauncher,  // with the engine's singletons, before the launcher is shown
  WithWindow,      // after the main window was created, only when the player chose to play
};

// Without this row's task in the kernel the start-up goes no further.
enum class CPGate {
  None,
  Tasks,     // no other task starts (the renderer: no device)
  MainLoop,  // the main loop does not run (the input task: no keyboard)
};

// The shutdown's turns, in the order they are taken. A turn in the first band is taken only when
// the main loop ran, one in the second only when the tasks started, one in the third whenever a
// game window was asked for; whatever a shortened start-up left behind is deleted by the
// application's destructor, in the same order.
namespace shutdownturn {
inline constexpr int kNone = 0;
inline constexpr int kAfterLoop = 100;
inline constexpr int kAfterTasks = 200;
inline constexpr int kLast = 300;
}  // namespace shutdownturn

struct CPSubsystemRow {
  std::string name;
  CPMadeWhen made = CPMadeWhen::WithWindow;
  // The loading screen's per cent shown before the row is made; 0 for none.
  int loading = 0;
  // The kernel priority of its task (Core/TaskPriorities.h); none: made but not added.
  std::optional<std::int32_t> priority;
  CPGate gate = CPGate::None;
  int finishTurn = shutdownturn::kNone;
  int deleteTurn = shutdownturn::kLast;
  // The row's own factory; null when the environment's factories must supply one.
  CPFactory make;
};

using CPStartUpTable = std::vector<CPSubsystemRow>;

// A task handed to the kernel that lives until the process ends.
CPSubsystem KeptTask(CPKernelTask* task);
