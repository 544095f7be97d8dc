// How screens answer the input task's pointer and key events and the scripts' focus moves.

#include <algorithm>
#include <deque>

#include "Core/Settings.h"
#include "Interface/Interface.h"

namespace {

// Walks a copy: what one screen is told may create or delete other screens, so a screen deleted
// meanwhile is skipped. The copies are kept per nesting depth and reused, so a pointer move
// allocates nothing once they have grown.
template <typename Fn>
void ForEachInterface(Fn&& fn) {
  // A deque: growing it for a nested walk leaves the outer walks' copies where they are.
  static std::deque<std::vector<CPInterface*>> copies;
  static std::size_t depth = 0;
  if (copies.size() <= depth) copies.emplace_back();
  std::vector<CPInterface*>& screens = copies[depth];
  screens = CPInterface::AllInterfaces;
  ++depth;
  for (CPInterface* screen : screens) {
    const auto& live = CPInterface::AllInterfaces;
    if (std::find(live.begin(), live.end(), screen) != live.end()) fn(*screen);
  }
  --depth;
}

// A screen size of 0 or less divides by 1.
float ScreenFraction(float value, std::int32_t size) {
  return value / static_cast<float>(size > 0 ? size : 1);
}

}  // namespace

// --- Dispatchers

void InterfacesMouseMove(float x, float y) {
  SendInterfaceCommand("mouse_move", FormatFixed2(ScreenFraction(x, SettingScreenWidth)) + "," +
                                         FormatFixed2(ScreenFraction(y, SettingScreenHeight)));
  ForEachInterface([&](CPInterface& screen) { screen.MouseMove(x, y); });
}

void InterfacesMouseDown(int button, float x, float y) {
  ForEachInterface([&](CPInterface& screen) { screen.MouseDown(button, x, y); });
}

void InterfacesMouseUp(int button, float x, float y) {
  ForEachInterface([&](CPInterface& screen) { screen.MouseUp(button, x, y); });
}

void InterfacesSendMenuUp() {
  ForEachInterface([](CPInterface& s) { s.SendMenuUp(); });
}
void InterfacesSendMenuDown() {
  ForEachInterface([](CPInterface& s) { s.SendMenuDown(); });
}
void InterfacesSendMenuLeft() {
  ForEachInterface([](CPInterface& s) { s.SendMenuLeft(); });
}
void InterfacesSendMenuRight() {
  ForEachInterface([](CPInterface& s) { s.SendMenuRight(); });
}
void InterfacesPressFocused() {
  ForEachInterface([](CPInterface& s) { s.PressFocused(); });
}
void InterfacesReleaseFocused() {
  ForEachInterface([](CPInterface& s) { s.ReleaseFocused(); });
}
void InterfacesFocusNext() {
  ForEachInterface([](CPInterface& s) { s.FocusNext(); });
}
void InterfacesFocusPrevious() {
  ForEachInterface([](CPInterface& s) { s.FocusPrevious(); });
}

CPInterfaceInputHooks& InterfaceInputHooks() {
  static CPInterfaceInputHooks hooks;
  return hooks;
}

// --- Pointer

void CPInterface::MouseMove(float px, float py) {
  pointerPosition = {px, py};
  if (!screenActive) return;
  if (currentCursor) {
    currentCursor->SetPosition(D3DXVECTOR3(px, py, 0));
    currentCursor->UpdateTransform();
  }
  Hover(px, py, true);
}

void CPInterface::HoverAt(float px, float py) { Hover(px, py, false); }

void CPInterface::Hover(float px, float py, bool keepPlainWindow) {
  bool changed = false;
  if (hoveredElement && !hoveredElement->HitTest(px, py)) {
    if (hoveredElement->MouseOut(px, py)) changed = true;
    hoveredElement = nullptr;
  }
  for (const auto& element : drawList) {
    if (!element || !element->active || !element->visible || !element->HitTest(px, py)) continue;
    hoveredElement = element;
    if (element->MouseOver(px, py)) {
      RebuildGeometry();
      return;
    }
    // Keyboard focus never rests on a plain window.
    if (!keepPlainWindow) hoveredElement = nullptr;
    break;
  }
  if (changed) RebuildGeometry();
}

void CPInterface::MouseDown(int button, float px, float py) {
  if (hoveredElement && hoveredElement->MouseDown(button, px, py)) RebuildGeometry();
}

void CPInterface::MouseUp(int button, float px, float py) {
  if (hoveredElement && hoveredElement->MouseUp(button, px, py)) RebuildGeometry();
}

// --- Keys

void CPInterface::SendToScript(const char* command, const std::string& params) {
  if (screenActive) SendScreenCommand(this, command, params);
}

void CPInterface::SendMenuUp() { SendToScript("menu_up", ""); }
void CPInterface::SendMenuDown() { SendToScript("menu_down", ""); }
void CPInterface::SendMenuLeft() { SendToScript("menu_left", ""); }
void CPInterface::SendMenuRight() { SendToScript("menu_right", ""); }

bool CPInterface::InNavigation(const CPWindow* element) const {
  return std::any_of(navigationList.begin(), navigationList.end(),
                     [element](const CPRefPtr<CPWindow>& entry) { return entry == element; });
}

void CPInterface::PressFocused() {
  if (!screenActive || !hoveredElement || !InNavigation(hoveredElement.Get())) return;
  CPRefPtr<CPWindow> focused = hoveredElement;
  if (focused->MouseDown(0, focused->x + 1, focused->y + 1)) RebuildGeometry();
}

void CPInterface::ReleaseFocused() {
  if (!screenActive || !hoveredElement || !InNavigation(hoveredElement.Get())) return;
  CPRefPtr<CPWindow> focused = hoveredElement;
  if (focused->MouseUp(0, focused->x + 1, focused->y + 1)) RebuildGeometry();
}

// --- Focus

void CPInterface::FocusNext() { Focus(true); }
void CPInterface::FocusPrevious() { Focus(false); }

void CPInterface::Focus(bool forward) {
  if (!screenActive || navigationList.empty()) return;
  const auto count = static_cast<std::ptrdiff_t>(navigationList.size());
  const auto step = [forward, count](std::ptrdiff_t at) {
    return forward ? (at + 1) % count : (at - 1 + count) % count;
  };
  const auto isCandidate = [](const CPRefPtr<CPWindow>& e) { return e && e->active && e->visible; };

  std::ptrdiff_t at = -1;
  if (hoveredElement) {
    auto found = std::find(navigationList.begin(), navigationList.end(), hoveredElement);
    if (found != navigationList.end()) at = found - navigationList.begin();
  }
  std::ptrdiff_t visit = at >= 0 ? step(at) : (forward ? 0 : count - 1);
  // From after the focused element round to itself; without one, the list once from its start
  // (its end, backward). Either way each element is visited once.
  for (std::ptrdiff_t k = 0; k < count; ++k, visit = step(visit)) {
    const CPRefPtr<CPWindow>& candidate = navigationList[static_cast<std::size_t>(visit)];
    if (!isCandidate(candidate)) continue;
    CPRefPtr<CPWindow> target = candidate;
    HoverAt(target->x + 1, target->y + 1);
    return;
  }
}
