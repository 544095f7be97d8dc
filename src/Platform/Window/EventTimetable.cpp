/*
 * Turns timetable text into a queue of entries and plays it back poll by poll. Load parses the
 * lines, sorts them between waits and appends them; BeginPoll takes the due ones off the front and
 * Apply turns them into queued window events, held keys and gathered mouse state. The window
 * wrapper hands out the events, and the device wrappers lay keys and mouse over the backend's
 * readings. They must share one timetable, since only BeginPoll, run from the window's PollEvent,
 * moves the input on.
 */
#include "Platform/Window/EventTimetable.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

namespace platform {
namespace {

bool ReadInt(std::string_view text, int& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number has to fill the whole text: "12x" stops at the x and fails, and so does a value too
  // large for an int.
  return error == std::errc() && end == text.data() + text.size();
}

bool ReadCount(std::string_view text, int& value) { return ReadInt(text, value) && value >= 0; }

bool ReadDownUp(std::string_view text, bool& down) {
  down = text == "down";
  return down || text == "up";
}

// The text before the first space and what follows it.
std::pair<std::string_view, std::string_view> SplitFirst(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return {text, {}};
  // Only one space is taken off, so "5  close" with two spaces leaves an empty event name and
  // counts as a bad line.
  return {text.substr(0, space), text.substr(space + 1)};
}

struct NamedEvent {
  std::string_view name;
  WindowEventType type;
};
constexpr NamedEvent kNamedEvents[] = {
    {"close", WindowEventType::Close},          {"quit", WindowEventType::Quit},
    {"minimise", WindowEventType::Minimised},   {"restore", WindowEventType::Restored},
    {"focus-lost", WindowEventType::FocusLost}, {"focus-gained", WindowEventType::FocusGained},
};

}  // namespace

bool EventTimetable::ReadLine(std::string_view line, bool afterWait, const KeyCodeReader& keyCode,
                              std::vector<Entry>& out) const {
  Entry entry;
  auto [first, rest] = SplitFirst(line);
  if (first == "wait") {
    rest = line;  // a wait may go without a time: it then counts as "+0"
  } else if (!first.empty() && first.front() == '+') {
    if (!ReadCount(first.substr(1), entry.time)) return false;
  } else {
    // After a wait, times count from the poll that met it, so a bare number is refused rather than
    // taken for an absolute poll. Before any wait "7" and "+7" give the same entry.
    if (afterWait || !ReadCount(first, entry.time)) return false;
  }
  auto [name, arg] = SplitFirst(rest);

  for (const NamedEvent& named : kNamedEvents)
    if (name == named.name) {
      if (!arg.empty()) return false;
      entry.event.type = named.type;
      out.push_back(entry);
      return true;
    }
  if (name == "sleep") {
    entry.kind = Kind::Sleep;
    if (!ReadCount(arg, entry.a)) return false;
  } else if (name == "char") {
    if (!ReadCount(arg, entry.a) || entry.a > 255) return false;
    entry.event = {WindowEventType::Character, static_cast<std::uint8_t>(entry.a)};
  } else if (name == "text") {
    // The entries share one time, and the stable sort in Load keeps the characters in typing
    // order. Text with no character in the code page adds nothing, yet is not a bad line.
    for (char c : Utf8ToCp1251(std::string(arg))) {
      entry.event = {WindowEventType::Character, static_cast<std::uint8_t>(c)};
      out.push_back(entry);
    }
    return true;
  } else if (name == "key") {
    // Key names may hold spaces ("NumPad 7"): the last word is the direction.
    entry.kind = Kind::Key;
    const std::size_t space = arg.rfind(' ');
    bool down = false;
    if (!keyCode || space == std::string_view::npos || !ReadDownUp(arg.substr(space + 1), down))
      return false;
    const int code = keyCode(arg.substr(0, space));
    // Apply indexes keys_ with this code without checking again, so the range has to be settled
    // here.
    if (code <= 0 || code >= static_cast<int>(kKeyStateCount)) return false;
    entry.a = code;
    entry.b = down;
  } else if (name == "mouse") {
    entry.kind = Kind::Mouse;
    auto [x, y] = SplitFirst(arg);
    if (!ReadInt(x, entry.a) || !ReadInt(y, entry.b)) return false;
  } else if (name == "button") {
    entry.kind = Kind::Button;
    auto [button, direction] = SplitFirst(arg);
    bool down = false;
    if (!ReadCount(button, entry.a) || entry.a > 2 || !ReadDownUp(direction, down)) return false;
    entry.b = down;
  } else if (name == "wheel") {
    entry.kind = Kind::Wheel;
    if (!ReadInt(arg, entry.a)) return false;
  } else if (name == "screenshot") {
    entry.kind = Kind::Screenshot;
    if (arg.empty()) return false;
    entry.text = arg;
  } else if (name == "wait") {
    entry.kind = Kind::Wait;
    auto [script, command] = SplitFirst(arg);
    // Exactly two words must follow: a second space would make the command one that holds a space,
    // and the line is refused.
    if (script.empty() || command.empty() || command.find(' ') != std::string_view::npos)
      return false;
    entry.text = script;
    entry.text2 = command;
  } else {
    return false;
  }
  out.push_back(entry);
  return true;
}

// Lines of a later call are sorted among themselves and go behind those already queued.
// loadedWait_ outlives the call, so a wait read earlier still rules out bare poll numbers.
int EventTimetable::Load(std::string_view text, const KeyCodeReader& keyCode,
                         const BadLineSink& badLine) {
  int bad = 0;
  int lineNumber = 0;
  std::vector<Entry> segment;
  std::vector<Entry> read;
  // Lines between two waits go by their time, stably; a wait stays after the lines before it.
  auto closeSegment = [&] {
    // Times 5, 3, 5 become 3, 5, 5 with the two fives in their written order, so a press stays
    // ahead of its release.
    std::stable_sort(segment.begin(), segment.end(),
                     [](const Entry& a, const Entry& b) { return a.time < b.time; });
    entries_.insert(entries_.end(), segment.begin(), segment.end());
    segment.clear();
  };
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline. npos + 1 would wrap to 0 and read the same text forever,
    // hence the separate case.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    read.clear();
    if (!ReadLine(line, loadedWait_, keyCode, read)) {
      ++bad;
      if (badLine) badLine(lineNumber, std::string(line));
      continue;
    }
    for (Entry& entry : read) {
      if (entry.kind == Kind::Wait) {
        closeSegment();
        entries_.push_back(entry);
        loadedWait_ = true;
      } else {
        segment.push_back(entry);
      }
    }
  }
  closeSegment();
  // A wait already found keeps its index, as new entries only go in at the end; searching again
  // would also clear nextWaitMet_ and lose a command already delivered.
  if (nextWait_ == std::string::npos) FindNextWait();
  return bad;
}

