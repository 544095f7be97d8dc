#pragma once
// Test doubles for the rows the program fills with device-bound subsystems: each keeps its place
// in the start-up and shutdown (its task's type name, its order of creation and deletion), does
// the least its callers can observe, and notes what it was asked to do.

#include <functional>
#include <set>
#include <string>

#include "app/Subsystems.h"

namespace apptest {

struct CPRecordingOptions {
  // Subsystems whose start fails: "renderer" (no device), "input" (no keyboard).
  std::set<std::string> failing;
  // Notes of what the doubles were asked to do ("loading 10", ...); may be empty.
  std::function<void(const std::string&)> note;
};

CPAppFactories RecordingFactories(const CPRecordingOptions& options);

}  // namespace apptest
