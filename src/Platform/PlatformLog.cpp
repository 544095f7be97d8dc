#include "Platform/PlatformLog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {
namespace {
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

std::string CaptureStandardError(const std::function<void()>& call) {
  std::fflush(stderr);
  std::FILE* scratch = std::tmpfile();
  const int saved = scratch ? ::dup(STDERR_FILENO) : -1;
  if (saved < 0 || ::dup2(::fileno(scratch), STDERR_FILENO) < 0) {
    if (saved >= 0) ::close(saved);
    if (scratch) std::fclose(scratch);
    call();
    return {};
  }
  call();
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
