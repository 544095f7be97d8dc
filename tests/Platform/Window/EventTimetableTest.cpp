// The timetable of a whole run: input lines reach the devices of the wrapped input system, waits
// hold the lines after them until a script takes the command, and bad lines are reported and
// skipped.
#include "Platform/Window/EventTimetable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using platform::EventTimetable;
using platform::WindowEvent;
using platform::WindowEventType;

// A stand-in for the key-name table: "Enter" 28, "NumPad 7" 71.
int KeyCode(std::string_view name) {
  if (name == "Enter") return 28;
  if (name == "NumPad 7") return 71;
  return -1;
}

struct Fixture {
  std::shared_ptr<EventTimetable> timetable = std::make_shared<EventTimetable>();
  std::vector<std::pair<int, std::string>> badLines;
  std::vector<std::pair<int, std::string>> screenshots;  // poll, file

  int Load(const std::string& text) {
    timetable->SetScreenshotSink(
        [this](const std::string& file) { screenshots.emplace_back(timetable->Polls(), file); });
    return timetable->Load(text, KeyCode, [this](int number, const std::string& line) {
      badLines.emplace_back(number, line);
    });
  }
  // The polls at which window events came, up to the given poll.
  std::vector<std::pair<int, WindowEvent>> PollUntil(int poll) {
    std::vector<std::pair<int, WindowEvent>> seen;
    while (timetable->Polls() < poll) {
      timetable->BeginPoll();
      for (WindowEvent event; timetable->TakeWindowEvent(event);)
        seen.emplace_back(timetable->Polls(), event);
    }
    return seen;
  }
};

TEST(EventTimetable, BadLinesAreReportedByNumberAndTheOthersRun) {
  Fixture f;
  EXPECT_EQ(f.Load("1 key Nope down\n"       // 1: no such key
                   "1 key Enter sideways\n"  // 2
                   "1 button 3 down\n"       // 3: left, right and middle only
                   "1 mouse 4\n"             // 4
                   "1 wheel x\n"             // 5
                   "1 screenshot\n"          // 6: no file
                   "wait main\n"             // 7: no command
                   "2 close\n"               // 8: fine, before any wait
                   "wait main go\n"          // 9
                   "5 quit\n"                // 10: after a wait only +N
                   "+1 quit\n"),             // 11
            8);
  std::vector<int> numbers;
  for (const auto& [number, line] : f.badLines) numbers.push_back(number);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 10}));
  EXPECT_EQ(f.badLines[0].second, "1 key Nope down");

  auto seen = f.PollUntil(4);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 2);
  f.timetable->CommandDelivered("main", "go");
  seen = f.PollUntil(6);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 5);
  EXPECT_EQ(seen[0].second.type, WindowEventType::Quit);
}

TEST(EventTimetable, WaitHoldsTheRestAndLaterLinesCountFromTheDelivery) {
  Fixture f;
  ASSERT_EQ(f.Load("wait main show_menu\n"
                   "+2 char 13\n"
                   "+2 wait menu start_game\n"
                   "+0 close\n"
                   "+3 screenshot race.png\n"),
            0);
  // Armed from the start: a command delivered during start-up, before the first poll, counts.
  EXPECT_TRUE(f.timetable->Waiting());
  f.timetable->CommandDelivered("main", "show_menu");
  EXPECT_FALSE(f.timetable->Waiting());
  f.PollUntil(1);
  // The second wait is armed only once its own time has come: an early delivery, or one to
  // another script, does not meet it.
  f.timetable->CommandDelivered("menu", "start_game");
  auto seen = f.PollUntil(2);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 2);
  EXPECT_EQ(seen[0].second.character, 13);
  f.PollUntil(10);
  f.timetable->CommandDelivered("main", "start_game");
  EXPECT_TRUE(f.timetable->Waiting());
  f.timetable->CommandDelivered("menu", "start_game");  // delivered during pass 10
  seen = f.PollUntil(20);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 11);  // "+0": the next poll
  EXPECT_EQ(seen[0].second.type, WindowEventType::Close);
  EXPECT_EQ(f.screenshots, (std::vector<std::pair<int, std::string>>{{13, "race.png"}}));
  EXPECT_TRUE(f.timetable->Finished());
}

