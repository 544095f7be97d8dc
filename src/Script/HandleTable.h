#pragma once
// Handles: how engine objects travel through scripts.
//
// A script never sees an address. Each object handed to a script gets an opaque id (never reused,
// below 2^53 so it survives a trip through a Lua number) that is stored in a light userdata and
// written in decimal where a command's text carries it. Every script function reads handles
// through ReadHandle, which checks the id against this table and the object's kind: an unknown,
// retired or wrong-kind handle reads as null. An object's id is retired when it is destroyed.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "Core/RefObject.h"

struct lua_State;

// What an object is, as a set of bits: an object registers every kind it is (an interface screen
// is also a game object) and a reader asks for any one of them.
enum CPHandleKind : std::uint32_t {
  HANDLE_NONE = 0,
  HANDLE_SCRIPT = 1u << 0,
  HANDLE_GAME_OBJECT = 1u << 1,
  HANDLE_INTERFACE = 1u << 2,
  HANDLE_ANY = 0xFFFFFFFFu,
};

using CPHandleId = std::uint64_t;

class CPHandleTable {
 public:
  // The object's id, registering it with its kinds on first use; 0 for null.
  static CPHandleId IdOf(CPRefObject* object, std::uint32_t kinds);
  // The object behind an id when it is live and of one of the wanted kinds; null otherwise.
  static CPRefObject* Find(CPHandleId id, std::uint32_t wantedKinds);
  // The object's live id, or 0 when it has none (never handed out, or retired); registers nothing.
  static CPHandleId KnownId(const CPRefObject* object);
  static void Retire(CPRefObject* object);
  static std::size_t LiveCount();
  // Forgets every entry (tests); ids keep growing so none is ever reused.
  static void Reset();
};

// Pushes the object's handle (nil-free: a null object pushes the null handle).
void PushHandle(lua_State* L, CPRefObject* object, std::uint32_t kinds);
// The object behind the handle argument at the index, checked; null for anything else.
CPRefObject* ReadHandle(lua_State* L, int index, std::uint32_t wantedKinds);
template <typename T>
T* ReadHandleAs(lua_State* L, int index, std::uint32_t wantedKinds) {
  return static_cast<T*>(ReadHandle(L, index, wantedKinds));
}
// The raw id of a handle argument (0 for anything that is not a light userdata).
CPHandleId ReadHandleId(lua_State* L, int index);
void PushHandleId(lua_State* L, CPHandleId id);

// Decimal text of a handle, as commands carry it ("0" for null).
std::string HandleToText(CPRefObject* object, std::uint32_t kinds);
