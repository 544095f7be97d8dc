#pragma once
// Playtests on the real program: races in one sitting through the demo's own menus, driven by
// route_driver.lua (beside this file) in place of the demo car's script, and what each race came
// to, read from the run's record.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "App/ProgramRunner.h"

namespace playtest {

// The fixed step playtests run at unless they say otherwise: frames of the record times this are
// race seconds.
inline constexpr double kStep = 1.0 / 60.0;
inline constexpr const char* kStepFlag = "0.0166667";

// Seconds between two passes of a run whose --fixed-step was `steps` (one step, or a list the
// passes take in turn).
class StepClock {
 public:
  explicit StepClock(const std::string& steps) {
    std::istringstream in(steps);
    for (std::string step; std::getline(in, step, ',');) steps_.push_back(std::atof(step.c_str()));
    for (double step : steps_) cycle_ += step;
  }
  double Seconds(long from, long to) const {
    if (steps_.empty() || to <= from) return 0;
    return At(to) - At(from);
  }

 private:
  // The clock at the start of pass n.
  double At(long n) const {
    const long count = static_cast<long>(steps_.size());
    double seconds = static_cast<double>(n / count) * cycle_;
    for (long i = 0; i < n % count; ++i) seconds += steps_[static_cast<std::size_t>(i)];
    return seconds;
  }
  std::vector<double> steps_;
  double cycle_ = 0;
};

// Screen points of the 1024 x 768 layout's buttons on the 640 x 480 headless screen.
inline constexpr const char* kShopRace = "446 459";
inline constexpr const char* kLevel1 = "215 123";
inline constexpr const char* kLevel2 = "425 123";
inline constexpr const char* kLapsDown = "215 213";
inline constexpr const char* kLapsUp = "425 213";
inline constexpr const char* kStart = "320 303";
inline constexpr const char* kResultsContinue = "320 440";

// Copies the driver over the copied tree's car script; false when the source tree is unknown.
inline bool InstallRouteDriver(const platform::TempDataTree& tree) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  if (!source) return false;
  std::error_code error;
  std::filesystem::copy_file(std::filesystem::path(source) / "tests/App/Playtest/route_driver.lua",
                             std::filesystem::path(tree.Root()) / "Data/Scripts/jeep.lua",
                             std::filesystem::copy_options::overwrite_existing, error);
  return !error;
}

// The season's watchers take the places of the car's and the shop's scripts, which stay beside
// them as demo_jeep.lua and demo_shop.lua for the watchers to run. Empty when it worked, else what
// failed.
inline std::string InstallSeasonWatchers(const platform::TempDataTree& tree) {
  namespace fs = std::filesystem;
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  if (!source) return "KELVANE_TEST_SOURCE_DIR is not set";
  const fs::path scripts = fs::path(tree.Root()) / "Data/Scripts";
  const fs::path watchers = fs::path(source) / "tests/App/Playtest";
  std::error_code error;
  for (const auto& [script, watcher] :
       {std::pair{"jeep", "season_car.lua"}, std::pair{"shop", "season_shop.lua"}}) {
    fs::copy_file(scripts / (std::string(script) + ".lua"),
                  scripts / ("demo_" + std::string(script) + ".lua"), error);
    if (!error)
      fs::copy_file(watchers / watcher, scripts / (std::string(script) + ".lua"),
                    fs::copy_options::overwrite_existing, error);
    if (error) return std::string(script) + ".lua: " + error.message();
  }
  return "";
}

// Timetable lines after one "wait" (given, or the one the text so far ends with): their "+n"
// counts passes from that wait, so each click of a screen goes after the one before it.
class Steps {
 public:
  explicit Steps(const std::string& wait = "") : text_(wait.empty() ? "" : "wait " + wait + "\n") {}
  Steps& Click(const char* point) {
    Line("mouse " + std::string(point));
    Line("button 0 down");
    Line("button 0 up");
    return *this;
  }
  Steps& Key(const char* key) {
    Line(std::string("key ") + key + " down");
    Line(std::string("key ") + key + " up");
    return *this;
  }
  // Passes of nothing before the next line.
  Steps& Pause(int passes) {
    at_ += passes;
    return *this;
  }
  const std::string& Text() const { return text_; }

 private:
  void Line(const std::string& line) {
    at_ += 3;
    text_ += "+" + std::to_string(at_) + " " + line + "\n";
  }
  std::string text_;
  int at_ = 2;
};

