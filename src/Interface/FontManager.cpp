/*
 * Loads bitmap fonts from tab-separated text files and lays out strings as textured quads.
 * LoadFonts walks the list and calls LoadFont per line, which turns pixel sizes into texture
 * fractions and files the result under the font's name. BuildText then looks the font up by that
 * name, so it builds nothing until the font has been loaded. The widths stored at load time
 * include padding that BuildText takes off again when it moves the pen.
 */
#include "Interface/FontManager.h"

#include <cmath>

#include "Core/Log.h"
#include "Core/Settings.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Render/GameObject.h"
#include "Render/MaterialManager.h"
#include "Render/RenderObject.h"

namespace {

constexpr const char* kFontList = "Data\\Fonts\\fonts.dat";
constexpr const char* kFontFolder = "Data\\Fonts";
constexpr const char* kFontEffect = "interface.fx";
constexpr const char* kHeaderKeys[4] = {"width", "height", "x", "y"};

float FloatOr(const std::string& text, float fallback) {
  float value = 0;
  return ReadFloatText(text, value) ? value : fallback;
}

std::int32_t IntOr(const std::string& text, std::int32_t fallback) {
  std::int32_t value = 0;
  return ReadIntText(text, value) ? value : fallback;
}

// Null for a null holder, for one without a render object visual, and for a visual whose object is
// of another class.
CPRenderObject* RenderObjectOf(CPGameObject* holder) {
  CPGameObjectVisual* visual = holder ? holder->VisualOfKind(VISUAL_RENDER_OBJECT) : nullptr;
  return visual ? dynamic_cast<CPRenderObject*>(visual->VisualObject()) : nullptr;
}

}  // namespace

CPFontManager::CPFontManager() = default;

CPFontManager::~CPFontManager() {
  // The map's references must go while the fonts still exist. Left to the implicit member
  // destruction, owned_ would go first, because it is declared after fonts.
  fonts.Clear();
  owned_.clear();
}

CPFontManager* GetFontManager() { return CPFontManager::Instance(); }

SPFont* CPFontManager::FindFont(const std::string& name) {
  CPRefPtr<SPFont>* entry = fonts.Find(name);
  return entry ? entry->Get() : nullptr;
}

void CPFontManager::LoadFonts() {
  CPFileReader file(kFontList);
  if (FAILED(file.Load())) return;
  CPTextReader lines(file.GetData(), file.GetSize());
  std::string line;
  while (lines.ReadLine(line)) {
    CPTokenizer tokens(line, "\t", true);
    std::string name, spacingText, layerText, extraText;
    tokens.NextToken(name);
    const bool hasSpacing = tokens.NextToken(spacingText);
    tokens.NextToken(layerText);
    tokens.NextToken(extraText);
    // A missing spacing column means 2, but one that is present and unreadable means 0. The line
    // "Menu", tab, "1", tab, "5" gives spacing 1 and layer 5, so the material is requested at
    // layer 206.
    const float spacing = hasSpacing ? FloatOr(spacingText, 0) : 2.0f;
    const std::int32_t layer = IntOr(layerText, 0);
    const auto extraWidth = static_cast<float>(IntOr(extraText, 0));
    if (!LoadFont(name, spacing, layer, extraWidth)) {
      CPLog::Instance().Print(1, "Font \"%s\": wrong header, the fonts after it are not loaded\n",
                              name.c_str());
      return;
    }
  }
}

