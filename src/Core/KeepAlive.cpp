#include "Core/KeepAlive.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace {
// Never destroyed: they outlive static teardown.
std::vector<CPRefObject*>& Kept() {
  static auto* kept = new std::vector<CPRefObject*>();
  return *kept;
}
std::unordered_set<CPRefObject*>& KeptSet() {
  static auto* kept = new std::unordered_set<CPRefObject*>();
  return *kept;
}
}  // namespace

// An object kept twice (a loader and its caller both keeping it) is still deleted once.
void KeepUntilExit(CPRefObject* object) {
  if (object && KeptSet().insert(object).second) Kept().push_back(object);
}

void DeleteKeptObjects() {
  std::vector<CPRefObject*> doomed;
  doomed.swap(Kept());
  KeptSet().clear();
  for (CPRefObject* object : doomed) delete object;
}
