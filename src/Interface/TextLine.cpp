/*
 * Has the font manager build a screen's texts into their holder objects and applies typed keys to
 * edit boxes. Each accepted change of an edit box rebuilds the glyphs from the whole text plus the
 * caret.
 */
#include "Interface/TextLine.h"

#include "Interface/FontManager.h"
#include "Platform/Window/Window.h"

namespace {

constexpr std::uint8_t kSpace = 32;
constexpr std::uint8_t kBackspace = 8;

}  // namespace

void CPTextLine::Build(const std::string& shown) const {
  if (CPFontManager* fonts = GetFontManager()) fonts->BuildText(holder, x, y, font, shown);
}

CPEditBox::CPEditBox(const CPTextLine& textLine, std::int32_t maximumLength)
    : line(textLine), maxLength(maximumLength) {
  Rebuild();
}

CPEditBox::CPEditBox(const CPTextLine& textLine, std::int32_t maximumLength,
                     const std::string& initial)
    : line(textLine), editText(initial), maxLength(maximumLength) {
  Rebuild();
}

void CPEditBox::SetText(const std::string& text) {
  // A negative maximum counts as 0; cast directly it would become a huge size and keep the whole
  // text.
  const std::size_t keep = maxLength > 0 ? static_cast<std::size_t>(maxLength) : 0;
  editText = text.substr(0, keep);
  Rebuild();
}

void CPEditBox::ProcessKey(std::uint8_t c) {
  // Compared as signed numbers, so a maximum of 0 or less never has room. With a maximum of 3, a
  // fourth letter falls through to the return below.
  const bool hasRoom = static_cast<std::int64_t>(editText.size()) < maxLength;
  if (platform::IsCharAlphaNumeric1251(c) && hasRoom) {
    if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
    editText += static_cast<char>(c);
  } else if (c == kSpace && hasRoom) {
    editText += ' ';
  } else if (c == kBackspace) {
    if (!editText.empty()) editText.pop_back();
  } else {
    return;
  }
  Rebuild();
}
