#pragma once
// Bitmap fonts: each font is one texture holding a grid of character cells, a width per byte and a
// material. The manager reads the fonts named in "Data\Fonts\fonts.dat" once and turns texts into
// one textured quad per byte in a holder object's render object.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/HashMap.h"
#include "Core/RefObject.h"
#include "Core/Singleton.h"
#include "Render/Material.h"

class CPGameObject;

class SPFont : public CPRefObject {
 public:
  struct Cell {
    float left = 0, top = 0, right = 0, bottom = 0;
  };

  CP_OBJECT_SIZE(SPFont)
  std::string TypeName() const override { return "SPFont"; }

  CPRefPtr<CPMaterial> material;
  // Indexed by unsigned byte; zero for bytes the font does not define.
  std::array<Cell, 256> cells{};
  std::array<float, 256> widths{};
  float lineHeight = 0;
  float spacing = 2.0f;
  float extraWidth = 0;
};

class CPFontManager : public CPSingleton<CPFontManager> {
 public:
  static constexpr std::int32_t kLayerBase = 201;
  static constexpr std::int32_t kGlyphLines = 160;
  // A text never builds more quads than one 16-bit index range holds.
  static constexpr std::size_t kMaxQuads = 16383;

  CPFontManager();
  virtual ~CPFontManager();

  // Reads the font list and every font it names; fonts of an earlier call stay unless replaced.
  void LoadFonts();
  // Replaces the holder's glyph quads with the text's in the named font ("^" starts a line at x).
  // The font used, or empty when nothing was built: a holder without a render object is left
  // alone; an unknown font leaves the render object empty.
  CPRefPtr<SPFont> BuildText(const CPRefPtr<CPGameObject>& holder, float x, float y,
                             const std::string& fontName, const std::string& text);
  SPFont* FindFont(const std::string& name);

  CPHashMap<CPRefPtr<SPFont>> fonts{100};

 private:
  // False when the font file's header is wrong: the rest of the list is then not read.
  bool LoadFont(const std::string& name, float spacing, std::int32_t layer, float extraWidth);

  std::vector<std::unique_ptr<SPFont>> owned_;
};

CPFontManager* GetFontManager();
