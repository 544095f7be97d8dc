#pragma once
// The engine log. By default it discards every report, as the game was designed; with
// KELVANE_LOG=stderr each report is written to standard error, and tests can install a sink.

#include <cstdarg>
#include <functional>
#include <string>

class CPLog {
 public:
  using Sink = std::function<void(int level, const std::string& text)>;

  static CPLog& Instance();

  void Print(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void PrintV(int level, const char* format, va_list args);

  // "DXError if %s on line %d\n%s\n%s\n" with the result's name and description.
  void DXError(const char* sourcePath, int line, const char* errorName,
               const char* errorDescription);
  // "\nScript Error!\n%s\n".
  void ScriptError(const char* text);

  // Tests capture reports through a sink; an empty sink restores the default behaviour.
  void SetSink(Sink sink);
  // Re-reads KELVANE_LOG and drops any sink.
  void Reset();

 private:
  CPLog();
  Sink sink_;
  bool toStderr_ = false;
};

// Sends every report of the platform layer (a shader that does not build, a refused draw, the
// window system's and the sound libraries' complaints) to the log as a DXError report.
void SendPlatformReportsToLog();
