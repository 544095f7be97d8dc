/*
 * Feeds single key bytes to an edit box and checks both its text and the glyph quads built in the
 * line's holder. The fixture loads its font before a test makes a box, since a new box draws its
 * caret at once. Quads are turned back into text through the font's cells, so the tests compare
 * what is drawn, not only what is stored. The code page test stands apart and compares the
 * program's letter and digit table with the C library.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>

#include "InterfaceTestUtil.h"
#include "Platform/Window/Window.h"

using namespace interface_test;

namespace {

class EditBoxes : public InterfaceFixture {
 protected:
  void SetUp() override {
    // Every printable byte 10 wide in a font "f"; spacing 2, so each glyph advances 10.
    std::vector<std::pair<std::string, int>> glyphs;
    for (int c = 33; c < 127; ++c) glyphs.push_back({std::string(1, static_cast<char>(c)), 10});
    glyphs.push_back({"space", 10});
    glyphs.push_back({"\xE0", 10});
    WriteFont("f", FontFile(256, 256, 16, 16, glyphs));
    WriteFontList("f\n");
    fonts->LoadFonts();
    line.holder = Holder();
    line.font = "f";
  }
  // The glyphs' text read back from the quads' first texture coordinates.
  std::string Shown() {
    const SPFont* font = fonts->FindFont("f");
    std::string text;
    const auto& vertices = Glyphs(line.holder.Get()).sourceVertices;
    // Four vertices make one quad, and the first holds its cell's left and top. The exact float
    // match relies on the quad taking those values unchanged.
    for (std::size_t i = 0; i < vertices.size(); i += 4)
      for (int b = 0; b < 256; ++b)
        if (font->widths[b] > 0 && font->cells[b].left == vertices[i].u &&
            font->cells[b].top == vertices[i].v) {
          text += static_cast<char>(b);
          break;
        }
    return text;
  }
  // A vertex count, not a count of builds: zero after a clear means that nothing was drawn again.
  std::size_t Builds() { return Glyphs(line.holder.Get()).sourceVertices.size(); }

  CPTextLine line;
};

TEST_F(EditBoxes, TypingUpperCasesAndShowsTheCaret) {
  CPEditBox box(line, 8);
  EXPECT_EQ(Shown(), "_");
  box.ProcessKey('a');
  EXPECT_EQ(box.GetText(), "A");
  EXPECT_EQ(Shown(), "A_");
  box.ProcessKey('7');
  box.ProcessKey(' ');
  box.ProcessKey(0xE0);  // a Cyrillic letter is kept as it is
  EXPECT_EQ(box.GetText(), "A7 \xE0");
  EXPECT_EQ(Shown(), "A7 \xE0_");
}

TEST_F(EditBoxes, KeysThatChangeNothingRebuildNothing) {
  CPEditBox box(line, 2);
  box.ProcessKey('x');
  box.ProcessKey('y');
  // Clear the glyphs: a key that changes nothing must not draw them again.
  Glyphs(line.holder.Get()).sourceVertices.clear();
  // The box already holds its limit of two, so even 'z' is refused.
  for (std::uint8_t key : {std::uint8_t{'z'}, std::uint8_t{' '}, std::uint8_t{'!'},
                           std::uint8_t{0xB9}, std::uint8_t{0}})
    box.ProcessKey(key);
  EXPECT_EQ(box.GetText(), "XY");
  EXPECT_EQ(Builds(), 0u);

  box.ProcessKey(8);
  EXPECT_EQ(box.GetText(), "X");
  EXPECT_EQ(Shown(), "X_");
}

TEST_F(EditBoxes, BackspaceOnEmptyStillRebuilds) {
  CPEditBox box(line, 4);
  Glyphs(line.holder.Get()).sourceVertices.clear();
  box.ProcessKey(8);
  EXPECT_EQ(box.GetText(), "");
  EXPECT_EQ(Shown(), "_");
}

TEST_F(EditBoxes, InitialTextIsKeptWholeAndSetTextTruncates) {
  CPEditBox box(line, 3, "abcdef");
  EXPECT_EQ(box.GetText(), "abcdef");
  EXPECT_EQ(Shown(), "abcdef_");
  // Six characters exceed the limit of three, so typing is refused, yet backspace still takes one
  // off and leaves five.
  box.ProcessKey('g');
  EXPECT_EQ(box.GetText(), "abcdef");
  box.ProcessKey(8);
  EXPECT_EQ(box.GetText(), "abcde");

  box.SetText("uvwxyz");
  EXPECT_EQ(box.GetText(), "uvw");
  EXPECT_EQ(Shown(), "uvw_");
  box.SetText("q");
  EXPECT_EQ(box.GetText(), "q");

  // A negative limit acts as zero: neither SetText nor a key adds anything.
  CPEditBox none(line, -1);
  none.SetText("abc");
  none.ProcessKey('a');
  EXPECT_EQ(none.GetText(), "");
}

TEST_F(EditBoxes, CopiedLinesShareTheHolder) {
  CPGameObject* holder = line.holder.Get();
  {
    CPTextLine copy = line;
    EXPECT_EQ(copy.holder.Get(), holder);
    copy.text = "changed";
  }
  EXPECT_EQ(line.holder.Get(), holder);
  EXPECT_EQ(line.text, "");
}

// The frozen table agrees with the C library's Unicode classes over the page's characters, once,
// here: the program itself never asks the locale.
TEST(CodePage1251, LettersAndDigitsMatchUnicodeClasses) {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  // A later setlocale call may overwrite the returned string, so it is copied first.
  const std::string saved = previous ? previous : "C";
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int byte = 0; byte < 256; ++byte) {
    const std::string utf8 = platform::Cp1251ToUtf8(std::string(1, static_cast<char>(byte)));
    wchar_t wide = 0;
    std::mbstate_t state{};
    // The whole string must decode as one character: 0xE0 becomes the two bytes D0 B0, and mbrtowc
    // returns 2.
    const bool decoded =
        !utf8.empty() && std::mbrtowc(&wide, utf8.data(), utf8.size(), &state) == utf8.size();
    const bool expected = byte != 0 && decoded && std::iswalnum(static_cast<wint_t>(wide));
    EXPECT_EQ(platform::IsCharAlphaNumeric1251(static_cast<std::uint8_t>(byte)), expected)
        << "byte 0x" << std::hex << byte;
  }
  // The locale belongs to the whole process, so it is put back for later tests.
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