void EventTimetable::FindNextWait() {
  nextWait_ = std::string::npos;
  nextWaitMet_ = false;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].kind == Kind::Wait) {
      nextWait_ = i;
      return;
    }
}

void EventTimetable::PopFront() {
  const bool wait = entries_.front().kind == Kind::Wait;
  entries_.pop_front();
  if (wait) {
    // With a wait taken off at poll 40, a "+5" line is due at poll 45.
    segmentStart_ = polls_;
    FindNextWait();
  } else if (nextWait_ != std::string::npos) {
    // The entry removed stood before the wait, so the index was at least 1 and moves down with the
    // queue.
    --nextWait_;
  }
}

bool EventTimetable::Waiting() const {
  return !entries_.empty() && entries_.front().kind == Kind::Wait &&
         segmentStart_ + entries_.front().time <= polls_;
}

void EventTimetable::BeginPoll() {
  // Counted before the test, so the first poll is number 1 and lines timed 0 run in it too.
  ++polls_;
  while (!entries_.empty() && segmentStart_ + entries_.front().time <= polls_) {
    if (entries_.front().kind == Kind::Wait) {
      // Its command came while the lines before it still ran: the lines after it go on from
      // here as if it came in this pass.
      if (nextWaitMet_) PopFront();
      // The pass ends at a due wait, met or not. After one taken off at poll 40, "+0" and "+1"
      // lines both run at poll 41.
      return;
    }
    // Moved out first because PopFront destroys the front entry. PopFront still reads its kind,
    // which a move leaves unchanged.
    const Entry entry = std::move(entries_.front());
    PopFront();
    Apply(entry);
  }
}

