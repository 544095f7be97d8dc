/*
 * Builds an interface screen from its layout file and keeps its elements reachable by name. Load
 * reads the script, texture and lighting lines, then the elements, and finally merges the visible
 * windows and buttons into one batch of quads. Texts, edit boxes and the cursor are drawn by child
 * objects with render objects of their own. The lookup maps and draw lists merely point at
 * elements, while the owned lists keep them alive. Changing an element's position or visibility
 * alters the window, and the batch takes it over when RebuildGeometry runs. Draw passes the light
 * and the screen's object tree to the renderer.
 */
#include "Interface/Interface.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Core/Log.h"
#include "Core/Settings.h"
#include "Files/FileReader.h"
#include "Game/GameData.h"
#include "Input/Input.h"
#include "Interface/FontManager.h"
#include "Render/MaterialManager.h"
#include "Render/Render.h"
#include "Render/RenderObject.h"
#include "Script/HandleTable.h"
#include "Script/ScriptManager.h"

// The constructor adds each screen and the destructor removes it, so the list holds just living
// screens.
std::vector<CPInterface*> CPInterface::AllInterfaces;

namespace {

constexpr const char* kInterfaceFolder = "Data\\Interface";
constexpr const char* kEffect = "interface.fx";
constexpr const char* kSmoothEffect = "interface2.fx";
constexpr const char* kCursorName = "cursor";

// An element line: the name, one space, then a comma-separated list.
struct ElementLine {
  std::string name;
  std::vector<std::string> tokens;

