#include "Platform/PlatformLog.h"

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

}  // namespace platform
