#pragma once
// Objects that no single owner deletes are kept in a keep list that deletes them together.
//
// The program's list lives until exit (script objects, tasks released at shutdown; tests that own
// the whole world free it with DeleteKeptObjects). A level opens a list of its own while it
// loads: what the loaders make meanwhile is kept there and goes when the level is deleted.

#include <cstddef>
#include <vector>

#include "Core/RefObject.h"

class CPKeepList {
 public:
  CPKeepList() = default;
  // Deletes what it still keeps.
  ~CPKeepList();
  CPKeepList(const CPKeepList&) = delete;
  CPKeepList& operator=(const CPKeepList&) = delete;

  // Keeping an object already kept by any list changes nothing, except that an object the
  // program keeps is taken from the list that held it (it must now live until exit).
  void Keep(CPRefObject* object);
  // Deletes the kept objects in the order they were kept (a parent before the parts it made).
  void DeleteAll();
  bool Holds(const CPRefObject* object) const;
  std::size_t Size() const { return kept_.size() - taken_; }

 private:
  friend void KeepUntilExit(CPRefObject* object);
  void Take(CPRefObject* object);

  // Objects taken by the program leave a null behind.
  std::vector<CPRefObject*> kept_;
  std::size_t taken_ = 0;
};

// The list that lives until exit.
CPKeepList& ProgramKeepList();

// While a scope exists its list is the current owner of what the loaders make; scopes nest.
class CPKeepScope {
 public:
  explicit CPKeepScope(CPKeepList& owner);
  ~CPKeepScope();
  CPKeepScope(const CPKeepScope&) = delete;
  CPKeepScope& operator=(const CPKeepScope&) = delete;

 private:
  CPKeepList* previous_;
};

// Kept by the program whatever scope is open.
void KeepUntilExit(CPRefObject* object);
// Kept by the current owner: the innermost open scope's list, else the program's.
void KeepWithCurrentOwner(CPRefObject* object);
// Deletes every object the program keeps (tests; only when nothing refers to them any more).
void DeleteKeptObjects();
