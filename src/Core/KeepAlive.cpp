/*
 * Records which list keeps each object, so that no two lists delete the same one. Keep registers
 * an object in a map shared by all lists, DeleteAll unregisters and deletes, and a scope selects
 * the list that KeepWithCurrentOwner uses. KeepUntilExit alone moves an object from one list to
 * another.
 */
#include "Core/KeepAlive.h"

#include <algorithm>
#include <unordered_map>

namespace {
// Never destroyed: they outlive static teardown.
std::unordered_map<CPRefObject*, CPKeepList*>& KeeperOf() {
  static auto* keepers = new std::unordered_map<CPRefObject*, CPKeepList*>();
  return *keepers;
}
CPKeepList* g_currentOwner = nullptr;
}  // namespace

CPKeepList& ProgramKeepList() {
  static auto* program = new CPKeepList();
  return *program;
}

CPKeepList::~CPKeepList() { DeleteAll(); }

void CPKeepList::Keep(CPRefObject* object) {
  if (!object) return;
  if (!KeeperOf().emplace(object, this).second) return;
  kept_.push_back(object);
}

void CPKeepList::Take(CPRefObject* object) {
  auto found = std::find(kept_.begin(), kept_.end(), object);
  if (found == kept_.end()) return;
  *found = nullptr;
  // The null keeps the other entries in order, and this count lets Size leave it out.
  ++taken_;
}

bool CPKeepList::Holds(const CPRefObject* object) const {
  auto found = KeeperOf().find(const_cast<CPRefObject*>(object));
  return found != KeeperOf().end() && found->second == this;
}

void CPKeepList::DeleteAll() {
  // A destructor may keep or delete more: the list is emptied before any of them runs.
  std::vector<CPRefObject*> doomed;
  doomed.swap(kept_);
  taken_ = 0;
  // Entries go before any object is deleted: a stale one would make Keep ignore a new object
  // allocated at the same address.
  for (CPRefObject* object : doomed)
    if (object) KeeperOf().erase(object);
  for (CPRefObject* object : doomed) delete object;
}

CPKeepScope::CPKeepScope(CPKeepList& owner) : previous_(g_currentOwner) { g_currentOwner = &owner; }

// Restoring the previous owner is right only if scopes end in reverse order of opening.
CPKeepScope::~CPKeepScope() { g_currentOwner = previous_; }

void KeepUntilExit(CPRefObject* object) {
  if (!object) return;
  CPKeepList& program = ProgramKeepList();
  auto found = KeeperOf().find(object);
  if (found != KeeperOf().end() && found->second != &program) {
    // Take leaves the shared map alone, so found stays valid for the erase; without that erase the
    // Keep below would do nothing.
    found->second->Take(object);
    KeeperOf().erase(found);
  }
  program.Keep(object);
}

void KeepWithCurrentOwner(CPRefObject* object) {
  (g_currentOwner ? *g_currentOwner : ProgramKeepList()).Keep(object);
}

void DeleteKeptObjects() { ProgramKeepList().DeleteAll(); }
