/*
 * Places the windows and buttons of a screen, cuts their quads from its texture and answers the
 * pointer. Load turns a line of the layout into a position and a quad, and HitTest compares the
 * pointer with both. The mouse methods send commands to scripts and return whether the look
 * changed, upon which the screen rebuilds its batch. A button owns three windows, one for each
 * look, and hands out the quad of the one its state selects.
 */
#include "Interface/Window.h"

#include <vector>

#include "Core/Settings.h"
#include "Interface/Interface.h"

namespace {

constexpr float kLayoutWidth = 1024.0f;
constexpr float kLayoutHeight = 768.0f;

// Each keyword moves the position by shares of (W - 1024, H - 768): the centre rules by half.
struct AnchorRule {
  const char* keyword;
  float xShare;
  float yShare;
};

constexpr AnchorRule kAnchors[] = {
    {"center", 0.5f, 0.5f}, {"lu", 0, 0},    {"ld", 0, 1},    {"ru", 1, 0},
    {"rd", 1, 1},           {"cd", 0.5f, 1}, {"cu", 0.5f, 0},
};

// A missing or unreadable field counts as 0, so a short line still loads.
float Number(const std::vector<std::string>& tokens, std::size_t index) {
  float value = 0;
  if (index < tokens.size() && ReadFloatText(tokens[index], value)) return value;
  return 0;
}

}  // namespace

void ApplyAnchor(float& x, float& y, const std::string& keyword) {
  const auto width = static_cast<float>(SettingScreenWidth);
  const auto height = static_cast<float>(SettingScreenHeight);
  for (const AnchorRule& rule : kAnchors) {
    if (keyword != rule.keyword) continue;
    // On a 1280 x 960 screen the difference is 256 x 192: "center" adds 128 and 96, "rd" adds 256
    // and 192, "lu" adds nothing. On a screen smaller than the layout the shift is negative.
    x += rule.xShare * (width - kLayoutWidth);
    y += rule.yShare * (height - kLayoutHeight);
    return;
  }
}

// --- CPWindow

bool CPWindow::HitTest(float px, float py) const {
  // Corner 0 is top left, 1 top right and 2 bottom right. SetQuad and SetCorners write them in
  // this order, and the test relies on it.
  const float left = x + vertices[0].x;
  const float right = x + vertices[1].x;
  const float top = y + vertices[0].y;
  const float bottom = y + vertices[2].y;
  return left <= px && px <= right && top <= py && py <= bottom;
}

void CPWindow::SetQuad(float w, float h, float u, float v, float du, float dv) {
  const float corners[4][4] = {
      {0, 0, u, v}, {w, 0, u + du, v}, {w, h, u + du, v + dv}, {0, h, u, v + dv}};
  for (int k = 0; k < 4; ++k) {
    vertices[k] = CPVertex{};
    vertices[k].x = corners[k][0];
    vertices[k].y = corners[k][1];
    vertices[k].u = corners[k][2];
    vertices[k].v = corners[k][3];
    vertices[k].diffuse = 0xFFFFFFFF;
  }
  indices = {0, 1, 2, 0, 2, 3};
}

void CPWindow::SetCorners(float w, float h) {
  const float corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (int k = 0; k < 4; ++k) {
    vertices[k].x = corners[k][0];
    vertices[k].y = corners[k][1];
    vertices[k].z = 0;
  }
}

bool CPWindow::SetParams(const std::string& windowName, float textureWidth, float textureHeight,
                         float px, float py, float w, float h, float tx, float ty, float tw,
                         float th) {
  name = windowName;
  // Direct3D 9 has pixel centres at whole coordinates, so half a pixel less lines texels up with
  // pixels.
  x = px - 0.5f;
  y = py - 0.5f;
  visible = true;
  // Texture pixels become shares of the texture: tx = 128 and tw = 64 in a texture 256 wide give u
  // = 0.5 and du = 0.25.
  SetQuad(w, h, tx / textureWidth, ty / textureHeight, tw / textureWidth, th / textureHeight);
  return true;
}