bool CPFontManager::LoadFont(const std::string& name, float spacing, std::int32_t layer,
                             float extraWidth) {
  // A font file that can't be loaded counts as success, so the rest of the list is still read.
  CPFileReader file(std::string(kFontFolder) + "\\" + name + ".fnt");
  if (FAILED(file.Load())) return true;
  CPTextReader lines(file.GetData(), file.GetSize());

  std::int32_t header[4] = {};
  std::string line;
  // The four header lines must come in the order of kHeaderKeys, because the values are stored by
  // position. An unreadable number becomes 0, which the size check below catches for the width and
  // height.
  for (int k = 0; k < 4; ++k) {
    if (!lines.ReadLine(line)) return false;
    CPTokenizer tokens(line, "\t", true);
    std::string key, value;
    tokens.NextToken(key);
    tokens.NextToken(value);
    if (key != kHeaderKeys[k]) return false;
    header[k] = IntOr(value, 0);
  }
  const auto textureWidth = static_cast<float>(header[0]);
  const auto textureHeight = static_cast<float>(header[1]);
  const auto cellWidth = static_cast<float>(header[2]);
  const auto cellHeight = static_cast<float>(header[3]);
  // Cells are fractions of the texture: without a size there is nothing to divide by.
  if (!(textureWidth > 0) || !(textureHeight > 0) || !(textureWidth + spacing > 0)) {
    CPLog::Instance().Print(1, "Font \"%s\": texture size %dx%d with spacing %g, skipped\n",
                            name.c_str(), header[0], header[1], static_cast<double>(spacing));
    return true;
  }

  auto font = std::make_unique<SPFont>();
  font->lineHeight = cellHeight;
  font->spacing = spacing;
  font->extraWidth = extraWidth;
  for (int cell = 0; cell < kGlyphLines && lines.ReadLine(line); ++cell) {
    CPTokenizer tokens(line, "\t", false);
    std::string character, widthText;
    tokens.NextToken(character);
    tokens.NextToken(widthText);
    const float width = FloatOr(widthText, 0);
    // The word "space" stands for byte 32; otherwise the first character counts. The cast keeps
    // characters above 127 from becoming negative indexes where char is signed.
    const std::uint8_t byte =
        character == "space" ? 32 : static_cast<std::uint8_t>(character.empty() ? 0 : character[0]);
    const float column = static_cast<float>(cell % 16);
    const float row = static_cast<float>(cell / 16);
    SPFont::Cell& target = font->cells[byte];
    // With 16 by 20 cells in a 256 by 256 texture, the cell at row 2, column 3 has left 48/256 =
    // 0.1875 and top 40/256 = 0.15625.
    target.left = column * cellWidth / textureWidth;
    // The texture width plus the spacing, as the fonts were drawn for it.
    target.right = target.left + (width + extraWidth + spacing) / (textureWidth + spacing);
    target.top = row * cellHeight / textureHeight;
    target.bottom = target.top + cellHeight / textureHeight;
    font->widths[byte] = width + extraWidth + spacing;
  }
  if (CPMaterialManager* materials = CPMaterialManager::Instance())
    font->material = materials->GetMaterial(layer + kLayerBase, kFontEffect, {name + ".tga"});

  // Loading a name again redirects the map, but the earlier font stays in owned_, so pointers to
  // it remain valid until the manager is destroyed.
  fonts[name] = font.get();
  owned_.push_back(std::move(font));
  return true;
}

CPRefPtr<SPFont> CPFontManager::BuildText(const CPRefPtr<CPGameObject>& holder, float x, float y,
                                          const std::string& fontName, const std::string& text) {
  CPRenderObject* target = RenderObjectOf(holder.Get());
  if (!target) return nullptr;
  target->sourceVertices.clear();
  target->worldVertices.clear();
  target->indices.clear();
  SPFont* font = FindFont(fontName);
  if (!font) return nullptr;
  target->SetMaterial(font->material);

  float penX = x;
  float penY = y;
  std::uint16_t base = 0;
  std::size_t quads = 0;
  for (char c : text) {
    if (c == '^') {
      penY += font->lineHeight;
      penX = x;
      continue;
    }
    // At 16383 quads the highest index is 65531 and base ends at 65532, so neither wraps in 16
    // bits. Line breaks are handled above and don't count.
    if (quads == kMaxQuads) {
      CPLog::Instance().Print(1, "Text in font \"%s\" cut at %zu characters\n", fontName.c_str(),
                              kMaxQuads);
      break;
    }
    const auto byte = static_cast<std::uint8_t>(c);
    const SPFont::Cell& cell = font->cells[byte];
    const float width = font->widths[byte];
    const float height = font->lineHeight;
    // Corners run from top left by way of top right and bottom right to bottom left, with y
    // growing downward. The six indices below split them into two triangles along the diagonal
    // from corner 0 to corner 2.
    const float corners[4][4] = {{penX, penY, cell.left, cell.top},
                                 {penX + width, penY, cell.right, cell.top},
                                 {penX + width, penY + height, cell.right, cell.bottom},
                                 {penX, penY + height, cell.left, cell.bottom}};
    for (const auto& corner : corners) {
      CPVertex vertex;
      vertex.x = corner[0];
      vertex.y = corner[1];
      vertex.u = corner[2];
      vertex.v = corner[3];
      vertex.diffuse = 0xFFFFFFFF;
      target->sourceVertices.push_back(vertex);
    }
    for (std::uint16_t offset : {0, 1, 2, 0, 2, 3})
      target->indices.push_back(static_cast<std::uint16_t>(base + offset));
    base = static_cast<std::uint16_t>(base + 4);
    ++quads;
    // The quad keeps its padding but the pen advances by the glyph width plus half the extra
    // width, so neighbouring quads can overlap. A width of 10 with extra 4 and spacing 2 draws a
    // quad 16 wide and advances 12.
    penX += width - font->spacing - font->extraWidth * 0.5f;
  }
  target->worldVertices = target->sourceVertices;
  return font;
}