void EventTimetable::Apply(const Entry& entry) {
  switch (entry.kind) {
    case Kind::Window:
      windowEvents_.push_back(entry.event);
      break;
    case Kind::Sleep:
      // Blocks the polling thread; entries after it in the same poll take effect once the time is
      // over.
      std::this_thread::sleep_for(std::chrono::milliseconds(entry.a));
      break;
    case Kind::Key:
      // Held state without a latch: of a down and an up in one poll, only the later one shows in
      // Keys().
      keys_[static_cast<std::size_t>(entry.a)] = entry.b ? kInputDown : 0;
      break;
    case Kind::Mouse:
      // Motion is the step from the last timetable position, so it is worked out before that is
      // overwritten: from (100, 50), "mouse 130 40" adds 30 and -10. The first move counts from
      // (0, 0).
      mouse_.dx += entry.a - pointerX_;
      mouse_.dy += entry.b - pointerY_;
      pointerX_ = entry.a;
      pointerY_ = entry.b;
      mouse_.hasPointer = true;
      mouse_.pointerX = entry.a;
      mouse_.pointerY = entry.b;
      break;
    case Kind::Button:
      mouse_.buttons[static_cast<std::size_t>(entry.a)] = entry.b ? kInputDown : 0;
      buttons_.Change(static_cast<std::size_t>(entry.a), entry.b != 0);
      break;
    case Kind::Wheel:
      mouse_.wheel += entry.a;
      break;
    case Kind::Screenshot:
      if (screenshot_) screenshot_(entry.text);
      break;
    // BeginPoll returns at a wait and never passes one here.
    case Kind::Wait:
      break;
  }
}

bool EventTimetable::TakeWindowEvent(WindowEvent& event) {
  if (windowEvents_.empty()) return false;
  event = windowEvents_.front();
  windowEvents_.pop_front();
  return true;
}

void EventTimetable::CommandDelivered(std::string_view script, std::string_view command) {
  if (nextWait_ == std::string::npos || nextWaitMet_) return;
  const Entry& wait = entries_[nextWait_];
  // A command that comes before the wait's own poll is dropped, not remembered: with the segment
  // starting at 10, "+3" listens from poll 13.
  if (segmentStart_ + wait.time > polls_ || wait.text != script || wait.text2 != command) return;
  // At the front the wait goes at once and the next segment counts from this poll; otherwise
  // BeginPoll removes it after the lines before it have run.
  if (nextWait_ == 0)
    PopFront();
  else
    nextWaitMet_ = true;
}

MouseState EventTimetable::TakeMouse() {
  MouseState taken = mouse_;
  for (std::size_t i = 0; i < kMouseButtonCount; ++i)
    taken.buttons[i] = buttons_.Take(i, mouse_.buttons[i] & kInputDown);
  // Only motion and wheel are used up; held buttons and the pointer position carry over to the
  // next call.
  mouse_.dx = mouse_.dy = mouse_.wheel = 0;
  return taken;
}

bool TimetableWindowSystem::PollEvent(WindowEvent& event) {
  // Each call counts as one poll, even when it returns an event, so calling this in a loop until
  // it is empty moves the timetable on several polls.
  timetable_->BeginPoll();
  if (timetable_->TakeWindowEvent(event)) return true;
  return ForwardingWindowSystem::PollEvent(event);
}

