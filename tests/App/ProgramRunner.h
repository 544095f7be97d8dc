#pragma once
// Runs the real program binary headless in a data tree and reads what it left behind.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Files/Scramble.h"
#include "Platform/FileSystem/TempDataTree.h"

namespace apptest {

// Timetable lines from the intro through a new profile "ANN" to the shop it opens. Screen points
// are the 1024 x 768 layout's button centres on the 640 x 480 headless screen: (x - 192, y - 144).
inline constexpr const char* kIntroToNewProfileAnn =
    "wait intro add_object\n"
    "+5 key Space down\n"
    "+7 key Space up\n"
    "wait menu add_object\n"
    "+5 mouse 320 116\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "wait profile add_object\n"
    "+5 text ANN\n"
    "+8 mouse 320 248\n"
    "+10 button 0 down\n"
    "+12 button 0 up\n"
    "wait shop add_object\n";

// Copies the source tree's demo/ into `tree`: nullopt when KELVANE_TEST_SOURCE_DIR is not set (the
// caller skips), else the copy's error message, empty when it worked.
inline std::optional<std::string> CopyDemoTree(const platform::TempDataTree& tree) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  if (!source) return std::nullopt;
  std::error_code error;
  std::filesystem::copy(
      std::filesystem::path(source) / "demo", tree.Root(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
      error);
  return error ? error.message() : std::string();
}

// The demo scripts' "main": writes every command it takes and every frame's step to main.log.
// A profile's line of the shop file (Data/Saves/shop.txt), split at its tabs: name, money, the
// eleven set-up values (what follows them, the save slot the entry belongs to, is left off);
// empty when the profile has none.
inline std::vector<std::string> ShopEntry(const platform::TempDataTree& tree,
                                          const std::string& profile) {
  std::istringstream file(tree.ReadFile("Data/Saves/shop.txt").value_or(""));
  for (std::string line; std::getline(file, line);) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    if (fields.size() > 13) fields.resize(13);
    if (!fields.empty() && fields[0] == profile) return fields;
  }
  return {};
}

inline constexpr const char* kLoggingMainScript = R"(local log = io.open("main.log", "w")
local frame = 0
while true do
  frame = frame + 1
  while SetNextCommand(globalObject) do
    local params = { GetCurrentParams(globalObject) }
    log:write("cmd ", GetCurrentCommand(globalObject), " ", table.concat(params, ","), "\n")
  end
  log:write("frame ", frame, " ", string.format("%.6f", GetDeltaTime()), "\n")
  log:flush()
  Update()
end
)";

inline std::string Scrambled(std::string text) {
  ScrambleBuffer(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  return text;
}

struct Run {
  int exitCode = -1;
  std::string log;                  // standard error with the log sent there, when asked for
  std::vector<std::string> record;  // lines of KELVANE_RECORD
  bool Recorded(const std::string& line) const {
    for (const auto& l : record)
      if (l == line) return true;
    return false;
  }
  bool RecordedPrefix(const std::string& prefix) const {
    for (const auto& l : record)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// Starts the binary with the tree as its working directory and waits for it (at most
// timeoutSeconds). cpuSeconds, when not 0, also bounds the processor time it may use: on a loaded
// machine a spinning program is told from a slow one by that, and the wall clock only needs to
// catch one that blocks.
// With logToStderr the log goes to standard error (KELVANE_LOG=stderr), which Run::log keeps.
// onScreen runs the real backends instead of --headless: a window on SDL's offscreen driver
// (OpenGL through Mesa), OpenAL's null output. A launcher (a program and its arguments, found on
// the PATH) starts the binary when given, strace say.
inline Run RunProgram(const platform::TempDataTree& tree, const std::vector<std::string>& args,
                      const std::string& timetable = "", const std::string& failing = "",
                      bool logToStderr = false, bool onScreen = false, unsigned timeoutSeconds = 60,
                      unsigned cpuSeconds = 0, const std::vector<std::string>& launcher = {}) {
  Run run;
  const std::string logPath = tree.NativePath("stderr.txt");
  const std::string recordPath = tree.NativePath("record.txt");
  const std::string eventsPath = tree.NativePath("events.txt");
  std::remove(recordPath.c_str());
  if (!timetable.empty())
    const_cast<platform::TempDataTree&>(tree).WriteFile("events.txt", timetable);

  std::vector<std::string> argvText = launcher;
  argvText.push_back(KELVANE_BINARY);
  if (!onScreen) argvText.push_back("--headless");
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(tree.Root().c_str()) != 0) _exit(120);
    setenv("KELVANE_RECORD", recordPath.c_str(), 1);
    if (!timetable.empty())
      setenv("KELVANE_HEADLESS_EVENTS", eventsPath.c_str(), 1);
    else
      unsetenv("KELVANE_HEADLESS_EVENTS");
    setenv("KELVANE_HEADLESS_FAIL", failing.c_str(), 1);
    if (onScreen) {
      unsetenv("KELVANE_HEADLESS");
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("ALSOFT_DRIVERS", "null", 1);
      // The window's end unloads the GL driver, whose allocations the leak checker then cannot
      // name; the headless runs keep the leak check.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    }
    if (logToStderr) {
      setenv("KELVANE_LOG", "stderr", 1);
      if (!std::freopen(logPath.c_str(), "w", stderr)) _exit(122);
    }
    if (cpuSeconds > 0) {
      const rlimit cpu{cpuSeconds, cpuSeconds + 5};
      if (setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(123);
    }
    alarm(timeoutSeconds);
    execvp(argv[0], argv.data());
    _exit(121);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;

  if (logToStderr) run.log = tree.ReadFile("stderr.txt").value_or("");
  if (auto text = tree.ReadFile("record.txt")) {
    std::string line;
    for (char c : *text) {
      if (c == '\n') {
        run.record.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
  }
  return run;
}

}  // namespace apptest
