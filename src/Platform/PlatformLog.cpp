/*
 * Carries failure reports from the platform services to one replaceable sink, and ends the process
 * with a readable line when memory runs out. The terminate handler and direct callers meet in
 * EndForWantOfMemory, which writes to the terminal first and only then tries the sink, because the
 * sink may allocate. CaptureStandardError stands apart: it redirects the process's descriptor
 * around a call and returns the text.
 */
#include "Platform/PlatformLog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace platform {
namespace {
// A function-local static is built on first use, so a report made during static initialisation
// still finds a valid, empty sink.
PlatformReportSink& Sink() {
  static PlatformReportSink sink;
  return sink;
}
}  // namespace

void SetPlatformReportSink(PlatformReportSink sink) { Sink() = std::move(sink); }

void ReportPlatformFailure(const char* source, int line, const char* name,
                           const std::string& description) {
  const PlatformReportSink& sink = Sink();
  if (!sink) return;
  sink(PlatformReport{source ? source : "", line, name ? name : "E_FAIL", description});
}

bool ReportsGoToStandardError() {
  const char* target = std::getenv("KELVANE_LOG");
  return target && std::strcmp(target, "stderr") == 0;
}

void EndForWantOfMemory(const char* what) {
  // Formatted on the stack: the heap is what ran out.
  char line[256];
  const int length =
      std::snprintf(line, sizeof line, "kelvane: out of memory (%s); the game ends\n",
                    what ? what : "an allocation");
  if (length > 0) {
    // snprintf returns the length it wanted, not what fitted: for a 300-character message it
    // returns 300, and 255 bytes are written.
    const std::size_t bytes = std::min(static_cast<std::size_t>(length), sizeof line - 1);
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, bytes);
  }
  // A log that writes to standard error already has the line.
  if (!ReportsGoToStandardError()) {
    try {
      // The report carries no newline. In a truncated line strcspn stops at the terminator, so the
      // write changes nothing.
      line[std::strcspn(line, "\n")] = '\0';
      ReportPlatformFailure("Platform", __LINE__, "E_OUTOFMEMORY", line);
    } catch (...) {
      // The report itself found no memory: the terminal has the line.
    }
  }
  std::abort();
}

void EndForWantOfMemoryOnUncaughtFailure() {
  // The static initialiser runs once, so a second call cannot store this handler as its own
  // predecessor and make it call itself.
  static const std::terminate_handler previous = std::set_terminate([] {
    if (std::exception_ptr failure = std::current_exception()) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::bad_alloc&) {
        EndForWantOfMemory("an allocation nothing could refuse");
      } catch (...) {}
    }
    if (previous) previous();
    std::abort();
  });
}

std::string CaptureStandardError(const std::function<void()>& call) {
  std::fflush(stderr);
  std::FILE* scratch = std::tmpfile();
  const int saved = scratch ? ::dup(STDERR_FILENO) : -1;
  // Without a scratch file or a saved descriptor the call still runs, uncaptured, and the result
  // is empty.
  if (saved < 0 || ::dup2(::fileno(scratch), STDERR_FILENO) < 0) {
    if (saved >= 0) ::close(saved);
    if (scratch) std::fclose(scratch);
    call();
    return {};
  }
  call();
  // Flushed while the descriptor still points at the scratch file, or buffered text would come out
  // on the terminal.
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);

  std::string text;
  std::rewind(scratch);
  char chunk[512];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, scratch)) > 0) text.append(chunk, got);
  std::fclose(scratch);
  std::string joined;
  std::size_t start = 0;
  // Blank lines and carriage returns are dropped: "a\r\n\nb" becomes "a; b".
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) joined += (joined.empty() ? "" : "; ") + line;
    start = end + 1;
  }
  return joined;
}

}  // namespace platform