// The key down opens the screen before the key-up line runs: the wait after both still takes
// the screen's command, and the lines after it keep their place behind the key up.
TEST(EventTimetable, AWaitTakesItsCommandWhileTheLinesBeforeItAreStillToCome) {
  Fixture f;
  ASSERT_EQ(f.Load("wait main go\n"
                   "+2 key Enter down\n"
                   "+4 key Enter up\n"
                   "wait menu add_object\n"
                   "+1 close\n"
                   "+0 wait menu delete_object\n"
                   "+1 quit\n"),
            0);
  f.timetable->CommandDelivered("main", "go");
  f.PollUntil(2);
  EXPECT_EQ(f.timetable->Keys()[28], platform::kInputDown);
  f.timetable->CommandDelivered("menu", "add_object");  // delivered during pass 2
  auto seen = f.PollUntil(4);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(f.timetable->Keys()[28], 0) << "the key up still ran at its poll";
  seen = f.PollUntil(5);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 5) << "+1 from pass 4, which ran the last line before the wait";
  EXPECT_EQ(seen[0].second.type, WindowEventType::Close);
  // Met in the pass that ran the line before it, as a wait always was.
  f.timetable->CommandDelivered("menu", "delete_object");  // during pass 5
  seen = f.PollUntil(8);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 6);
  EXPECT_TRUE(f.timetable->Finished());
}

TEST(EventTimetable, InputLinesReachTheWrappedDevices) {
  Fixture f;
  ASSERT_EQ(f.Load("1 key Enter down\n"
                   "1 key NumPad 7 down\n"
                   "1 mouse 100 50\n"
                   "1 button 0 down\n"
                   "1 wheel 120\n"
                   "2 wheel -240\n"
                   "2 mouse 40 60\n"
                   "3 key Enter up\n"
                   "3 button 0 up\n"),
            0);
  auto backend = std::make_unique<platform::HeadlessInputSystem>();
  platform::HeadlessInputSystem* devices = backend.get();
  devices->Keyboard().Press(30);  // the backend's own key stays down beside the timetable's
  auto input = platform::WrapInputWithTimetable(std::move(backend), f.timetable);
  auto keyboard = input->CreateKeyboard();
  auto mouse = input->CreateMouse();
  ASSERT_TRUE(keyboard && mouse);
  // A device the backend refuses still reads the timetable.
  devices->Keyboard().SetAcquireFails(true);
  EXPECT_TRUE(keyboard->Acquire());
  EXPECT_TRUE(mouse->Acquire());

  platform::KeyStates keys{};
  platform::MouseState state;
  f.PollUntil(1);
  ASSERT_EQ(keyboard->Read(keys), platform::DeviceRead::Ok);
  EXPECT_EQ(keys[28], platform::kInputDown);
  EXPECT_EQ(keys[71], platform::kInputDown);
  EXPECT_EQ(keys[30], 0);  // the backend's keyboard was not taken, so only the timetable's
  ASSERT_EQ(mouse->Read(state), platform::DeviceRead::Ok);
  EXPECT_EQ(std::make_pair(state.dx, state.dy), std::make_pair(100, 50));
  EXPECT_EQ(state.wheel, 120);
  EXPECT_EQ(state.buttons[0], platform::kInputDown);

  f.PollUntil(2);
  ASSERT_EQ(mouse->Read(state), platform::DeviceRead::Ok);
  EXPECT_EQ(std::make_pair(state.dx, state.dy), std::make_pair(-60, 10));  // from (100, 50)
  EXPECT_EQ(state.wheel, -240);
  EXPECT_EQ(state.buttons[0], platform::kInputDown);

  f.PollUntil(3);
  devices->Keyboard().SetAcquireFails(false);
  keyboard->Acquire();
  ASSERT_EQ(keyboard->Read(keys), platform::DeviceRead::Ok);
  EXPECT_EQ(keys[28], 0);
  EXPECT_EQ(keys[30], platform::kInputDown);
  ASSERT_EQ(mouse->Read(state), platform::DeviceRead::Ok);
  EXPECT_EQ(std::make_pair(state.dx, state.wheel), std::make_pair(0, 0));
  EXPECT_EQ(state.buttons[0], 0);
}

TEST(EventTimetable, WindowWrapperGivesTheTimetablesEventsBeforeItsOwn) {
  Fixture f;
  ASSERT_EQ(f.Load("2 char 65\n"), 0);
  auto inner = std::make_unique<platform::HeadlessWindowSystem>();
  inner->Push(WindowEventType::FocusGained);
  inner->Push(WindowEventType::Close);
  platform::TimetableWindowSystem window(std::move(inner), f.timetable);
  WindowEvent event;
  ASSERT_TRUE(window.PollEvent(event));
  EXPECT_EQ(event.type, WindowEventType::FocusGained);
  ASSERT_TRUE(window.PollEvent(event));
  EXPECT_EQ(event.type, WindowEventType::Character);
  ASSERT_TRUE(window.PollEvent(event));
  EXPECT_EQ(event.type, WindowEventType::Close);
  EXPECT_EQ(f.timetable->Polls(), 3);
}

}  // namespace
