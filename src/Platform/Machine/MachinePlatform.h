#pragma once
// The program's platform: the real backends (SDL2 window and input, OpenGL, OpenAL, ffmpeg, GTK
// dialogs, xdg-open) unless it runs headless, with the headless ones standing in wherever the
// machine lacks a service (no sound card: the sound recorder, one report says so).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Platform.h"

namespace platform {

struct MachineChoice {
  bool headless = false;
  // The launcher's answer given on the command line; the launcher dialog is then not shown.
  std::optional<int> launcherAnswer;
  // Each main-loop pass moves the clocks on by the next of these many microseconds (the list
  // taken over and over), and local time starts at a fixed instant and follows them (runs that
  // repeat exactly); empty: the machine's clock.
  std::vector<std::uint64_t> fixedStepsMicroseconds;
  // A file with the timetable of the user's actions (Window/EventTimetable.h), on either backend,
  // and how its key lines read key names.
  std::string eventTimetable;
  std::function<int(std::string_view)> keyCode;
  // Headless runs: a keyboard that fails, a graphics device that cannot be made.
  bool failKeyboard = false;
  bool failGraphics = false;
  // The real display gets frames as fast as they are drawn instead of at its refresh
  // (benchmarks).
  bool uncapped = false;
};

// The instant local time starts from on a fixed-step clock: 1 January 2000, 12:00, a Saturday.
SystemTime FixedStartTime();

std::unique_ptr<Platform> MakeMachinePlatform(const MachineChoice& choice);

}  // namespace platform
