/*
 * Runs a demo presenter as a kernel task: Start creates it for the main window, Update draws one
 * frame at the current GameTime, and Stop releases it, so a later Start makes a fresh one.
 */
#include "app/DemoRenderer.h"

#include <memory>
#include <string>

#include "Core/FrameValues.h"
#include "Core/Log.h"
#include "Platform/GraphicsGL/DemoScene.h"
#include "Platform/Window/Window.h"

namespace {

class CPDemoRender : public CPKernelTask {
 public:
  explicit CPDemoRender(platform::WindowSystem* window) : window_(window) {}

  bool Start() override {
    if (running) return false;
    if (!presenter_) {
      // The presenter is built on the native window, so the main window must be open before this
      // task starts.
      if (!window_ || !window_->HasMainWindow()) return false;
      std::string error;
      presenter_ = platform::gfx::DemoPresenter::Create(
          window_->NativeWindow(), window_->ClientWidth(), window_->ClientHeight(),
          window_->IsFullScreen(), error);
      if (!presenter_) {
        CPLog::Instance().Print(0, "renderer: %s", error.c_str());
        return false;
      }
    }
    return CPKernelTask::Start();
  }

  void Update() override {
    if (presenter_) presenter_->Frame(static_cast<float>(GameTime));
  }

  void Stop() override {
    CPKernelTask::Stop();
    presenter_.reset();
  }

  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }
  CP_OBJECT_SIZE(CPDemoRender)
  std::string TypeName() const override { return "CPRender"; }

 private:
  platform::WindowSystem* window_;
  std::unique_ptr<platform::gfx::DemoPresenter> presenter_;
};

}  // namespace

CPSubsystem MakeDemoRenderer(platform::WindowSystem* window) {
  CPSubsystem made = KeptTask(new CPDemoRender(window));
  // Both hooks are set but empty, so progress reports and device resets have something to call and
  // change nothing.
  made.drawLoadingScreen = [](int) {};
  made.resetDevice = [] {};
  return made;
}
