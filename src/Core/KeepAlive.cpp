#include "Core/KeepAlive.h"

#include <memory>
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
  for (CPRefObject* object : doomed) delete object;
}
