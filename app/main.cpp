// The program entry.

#include <csignal>
#include <memory>

#include "Core/FrameValues.h"
#include "Core/GlobalTimer.h"
#include "Core/Kernel.h"
#include "Platform/Platform.h"
#include "Platform/Window/Window.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
void OnSignal(int) { g_interrupted = 1; }

// Ends the loop cleanly on an interrupt, as closing the window would.
class InterruptWatch : public CPKernelTask {
 public:
  explicit InterruptWatch(platform::WindowSystem& window) : window_(window) {}
  void Update() override {
    if (g_interrupted && !posted_) {
      posted_ = true;
      window_.PostQuit();
    }
  }
  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }
  CP_OBJECT_SIZE(InterruptWatch)
  std::string TypeName() const override { return "InterruptWatch"; }

 private:
  platform::WindowSystem& window_;
  bool posted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  platform::ConfigureBackend(argc, argv);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  std::unique_ptr<platform::WindowSystem> window;
  if (!platform::HeadlessBackend()) window = platform::CreateSdlWindowSystem();
  if (!window) window = std::make_unique<platform::HeadlessWindowSystem>();

  platform::WindowDesc desc;
  desc.title = "Kelvane";
  if (!window->CreateMainWindow(desc)) return 1;

  auto timer = std::make_unique<CPGlobalTimer>();
  auto watch = std::make_unique<InterruptWatch>(*window);
  int result = 0;
  {
    CPKernel kernel;
    kernel.SetMainWindow(window.get());
    kernel.SetEventHandler([&](const platform::WindowEvent& event) {
      if (event.type == platform::WindowEventType::Close) {
        window->DestroyMainWindow();
        window->PostQuit();
      }
    });
    timer->priority = CPGlobalTimer::kPriority;
    kernel.AddTask(timer.get());
    watch->priority = 0;
    kernel.AddTask(watch.get());
    result = kernel.Run();
  }
  window->DestroyMainWindow();
  return result;
}
