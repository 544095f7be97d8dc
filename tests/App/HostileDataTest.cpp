// The real program on a copy of the demo tree with one file broken: emptied, cut in half or
// garbled. A timetable plays a flow through the game: the race flow goes from the intro through the
// menus into a race on level1 and back out; the tour goes through the options, a new profile, the
// load screen, a race on level2 restarted and quit, a time-attack lap to its results and a second
// attempt against the ghost. Each file is broken in the flow that reads it. With any file broken
// the program either plays on to its end or stops with a line in the log that names the file; it
// never crashes, hangs or trips a sanitizer.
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
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "App/ProgramRunner.h"

namespace {

namespace fs = std::filesystem;

// Deep stands for a hostile XML text: nested far deeper than a parser's recursion can take.
// AbsurdRate stands for a video whose sound claims 1,140,872,738 samples a second.
enum class Mutation { Empty, FirstHalf, Garbled, Deep, AbsurdRate };
constexpr Mutation kMutations[] = {Mutation::Empty, Mutation::FirstHalf, Mutation::Garbled};

const char* MutationName(Mutation mutation) {
  switch (mutation) {
    case Mutation::Empty:
      return "empty";
    case Mutation::FirstHalf:
      return "half";
    case Mutation::Garbled:
      return "garbled";
    case Mutation::Deep:
      return "deep";
    case Mutation::AbsurdRate:
      return "absurd rate";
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
    case Mutation::Deep: {
      std::string deep;
      for (int i = 0; i < 60000; ++i) deep += "<a>";
      return deep;
    }
    case Mutation::AbsurdRate: {
      // The sound's WAVEFORMATEX follows the second "strf" and its size; its rate is at +12.
      std::size_t at = std::string::npos;
      for (int n = 0; n < 2; ++n) at = bytes.find("strf", at == std::string::npos ? 0 : at + 4);
      if (at == std::string::npos || at + 16 > bytes.size()) return {};
      const std::uint32_t rate = 1140872738u;
      for (int i = 0; i < 4; ++i) bytes[at + 12 + i] = static_cast<char>(rate >> (8 * i));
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
constexpr const char* kRaceFlow =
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
    "# main menu: Escape asks, Left goes to Yes, Enter answers; the window closes in case it did\n"
    "# not end\n"
    "250 key Esc down\n"
    "252 key Esc up\n"
    "255 key Left down\n"
    "257 key Left up\n"
    "260 key Enter down\n"
    "262 key Enter up\n"
    "320 close\n";

// The autopilot key toggles, and the car script may keep its state from one race to the next:
// each race turns it on and, unless the race runs to its end, off again before it is left.
constexpr const char* kTourFlow =
    "# intro: any key\n"
    "5 key Space down\n"
    "7 key Space up\n"
    "# main menu: Options (512, 452)\n"
    "20 mouse 320 308\n"
    "22 button 0 down\n"
    "24 button 0 up\n"
    "# options: sound up (481, 225), difficulty up (481, 325), the first action (672, 220) to W,\n"
    "# Save (300, 592)\n"
    "40 mouse 289 81\n"
    "42 button 0 down\n"
    "44 button 0 up\n"
    "50 mouse 289 181\n"
    "52 button 0 down\n"
    "54 button 0 up\n"
    "60 mouse 480 76\n"
    "62 button 0 down\n"
    "64 button 0 up\n"
    "70 key W down\n"
    "72 key W up\n"
    "80 mouse 108 448\n"
    "82 button 0 down\n"
    "84 button 0 up\n"
    "# main menu: New game (512, 260); profile: a name, OK (512, 392); it writes save0.sav\n"
    "100 mouse 320 116\n"
    "102 button 0 down\n"
    "104 button 0 up\n"
    "120 text ANN\n"
    "130 mouse 320 248\n"
    "132 button 0 down\n"
    "134 button 0 up\n"
    "# shop: Escape to the main menu; Load game (512, 308); the first slot (512, 278)\n"
    "150 key Esc down\n"
    "152 key Esc up\n"
    "170 mouse 320 164\n"
    "172 button 0 down\n"
    "174 button 0 up\n"
    "190 mouse 320 134\n"
    "192 button 0 down\n"
    "194 button 0 up\n"
    "# shop: Race (638, 603); race choice: level2 (617, 267), Start (512, 447)\n"
    "210 mouse 446 459\n"
    "212 button 0 down\n"
    "214 button 0 up\n"
    "230 mouse 425 123\n"
    "232 button 0 down\n"
    "234 button 0 up\n"
    "240 mouse 320 303\n"
    "242 button 0 down\n"
    "244 button 0 up\n"
    "# level2: a second on the autopilot, Escape, Restart (512, 374); again, then Quit race\n"
    "270 key A down\n"
    "272 key A up\n"
    "320 key A down\n"
    "322 key A up\n"
    "330 key Esc down\n"
    "332 key Esc up\n"
    "350 mouse 320 230\n"
    "352 button 0 down\n"
    "354 button 0 up\n"
    "380 key A down\n"
    "382 key A up\n"
    "420 key A down\n"
    "422 key A up\n"
    "430 key Esc down\n"
    "432 key Esc up\n"
    "450 mouse 320 290\n"
    "452 button 0 down\n"
    "454 button 0 up\n"
    "# main menu: Time attack (512, 404); after the three seconds' countdown, one lap on the\n"
    "# autopilot ends near poll 2660 and the results show three seconds later\n"
    "480 mouse 320 260\n"
    "482 button 0 down\n"
    "484 button 0 up\n"
    "510 key A down\n"
    "512 key A up\n"
    "# results: Continue (512, 584) saves; shop: Escape; Time attack again, against the ghost\n"
    "2900 mouse 320 440\n"
    "2902 button 0 down\n"
    "2904 button 0 up\n"
    "2930 key Esc down\n"
    "2932 key Esc up\n"
    "2950 mouse 320 260\n"
    "2952 button 0 down\n"
    "2954 button 0 up\n"
    "# Escape, Quit race; in the main menu Escape asks, Left goes to Yes, Enter answers\n"
    "3000 key Esc down\n"
    "3002 key Esc up\n"
    "3020 mouse 320 290\n"
    "3022 button 0 down\n"
    "3024 button 0 up\n"
    "3050 key Esc down\n"
    "3052 key Esc up\n"
    "3055 key Left down\n"
    "3057 key Left up\n"
    "3060 key Enter down\n"
    "3062 key Enter up\n"
    "3150 close\n";

// The headless program plays no video file (a stand-in decoder makes up its frames): the intro's
// video is broken on the real backends, in a window on SDL's offscreen driver. The video lasts
// three seconds, then the main menu shows.
constexpr const char* kIntroFlow =
    "240 key Esc down\n"
    "242 key Esc up\n"
    "320 close\n";

struct Flow {
  const char* name;
  const char* timetable;
  // A run that spins is stopped by its processor time, one that blocks by the wall clock: a
  // loaded machine may stretch a run's wall time many times over.
  unsigned cpuSeconds;
  unsigned wallSeconds;
  bool onScreen;
};
// Processor time under the sanitizers: race flow about 9 s, tour 45 s, intro on screen 22 s.
const Flow kRace{"race", kRaceFlow, 60, 600, false};
const Flow kTour{"tour", kTourFlow, 240, 1200, false};
const Flow kIntro{"intro on screen", kIntroFlow, 120, 600, true};

// The files only the tour reads, or whose script runs only there: the screens it alone shows,
// level2, the ghost and the bonuses its races drop. Every other file is broken in the race flow.
constexpr const char* kTourFiles[] = {
    "Data/Clouds/skyscape2.txt",       "Data/Interface/load1024.int",
    "Data/Interface/options1024.int",  "Data/Interface/results1024.int",
    "Data/Levels/level2.lvl",          "Data/Levels/level2_mission.txt",
    "Data/Meshes/bonus_brake.p3d",     "Data/Meshes/bonus_brake.rdf",
    "Data/Meshes/bonus_remont.p3d",    "Data/Meshes/bonus_remont.rdf",
    "Data/Meshes/democar_.rdf",        "Data/Meshes/level2.msh",
    "Data/Meshes/level2.rdf",          "Data/Meshes/road_phys2.msh",
    "Data/Meshes/road_phys2.rdf",      "Data/Scripts/load.lua",
    "Data/Scripts/options.lua",        "Data/Scripts/results.lua",
    "Data/Textures/bonus_base.tga",    "Data/Textures/bonus_remont.tga",
    "Data/Textures/democar_ghost.tga", "Data/Textures/glow_slow.tga",
    "Data/Textures/level2/color.dds",  "Data/Textures/level2/detail1.dds",
    "Data/Textures/level2/map.tga",    "Data/Textures/sky_moon2.tga",
};

const Flow& FlowFor(const std::string& file) {
  if (file == "Data/Video/demo.avi") return kIntro;
  for (const char* tourFile : kTourFiles)
    if (file == tourFile) return kTour;
  return kRace;
}

struct Outcome {
  apptest::Run run;
  std::string fault;     // empty when the run plays on or names the file
  std::string shopFile;  // Data/Saves/shop.txt after the run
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

// `prepare` may change the tree further before the run; false stops it.
Outcome RunFlow(const Flow& flow, const std::string& broken, Mutation mutation, std::uint64_t seed,
                const std::function<bool(platform::TempDataTree&)>& prepare = {}) {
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
  if (prepare && !prepare(tree)) {
    outcome.fault = "cannot prepare the tree";
    return outcome;
  }
  outcome.run =
      apptest::RunProgram(tree, {"--fixed-step=0.0166667", "--seed=1"}, flow.timetable, "",
                          /*logToStderr=*/true, flow.onScreen, flow.wallSeconds, flow.cpuSeconds);
  outcome.fault = Fault(outcome.run, broken);
  outcome.shopFile = tree.ReadFile("Data/Saves/shop.txt").value_or("");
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

// The steps a run took: the commands the screens sent "main" (and the race start's to the HUD,
// the key bound in the options), as "<command> <params>".
std::vector<std::string> Steps(const apptest::Run& run) {
  static const char* const kMainCommands[] = {"menu",   "options", "profile", "load",        "shop",
                                              "levels", "pause",   "results", "race_outcome"};
  std::vector<std::string> steps;
  for (const std::string& line : run.record) {
    std::istringstream in(line);
    std::string frame, script, command, params;
    in >> frame >> script >> command;
    std::getline(in, params);
    if (!params.empty() && params[0] == ' ') params.erase(0, 1);
    if (script == "main" && std::find(std::begin(kMainCommands), std::end(kMainCommands),
                                      command) != std::end(kMainCommands))
      steps.push_back(command + " " + params);
    if (script == "gamemenu" && command == "init_game_interface")
      steps.push_back("gamemenu init_game_interface");
    if (script == "options" && command == "key_assign") steps.push_back("key_assign " + params);
  }
  return steps;
}

// The timetables themselves: on the intact tree each reaches what it is for and ends the game.
TEST(HostileData, TheRaceFlowReachesARaceOnLevel1AndEndsOnTheIntactTree) {
  const Outcome outcome = RunFlow(kRace, "", Mutation::Empty, 0);
  const apptest::Run& run = outcome.run;
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(Steps(run), (std::vector<std::string>{
                            "menu newgame", "profile ok", "shop race", "levels start,level1,3",
                            "gamemenu init_game_interface", "pause quit", "menu quit"}))
      << ::testing::PrintToString(run.record);
  EXPECT_EQ(outcome.fault, "") << run.log;
}

TEST(HostileData, TheTourReachesOptionsLoadLevel2TimeAttackAndResultsOnTheIntactTree) {
  const Outcome outcome = RunFlow(kTour, "", Mutation::Empty, 0);
  const apptest::Run& run = outcome.run;
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const std::string hud = "gamemenu init_game_interface";
  EXPECT_EQ(Steps(run), (std::vector<std::string>{"menu options",
                                                  "key_assign W,false",
                                                  "options save",
                                                  "menu newgame",
                                                  "profile ok",
                                                  "menu loadgame",
                                                  "load 0",
                                                  "shop race",
                                                  "levels start,level2,3",
                                                  hud,
                                                  "pause restart",
                                                  hud,
                                                  "pause quit",
                                                  "menu timeattack",
                                                  hud,
                                                  "race_outcome finish!",
                                                  "results continue",
                                                  "menu timeattack",
                                                  hud,
                                                  "pause quit",
                                                  "menu quit"}))
      << ::testing::PrintToString(run.record);
  EXPECT_EQ(outcome.fault, "") << run.log;
}

// The car's description nested 60,000 deep, alone and behind each of three markups that ended
// sooner for the parser than for a depth check that once stood in front of it: refused with a line
// that names it, and the race still loads, plays and is left.
class DeepDescription : public ::testing::TestWithParam<const char*> {};

TEST_P(DeepDescription, IsRefusedAndTheRacePlaysOn) {
  const std::string file = "Data/Descriptions/democar.xml";
  const Outcome outcome = RunFlow(kRace, "", Mutation::Empty, 0, [&](platform::TempDataTree& tree) {
    return tree.WriteFile(file, GetParam() + Mutated("", Mutation::Deep, 0, file));
  });
  const apptest::Run& run = outcome.run;
  EXPECT_EQ(outcome.fault, "") << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_NE(run.log.find("description democar.xml is "), std::string::npos) << run.log;
  EXPECT_EQ(Steps(run), (std::vector<std::string>{
                            "menu newgame", "profile ok", "shop race", "levels start,level1,3",
                            "gamemenu init_game_interface", "pause quit", "menu quit"}))
      << ::testing::PrintToString(run.record);
}

INSTANTIATE_TEST_SUITE_P(HostileData, DeepDescription,
                         ::testing::Values("", "<?pi >", "<?xml version=\"1.0\">", "<?>"));

// The intro's video with a sound that claims 1,140,872,738 Hz, on the real backends: the sound is
// refused before a resampler is made for it (one took seconds and hundreds of megabytes), the
// picture plays silent to its end and the main menu follows.
TEST(HostileData, AVideoWhoseSoundClaimsAnAbsurdRatePlaysWithoutItsSound) {
  const Outcome outcome = RunFlow(kIntro, "Data/Video/demo.avi", Mutation::AbsurdRate, 0);
  EXPECT_EQ(outcome.fault, "") << outcome.run.log;
  EXPECT_EQ(outcome.run.exitCode, 0) << outcome.run.log;
  EXPECT_NE(outcome.run.log.find("demo.avi: sound of 1140872738 Hz and 1 channels refused"),
            std::string::npos)
      << outcome.run.log;
  // The three seconds' video at 60 polls a second, then the menu: as on the intact tree.
  const std::vector<std::string>& record = outcome.run.record;
  auto at = [&record](const std::string& line) {
    return std::any_of(record.begin(), record.end(),
                       [&line](const std::string& r) { return r.rfind(line, 0) == 0; });
  };
  EXPECT_TRUE(at("181 intro delete_object") && at("181 menu add_object"))
      << ::testing::PrintToString(record);
}

// The menus' music track replaced by a WAV whose header claims 1,140,872,738 Hz (the decoder goes
// by the bytes, not the name): refused as the video's sound is, and the menu plays on without it.
TEST(HostileData, AMusicTrackThatClaimsAnAbsurdRateIsRefusedAndTheMenuPlaysOn) {
  const Outcome outcome = RunFlow(kIntro, "", Mutation::Empty, 0, [](platform::TempDataTree& tree) {
    std::string wav;
    auto put = [&wav](std::uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>(value >> (8 * i)));
    };
    const std::uint32_t rate = 1140872738u, data = 4000;
    wav += "RIFF";
    put(36 + data, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM, stereo, 16 bits
    put(2, 2);
    put(rate, 4);
    put(rate * 4, 4);
    put(4, 2);
    put(16, 2);
    wav += "data";
    put(data, 4);
    wav.append(data, '\0');
    return tree.WriteFile("Data/Music/theme.ogg", wav);
  });
  EXPECT_EQ(outcome.fault, "") << outcome.run.log;
  EXPECT_EQ(outcome.run.exitCode, 0) << outcome.run.log;
  EXPECT_NE(outcome.run.log.find("theme.ogg: sound of 1140872738 Hz and 2 channels refused"),
            std::string::npos)
      << outcome.run.log;
}

// A disk that takes no more bytes under the shop file's writes: the race flow plays on and every
// profile's money and set-up stay as they were.
TEST(HostileData, AFullDiskUnderTheShopFileLosesNoProfile) {
  const std::string kept = "OLD\t1234.00\tlgun\t\t\t\t\t\t\t\t\t0\t\n";
  const Outcome outcome = RunFlow(kRace, "", Mutation::Empty, 0, [&](platform::TempDataTree& tree) {
    std::error_code error;
    fs::create_symlink("/dev/full", tree.NativePath("Data/Saves/shop.txt.new"), error);
    return !error && tree.WriteFile("Data/Saves/shop.txt", kept);
  });
  EXPECT_EQ(outcome.fault, "") << outcome.run.log;
  EXPECT_EQ(outcome.run.exitCode, 0) << outcome.run.log;
  EXPECT_EQ(outcome.shopFile, kept);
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
  const Flow& flow = FlowFor(c.file);
  const Outcome outcome = RunFlow(flow, c.file, c.mutation, seed);
  EXPECT_EQ(outcome.fault, "") << flow.name << " flow, "
                               << Describe(outcome, c.file, c.mutation, seed);
  // How it went, for make hostile's tally.
  std::printf("[ verdict  ] %s %s (%s): %s\n", c.file.c_str(), MutationName(c.mutation), flow.name,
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
  for (const std::string& file : DemoFiles())
    if (Kind(file) == "xml") cases.push_back({file, Mutation::Deep});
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
