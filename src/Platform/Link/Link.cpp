#include "Platform/Link/Link.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "Platform/Platform.h"
#include "Platform/Window/Window.h"

extern char** environ;

namespace platform {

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
  std::vector<int> running;
  for (int pid : children_) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) running.push_back(pid);
  }
  children_.swap(running);
}

std::vector<int> SpawnLinkOpener::WaitAll() {
  std::vector<int> codes;
  for (int pid : children_) {
    int status = 0;
    pid_t done;
    do {
      done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    codes.push_back(done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  children_.clear();
  return codes;
}

bool SpawnLinkOpener::Open(const std::string& address) {
  CollectEnded();
  if (IsRefusedLinkAddress(address)) return false;
  std::string utf8 = Cp1251ToUtf8(address);
  std::vector<char*> argv{program_.data(), utf8.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  children_.push_back(pid);
  return true;
}

std::unique_ptr<LinkOpener> CreateLinkOpener() {
  if (HeadlessBackend()) return std::make_unique<HeadlessLinkOpener>();
  return std::make_unique<SpawnLinkOpener>();
}

}  // namespace platform
