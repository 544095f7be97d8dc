#pragma once
// Stand-ins for the subsystems that have not landed: each keeps its place in the start-up and
// shutdown (its task's type name and priority, its order of creation and deletion) and does the
// least its callers can observe. Replace a factory entry when the real subsystem arrives.

#include <functional>
#include <set>
#include <string>

#include "app/Subsystems.h"

struct CPStandInOptions {
  // Subsystems whose start fails: "renderer" (no device), "input" (no keyboard).
  std::set<std::string> failing;
  // Notes of what the stand-ins were asked to do ("loading 10", ...); may be empty.
  std::function<void(const std::string&)> note;
};

CPAppFactories StandInFactories(const CPStandInOptions& options);

// Reads the names of failing subsystems from a comma-separated list ("renderer,input").
std::set<std::string> ParseFailingList(const std::string& list);
