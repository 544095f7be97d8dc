#include "Interface/InterfaceScriptFunctions.h"

#include "Interface/Interface.h"
#include "Script/CoreScriptHooks.h"
#include "Script/HandleTable.h"
#include "Script/ScriptFunctions.h"

namespace {

// Lua raises errors with longjmp, which skips C++ destructors: arguments are read first.

constexpr std::uint32_t kScreenKinds = HANDLE_INTERFACE | HANDLE_GAME_OBJECT;

CPInterface* ScreenArg(lua_State* L, int index) {
  return ReadHandleAs<CPInterface>(L, index, HANDLE_INTERFACE);
}

// The screen belongs to the interface system (every screen is in AllInterfaces until it is
// deleted); the script holds its handle. An unreadable file still gives a screen.
int CreateInterface(lua_State* L) {
  const char* screenName = OptionalText(L, 1);
  const int order = ReadInt(L, 2);
  auto* screen = new CPInterface();
  screen->Load(screenName, order);
  PushHandle(L, screen, kScreenKinds);
  return 1;
}

int ActivateInterface(lua_State* L) {
  if (CPInterface* screen = ScreenArg(L, 1)) screen->Activate(CPInterface::kScriptPriority);
  return 0;
}

int UpdateInterface(lua_State* L) {
  if (CPInterface* screen = ScreenArg(L, 1)) screen->Draw();
  return 0;
}

int IMenuRight(lua_State*) {
  InterfacesFocusNext();
  return 0;
}

int IMenuLeft(lua_State*) {
  InterfacesFocusPrevious();
  return 0;
}

CPInterface* AsScreen(CPRefObject* object) { return dynamic_cast<CPInterface*>(object); }

}  // namespace

const luaL_Reg kInterfaceScriptFunctions[] = {
    {"CreateInterface", CreateInterface},
    {"ActivateInterface", ActivateInterface},
    {"UpdateInterface", UpdateInterface},
    {"IMenuRight", IMenuRight},
    {"IMenuLeft", IMenuLeft},
    {nullptr, nullptr},
};

void InstallInterfaceScriptHooks() {
  CPCoreScriptHooks& hooks = CoreScriptHooks();
  hooks.lockButton = [](CPRefObject* object, const std::string& element) {
    CPInterface* screen = AsScreen(object);
    CPWindow* window = screen ? screen->FindElement(element) : nullptr;
    if (!window) return;
    window->SetActive(false);
    if (screen->hoveredElement == window) {
      if (window->MouseOut(0, 0)) screen->RebuildGeometry();
      screen->hoveredElement = nullptr;
    }
  };
  hooks.unlockButton = [](CPRefObject* object, const std::string& element) {
    CPInterface* screen = AsScreen(object);
    if (CPWindow* window = screen ? screen->FindElement(element) : nullptr) window->SetActive(true);
  };
}

void RemoveInterfaceScriptHooks() {
  CPCoreScriptHooks& hooks = CoreScriptHooks();
  hooks.lockButton = nullptr;
  hooks.unlockButton = nullptr;
}
