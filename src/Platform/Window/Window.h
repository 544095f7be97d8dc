#pragma once
// The main window and its event pump. PollEvent is non-blocking and hands out at most one event per
// call; events nothing reads never reach the caller, so the queue cannot grow while the main loop
// takes one event per pass.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class EventTimetable;

enum class WindowEventType : std::uint8_t {
  Quit,   // the application's quit message
  Close,  // the user asked to close the main window
  FocusGained,
  FocusLost,
  Minimised,
  Restored,
  Character,  // a typed character as a code page 1251 byte, or 8, 9, 13, 27 for the edit keys
};

struct WindowEvent {
  WindowEventType type = WindowEventType::Quit;
  std::uint8_t character = 0;
};

struct WindowDesc {
  std::string title;
  int width = 640;
  int height = 480;
  bool fullScreen = false;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  virtual bool CreateMainWindow(const WindowDesc& desc) = 0;
  virtual void DestroyMainWindow() = 0;
  virtual bool HasMainWindow() const = 0;
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  virtual bool IsFullScreen() const = 0;

  // Takes at most one event without waiting.
  virtual bool PollEvent(WindowEvent& event) = 0;
  // Queues the quit message; it arrives after the events already waiting.
  virtual void PostQuit() = 0;

  // The backend's native window (an SDL_Window* for the real backend); null when headless.
  virtual void* NativeWindow() const { return nullptr; }
};

// Test-driven window system: tests queue events and read what was asked of it.
class HeadlessWindowSystem : public WindowSystem {
 public:
  bool CreateMainWindow(const WindowDesc& desc) override;
  void DestroyMainWindow() override;
  bool HasMainWindow() const override { return hasWindow_; }
  int ClientWidth() const override { return desc_.width; }
  int ClientHeight() const override { return desc_.height; }
  bool IsFullScreen() const override { return desc_.fullScreen; }
  bool PollEvent(WindowEvent& event) override;
  void PostQuit() override;

  void Push(WindowEvent event) { queue_.push_back(event); }
  void Push(WindowEventType type, std::uint8_t character = 0) {
    queue_.push_back({type, character});
  }
  std::size_t Pending() const { return queue_.size(); }
  const WindowDesc& Desc() const { return desc_; }
  int WindowsCreated() const { return windowsCreated_; }
  // Fails the next window creation.
  void FailNextCreate() { failNextCreate_ = true; }

  // Events from a timetable (EventTimetable.h) for a whole run, counted in this window's polls.
  // False when a line could not be read; the other lines still run.
  bool LoadTimetable(std::string_view text);
  int Polls() const { return polls_; }

 private:
  std::shared_ptr<EventTimetable> timetable_;
  int polls_ = 0;
  std::deque<WindowEvent> queue_;
  WindowDesc desc_;
  bool hasWindow_ = false;
  bool failNextCreate_ = false;
  int windowsCreated_ = 0;
};

// The SDL2 window system (kelvane_platform_sdl); null when SDL's video cannot start.
std::unique_ptr<WindowSystem> CreateSdlWindowSystem();

// Code page 1251 byte for a Unicode code point; 0 when the page has no such character.
std::uint8_t CodePointToCp1251(std::uint32_t codePoint);
// Decodes UTF-8 text into code page 1251 bytes, dropping characters the page lacks.
std::string Utf8ToCp1251(const std::string& utf8);
// Encodes code page 1251 text as UTF-8 (window titles, messages for the desktop).
std::string Cp1251ToUtf8(const std::string& text);
// Whether the code page 1251 byte is a letter or a digit; a fixed table, never the C library's
// locale, so typed names accept the same bytes on every machine.
bool IsCharAlphaNumeric1251(std::uint8_t byte);

}  // namespace platform
