// The font list and font files: "fonts.dat" and two ".fnt" files ("small" and "title"), one after
// another in the input, separated by zero bytes. Any bytes load, and every font then lays out a
// text of every byte and a text too long for one batch, with indices inside their vertices.
#include <memory>
#include <string>
#include <string_view>

#include "FuzzTarget.h"
#include "Interface/FontManager.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Render/GameObject.h"
#include "Render/RenderObject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  const char* const files[] = {"Data/Fonts/fonts.dat", "Data/Fonts/small.fnt",
                               "Data/Fonts/title.fnt"};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* file : files) {
    const std::size_t end = rest.find('\0');
    FUZZ_CHECK(tree.WriteFile(file, rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  static std::string everyByte;
  if (everyByte.empty())
    for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  static const std::string tooLong(CPFontManager::kMaxQuads + 10, 'a');

  CPFontManager fonts;
  fonts.LoadFonts();
  auto holder = std::make_unique<CPGameObject>("text");
  auto glyphs = std::make_unique<CPRenderObject>(holder.get());
  holder->SetVisual(glyphs.get(), VISUAL_RENDER_OBJECT);
  auto check = [&] {
    FUZZ_CHECK(glyphs->sourceVertices.size() <= 4 * CPFontManager::kMaxQuads);
    FUZZ_CHECK(glyphs->indices.size() == glyphs->sourceVertices.size() / 4 * 6);
    for (std::uint16_t index : glyphs->indices) FUZZ_CHECK(index < glyphs->sourceVertices.size());
  };
  // The overlong text once per input: it is the slow part, and the cut does not depend on the font.
  bool overlongDone = false;
  fonts.fonts.ForEach([&](const std::string& name, const CPRefPtr<SPFont>&) {
    fonts.BuildText(holder.get(), 3, 4, name, everyByte);
    check();
    if (overlongDone) return;
    overlongDone = true;
    fonts.BuildText(holder.get(), 3, 4, name, tooLong);
    check();
  });
  holder->SetVisual(nullptr, VISUAL_RENDER_OBJECT);
  return 0;
}
