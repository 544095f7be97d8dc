// The screens of the game as scripts drive them: creating and activating screens, their windows,
// texts, edit boxes, cursor and menu focus, plus the few look-ups a menu needs beyond its screen
// (a ray from a screen point, an object's visibility, an image's size, the loading screen).

#include <cmath>
#include <cstdint>
#include <string>

#include "Core/FrameValues.h"
#include "Files/FileReader.h"
#include "Game/ChaseCamera.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Interface/Interface.h"
#include "Platform/Graphics/ImageCodec.h"
#include "Render/HitQuery.h"
#include "Render/Render.h"
#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptArgs.h"

namespace {

// Lua raises errors with longjmp, which skips C++ destructors: checked arguments are read before
// any local that owns memory.

constexpr std::uint32_t kScreenKinds = HANDLE_INTERFACE | HANDLE_GAME_OBJECT;
// Limits only the object query in CrossInterfaceRay; the ground point is computed apart from it
// and can lie farther away.
constexpr float kInterfaceRayLength = 100000.0f;
// The loader stores positions half a unit up and left; the shop places windows the same way.
constexpr float kShopShift = 0.5f;

// The screen handle is the first argument of the functions that use this. The result can be null,
// so test it before use.
CPInterface* Screen(lua_State* L) { return ArgObject<CPInterface>(L, 1); }
// An argument without text becomes an empty string here, not a Lua error. Functions that must
// reject such an argument call CheckedText first.
std::string Name(lua_State* L, int index) { return ArgText(L, index).value_or(std::string()); }

// Null without a level or a chase camera. A non-null result therefore also proves that
// CPLevel::Instance is set, which CrossInterfaceRay relies on.
CPPerspectiveCamera* ChaseView() {
  CPLevel* level = CPLevel::Instance;
  if (!level || !level->chaseCamera) return nullptr;
  return level->chaseCamera->GetPerspectiveCamera();
}

// Without game data the result is an empty string, so the callers go on with empty text.
std::string GameText(const std::string& key) {
  CPGameData* data = GetGameData();
  return data ? data->GetText(key) : std::string();
}

// Every screen belongs to the interface system; the script holds its handle. An unreadable file
// still gives a screen.
int CreateInterface(lua_State* L) {
  const std::string screenName = Name(L, 1);
  const int order = ArgInt(L, 2);
  auto* screen = new CPInterface();
  screen->Load(screenName, order);
  // The handle carries both kind bits, so it counts as an interface and as a game object.
  PushObject(L, screen, kScreenKinds);
  return 1;
}

int ActivateInterface(lua_State* L) {
  if (CPInterface* screen = Screen(L)) screen->Activate(CPInterface::kScriptPriority);
  return 0;
}

int SilentActivateInterface(lua_State* L) {
  if (CPInterface* screen = Screen(L)) screen->ActivateSilently(CPInterface::kScriptPriority);
  return 0;
}

int UpdateInterface(lua_State* L) {
  if (CPInterface* screen = Screen(L)) screen->Draw();
  return 0;
}

int UpdateInterfaceBuffers(lua_State* L) {
  if (CPInterface* screen = Screen(L)) screen->RebuildGeometry();
  return 0;
}

// Window changes show after UpdateInterfaceBuffers: nothing here rebuilds the batch.
int SetWindowVisible(lua_State* L) {
  if (CPInterface* screen = Screen(L)) screen->SetElementVisible(Name(L, 2), ArgBool(L, 3));
  return 0;
}

int SetWindowPosition(lua_State* L) {
  if (CPInterface* screen = Screen(L))
    screen->SetElementPosition(Name(L, 2), ArgFloat(L, 3), ArgFloat(L, 4));
  return 0;
}

int SetWindowPositionShop(lua_State* L) {
  if (CPInterface* screen = Screen(L))
    screen->SetElementPosition(Name(L, 2), ArgFloat(L, 3) - kShopShift,
                               ArgFloat(L, 4) - kShopShift);
  return 0;
}

int GetWindowPosition(lua_State* L) {
  // Both start at 0, so a call without a screen still returns two numbers. No half unit is added
  // back for windows placed by SetWindowPositionShop.
  float x = 0, y = 0;
  if (CPInterface* screen = Screen(L)) screen->GetElementPosition(Name(L, 2), x, y);
  lua_pushnumber(L, x);
  lua_pushnumber(L, y);
  return 2;
}

int SetWindowSize(lua_State* L) {
  CPInterface* screen = Screen(L);
  CPWindow* window = screen ? screen->FindElement(Name(L, 2)) : nullptr;
  if (window) window->SetCorners(ArgFloat(L, 3), ArgFloat(L, 4));
  return 0;
}

// Gives the line held in the screen's own collection, not a copy: what SetTextPosition writes
// through it changes the screen.
CPTextLine* TextLine(CPInterface* screen, const std::string& name) {
  return screen ? screen->textLines.Find(name) : nullptr;
}

int SetText(lua_State* L) {
  CPInterface* screen = Screen(L);
  // Text changes are dropped once the program is shutting down.
  if (screen && !AppShuttingDown) screen->SetTextLineText(Name(L, 2), Name(L, 3));
  return 0;
}

int SetTextString(lua_State* L) {
  CPInterface* screen = Screen(L);
  // The third argument is a key into the game data's texts, not the text to show.
  if (screen && !AppShuttingDown) screen->SetTextLineText(Name(L, 2), GameText(Name(L, 3)));
  return 0;
}

int SetTextPosition(lua_State* L) {
  if (CPTextLine* line = TextLine(Screen(L), Name(L, 2))) {
    line->x = ArgFloat(L, 3);
    line->y = ArgFloat(L, 4);
    // Rebuilt from its unchanged text, and only after both coordinates are stored, so that the
    // build sees the new place.
    line->Build(line->text);
  }
  return 0;
}

int GetTextPosition(lua_State* L) {
  // A missing screen or line reads as (-1, -1), unlike GetWindowPosition, which starts from (0,
  // 0).
  float x = -1, y = -1;
  if (const CPTextLine* line = TextLine(Screen(L), Name(L, 2))) {
    x = line->x;
    y = line->y;
  }
  lua_pushnumber(L, x);
  lua_pushnumber(L, y);
  return 2;
}

// The element keeps its own font and text: the next text change draws those again.
void BuildWithFont(lua_State* L, const std::string& text) {
  if (const CPTextLine* line = TextLine(Screen(L), Name(L, 2))) {
    // The font is changed on a local copy, which is dropped at the end of the block. Working on
    // the line itself would make the font lasting.
    CPTextLine shown = *line;
    shown.font = Name(L, 3);
    shown.Build(text);
  }
}

int SetFont(lua_State* L) {
  // The text is the fourth argument because BuildWithFont reads the screen, the line name and the
  // font from the first three.
  BuildWithFont(L, Name(L, 4));
  return 0;
}

int SetFontString(lua_State* L) {
  BuildWithFont(L, GameText(Name(L, 4)));
  return 0;
}

// Two things can be missing: the name may have no entry, or the entry may hold no box. Both give
// null. The raw pointer takes no reference of its own, so it is meant for use within the call.
CPEditBox* EditBox(CPInterface* screen, const std::string& name) {
  CPRefPtr<CPEditBox>* entry = screen ? screen->editBoxes.Find(name) : nullptr;
  return entry ? entry->Get() : nullptr;
}

int SetEditBoxText(lua_State* L) {
  if (CPEditBox* box = EditBox(Screen(L), Name(L, 2))) box->SetText(Name(L, 3));
  return 0;
}

// The two bytes of code page 1251 that are letters but have no room in the bitmap fonts.
constexpr std::uint8_t kDroppedKeys[] = {168, 184};

int EditBoxProcessKey(lua_State* L) {
  // Keeps the low eight bits before the comparison, so a negative character code also works: -88
  // becomes 168 and is dropped, just as 168 itself is.
  const auto c = static_cast<std::uint8_t>(static_cast<std::uint32_t>(ArgInt(L, 3)) & 0xFFu);
  for (std::uint8_t dropped : kDroppedKeys)
    if (c == dropped) return 0;
  if (CPEditBox* box = EditBox(Screen(L), Name(L, 2))) box->ProcessKey(c);
  return 0;
}

int EditBoxTextLength(lua_State* L) {
  CPInterface* screen = Screen(L);
  // Without a screen the script gets no result at all; a screen without that box gives the number
  // 0.
  if (!screen) return 0;
  const CPEditBox* box = EditBox(screen, Name(L, 2));
  lua_pushnumber(L, box ? static_cast<double>(box->editText.size()) : 0.0);
  return 1;
}

int GetEditBoxText(lua_State* L) {
  CPInterface* screen = Screen(L);
  // As in EditBoxTextLength, no screen means no result, not an empty string.
  if (!screen) return 0;
  PushText(L, screen->GetEditText(Name(L, 2)));
  return 1;
}

int SetCursor(lua_State* L) {
  // Must stay ahead of the Name call: an error raised while a std::string is alive would skip its
  // destructor. It also runs when the handle gives no screen.
  CheckedText(L, 2);  // a name that is not text is the script's error
  if (CPInterface* screen = Screen(L)) screen->SelectCursor(Name(L, 2));
  return 0;
}

int GetCursor(lua_State* L) {
  CPInterface* screen = Screen(L);
  // One string is returned in either case, empty without a screen.
  PushText(L, screen ? screen->cursorName : std::string());
  return 1;
}

int IMenuRight(lua_State*) {
  InterfacesFocusNext();
  return 0;
}

int IMenuLeft(lua_State*) {
  InterfacesFocusPrevious();
  return 0;
}

// Clears the hover only if the hovered element is in the screen's navigation list; any other
// hovered element stays as it is.
int DeselectCurrentButton(lua_State* L) {
  CPInterface* screen = Screen(L);
  if (!screen || !screen->hoveredElement) return 0;
  for (const CPRefPtr<CPWindow>& button : screen->navigationList) {
    if (button != screen->hoveredElement) continue;
    // This extra reference keeps the element alive through MouseOut, even if the handler changes
    // hoveredElement. The field is cleared afterwards, so the handler still finds it set on entry.
    // The break then ends the walk, so the list is not stepped through again after the handler has
    // run.
    CPRefPtr<CPWindow> hovered = screen->hoveredElement;
    hovered->MouseOut(0, 0);
    screen->hoveredElement = nullptr;
    break;
  }
  return 0;
}

int CheckVisible(lua_State* L) {
  auto* object = ArgObject<CPGameObject>(L, 1);
  const CPPerspectiveCamera* view = ChaseView();
  // A missing object or camera reads as not visible. The test takes the collision box, not the
  // drawn mesh, and asks about no other object that might stand in front.
  const bool visible =
      object && view &&
      view->IsBoxVisible(object->collisionBounds.minimum, object->collisionBounds.maximum);
  lua_pushboolean(L, visible);
  return 1;
}

// Where the ray meets the ground plane; a ray level with the ground gives the eye's own place.
void GroundPoint(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction, float& x, float& y) {
  // The eye's own place is the fallback, replaced only when both new coordinates are finite; a
  // nearly level ray can overflow the division.
  x = eye.x;
  y = eye.y;
  if (direction.z == 0) return;
  // Solves for height z = 0. With the eye at x = 0, z = 10 and a direction of (0.6, 0, -0.8), x
  // becomes 0 - 0.6 * 10 / -0.8 = 7.5.
  const float gx = eye.x - direction.x * eye.z / direction.z;
  const float gy = eye.y - direction.y * eye.z / direction.z;
  if (std::isfinite(gx) && std::isfinite(gy)) {
    x = gx;
    y = gy;
  }
}

int CrossInterfaceRay(lua_State* L) {
  const float sx = ArgFloat(L, 1);
  const float sy = ArgFloat(L, 2);
  bool hit = false;
  CPGameObject* owner = nullptr;
  float groundX = 0, groundY = 0;
  CPLevel* level = CPLevel::Instance;
  if (CPPerspectiveCamera* view = ChaseView()) {
    // Maps screen fractions from 0 to 1 onto clip space from -1 to 1, with y turned over because
    // screens count downwards: (0.5, 0.25) becomes (0, 0.5). Depth 1 is the far plane, so the
    // point lies ahead of the eye.
    const D3DXVECTOR4 screenPoint(2 * sx - 1, 1 - 2 * sy, 1, 1);
    D3DXVECTOR4 q;
    D3DXVec4Transform(&q, &screenPoint, &view->viewProjectionInverse);
    const D3DXVECTOR3 eye = view->eye;
    // The inverse projection gives homogeneous coordinates, so divide by w before subtracting the
    // eye. A w of 0 gives values that are not finite, which the check below catches.
    D3DXVECTOR3 toward(q.x / q.w - eye.x, q.y / q.w - eye.y, q.z / q.w - eye.z);
    D3DXVECTOR3 direction(0, 0, 0);
    const bool finite = std::isfinite(toward.x) && std::isfinite(toward.y) &&
                        std::isfinite(toward.z) && D3DXVec3Length(&toward) > 0;
    if (finite) D3DXVec3Normalize(&direction, &toward);
    if (finite) {
      CPHitQuery query;
      query.start = eye;
      query.direction = direction;
      query.distance = kInterfaceRayLength;
      hit = level->CrossInterfaceRay(query);
      owner = query.hitOwner.Get();
    }
    // Runs even when no ray could be formed: direction is then still zero, and the ground point is
    // the eye's x and y.
    GroundPoint(eye, direction, groundX, groundY);
  }
  // Five results on every path: hit, owner, then the ground point's x, y and height 0. The point
  // is where the ray meets the ground plane, not where it struck the object.
  lua_pushboolean(L, hit);
  PushObject(L, owner, HANDLE_GAME_OBJECT);
  lua_pushnumber(L, groundX);
  lua_pushnumber(L, groundY);
  lua_pushnumber(L, 0);
  return 5;
}

// Read on the CPU: the size only of an image that also decodes, with or without a device.
int GetTextureSize(lua_State* L) {
  // Raises its error before path and reader exist, since a longjmp would skip their destructors.
  CheckedText(L, 1);
  const std::string path = Name(L, 1);
  CPFileReader reader(path);
  UINT width = 0, height = 0;
  D3DXIMAGE_INFO info{};
  platform::gfx::DecodedImage image;
  // The steps run in order and stop at the first failure, leaving 0 by 0. The header info serves
  // only as a check; the size returned comes from the decoded image.
  if (SUCCEEDED(reader.Load()) &&
      SUCCEEDED(D3DXGetImageInfoFromFileInMemory(reader.GetData(), reader.GetSize(), &info)) &&
      platform::gfx::DecodeImageFile(reader.GetData(), reader.GetSize(), image)) {
    width = image.info.Width;
    height = image.info.Height;
  }
  lua_pushnumber(L, width);
  lua_pushnumber(L, height);
  return 2;
}

int InitWarning(lua_State* L) {
  // Without a renderer the call does nothing, and the argument is not even read.
  if (CPRender* render = CPRender::Instance) render->DrawLoadingScreen(ArgInt(L, 1));
  return 0;
}

}  // namespace