  // A missing or unreadable field counts as 0, so a short line still yields an element.
  float Number(std::size_t index) const {
    float value = 0;
    return index < tokens.size() && ReadFloatText(tokens[index], value) ? value : 0;
  }
  std::int32_t Integer(std::size_t index) const {
    std::int32_t value = 0;
    return index < tokens.size() && ReadIntText(tokens[index], value) ? value : 0;
  }
  std::string Text(std::size_t index) const {
    return index < tokens.size() ? tokens[index] : std::string();
  }
};

// The line "title menu,100,40,12" gives the name "title" and four tokens. Just the first two
// space-separated parts are used, so a space inside the list cuts it off there.
ElementLine ReadElementLine(CPTextReader& reader) {
  std::string line;
  reader.ReadLine(line);
  ElementLine element;
  CPTokenizer parts(line, " ", true);
  std::string list;
  parts.NextToken(element.name);
  parts.NextToken(list);
  CPTokenizer fields(list, ",", true);
  for (std::string token; fields.NextToken(token);) element.tokens.push_back(token);
  return element;
}

std::vector<std::string> SplitLine(const std::string& line) {
  std::vector<std::string> tokens;
  CPTokenizer fields(line, ",", true);
  for (std::string token; fields.NextToken(token);) tokens.push_back(token);
  return tokens;
}

float TokenNumber(const std::vector<std::string>& tokens, std::size_t index) {
  float value = 0;
  return index < tokens.size() && ReadFloatText(tokens[index], value) ? value : 0;
}

// The size of the material's first texture along one axis; 0 when unknown.
float TextureSize(const CPRefPtr<CPMaterial>& material, bool width) {
  if (!material || !material->textureBlock || material->textureBlock->textures.empty()) return 0;
  const CPTexture* texture = material->textureBlock->textures.front();
  if (!texture) return 0;
  return static_cast<float>(width ? texture->width : texture->height);
}

std::string LowerCase(std::string text) {
  // Changes ASCII letters alone, so the result doesn't depend on the locale.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

// --- Commands

std::string FormatFixed2(float value) {
  // The longest float in fixed notation has 39 digits before the point, so with sign, point and
  // two decimals it fits in 64 characters. Unlike printf, to_chars ignores the locale, so 1.5
  // gives "1.50" with a dot everywhere.
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return error == std::errc() ? std::string(text, end) : std::string("0.00");
}

void SendInterfaceCommand(const std::string& command, const std::string& params) {
  if (CPScriptManager* manager = GetScriptManager())
    manager->SendCommandByCategory("interface", command, params);
}

// Reaches the one script attached to this screen, unlike SendInterfaceCommand, which addresses a
// whole category. The command is dropped if the screen has no script.
void SendScreenCommand(CPInterface* screen, const std::string& command, const std::string& params) {
  CPScriptManager* manager = GetScriptManager();
  if (manager && screen && screen->scriptHandler)
    manager->SendCommandByObject(screen->scriptHandler, command, params);
}

// --- Life

CPInterface::CPInterface() : CPGameObject("Interface") {
  auto batchObject = std::make_unique<CPRenderObject>(this);
  batch = batchObject.get();
  ownedRenderObjects_.push_back(std::move(batchObject));
  SetVisual(batch, VISUAL_RENDER_OBJECT);
  // Registered as both kinds before anyone hands it out: the screen's "add_object" carries its
  // handle, which scripts pass back to the functions that take a screen.
  CPHandleTable::IdOf(this, HANDLE_INTERFACE | HANDLE_GAME_OBJECT);
  AllInterfaces.push_back(this);
}

CPInterface::~CPInterface() {
  std::erase(AllInterfaces, this);
  // Every reference goes before the objects it points at.
  hoveredElement = nullptr;
  currentCursor = nullptr;
  elements.Clear();
  drawList.clear();
  navigationList.clear();
  textLines.Clear();
  editBoxes.Clear();
  cursors.Clear();
  // A child that has since been given another parent keeps it.
  for (const auto& child : children)
    if (child && child->parent == this) child->parent = nullptr;
  children.clear();
  childrenByName.Clear();
  SetVisual(nullptr, VISUAL_NONE);
  // The order matters: edit boxes were built on holders kept in ownedObjects_, and those holders
  // show render objects kept in ownedRenderObjects_. The user goes before what it uses.
  ownedEditBoxes_.clear();
  ownedObjects_.clear();
  ownedRenderObjects_.clear();
  ownedWindows_.clear();
}

// Each destructor takes its screen off the list, so the loop asks for the last entry afresh every
// time instead of iterating. Screens must have been created with new.
void DeleteAllInterfaces() {
  while (!CPInterface::AllInterfaces.empty()) delete CPInterface::AllInterfaces.back();
}

// Gives a text its own child object and render object, because BuildText replaces the entire
// contents of the render object it writes to. The screen owns both, so the returned pointer is
// good for as long as the screen lives.
CPGameObject* CPInterface::MakeHolder() {
  auto holder = std::make_unique<CPGameObject>("text");
  auto glyphs = std::make_unique<CPRenderObject>(holder.get());
  holder->SetVisual(glyphs.get(), VISUAL_RENDER_OBJECT);
  AddChild(holder.get());
  ownedRenderObjects_.push_back(std::move(glyphs));
  ownedObjects_.push_back(std::move(holder));
  return ownedObjects_.back().get();
}

// --- The interface file

void CPInterface::Load(const std::string& screenName, std::int32_t order) {
  name = screenName;
  visualChanged = true;
  SetVisual(batch, VISUAL_RENDER_OBJECT);

  // The layout width is part of the file name, directly after the screen's name.
  CPFileReader file(std::string(kInterfaceFolder) + "\\" + screenName +
                    std::to_string(kLayoutWidth) + ".int");
  if (FAILED(file.Load())) {
    CPLog::Instance().Print(1, "Interface \"%s\": no file %s\\%s%d.int\n", screenName.c_str(),
                            kInterfaceFolder, screenName.c_str(), kLayoutWidth);
    RebuildGeometry();
    return;
  }
  CPTextReader reader(file.GetData(), file.GetSize());
  std::string line;

  // Read even when there is no script manager, so that the texture and lighting lines keep their
  // places.
  reader.ReadLine(line);
  if (CPScriptManager* manager = GetScriptManager()) SetScript(manager->GetScript(line));

  reader.ReadLine(line);
  const std::vector<std::string> texture = SplitLine(line);
  const std::string textureName = texture.empty() ? std::string() : texture[0];
  textureWidth = TokenNumber(texture, 1);
  textureHeight = TokenNumber(texture, 2);

  reader.ReadLine(line);
  // Field 1 switches the light on, 2 to 4 are its direction, 5 to 7 its colour, and 8 selects the
  // smooth effect, which applies even with the light off. Field 0 isn't read.
  // "light,on,0,0,1,1,1,1,smooth" is a white light along z with interface2.fx.
  const std::vector<std::string> lighting = SplitLine(line);
  lightOn = lighting.size() > 1 && lighting[1] == "on";
  light = D3DLIGHT9{};
  if (lightOn) {
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction =
        D3DVECTOR{TokenNumber(lighting, 2), TokenNumber(lighting, 3), TokenNumber(lighting, 4)};
    const D3DCOLORVALUE colour{TokenNumber(lighting, 5), TokenNumber(lighting, 6),
                               TokenNumber(lighting, 7), 0};
    light.Diffuse = colour;
    light.Specular = colour;
    light.Ambient = D3DCOLORVALUE{0, 0, 0, 0};
    light.Range = 10000.0f;
  }
  const char* effect = lighting.size() > 8 && lighting[8] == "smooth" ? kSmoothEffect : kEffect;

  CPRefPtr<CPMaterial> material;
  if (CPMaterialManager* materials = CPMaterialManager::Instance())
    material = materials->GetMaterial(order + kLayerBase, effect, {textureName});
  batch->SetMaterial(material);

  // Pixel rectangles are divided by these: a size the file gets wrong takes the texture's own.
  for (auto [size, isWidth] : {std::pair{&textureWidth, true}, std::pair{&textureHeight, false}}) {
    // The comparison rejects zero, negative sizes and NaN; infinity passes it and needs the second
    // test.
    if (*size > 0 && std::isfinite(*size)) continue;
    const float own = TextureSize(material, isWidth);
    CPLog::Instance().Print(1, "Interface \"%s\": texture %s %g replaced by %g\n",
                            screenName.c_str(), isWidth ? "width" : "height",
                            static_cast<double>(*size), static_cast<double>(own > 0 ? own : 1));
    *size = own > 0 ? own : 1;
  }

  // Must follow the size correction, since windows and buttons receive textureWidth and
  // textureHeight while they load.
  ReadElements(reader, textureName);
  RebuildGeometry();
}

// The Add methods take their own lines from the same reader, so each must leave it at the next
// keyword. Lines that match no keyword are skipped, and the case of keywords doesn't matter.
void CPInterface::ReadElements(CPTextReader& reader, const std::string& textureName) {
  std::string line;
  while (reader.ReadLine(line)) {
    const std::string keyword = LowerCase(line);
    if (keyword == "window")
      AddWindow(reader, textureName);
    else if (keyword == "button")
      AddButton(reader);
    else if (keyword == "textedit")
      AddEditBox(reader);
    else if (keyword == "text")
      AddText(reader);
  }
}

void CPInterface::AddWindow(CPTextReader& reader, const std::string& textureName) {
  auto window = std::make_unique<CPWindow>(this);
  window->SetVisible(true);
  window->Load(reader, textureWidth, textureHeight);

  // The window named "cursor" doesn't join the batch. Its corners are copied into a separate child
  // object with a material on the cursor layer, so it can move without a rebuild, and it can't be
  // found through FindElement.
  if (window->name == kCursorName) {
    auto cursor = std::make_unique<CPGameObject>(kCursorName);
    auto shape = std::make_unique<CPRenderObject>(cursor.get());
    const auto& corners = window->GetVertices();
    shape->sourceVertices.assign(corners.begin(), corners.end());
    shape->worldVertices = shape->sourceVertices;
    const auto& order = window->GetIndices();
    shape->indices.assign(order.begin(), order.end());
    if (CPMaterialManager* materials = CPMaterialManager::Instance())
      shape->SetMaterial(materials->GetMaterial(kCursorLayer, kEffect, {textureName}));
    cursor->SetVisual(shape.get(), VISUAL_RENDER_OBJECT);
    // The first and fourth corners: the left edge.
    const D3DXVECTOR3 first(corners[0].x, corners[0].y, corners[0].z);
    const D3DXVECTOR3 fourth(corners[3].x, corners[3].y, corners[3].z);
    // The box gets the edge's midpoint and half its extent: corners at (10, 10) and (10, 42) give
    // (10, 26) and (0, 16).
    cursor->collisionBoxes.emplace_back((first + fourth) * 0.5f, (fourth - first) * 0.5f);
    AddChild(cursor.get());
    currentCursor = cursor.get();
    cursors[kCursorName] = cursor.get();
    ownedRenderObjects_.push_back(std::move(shape));
    ownedObjects_.push_back(std::move(cursor));
    ownedWindows_.push_back(std::move(window));
    return;
  }
  // If a name occurs twice, lookups reach the later element, while both stay in the draw list.
  elements[window->name] = window.get();
  drawList.emplace_back(window.get());
  ownedWindows_.push_back(std::move(window));
}

void CPInterface::AddButton(CPTextReader& reader) {
  auto button = std::make_unique<CPButton>(this);
  button->SetVisible(true);
  button->Load(reader, textureWidth, textureHeight);
  elements[button->name] = button.get();
  drawList.emplace_back(button.get());
  // Buttons also join the navigation list, in file order; plain windows don't.
  navigationList.emplace_back(button.get());
  ownedWindows_.push_back(std::move(button));
}

void CPInterface::AddEditBox(CPTextReader& reader) {
  const ElementLine element = ReadElementLine(reader);
  CPTextLine textLine;
  // The fields are x, y, font, maximum, then an optional anchor and an optional sixth text. The
  // anchor is applied after the half-pixel shift, so an x of 100 goes into it as 100.5.
  textLine.x = element.Number(0) + 0.5f;
  textLine.y = element.Number(1) + 0.5f;
  textLine.font = element.Text(2);
  const std::int32_t maximum = element.Integer(3);
  if (element.tokens.size() > 4) ApplyAnchor(textLine.x, textLine.y, element.tokens[4]);
  // The holder must be set before the box and the map entry are made from this text line, because
  // both need to refer to the same one.
  textLine.holder = MakeHolder();

  std::unique_ptr<CPEditBox> box =
      element.tokens.size() > 5 ? std::make_unique<CPEditBox>(textLine, maximum, element.tokens[5])
                                : std::make_unique<CPEditBox>(textLine, maximum);
  editBoxes[element.name] = box.get();
  textLines[element.name] = textLine;
  ownedEditBoxes_.push_back(std::move(box));
}

void CPInterface::AddText(CPTextReader& reader) {
  const ElementLine element = ReadElementLine(reader);
  CPTextLine textLine;
  // The order differs from an edit box: here the font comes first, then x, y, the string's key and
  // the optional anchor. The displayed text is looked up in the game data by that key and is empty
  // when there is no game data.
  textLine.font = element.Text(0);
  textLine.x = element.Number(1) + 0.5f;
  textLine.y = element.Number(2) + 0.5f;
  if (element.tokens.size() > 4) ApplyAnchor(textLine.x, textLine.y, element.tokens[4]);
  textLine.holder = MakeHolder();
  textLines[element.name] = textLine;
  CPGameData* data = GetGameData();
  textLine.Build(data ? data->String(element.Text(3)) : std::string());
}

// --- Geometry and drawing

void CPInterface::RebuildGeometry() {
  batch->sourceVertices.clear();
  batch->worldVertices.clear();
  batch->indices.clear();
  std::uint16_t base = 0;
  std::size_t quads = 0;
  for (const auto& element : drawList) {
    // Hidden elements take no vertices and don't count towards the limit. The others are added in
    // the order of the draw list.
    if (!element || !element->visible) continue;
    if (quads == kMaxQuads) {
      CPLog::Instance().Print(1, "Interface \"%s\": batch cut at %zu elements\n", name.c_str(),
                              kMaxQuads);
      break;
    }
    // Each vertex is a copy, so the window keeps its own corners and repeated rebuilds don't add
    // the offset twice.
    for (CPVertex vertex : element->GetVertices()) {
      vertex.x += element->x;
      vertex.y += element->y;
      batch->sourceVertices.push_back(vertex);
    }
    for (std::uint16_t index : element->GetIndices())
      batch->indices.push_back(static_cast<std::uint16_t>(index + base));
    // Relies on every element having exactly four vertices. The third visible element starts at
    // base 8, so its index 2 becomes 10.
    base = static_cast<std::uint16_t>(base + 4);
    ++quads;
  }
  batch->worldVertices = batch->sourceVertices;
}

void CPInterface::Draw() {
  CPRender* renderer = CPRender::Instance;
  if (!renderer) return;
  // Once the frame has kMaxFrameLights lights, the screen is still drawn but its own light is left
  // out.
  if (lightOn && renderer->lightCount < kMaxFrameLights) renderer->AddLight(light);
  if (CPRefPtr<CPRenderBlock> block = renderer->GetRenderBlock())
    block->AddObjectTree(CPRefPtr<CPGameObject>(this));
}

// --- Activation

void CPInterface::Activate(std::int32_t priority) {
  // Set before the pointer position is replayed, so that the screen already counts as active
  // during that mouse move. Without an input task the position is (0, 0).
  screenActive = true;
  int x = 0, y = 0;
  if (CNInput* input = CNInput::Instance()) input->GetMousePosition(x, y);
  InterfacesMouseMove(static_cast<float>(x), static_cast<float>(y));
  CPGameObject::Activate(priority);
}

// Leaves out the replayed mouse move; otherwise the same as Activate.
void CPInterface::ActivateSilently(std::int32_t priority) {
  screenActive = true;
  CPGameObject::Activate(priority);
}

void CPInterface::Deactivate() {
  screenActive = false;
  CPGameObject::Deactivate();
}

// --- Elements by name

CPWindow* CPInterface::FindElement(const std::string& element) {
  CPRefPtr<CPWindow>* entry = elements.Find(element);
  return entry ? entry->Get() : nullptr;
}

void CPInterface::SetElementVisible(const std::string& element, bool flag) {
  if (CPWindow* window = FindElement(element)) window->SetVisible(flag);
}

void CPInterface::SetElementPosition(const std::string& element, float px, float py) {
  if (CPWindow* window = FindElement(element)) {
    // This is an offset added to the corners from the layout file, not a screen position: a corner
    // at x 100 with px 5 ends up at 105.
    window->x = px;
    window->y = py;
  }
}

// For an unknown element px and py keep their values, so the caller has to initialise them.
void CPInterface::GetElementPosition(const std::string& element, float& px, float& py) {
  if (CPWindow* window = FindElement(element)) {
    px = window->x;
    py = window->y;
  }
}

void CPInterface::SelectCursor(const std::string& cursor) {
  if (currentCursor) currentCursor->SetVisible(false);
  // An unknown name leaves the screen without a current cursor, with the previous one already
  // hidden; cursorName still takes the new name.
  currentCursor = cursors[cursor];
  cursorName = cursor;
  if (currentCursor) {
    currentCursor->SetVisible(true);
    // Only the current cursor is placed here, so a newly chosen one is first brought to the last
    // known pointer position.
    currentCursor->SetPosition(D3DXVECTOR3(pointerPosition.x, pointerPosition.y, 0));
    currentCursor->UpdateTransform();
  }
}

std::string CPInterface::GetEditText(const std::string& box) {
  CPRefPtr<CPEditBox>* entry = editBoxes.Find(box);
  return entry && *entry ? (*entry)->GetText() : std::string();
}

void CPInterface::SetTextLineText(const std::string& line, const std::string& text) {
  // Edit boxes are registered in textLines too, so their names also work here. An unknown name
  // does nothing.
  if (CPTextLine* entry = textLines.Find(line)) {
    entry->text = text;
    entry->Build(text);
  }
}
