#pragma once
// Texts on screens: a text line records where and in which font a text is drawn, into the render
// object of its holder (a child of the screen), so that scripts can change the text, the font or
// the position and have the glyphs built again. An edit box is a text line with an editable text,
// a maximum length and a caret "_" drawn after the text.

#include <cstdint>
#include <string>

#include "Core/RefObject.h"
#include "Render/GameObject.h"

struct CPTextLine {
  CPRefPtr<CPGameObject> holder;
  std::string font;
  float x = 0;
  float y = 0;
  // The last text a script set; empty after loading.
  std::string text;

  // Rebuilds the holder's glyphs from the given text at the line's place and font.
  void Build(const std::string& shown) const;
};

class CPEditBox : public CPRefObject {
 public:
  static constexpr char kCaret[] = "_";

  CPEditBox(const CPTextLine& textLine, std::int32_t maximumLength);
  // The initial text is kept whole, even beyond the maximum length.
  CPEditBox(const CPTextLine& textLine, std::int32_t maximumLength, const std::string& initial);
  CP_OBJECT_SIZE(CPEditBox)
  std::string TypeName() const override { return "CPEditBox"; }

  // Keeps the first maximum-length bytes.
  void SetText(const std::string& text);
  // Letters and digits (code page 1251; a-z upper-cased) and spaces are appended while the text is
  // shorter than the maximum, backspace removes the last byte; anything else changes nothing and
  // rebuilds nothing.
  void ProcessKey(std::uint8_t c);
  std::string GetText() const { return editText; }

  CPTextLine line;
  std::string editText;
  std::int32_t maxLength = 0;

 private:
  void Rebuild() const { line.Build(editText + kCaret); }
};
