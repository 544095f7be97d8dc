#include "Core/KeepAlive.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace {
std::vector<CPRefObject*>& Kept() {
  static auto* kept = new std::vector<CPRefObject*>();  // never destroyed: outlives static teardown
  return *kept;
}
}  // namespace

void KeepUntilExit(CPRefObject* object) {
  if (object) Kept().push_back(object);
}

void DeleteKeptObjects() {
  std::vector<CPRefObject*> doomed;
  doomed.swap(Kept());
  // An object kept twice (a loaded tree the caller keeps again) is deleted once, in the order
  // of its first keep.
  std::unordered_set<CPRefObject*> deleted;
  for (CPRefObject* object : doomed)
    if (deleted.insert(object).second) delete object;
}