namespace {

template <typename Base, typename State>
class TimetableDevice : public Base {
 public:
  TimetableDevice(std::unique_ptr<Base> inner, std::shared_ptr<EventTimetable> timetable)
      : inner_(std::move(inner)), timetable_(std::move(timetable)) {}
  bool Acquire() override {
    inner_->Acquire();
    return true;
  }
  void Unacquire() override { inner_->Unacquire(); }

 protected:
  // The backend's reading, or a quiet one when the backend has none to give.
  State ReadInner() {
    State state{};
    // A failed read may have left part of a reading behind, so the state is reset before timetable
    // input is added.
    if (inner_->Read(state) != DeviceRead::Ok) state = State{};
    return state;
  }
  std::unique_ptr<Base> inner_;
  std::shared_ptr<EventTimetable> timetable_;
};

class TimetableKeyboard : public TimetableDevice<KeyboardDevice, KeyStates> {
 public:
  using TimetableDevice::TimetableDevice;
  DeviceRead Read(KeyStates& keys) override {
    keys = ReadInner();
    const KeyStates& held = timetable_->Keys();
    // A key is down when either source holds it; a timetable "up" does not release a key the
    // backend reports.
    for (std::size_t i = 0; i < kKeyStateCount; ++i) keys[i] |= held[i];
    return DeviceRead::Ok;
  }
};

class TimetableMouse : public TimetableDevice<MouseDevice, MouseState> {
 public:
  using TimetableDevice::TimetableDevice;
  DeviceRead Read(MouseState& state) override {
    state = ReadInner();
    // This empties the gathered motion, so a second Read in the same pass gets none of it again.
    const MouseState injected = timetable_->TakeMouse();
    state.dx += injected.dx;
    state.dy += injected.dy;
    state.wheel += injected.wheel;
    for (std::size_t i = 0; i < kMouseButtonCount; ++i) state.buttons[i] |= injected.buttons[i];
    // Motion adds up, but the pointer is a position and replaces the backend's.
    if (injected.hasPointer) {
      state.hasPointer = true;
      state.pointerX = injected.pointerX;
      state.pointerY = injected.pointerY;
    }
    return DeviceRead::Ok;
  }
};

class TimetableInputSystem : public InputSystem {
 public:
  TimetableInputSystem(std::unique_ptr<InputSystem> inner,
                       std::shared_ptr<EventTimetable> timetable)
      : inner_(std::move(inner)), timetable_(std::move(timetable)) {}
  std::unique_ptr<KeyboardDevice> CreateKeyboard() override {
    auto keyboard = inner_->CreateKeyboard();
    // A device that was never created stays null, so the caller still sees the failure and
    // LastError gives the inner system's reason.
    if (!keyboard) return nullptr;
    return std::make_unique<TimetableKeyboard>(std::move(keyboard), timetable_);
  }
  std::unique_ptr<MouseDevice> CreateMouse() override {
    auto mouse = inner_->CreateMouse();
    if (!mouse) return nullptr;
    return std::make_unique<TimetableMouse>(std::move(mouse), timetable_);
  }
  int JoystickCount() const override { return inner_->JoystickCount(); }
  std::unique_ptr<JoystickDevice> CreateJoystick(int index) override {
    return inner_->CreateJoystick(index);
  }
  std::string LastError() const override { return inner_->LastError(); }

 private:
  std::unique_ptr<InputSystem> inner_;
  std::shared_ptr<EventTimetable> timetable_;
};

}  // namespace

std::unique_ptr<InputSystem> WrapInputWithTimetable(std::unique_ptr<InputSystem> inner,
                                                    std::shared_ptr<EventTimetable> timetable) {
  // Without a timetable the inner system goes back unwrapped; without an inner system the result
  // is null.
  if (!inner || !timetable) return inner;
  return std::make_unique<TimetableInputSystem>(std::move(inner), std::move(timetable));
}

}  // namespace platform