bool CPWindow::Load(CPTextReader& reader, float textureWidth, float textureHeight) {
  std::string line;
  reader.ReadLine(line);
  CPTokenizer parts(line, " ", true);
  std::string list;
  parts.NextToken(name);
  parts.NextToken(list);
  std::vector<std::string> tokens;
  CPTokenizer fields(list, ",", true);
  for (std::string token; fields.NextToken(token);) tokens.push_back(token);

  x = Number(tokens, 0) - 0.5f;
  y = Number(tokens, 1) - 0.5f;
  float w = Number(tokens, 2);
  float h = Number(tokens, 3);
  if (tokens.size() > 8) SetVisible(tokens[8] != "false");
  if (tokens.size() > 9) {
    if (tokens[9] == "stretch") {
      // Only the size is stretched: on a screen 1280 wide, w = 512 becomes 640, while x, y and the
      // texture rectangle stay as read.
      w = static_cast<float>(SettingScreenWidth) * w / kLayoutWidth;
      h = static_cast<float>(SettingScreenHeight) * h / kLayoutHeight;
    } else {
      ApplyAnchor(x, y, tokens[9]);
    }
  }
  SetQuad(w, h, Number(tokens, 4) / textureWidth, Number(tokens, 5) / textureHeight,
          Number(tokens, 6) / textureWidth, Number(tokens, 7) / textureHeight);
  return true;
}

// Hover calls this for each pointer move that finds the window, not just on entering, so the
// command repeats.
bool CPWindow::MouseOver(float, float) {
  SendInterfaceCommand("mouse_window_over", name);
  return false;
}

bool CPWindow::MouseOut(float, float) {
  SendInterfaceCommand("mouse_window_out", name);
  return false;
}

bool CPWindow::MouseUp(int, float px, float py) {
  // A release of any button counts here, whether or not it was pressed over the window.
  if (HitTest(px, py))
    SendScreenCommand(owner, "window", name + "," + FormatFixed2(px) + "," + FormatFixed2(py));
  return false;
}

// --- CPButton

CPButton::~CPButton() {
  for (auto& look : stateWindows) {
    CPWindow* made = look.Get();
    // The reference is cleared before the delete, so it never points to a deleted window.
    look = nullptr;
    delete made;
  }
}

const CPWindow* CPButton::Look() const {
  // A state out of range shows the normal look, and a button not loaded yet shows its own quad.
  const std::int32_t index = state >= kNormal && state <= kPressed ? state : kNormal;
  return stateWindows[index] ? stateWindows[index].Get() : this;
}

void CPButton::SetActive(bool flag) {
  // Locking and unlocking both return to the normal look, set before the rebuild so that the batch
  // picks it up.
  state = kNormal;
  if (owner) owner->RebuildGeometry();
  active = flag;
}

bool CPButton::HitTest(float px, float py) const {
  return stateWindows[kNormal] ? stateWindows[kNormal]->HitTest(px, py) : CPWindow::HitTest(px, py);
}

bool CPButton::Load(CPTextReader& reader, float textureWidth, float textureHeight) {
  state = kNormal;
  for (auto& look : stateWindows) {
    CPWindow* previous = look.Get();
    look = nullptr;
    // Loading again frees the windows of the load before.
    delete previous;
    auto* window = new CPWindow(owner);
    window->Load(reader, textureWidth, textureHeight);
    look = window;
  }
  // Name, place and visibility come from the normal look's line; those of the other two lines are
  // not used for the button.
  const CPWindow& normal = *stateWindows[kNormal];
  SetVisible(normal.visible);
  name = normal.name;
  x = normal.x;
  y = normal.y;
  vertices = normal.vertices;
  return true;
}

const std::array<CPVertex, 4>& CPButton::GetVertices() const { return Look()->vertices; }

const std::array<std::uint16_t, 6>& CPButton::GetIndices() const { return Look()->indices; }

void CPButton::SetVisible(bool flag) {
  state = kNormal;
  visible = flag;
}

bool CPButton::MouseOver(float, float) {
  state = kOver;
  SendInterfaceCommand("mouse_button_over", name);
  return true;
}

bool CPButton::MouseOut(float, float) {
  state = kNormal;
  SendInterfaceCommand("mouse_button_out", name);
  return true;
}

bool CPButton::MouseDown(int button, float, float) {
  if (button != 0) return false;
  state = kPressed;
  return true;
}

// Keys arrive here as well: ReleaseFocused passes button 0 and a point one pixel right of and
// below the position.
bool CPButton::MouseUp(int button, float px, float py) {
  if (button != 0) return false;
  if (HitTest(px, py)) {
    // Set before the command, because the script may hide or lock the button in answer, which
    // resets the state to normal; setting it afterwards would undo that.
    state = kOver;
    SendScreenCommand(owner, "button", name);
  } else {
    state = kNormal;
  }
  return true;
}