// From the shop (the text so far ends waiting for it): the race screen, the level, the laps (the
// screen starts at 3 and keeps what was chosen last, so `lapsFrom` says where it stands), Start;
// then the results' Continue back to the shop. `carLines` follow the car's arrival on the road
// (the autopilot key, say). `startDelay` passes go by on the race screen first: the level seeds
// its random numbers from the clock as it loads, so a later start draws other bonuses.
inline std::string RaceFromShop(int level, int laps, int lapsFrom = 3,
                                const std::string& carLines = "", int startDelay = 0) {
  Steps choose("levels add_object");
  choose.Pause(startDelay);
  choose.Click(level == 2 ? kLevel2 : kLevel1);
  for (int n = lapsFrom; n > laps; --n) choose.Click(kLapsDown);
  for (int n = lapsFrom; n < laps; ++n) choose.Click(kLapsUp);
  choose.Click(kStart);
  return Steps().Click(kShopRace).Text() + choose.Text() + "wait jeep add_object\n" + carLines +
         Steps("results add_object").Click(kResultsContinue).Text() + "wait shop add_object\n";
}

// The timetable's end, from the shop: Escape to the menu, where Escape asks whether to quit and
// Left chooses Yes (the question opens on No) and Enter answers.
inline std::string ShopToQuit() {
  return Steps().Key("Esc").Text() +
         Steps("menu add_object").Key("Esc").Pause(6).Key("Left").Key("Enter").Text();
}

// A new profile's one race from the shop (RaceFromShop's arguments), then quit, at the fixed step
// (or the steps given, as --fixed-step takes them).
inline apptest::Run RunOneRace(const platform::TempDataTree& tree, int level, int laps,
                               const std::string& carLines = "", int seed = 1, int startDelay = 0,
                               int timeoutSeconds = 1500, const std::string& steps = kStepFlag) {
  const std::string timetable = std::string(apptest::kIntroToNewProfileAnn) +
                                RaceFromShop(level, laps, 3, carLines, startDelay) + ShopToQuit();
  return apptest::RunProgram(tree, {"--fixed-step=" + steps, "--seed=" + std::to_string(seed)},
                             timetable, "", /*logToStderr=*/true, /*onScreen=*/false,
                             timeoutSeconds);
}

// What one race of a run came to.
struct Race {
  long startFrame = -1, endFrame = -1;  // the car's "add_object" and "game_over"
  long goFrame = -1;                    // the countdown's end ("countdown" "0"), when there is one
  std::string place;                    // "1st", "2nd", "3rd", or "" for a fourth place
  std::string outcome;                  // "finish!" or "lost!"
  int laps = 0;                         // lap messages the player got
  // From the start (the countdown's end) to "game_over".
  double Seconds() const { return (endFrame - (goFrame >= 0 ? goFrame : startFrame)) * kStep; }
};

// The races of a run in order, from the delivered commands of its record.
inline std::vector<Race> Races(const apptest::Run& run) {
  std::vector<Race> races;
  for (const std::string& line : run.record) {
    std::istringstream in(line);
    std::string frameText, script, command, params;
    if (!(in >> frameText >> script >> command)) continue;
    if (frameText.find_first_not_of("0123456789") != std::string::npos) continue;
    std::getline(in, params);
    if (!params.empty() && params.front() == ' ') params.erase(0, 1);
    const long frame = std::atol(frameText.c_str());
    if (script == "jeep" && command == "add_object") {
      races.emplace_back();
      races.back().startFrame = frame;
    }
    if (races.empty() || races.back().endFrame >= 0) continue;
    Race& race = races.back();
    if (script == "jeep" && command == "game_over") race.endFrame = frame;
    if (script == "game_interface" && command == "place") race.place = params;
    if (script == "game_interface" && command == "countdown" && params == "0" && race.goFrame < 0)
      race.goFrame = frame;
    if (script == "game_interface" && command == "show_message") {
      if (params == "finish!" || params == "lost!") race.outcome = params;
      if (params == "krug_proiden!" || params == "posledniy_krug!") ++race.laps;
    }
  }
  return races;
}

// The run ended cleanly with exactly one race, which ended; that race in `race`.
inline void ExpectOneEndedRace(const apptest::Run& run, Race& race) {
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const std::vector<Race> races = Races(run);
  ASSERT_EQ(races.size(), 1u);
  ASSERT_GE(races[0].endFrame, 0) << "the race never ended";
  race = races[0];
}

// A "damage" command the player's car's script got during its race.
struct CarHit {
  long frame = 0;
  double amount = 0;
};

// The "damage" commands the car's script got from its arrival to the end of its race.
inline std::vector<CarHit> CarHitsDuringTheRace(const apptest::Run& run) {
  std::vector<CarHit> hits;
  bool racing = false;
  for (const std::string& line : run.record) {
    std::istringstream in(line);
    long frame = 0;
    std::string script, command;
    if (!(in >> frame >> script >> command) || script != "jeep") continue;
    if (command == "add_object") racing = true;
    if (command == "game_over") racing = false;
    CarHit hit{frame, 0};
    if (racing && command == "damage" && (in >> hit.amount)) hits.push_back(hit);
  }
  return hits;
}

// The place as a number: 4 for a race without one.
inline int PlaceNumber(const Race& race) {
  if (race.place == "1st") return 1;
  if (race.place == "2nd") return 2;
  if (race.place == "3rd") return 3;
  return 4;
}

}  // namespace playtest
