#pragma once
// The program's command line: the flags, their usage text, and the program's own lines to the
// terminal (the usage, a flag it cannot read, a game that cannot open its window).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct CPCommandLine {
  bool help = false;
  bool headless = false;  // --headless or KELVANE_HEADLESS=1
  // --fullscreen, --windowed or --exit: the launcher's answer, the dialog is then not shown.
  std::optional<int> launcherAnswer;
  // --seed=<n>: the engine generator's seed at start-up.
  std::optional<std::uint32_t> seed;
  // --fixed-step=<s>[,<s>...]: the clocks move on by s seconds per main-loop pass, the steps of a
  // list taken in turn, pass by pass; empty: the machine's clock.
  std::vector<std::uint64_t> fixedStepsMicroseconds;
  // What could not be read ("--seed=x"); empty when every flag was understood.
  std::string error;
};

CPCommandLine ReadCommandLine(int argc, const char* const* argv);

// The names of the subsystems a headless run makes fail (KELVANE_HEADLESS_FAIL), from a
// comma-separated list ("renderer,input").
std::set<std::string> ParseFailingList(const std::string& list);

const char* UsageText();
// The usage text on standard output.
void PrintUsage();
// One line "kelvane: <text>" on standard error: for what the player must see whatever the log
// does.
void PrintProblem(const std::string& text);
