/*
 * Fills two of the shared core script hooks, so that scripts can lock and unlock an element of a
 * screen by its name. Both look the element up through the screen and change its active flag; an
 * object that is no screen or an unknown name changes nothing.
 */
#include "Interface/InterfaceScriptFunctions.h"

#include "Interface/Interface.h"
#include "Script/CoreScriptHooks.h"

namespace {

CPInterface* AsScreen(CPRefObject* object) { return dynamic_cast<CPInterface*>(object); }

}  // namespace

void InstallInterfaceScriptHooks() {
  CPCoreScriptHooks& hooks = CoreScriptHooks();
  hooks.lockButton = [](CPRefObject* object, const std::string& element) {
    CPInterface* screen = AsScreen(object);
    CPWindow* window = screen ? screen->FindElement(element) : nullptr;
    if (!window) return;
    window->SetActive(false);
    // MouseDown and MouseUp of the screen go to the hovered element without asking for its active
    // flag, so a locked element must not stay hovered.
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