// The functions above are local to this source file, so scripts reach them only through this
// table; a new one needs a row here. The null pair marks the end and must stay last.
const luaL_Reg kGameInterfaceScriptFunctions[] = {
    {"CreateInterface", CreateInterface},
    {"ActivateInterface", ActivateInterface},
    {"SilentActivateInterface", SilentActivateInterface},
    {"UpdateInterface", UpdateInterface},
    {"UpdateInterfaceBuffers", UpdateInterfaceBuffers},
    {"SetWindowVisible", SetWindowVisible},
    {"SetWindowPosition", SetWindowPosition},
    {"SetWindowPositionShop", SetWindowPositionShop},
    {"GetWindowPosition", GetWindowPosition},
    {"SetWindowSize", SetWindowSize},
    {"SetText", SetText},
    {"SetTextString", SetTextString},
    {"SetTextPosition", SetTextPosition},
    {"GetTextPosition", GetTextPosition},
    {"SetFont", SetFont},
    {"SetFontString", SetFontString},
    {"SetEditBoxText", SetEditBoxText},
    {"EditBoxProcessKey", EditBoxProcessKey},
    {"EditBoxTextLength", EditBoxTextLength},
    {"GetEditBoxText", GetEditBoxText},
    {"SetCursor", SetCursor},
    {"GetCursor", GetCursor},
    {"IMenuRight", IMenuRight},
    {"IMenuLeft", IMenuLeft},
    {"DeselectCurrentButton", DeselectCurrentButton},
    {"CheckVisible", CheckVisible},
    {"CrossInterfaceRay", CrossInterfaceRay},
    {"GetTextureSize", GetTextureSize},
    {"InitWarning", InitWarning},
    {nullptr, nullptr},
};
