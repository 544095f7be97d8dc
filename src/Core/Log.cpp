/*
 * Formats engine reports and hands each one to an installed sink, to standard error or to both,
 * and drops it when neither is set. Print, DXError and ScriptError all end in PrintV, which
 * formats the text once for both outputs. Platform reports join the same path after
 * SendPlatformReportsToLog has run.
 */
#include "Core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/PlatformLog.h"

CPLog::CPLog() { Reset(); }

CPLog& CPLog::Instance() {
  static CPLog log;
  return log;
}

void CPLog::Reset() {
  sink_ = nullptr;
  const char* target = std::getenv("KELVANE_LOG");
  toStderr_ = target && std::strcmp(target, "stderr") == 0;
}

void CPLog::SetSink(Sink sink) { sink_ = std::move(sink); }

void CPLog::Print(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(level, format, args);
  va_end(args);
}

void CPLog::PrintV(int level, const char* format, va_list args) {
  if (!format || (!sink_ && !toStderr_)) return;
  va_list measure;
  // Measuring consumes the list it is given, so it uses a copy and leaves args intact for the real
  // write.
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return;
  std::string text(static_cast<std::size_t>(length), '\0');
  // The extra byte is the string's own terminator: "abc" has length 3 and is written with room for
  // 4.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  if (sink_) sink_(level, text);
  if (toStderr_) {
    std::fputs(text.c_str(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  }
}

void CPLog::DXError(const char* sourcePath, int line, const char* errorName,
                    const char* errorDescription) {
  Print(0, "DXError if %s on line %d\n%s\n%s\n", sourcePath ? sourcePath : "", line,
        errorName ? errorName : "", errorDescription ? errorDescription : "");
}

void CPLog::ScriptError(const char* text) { Print(0, "\nScript Error!\n%s\n", text ? text : ""); }

void SendPlatformReportsToLog() {
  platform::SetPlatformReportSink([](const platform::PlatformReport& report) {
    CPLog::Instance().DXError(report.source, report.line, report.name, report.description.c_str());
  });
}
