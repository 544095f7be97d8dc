#pragma once

#include <string>
#include <vector>

// One message from the engine to a script: a name and its parameters.
struct CPScriptCommand {
  std::string name;
  std::vector<std::string> params;
  bool operator==(const CPScriptCommand&) const = default;
};
