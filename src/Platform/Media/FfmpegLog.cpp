#include "Platform/Media/FfmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>
#include <string>

#include "Platform/PlatformLog.h"

namespace platform {
namespace {

constexpr const char* kReportSource = "Platform\\Media";

// Called on whichever thread decodes (the music worker among them).
void ForwardFfmpegMessage(void* context, int level, const char* format, va_list args) {
  // Information and debugging lines are ffmpeg's own business; warnings and errors are reported.
  if (level > AV_LOG_WARNING || !format) return;
  thread_local int printPrefix = 1;
  char line[1024];
  va_list copy;
  va_copy(copy, args);
  int length = av_log_format_line2(context, level, format, copy, line, sizeof line, &printPrefix);
  va_end(copy);
  if (length <= 0) return;
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return;
  ReportPlatformFailure(kReportSource, 0, level <= AV_LOG_ERROR ? "E_FAIL" : "S_FALSE",
                        "ffmpeg: " + text);
}

}  // namespace

void SendFfmpegMessagesToReports() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(&ForwardFfmpegMessage); });
}

}  // namespace platform
