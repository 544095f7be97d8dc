#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "Platform/PlatformLog.h"
#include "Platform/Window/Window.h"

namespace platform {
namespace {

constexpr const char* kReportSource = "Platform\\Window";

// SDL's own messages go to the report sink instead of the terminal.
void ReportSdlMessage(void*, int, SDL_LogPriority priority, const char* message) {
  ReportPlatformFailure(kReportSource, 0, priority >= SDL_LOG_PRIORITY_ERROR ? "E_FAIL" : "S_FALSE",
                        std::string("SDL: ") + (message ? message : ""));
}

// SDL falls back to drivers that show nothing when the machine has no display; the game must not
// run unseen on them unless they were asked for (SDL_VIDEODRIVER, as the GL tests do).
bool ShowsNothing(const char* driver) {
  if (!driver) return true;
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return false;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return !asked || std::strcmp(asked, driver) != 0;
}

// Event types the engine reads through the pump; every other type is dropped on arrival so the
// queue stays short while only one event is taken per pass.
bool Wanted(Uint32 type) {
  switch (type) {
    case SDL_QUIT:
    case SDL_WINDOWEVENT:
    case SDL_KEYDOWN:
    case SDL_TEXTINPUT:
      return true;
    default:
      return false;
  }
}

int DropUnwanted(void*, SDL_Event* event) { return Wanted(event->type) ? 1 : 0; }

class SdlWindowSystem : public WindowSystem {
 public:
  SdlWindowSystem() {
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetEventFilter(&DropUnwanted, nullptr);
  }
  ~SdlWindowSystem() override {
    DestroyMainWindow();
    SDL_SetEventFilter(nullptr, nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool CreateMainWindow(const WindowDesc& desc) override {
    DestroyMainWindow();
    // Full screen covers the desktop without a mode change; the graphics device scales its back
    // buffer of the asked size into it.
    Uint32 flags = SDL_WINDOW_OPENGL | (desc.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // Without a window manager nothing grows a window to the screen when it asks for full
    // screen, while SDL reports the desktop's size: a full-screen window is therefore made at
    // the desktop's size and place from the start.
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    int width = desc.width, height = desc.height;
    SDL_Rect desktop;
    if (desc.fullScreen && SDL_GetDisplayBounds(0, &desktop) == 0 && desktop.w > 0 &&
        desktop.h > 0) {
      x = desktop.x;
      y = desktop.y;
      width = desktop.w;
      height = desktop.h;
    }
    std::string title = Cp1251ToUtf8(desc.title);
    std::string said = CaptureStandardError(
        [&] { window_ = SDL_CreateWindow(title.c_str(), x, y, width, height, flags); });
    if (!window_) said = std::string(SDL_GetError()) + (said.empty() ? "" : "; " + said);
    if (!said.empty())
      ReportPlatformFailure(kReportSource, __LINE__, window_ ? "S_FALSE" : "E_FAIL",
                            (window_ ? "the window system warns: " : "no main window: ") + said);
    if (!window_) return false;
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    return true;
  }

  void DestroyMainWindow() override {
    if (!window_) return;
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
    window_ = nullptr;
  }

  bool HasMainWindow() const override { return window_ != nullptr; }
  int ClientWidth() const override {
    int w = 0, h = 0;
    if (window_) SDL_GetWindowSize(window_, &w, &h);
    return w;
  }
  int ClientHeight() const override {
    int w = 0, h = 0;
    if (window_) SDL_GetWindowSize(window_, &w, &h);
    return h;
  }
  // The graphics device may switch the window, so the window itself says.
  bool IsFullScreen() const override {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  }
  void* NativeWindow() const override { return window_; }

  bool PollEvent(WindowEvent& event) override {
    // Characters decoded from one text event wait here and go out one per call.
    if (!pending_.empty()) return TakePending(event);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (Translate(e)) return TakePending(event);
    }
    return false;
  }

  void PostQuit() override {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  }

 private:
  bool TakePending(WindowEvent& event) {
    event = pending_.front();
    pending_.pop_front();
    return true;
  }

  bool Translate(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        pending_.push_back({WindowEventType::Quit, 0});
        return true;
      case SDL_WINDOWEVENT:
        return TranslateWindowEvent(e.window.event);
      case SDL_KEYDOWN:
        return TranslateEditKey(e.key.keysym.sym);
      case SDL_TEXTINPUT:
        for (char c : Utf8ToCp1251(e.text.text))
          pending_.push_back({WindowEventType::Character, static_cast<std::uint8_t>(c)});
        return !pending_.empty();
      default:
        return false;
    }
  }

  bool TranslateWindowEvent(Uint8 kind) {
    WindowEventType type;
    switch (kind) {
      case SDL_WINDOWEVENT_CLOSE:
        type = WindowEventType::Close;
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        type = WindowEventType::FocusGained;
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        type = WindowEventType::FocusLost;
        break;
      case SDL_WINDOWEVENT_MINIMIZED:
        type = WindowEventType::Minimised;
        break;
      case SDL_WINDOWEVENT_RESTORED:
        type = WindowEventType::Restored;
        break;
      default:
        return false;
    }
    pending_.push_back({type, 0});
    return true;
  }

  // The edit keys arrive as characters (with key repeat), as edit boxes expect.
  bool TranslateEditKey(SDL_Keycode key) {
    std::uint8_t code = 0;
    switch (key) {
      case SDLK_BACKSPACE:
        code = 8;
        break;
      case SDLK_TAB:
        code = 9;
        break;
      case SDLK_RETURN:
      case SDLK_KP_ENTER:
        code = 13;
        break;
      case SDLK_ESCAPE:
        code = 27;
        break;
      default:
        return false;
    }
    pending_.push_back({WindowEventType::Character, code});
    return true;
  }

  SDL_Window* window_ = nullptr;
  std::deque<WindowEvent> pending_;
};

}  // namespace

std::unique_ptr<WindowSystem> CreateSdlWindowSystem() {
  SDL_LogSetOutputFunction(ReportSdlMessage, nullptr);
  int started = -1;
  std::string said =
      CaptureStandardError([&] { started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS); });
  if (started != 0 || ShowsNothing(SDL_GetCurrentVideoDriver())) {
    const char* why = started != 0 ? SDL_GetError() : "no display";
    ReportPlatformFailure(
        kReportSource, __LINE__, "E_FAIL",
        std::string("no window system: ") + why + (said.empty() ? "" : "; " + said));
    if (started == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return nullptr;
  }
  if (!said.empty())
    ReportPlatformFailure(kReportSource, __LINE__, "S_FALSE", "the window system warns: " + said);
  return std::make_unique<SdlWindowSystem>();
}

}  // namespace platform
