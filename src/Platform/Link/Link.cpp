#include "Platform/Link/Link.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "Platform/PlatformLog.h"
#include "Platform/Window/Window.h"

extern char** environ;

namespace platform {
namespace {

constexpr const char* kReportSource = "Platform\\Link";

// The opener's ending, reported when it did not open the page.
void ReportEnded(const std::string& program, const std::string& address, int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::string how = WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                      : "was stopped by signal " + std::to_string(WTERMSIG(status));
  ReportPlatformFailure(kReportSource, __LINE__, "E_FAIL",
                        program + " " + how + " and did not open " + address);
}

}  // namespace

bool IsRefusedLinkAddress(const std::string& address) {
  return address.empty() || address.front() == '-';
}

bool HeadlessLinkOpener::Open(const std::string& address) {
  if (IsRefusedLinkAddress(address)) return false;
  opened_.push_back(address);
  return true;
}

SpawnLinkOpener::~SpawnLinkOpener() {
  // Never wait here: without a desktop, xdg-open runs the browser itself and returns only when
  // the browser is closed, and the program would linger until then. Children still running are
  // reaped by init once the program has ended.
  CollectEnded();
}

void SpawnLinkOpener::CollectEnded() {
  std::vector<Child> running;
  for (Child& child : children_) {
    int status = 0;
    pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == 0)
      running.push_back(std::move(child));
    else if (done == child.pid)
      ReportEnded(program_, child.address, status);
  }
  children_.swap(running);
}

std::vector<int> SpawnLinkOpener::WaitAll() {
  std::vector<int> codes;
  for (const Child& child : children_) {
    int status = 0;
    pid_t done;
    do {
      done = waitpid(child.pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done == child.pid) ReportEnded(program_, child.address, status);
    codes.push_back(done == child.pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  children_.clear();
  return codes;
}

bool SpawnLinkOpener::Open(const std::string& address) {
  CollectEnded();
  if (IsRefusedLinkAddress(address)) return false;
  std::string utf8 = Cp1251ToUtf8(address);
  std::vector<char*> argv{program_.data(), utf8.data(), nullptr};
  // The opener and the browser it may start talk to the terminal about what they tried; none of
  // that is the game's output.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program_.c_str(), &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (error != 0) {
    ReportPlatformFailure(kReportSource, __LINE__, "E_FAIL",
                          "cannot start " + program_ + ": " + std::strerror(error));
    return false;
  }
  children_.push_back({pid, address});
  return true;
}

}  // namespace platform
