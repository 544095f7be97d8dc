// The real program on a copy of the demo tree with one file broken: emptied, cut in half or
// garbled. A timetable plays the flow from the intro through the menus into a race on level1 and
// back out. With any file broken the program either plays on to its end or stops with a line in
// the log that names the file; it never crashes, hangs or trips a sanitizer.
//
// OneVariantPerKind runs one file of each kind (extension), its file and mutation chosen by
// KELVANE_HOSTILE_SEED (default 1); DISABLED_EveryFile (make hostile) runs every file with every
// mutation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "App/ProgramRunner.h"

namespace {

namespace fs = std::filesystem;

enum class Mutation { Empty, FirstHalf, Garbled };
constexpr Mutation kMutations[] = {Mutation::Empty, Mutation::FirstHalf, Mutation::Garbled};

const char* MutationName(Mutation mutation) {
  switch (mutation) {
    case Mutation::Empty:
      return "empty";
    case Mutation::FirstHalf:
      return "half";
    case Mutation::Garbled:
      return "garbled";
  }
  return "?";
}

// A small generator of its own, so the garbling stays the same whatever the engine's is.
std::uint64_t SplitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t NameHash(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// Up to 300 bytes, each flipped by a non-zero mask at a place the seed and the file's name pick.
std::string Mutated(std::string bytes, Mutation mutation, std::uint64_t seed,
                    const std::string& name) {
  switch (mutation) {
    case Mutation::Empty:
      return {};
    case Mutation::FirstHalf:
      bytes.resize(bytes.size() / 2);
      return bytes;
    case Mutation::Garbled: {
      if (bytes.empty()) return bytes;
      std::uint64_t state = seed ^ NameHash(name);
      const std::size_t flips = std::min<std::size_t>(300, bytes.size());
      for (std::size_t i = 0; i < flips; ++i) {
        const std::uint64_t r = SplitMix(state);
        bytes[r % bytes.size()] ^= static_cast<char>(1 + (r >> 32) % 255);
      }
      return bytes;
    }
  }
  return bytes;
}

std::uint64_t Seed() {
  const char* text = std::getenv("KELVANE_HOSTILE_SEED");
  return text && *text ? std::strtoull(text, nullptr, 10) : 1;
}

// Every file of the demo tree by its path relative to demo/, sorted.
std::vector<std::string> DemoFiles() {
  std::vector<std::string> files;
  std::error_code error;
  const fs::path root(KELVANE_DEMO_DIR);
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::string relative = fs::relative(it->path(), root).generic_string();
    if (it->path().filename() == ".gitignore") continue;
    files.push_back(relative);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Kind(const std::string& relative) {
  std::string extension = fs::path(relative).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension.empty() ? "none" : extension;
}

std::map<std::string, std::vector<std::string>> FilesByKind() {
  std::map<std::string, std::vector<std::string>> kinds;
  for (const std::string& file : DemoFiles()) kinds[Kind(file)].push_back(file);
  return kinds;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Polls at 1/60 s. The layout is 1024 x 768 centred on the 640 x 480 screen, so a button's
// middle (x, y) on the layout is at (x - 192, y - 144) on the screen. No line waits for a
// script: a broken script must not hold the run, which then ends with the closing window.
constexpr const char* kFlow =
    "# intro: any key\n"
    "5 key Space down\n"
    "7 key Space up\n"
    "# main menu: New game (512, 260)\n"
    "20 mouse 320 116\n"
    "22 button 0 down\n"
    "24 button 0 up\n"
    "# profile: a name, OK (512, 392)\n"
    "40 text ANN\n"
    "50 mouse 320 248\n"
    "52 button 0 down\n"
    "54 button 0 up\n"
    "# shop: Race (638, 603)\n"
    "70 mouse 446 459\n"
    "72 button 0 down\n"
    "74 button 0 up\n"
    "# race choice: Start (512, 447), level1\n"
    "90 mouse 320 303\n"
    "92 button 0 down\n"
    "94 button 0 up\n"
    "# nearly two seconds of the race on the autopilot, then Escape and Quit race (512, 434)\n"
    "120 key A down\n"
    "122 key A up\n"
    "200 key Esc down\n"
    "202 key Esc up\n"
    "220 mouse 320 290\n"
    "222 button 0 down\n"
    "224 button 0 up\n"
    "# main menu: Escape ends the game; the window closes in case it did not\n"
    "250 key Esc down\n"
    "252 key Esc up\n"
    "320 close\n";

struct Outcome {
  apptest::Run run;
  std::string fault;  // empty when the run plays on or names the file
};

// The first log line that names the file, if any.
std::string NamingLine(const apptest::Run& run, const std::string& broken) {
  const std::string name = Lower(fs::path(broken).filename().string());
  std::istringstream lines(run.log);
  for (std::string line; std::getline(lines, line);)
    if (Lower(line).find(name) != std::string::npos) return line;
  return "";
}

// Whether the run is acceptable with `broken` (a path under demo/) the broken file.
std::string Fault(const apptest::Run& run, const std::string& broken) {
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error"})
    if (run.log.find(report) != std::string::npos) return std::string("sanitizer: ") + report;
  if (run.exitCode == -2) return "killed by a signal or hung";
  if (run.exitCode == 0) return "";
  if (!NamingLine(run, broken).empty()) return "";
  return "exit " + std::to_string(run.exitCode) + " without a line naming " +
         fs::path(broken).filename().string();
}

Outcome RunFlow(const std::string& broken, Mutation mutation, std::uint64_t seed) {
  Outcome outcome;
  platform::TempDataTree tree;
  std::error_code error;
  fs::copy(KELVANE_DEMO_DIR, tree.Root(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  if (error) {
    outcome.fault = "copy: " + error.message();
    return outcome;
  }
  if (!broken.empty()) {
    std::optional<std::string> bytes = tree.ReadFile(broken);
    if (!bytes || !tree.WriteFile(broken, Mutated(*bytes, mutation, seed, broken))) {
      outcome.fault = "cannot break " + broken;
      return outcome;
    }
  }
  outcome.run = apptest::RunProgram(tree, {"--fixed-step=0.0166667", "--seed=1"}, kFlow, "",
                                    /*logToStderr=*/true);
  outcome.fault = Fault(outcome.run, broken);
  return outcome;
}

std::string Describe(const Outcome& outcome, const std::string& broken, Mutation mutation,
                     std::uint64_t seed) {
  std::ostringstream text;
  text << broken << " " << MutationName(mutation) << " (seed " << seed << "): " << outcome.fault
       << "\nexit " << outcome.run.exitCode << "\n--- log (last 4000 bytes)\n"
       << outcome.run.log.substr(outcome.run.log.size() > 4000 ? outcome.run.log.size() - 4000 : 0);
  return text.str();
}

// The timetable itself: on the intact tree it reaches the race, leaves it and ends the game.
TEST(HostileData, TheFlowReachesARaceOnLevel1AndEndsOnTheIntactTree) {
  const Outcome outcome = RunFlow("", Mutation::Empty, 0);
  const apptest::Run& run = outcome.run;
  ASSERT_EQ(run.exitCode, 0) << run.log;
  std::vector<std::string> steps;
  for (const std::string& line : run.record) {
    std::istringstream in(line);
    std::string frame, script, command, params;
    in >> frame >> script >> command;
    std::getline(in, params);
    if (!params.empty() && params[0] == ' ') params.erase(0, 1);
    if (script == "main" && (command == "menu" || command == "profile" || command == "shop" ||
                             command == "levels" || command == "pause"))
      steps.push_back(command + " " + params);
    // The race start tells the HUD.
    if (script == "gamemenu" && command == "init_game_interface")
      steps.push_back("gamemenu init_game_interface");
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"menu newgame", "profile ok", "shop race",
                                             "levels start,level1,3",
                                             "gamemenu init_game_interface", "pause quit"}))
      << ::testing::PrintToString(run.record);
  EXPECT_EQ(outcome.fault, "") << run.log;
}

struct Case {
  std::string file;
  Mutation mutation;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.file << " " << MutationName(c.mutation);
}

std::string CaseName(const std::string& prefix, const Case& c) {
  std::string name = prefix + c.file + "_" + MutationName(c.mutation);
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

class HostileFile : public ::testing::TestWithParam<Case> {};

TEST_P(HostileFile, PlaysOnOrEndsNamingTheFile) {
  const Case& c = GetParam();
  const std::uint64_t seed = Seed();
  const Outcome outcome = RunFlow(c.file, c.mutation, seed);
  EXPECT_EQ(outcome.fault, "") << Describe(outcome, c.file, c.mutation, seed);
  // How it went, for make hostile's tally.
  std::printf("[ verdict  ] %s %s: %s\n", c.file.c_str(), MutationName(c.mutation),
              outcome.run.exitCode == 0 ? "plays on"
                                        : ("ends: " + NamingLine(outcome.run, c.file)).c_str());
}

// One file of each kind; the seed turns which file and which mutation.
std::vector<Case> OnePerKind() {
  std::vector<Case> cases;
  const std::uint64_t seed = Seed();
  std::size_t index = 0;
  for (const auto& [kind, files] : FilesByKind()) {
    std::uint64_t state = seed ^ NameHash(kind);
    cases.push_back({files[SplitMix(state) % files.size()], kMutations[(seed + index) % 3]});
    ++index;
  }
  return cases;
}

// Garbled first: the shards then meet the likeliest faults early.
std::vector<Case> Everything() {
  std::vector<Case> cases;
  for (Mutation mutation : {Mutation::Garbled, Mutation::FirstHalf, Mutation::Empty})
    for (const std::string& file : DemoFiles()) cases.push_back({file, mutation});
  return cases;
}

// Named by kind only, so that a test's name stays the same whatever the seed picks.
INSTANTIATE_TEST_SUITE_P(OneVariantPerKind, HostileFile, ::testing::ValuesIn(OnePerKind()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return Kind(info.param.file);
                         });
INSTANTIATE_TEST_SUITE_P(DISABLED_EveryFile, HostileFile, ::testing::ValuesIn(Everything()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return CaseName("", info.param);
                         });

}  // namespace
