#pragma once
// Opening a link (a web address) in the user's browser. The real backend runs xdg-open with an
// argument vector, never through a shell; the headless backend only records the address.

#include <memory>
#include <string>
#include <vector>

namespace platform {

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // The address is code page 1251 text. False when the address is refused or the opener could
  // not be started; what the browser then does is not reported back.
  virtual bool Open(const std::string& address) = 0;
};

// An address no opener is given: empty, or one that a command would read as an option.
bool IsRefusedLinkAddress(const std::string& address);

class HeadlessLinkOpener : public LinkOpener {
 public:
  bool Open(const std::string& address) override;
  const std::vector<std::string>& Opened() const { return opened_; }

 private:
  std::vector<std::string> opened_;
};

// Runs `program address` through posix_spawnp; the program is found on PATH, and its output goes
// nowhere. Children that have ended are collected at the next call and when the opener is
// destroyed; the opener never waits for one that is still running. A program that cannot be
// started, or that ends with a failure, is reported to the platform's report sink.
class SpawnLinkOpener : public LinkOpener {
 public:
  explicit SpawnLinkOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
  ~SpawnLinkOpener() override;
  bool Open(const std::string& address) override;

  // Waits for every child started so far (tests); their exit codes, in start order.
  std::vector<int> WaitAll();

 private:
  void CollectEnded();

  struct Child {
    int pid;
    std::string address;
  };
  std::string program_;
  std::vector<Child> children_;
};

}  // namespace platform
