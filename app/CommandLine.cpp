/*
 * Turns the program's arguments into a CPCommandLine and holds the texts written back to the
 * terminal. ReadCommandLine leaves the headless and launcher flags to the platform layer, which is
 * given the same arguments, and reads help, seed and steps itself through small parsers that
 * accept a value whole or not at all. A bad value does not stop the reading: the first one is
 * noted in error for the caller.
 */
#include "app/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/TextReader.h"
#include "Platform/Dialogs/Dialogs.h"
#include "Platform/Platform.h"

namespace {

// UsageText states this limit and the next as 10 and 64, so the text and the numbers must change
// together.
constexpr double kLongestFixedStep = 10.0;  // seconds
constexpr std::size_t kMostFixedSteps = 64;

// The text after "<flag>=" when the argument is that flag.
const char* ValueOf(const char* argument, const char* flag) {
  const std::size_t length = std::strlen(flag);
  // The '=' check keeps longer names apart: "--seedling=3" begins with "--seed" but goes on with
  // 'l', giving null. "--seed=" gives an empty text, which the readers refuse.
  if (std::strncmp(argument, flag, length) != 0 || argument[length] != '=') return nullptr;
  return argument + length + 1;
}

std::optional<std::uint32_t> ReadSeed(const char* text) {
  // strtoull would accept a minus sign and wrap the number round, so signs are refused first.
  if (!*text || *text == '-' || *text == '+' || *text == ' ') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  // Text left over, as in "12x", is refused; so is 4294967296, one past the largest 32-bit seed.
  if (errno != 0 || *end || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint64_t> ReadStep(const char* text) {
  if (!*text || *text == ' ') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double seconds = std::strtod(text, &end);
  // NaN slips through both range comparisons, since each is false for it, so isfinite has to be
  // asked as well.
  if (errno != 0 || *end || !std::isfinite(seconds) || seconds <= 0.0 ||
      seconds > kLongestFixedStep)
    return std::nullopt;
  auto microseconds = static_cast<std::uint64_t>(std::llround(seconds * 1e6));
  // A step below half a microsecond, such as 0.0000001, rounds to 0 and would not move the clocks;
  // 0.0166667 becomes 16667.
  if (microseconds == 0) return std::nullopt;
  return microseconds;
}

// A comma-separated list of steps, each read as one --fixed-step value; empty when any one cannot
// be read.
std::vector<std::uint64_t> ReadSteps(const char* text) {
  std::vector<std::uint64_t> steps;
  std::string rest(text);
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a comma substr takes all that is left, so the last step needs no special case.
    // "0.01,0.02" gives 10000 and 20000; an empty piece, as after a trailing comma, fails the
    // whole list.
    const std::optional<std::uint64_t> step = ReadStep(rest.substr(0, comma).c_str());
    // The count is checked before adding, so 64 steps pass and a 65th empties the list.
    if (!step || steps.size() >= kMostFixedSteps) return {};
    steps.push_back(*step);
    if (comma == std::string::npos) return steps;
    rest.erase(0, comma + 1);
  }
}

}  // namespace

CPCommandLine ReadCommandLine(int argc, const char* const* argv) {
  CPCommandLine line;
  line.headless = platform::HeadlessRequested(argc, argv);
  line.launcherAnswer = platform::LauncherAnswerFromCommandLine(argc, argv);
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!argument) continue;
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      line.help = true;
    } else if (const char* seed = ValueOf(argument, "--seed")) {
      // A repeated flag replaces the earlier value, but error keeps the first failure: "--seed=x
      // --seed=5" ends with seed 5 and error "--seed=x".
      line.seed = ReadSeed(seed);
      if (!line.seed && line.error.empty()) line.error = argument;
    } else if (const char* step = ValueOf(argument, "--fixed-step")) {
      line.fixedStepsMicroseconds = ReadSteps(step);
      if (line.fixedStepsMicroseconds.empty() && line.error.empty()) line.error = argument;
    }
  }
  return line;
}

const char* UsageText() {
  return "usage: kelvane [--headless] [--windowed | --fullscreen | --exit] [--seed=<n>]\n"
         "               [--fixed-step=<seconds>[,<seconds>...]] [--help]\n"
         "\n"
         "Starts the game in the current folder, which holds its data tree (Data\\, config.cfg).\n"
         "\n"
         "  --headless            no window, sound card or dialog: everything is only recorded\n"
         "  --windowed            play in a window without showing the launcher\n"
         "  --fullscreen          play full screen without showing the launcher\n"
         "  --exit                answer the launcher with Exit\n"
         "  --seed=<n>            seed the engine's random generator with n (0 to 4294967295)\n"
         "  --fixed-step=<s>      every main-loop pass moves the clocks on by s seconds\n"
         "                        (0 < s <= 10); local time starts at 2000-01-01 12:00\n"
         "  --fixed-step=<s1>,<s2>,...  the passes take these steps in turn, the list\n"
         "                        over and over (uneven frames; at most 64 steps)\n"
         "  --help                print this text and end\n"
         "\n"
         "Environment:\n"
         "  KELVANE_HEADLESS=1          as --headless\n"
         "  KELVANE_LOG=stderr          write the engine's reports (platform, sound and script\n"
         "                              errors) to standard error\n"
         "  KELVANE_RECORD=<file>       append the start-up's milestones, the commands given to\n"
         "                              scripts, pose hashes, screenshots and links opened\n"
         "  KELVANE_HEAP_EVERY=<n>      every n frames, record the live heap after a full\n"
         "                              collection in every script state\n"
         "  KELVANE_HEADLESS_EVENTS=<file>  what the user does, one line each, counted in passes\n"
         "                              (\"<pass> close\", \"<pass> key Enter down\",\n"
         "                              \"+2 mouse 10 20\", \"<pass> screenshot menu.png\",\n"
         "                              \"wait menu start\", ...)\n"
         "  KELVANE_HEADLESS_FAIL=<list>    headless: subsystems whose start fails\n"
         "                              (\"renderer\", \"input\", comma-separated)\n"
         "  KELVANE_UNCAPPED=1          draw frames as fast as possible instead of at the\n"
         "                              display's refresh, also those that repeat the\n"
         "                              picture on screen (benchmarks)\n";
}

std::set<std::string> ParseFailingList(const std::string& list) {
  // The set merges repeats and empty names are skipped, so "input,,input" gives just "input".
  std::set<std::string> names;
  CPTokenizer tokens(list, ",");
  std::string name;
  while (tokens.NextToken(name))
    if (!name.empty()) names.insert(name);
  return names;
}

void PrintUsage() { std::fputs(UsageText(), stdout); }

// The text is an argument, not the format, so a percent sign in it prints as it is.
void PrintProblem(const std::string& text) { std::fprintf(stderr, "kelvane: %s\n", text.c_str()); }
