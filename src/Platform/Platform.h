#pragma once
// Every service the engine takes from the machine, in one object. The program makes one Platform
// in main (Machine/MachinePlatform.h chooses the real or the headless backends from the command
// line and the environment) and passes it down. Install() hands the services that the engine's
// singletons reach process-wide (the clock, the graphics backend behind Direct3DCreate9, the
// sound device, the music decoder) to their slots; the destructor takes them back. Tests build a
// Platform of their own, or swap one service through the setter its header offers.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <optional>

#include "Platform/Clock/Clock.h"
#include "Platform/Media/MusicDecoder.h"

namespace platform {

class DialogSystem;
class EventTimetable;
class InputSystem;
class LinkOpener;
class SoundDevice;
class VideoDecoder;
class WindowSystem;
namespace gfx {
class BackendFactory;
}

struct Services {
  // Headless: no display, no sound card, nothing the user sees; tests assert on what was asked.
  bool headless = true;
  // Clock (Clock/Clock.h): the microsecond and millisecond clocks; null for the machine's.
  std::unique_ptr<ClockSource> clock;
  // Local time starts at this instant and follows the clock; none for the machine's local time.
  std::optional<SystemTime> localTimeFrom;
  // Window and events (Window/Window.h).
  std::unique_ptr<WindowSystem> window;
  // Keyboard, mouse and joystick (Input/InputDevices.h), made once the main window exists; null
  // or an empty result leaves the input task without devices.
  std::function<std::unique_ptr<InputSystem>(WindowSystem& window)> input;
  // Graphics (Graphics/GraphicsBackend.h): what Direct3DCreate9 builds on when not headless.
  std::function<std::unique_ptr<gfx::BackendFactory>()> graphics;
  // Sound buffers, 3D sound and streams (Sound/SoundDevice.h), and the music decoder.
  std::unique_ptr<SoundDevice> sound;
  MusicDecoder music;
  // Video frames for the video players (Media/VideoDecoder.h).
  std::unique_ptr<VideoDecoder> videoFrames;
  // Files (FileSystem/FileSystem.h): the data tree's root; empty for the working folder.
  std::string dataRoot;
  // Opening a link in the user's browser (Link/Link.h).
  std::unique_ptr<LinkOpener> links;
  // The launcher and options dialogs (Dialogs/Dialogs.h).
  std::unique_ptr<DialogSystem> dialogs;
  // The user's actions of a whole run, read from a file (Window/EventTimetable.h); the window and
  // the input devices are wrapped to follow it. Null when there is none.
  std::shared_ptr<EventTimetable> timetable;
  // Work done once per main-loop pass, before the pass takes its event (clocks that follow the
  // loop, a recorder's playback time).
  std::vector<std::function<void()>> eachPass;
};

class Platform {
 public:
  explicit Platform(Services services);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // Hands the process-wide services to their slots; once.
  void Install();

  bool Headless() const { return services_.headless; }
  WindowSystem* Window() const { return services_.window.get(); }
  DialogSystem* Dialogs() const { return services_.dialogs.get(); }
  LinkOpener* Links() const { return services_.links.get(); }
  VideoDecoder* VideoFrames() const { return services_.videoFrames.get(); }
  EventTimetable* Timetable() const { return services_.timetable.get(); }
  std::unique_ptr<InputSystem> MakeInput(WindowSystem& window) const;
  // Replaces the window (a wrapper around the chosen one, e.g.); before Install.
  std::unique_ptr<WindowSystem> TakeWindow();
  void SetWindow(std::unique_ptr<WindowSystem> window);
  void AddPassWork(std::function<void()> work) { services_.eachPass.push_back(std::move(work)); }
  // Runs the work of one main-loop pass.
  void BeginPass() const;

 private:
  Services services_;
  bool installed_ = false;
};

// True when the command line holds --headless or the environment KELVANE_HEADLESS=1.
bool HeadlessRequested(int argc, const char* const* argv);
// The backend choice that Direct3DCreate9 and the link opener read; Platform::Install sets it.
bool HeadlessBackend();
// For tests.
void SetHeadlessBackend(bool headless);

}  // namespace platform
