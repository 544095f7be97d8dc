#pragma once
// A timetable of what the user does during a whole run of the program, one line each, counted in
// main-loop polls. It feeds the window's events and the input devices of either backend (the
// window and input wrappers below), asks for screenshots, and can hold the rest of the run until
// a script has taken a command:
//   <time> close | quit | minimise | restore | focus-lost | focus-gained
//   <time> char <byte 0-255>        a typed character as the window sends it
//   <time> text <UTF-8 text>        typed text, one character event per code page 1251 byte
//   <time> sleep <milliseconds>     the poll waits that long before it answers
//   <time> key <key name> down|up   a key by its name in Actions.cfg
//   <time> mouse <x> <y>            the pointer moves to (x, y) in window pixels, from where the
//                                   timetable last put it; the cursor follows the pointer
//   <time> button <0-2> down|up     left, right, middle; a press and a release in one poll
//                                   reach the game in two passes
//   <time> wheel <n>                a wheel turn, positive away from the user
//   <time> screenshot <file.png>    the frame presented after this poll is saved
//   [<time>] wait <script> <command>
//                                   the lines after it wait until the command is delivered to
//                                   that script
// <time> is a poll number, or "+N": N polls after the last wait was met (after the start before
// any wait). After a wait only "+N" is accepted. Lines between two waits may come in any order;
// events of one poll keep theirs. Empty lines and lines starting with "#" are skipped; a line
// that cannot be read is reported and skipped, the others still run.
// A wait listens from the poll its own time names, even while lines before it are still to come
// (the key down that opens a screen comes before the key up): the lines after it then wait for
// those too, and count from the poll that ran the last of them.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Input/InputDevices.h"
#include "Platform/Window/Window.h"

namespace platform {

class EventTimetable {
 public:
  // The scan code of a key name; negative when there is no such key.
  using KeyCodeReader = std::function<int(std::string_view name)>;
  // A line that cannot be read: its number from 1 and its text.
  using BadLineSink = std::function<void(int lineNumber, const std::string& line)>;
  using ScreenshotSink = std::function<void(const std::string& file)>;

  // Adds the lines of the text. Without a key reader every key line is a bad line. Returns the
  // number of bad lines.
  int Load(std::string_view text, const KeyCodeReader& keyCode = {},
           const BadLineSink& badLine = {});

  // A new poll: the lines now due take effect, in order, up to a wait not met yet.
  void BeginPoll();
  // The next window event of the due lines, one per call.
  bool TakeWindowEvent(WindowEvent& event);
  // A command was delivered to a running script; meets the wait the timetable stands at.
  void CommandDelivered(std::string_view script, std::string_view command);
  void SetScreenshotSink(ScreenshotSink sink) { screenshot_ = std::move(sink); }

  int Polls() const { return polls_; }
  // Whether the timetable stands at a wait.
  bool Waiting() const;
  bool Finished() const { return entries_.empty(); }

  // What the input lines hold down.
  const KeyStates& Keys() const { return keys_; }
  // The motion and wheel since the last call (then cleared), with the buttons held (each change
  // latched) and, once a line moved it, the pointer.
  MouseState TakeMouse();

 private:
  enum class Kind : std::uint8_t { Window, Sleep, Key, Mouse, Button, Wheel, Screenshot, Wait };
  struct Entry {
    Kind kind = Kind::Window;
    int time = 0;  // polls after the segment's start
    WindowEvent event;
    int a = 0, b = 0;
    std::string text, text2;
  };
  bool ReadLine(std::string_view line, bool afterWait, const KeyCodeReader& keyCode,
                std::vector<Entry>& out) const;
  void Apply(const Entry& entry);
  // Takes the first entry off; a wait taken off starts the next segment at this poll.
  void PopFront();
  void FindNextWait();

  std::deque<Entry> entries_;
  // Where the first wait stands in entries_ (npos: none is left), and whether its command came
  // while lines before it were still to run.
  std::size_t nextWait_ = std::string::npos;
  bool nextWaitMet_ = false;
  bool loadedWait_ = false;  // a wait was read: later lines count from it
  int polls_ = 0;
  int segmentStart_ = 0;  // the poll the current segment counts from
  std::deque<WindowEvent> windowEvents_;
  KeyStates keys_{};
  MouseState mouse_{};
  ButtonLatch buttons_;
  int pointerX_ = 0, pointerY_ = 0;
  ScreenshotSink screenshot_;
};

// The window of either backend with the timetable's events given out before its own.
class TimetableWindowSystem : public ForwardingWindowSystem {
 public:
  TimetableWindowSystem(std::unique_ptr<WindowSystem> inner,
                        std::shared_ptr<EventTimetable> timetable)
      : ForwardingWindowSystem(std::move(inner)), timetable_(std::move(timetable)) {}

  bool PollEvent(WindowEvent& event) override;

 private:
  std::shared_ptr<EventTimetable> timetable_;
};

// The input devices of either backend with the timetable's keys, motion, buttons and wheel laid
// over what they read; the timetable's pointer, once it moved, stands for the system's. A device
// the backend cannot take (a window without focus on a display nobody watches) still reads the
// timetable's input.
std::unique_ptr<InputSystem> WrapInputWithTimetable(std::unique_ptr<InputSystem> inner,
                                                    std::shared_ptr<EventTimetable> timetable);

}  // namespace platform
