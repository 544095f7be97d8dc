/*
 * Gives engine objects numeric ids and turns those ids back into objects. IdOf enters an object in
 * two maps, one for each direction, which must always change together. The push functions wrap an
 * id in a light userdata; ReadHandle unwraps it and lets Find check it. The table holds plain
 * pointers and no references, so an object must be retired before its memory goes. Nothing here
 * locks, so calls must not overlap between threads.
 */
#include "Script/HandleTable.h"

#include <lua5.1/lua.hpp>

namespace {

struct Entry {
  CPRefObject* object;
  std::uint32_t kinds;
};

struct Table {
  std::unordered_map<CPHandleId, Entry> byId;
  std::unordered_map<const CPRefObject*, CPHandleId> byObject;
  // Starts at 1 because 0 is the null handle.
  CPHandleId nextId = 1;
};

// Never destroyed: objects may still retire their handles while the program's statics go away.
Table& TheTable() {
  static auto* table = new Table();
  return *table;
}

void RetireHook(CPRefObject* object) { CPHandleTable::Retire(object); }

constexpr CPHandleId kMaxId = (CPHandleId{1} << 53) - 1;

}  // namespace

CPHandleId CPHandleTable::IdOf(CPRefObject* object, std::uint32_t kinds) {
  if (!object) return 0;
  Table& t = TheTable();
  auto found = t.byObject.find(object);
  if (found != t.byObject.end()) {
    // Kinds only accumulate: an object first pushed as a game object (2) and later as an interface
    // (4) ends with 6 and answers to both.
    t.byId[found->second].kinds |= kinds;
    return found->second;
  }
  // Once the ids run out, new objects read as null instead of sharing an old id.
  if (t.nextId > kMaxId) return 0;
  CPHandleId id = t.nextId++;
  t.byId.emplace(id, Entry{object, kinds});
  t.byObject.emplace(object, id);
  g_handleRetireHook = &RetireHook;
  object->MarkScriptHandle();
  return id;
}

CPRefObject* CPHandleTable::Find(CPHandleId id, std::uint32_t wantedKinds) {
  if (id == 0) return nullptr;
  Table& t = TheTable();
  auto found = t.byId.find(id);
  if (found == t.byId.end() || (found->second.kinds & wantedKinds) == 0) return nullptr;
  return found->second.object;
}

CPHandleId CPHandleTable::KnownId(const CPRefObject* object) {
  const Table& t = TheTable();
  auto found = t.byObject.find(object);
  return found == t.byObject.end() ? 0 : found->second;
}

void CPHandleTable::Retire(CPRefObject* object) {
  Table& t = TheTable();
  auto found = t.byObject.find(object);
  if (found == t.byObject.end()) return;
  // Must come before the other erase, which invalidates the iterator holding the id.
  t.byId.erase(found->second);
  t.byObject.erase(found);
  object->ClearScriptHandle();
}

std::size_t CPHandleTable::LiveCount() { return TheTable().byId.size(); }

void CPHandleTable::Reset() {
  Table& t = TheTable();
  for (auto& [id, entry] : t.byId) entry.object->ClearScriptHandle();
  t.byId.clear();
  t.byObject.clear();
}

void PushHandleId(lua_State* L, CPHandleId id) {
  lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
}

void PushHandle(lua_State* L, CPRefObject* object, std::uint32_t kinds) {
  PushHandleId(L, CPHandleTable::IdOf(object, kinds));
}

CPHandleId ReadHandleId(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TLIGHTUSERDATA) return 0;
  return static_cast<CPHandleId>(reinterpret_cast<std::uintptr_t>(lua_touserdata(L, index)));
}

CPRefObject* ReadHandle(lua_State* L, int index, std::uint32_t wantedKinds) {
  return CPHandleTable::Find(ReadHandleId(L, index), wantedKinds);
}

std::string HandleToText(CPRefObject* object, std::uint32_t kinds) {
  return std::to_string(CPHandleTable::IdOf(object, kinds));
}
