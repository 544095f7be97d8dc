#pragma once
// The one road by which the machine's services report failures (a shader that does not compile, a
// draw the backend refused, a device warning). The program routes reports to the engine log, which
// formats them as its DXError reports; until then they are discarded.

#include <functional>
#include <string>

namespace platform {

struct PlatformReport {
  const char* source;  // the service, e.g. "Platform\\GraphicsGL"
  int line;
  const char* name;  // the error's short name, e.g. "E_FAIL"
  std::string description;
};

using PlatformReportSink = std::function<void(const PlatformReport& report)>;

// An empty sink discards reports (also the reset for tests).
void SetPlatformReportSink(PlatformReportSink sink);
void ReportPlatformFailure(const char* source, int line, const char* name,
                           const std::string& description);

// Runs the call with the process's standard error sent to a scratch file and returns what was
// written there, lines joined by "; " (libraries that print their warnings themselves: ALSA,
// OpenAL Soft, Wayland). Nothing reaches the terminal; the caller decides what to report.
std::string CaptureStandardError(const std::function<void()>& call);

// Whether the engine log shows the reports on standard error (KELVANE_LOG=stderr): libraries
// that can only print there themselves are silenced otherwise.
bool ReportsGoToStandardError();

// Ends the program for want of memory, with one line naming what found none on standard error and
// in the log: a plain abort would leave a player with nothing to go on. Allocates nothing itself.
[[noreturn]] void EndForWantOfMemory(const char* what);
// Makes an allocation that fails where nothing catches it end the same way (std::set_terminate).
void EndForWantOfMemoryOnUncaughtFailure();

}  // namespace platform
