// Interface files: any bytes, read as a screen's ".int" and as a font's ".fnt", give a screen and
// texts whose indices stay inside their vertices, and pointer and focus events on it are safe.
#include <string>

#include "FuzzTarget.h"
#include "Interface/FontManager.h"
#include "Interface/Interface.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Render/RenderObject.h"

namespace {

// Checks the layout of a quad batch: four vertices and six indices a quad, so 8 vertices need
// exactly 12 indices. The division drops a remainder, so the vertex count itself is not required
// to be a multiple of four.
bool IndicesInside(const CPRenderObject& geometry, std::size_t maxQuads) {
  if (geometry.indices.size() != geometry.sourceVertices.size() / 4 * 6) return false;
  if (geometry.sourceVertices.size() > 4 * maxQuads) return false;
  for (std::uint16_t index : geometry.indices)
    if (index >= geometry.sourceVertices.size()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(tree.WriteFile("Data/Interface/f1024.int", bytes));
  FUZZ_CHECK(tree.WriteFile("Data/Fonts/f.fnt", bytes));
  // The font list is fixed, so the fuzzed font file is always named in it.
  FUZZ_CHECK(tree.WriteFile("Data/Fonts/fonts.dat", "f\n"));

  CPFontManager fonts;
  fonts.LoadFonts();
  auto* screen = new CPInterface();
  screen->Load("f", 0);
  FUZZ_CHECK(IndicesInside(*screen->batch, CPInterface::kMaxQuads));
  for (const auto& child : screen->children) {
    CPGameObjectVisual* visual = child->VisualOfKind(VISUAL_RENDER_OBJECT);
    const auto* glyphs = visual ? dynamic_cast<CPRenderObject*>(visual->VisualObject()) : nullptr;
    // A child without a render object fails here as well, since glyphs is then null.
    FUZZ_CHECK(glyphs && IndicesInside(*glyphs, CPFontManager::kMaxQuads));
  }
  screen->ActivateSilently(0);
  // One value serves as both coordinates, so the full move, press and release is tried at three
  // points on the diagonal.
  for (float x : {0.0f, 100.0f, 500.0f}) {
    InterfacesMouseMove(x, x);
    InterfacesMouseDown(0, x, x);
    InterfacesMouseUp(0, x, x);
  }
  InterfacesFocusNext();
  InterfacesPressFocused();
  InterfacesReleaseFocused();
  InterfacesFocusPrevious();
  // Checked again because the events may have changed the batch since loading.
  FUZZ_CHECK(IndicesInside(*screen->batch, CPInterface::kMaxQuads));
  delete screen;
  // The list is shared by the whole process; a screen left in it would carry over into the next
  // input.
  FUZZ_CHECK(CPInterface::AllInterfaces.empty());
  return 0;
}
