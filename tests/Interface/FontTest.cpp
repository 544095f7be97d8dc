#include <gtest/gtest.h>

#include "InterfaceTestUtil.h"

using namespace interface_test;

namespace {

// 33 glyph lines of "." (cells 0..32), so the next line fills column 1 of row 2.
std::vector<std::pair<std::string, int>> PaddedTo33() {
  return std::vector<std::pair<std::string, int>>(33, {".", 1});
}

class Fonts : public InterfaceFixture {};

TEST_F(Fonts, CellOfTheExampleAndTheListDefaults) {
  auto glyphs = PaddedTo33();
  glyphs.push_back({"A", 10});
  WriteFont("plain", FontFile(256, 256, 16, 16, glyphs));
  WriteFont("wide", FontFile(256, 256, 16, 16, {{"a", 10}}));
  WriteFontList("plain\nwide\t3\t2.5\t4\n");
  fonts->LoadFonts();

  const SPFont* plain = fonts->FindFont("plain");
  ASSERT_NE(plain, nullptr);
  const SPFont::Cell& a = plain->cells['A'];
  EXPECT_FLOAT_EQ(a.left, 0.0625f);
  EXPECT_FLOAT_EQ(a.top, 0.125f);
  EXPECT_FLOAT_EQ(a.bottom, 0.1875f);
  EXPECT_FLOAT_EQ(a.right, 0.0625f + 12.0f / 258.0f);  // (w + spacing) / (W + spacing)
  EXPECT_FLOAT_EQ(plain->widths['A'], 12.0f);
  EXPECT_FLOAT_EQ(plain->lineHeight, 16.0f);
  EXPECT_FLOAT_EQ(plain->spacing, 2.0f);
  EXPECT_FLOAT_EQ(plain->extraWidth, 0.0f);
  ASSERT_TRUE(plain->material);
  EXPECT_EQ(plain->material->layer, 201);
  EXPECT_EQ(plain->material->TypeName(), "CPMaterial - interface.fx");

  // Spacing 3, layer "2.5" reads 2, extra width 4: the width is 10 + 4 + 3.
  const SPFont* wide = fonts->FindFont("wide");
  ASSERT_NE(wide, nullptr);
  EXPECT_FLOAT_EQ(wide->spacing, 3.0f);
  EXPECT_EQ(wide->material->layer, 203);
  EXPECT_FLOAT_EQ(wide->widths['a'], 17.0f);
  EXPECT_FLOAT_EQ(wide->cells['a'].right, 17.0f / 259.0f);
}

TEST_F(Fonts, GlyphLinesAreReadWithoutQuotingAndByPosition) {
  // The quote stays a character; "space" is 32; a repeated character takes the later cell;
  // bytes of the upper half index as unsigned.
  WriteFont("f",
            FontFile(64, 64, 16, 16, {{"\"", 5}, {"space", 4}, {"b", 1}, {"b", 2}, {"\xE0", 6}}));
  WriteFontList("f\n");
  fonts->LoadFonts();
  const SPFont* font = fonts->FindFont("f");
  ASSERT_NE(font, nullptr);
  EXPECT_FLOAT_EQ(font->widths['"'], 7.0f);
  EXPECT_FLOAT_EQ(font->widths[' '], 6.0f);
  EXPECT_FLOAT_EQ(font->widths['b'], 4.0f);
  EXPECT_FLOAT_EQ(font->cells['b'].left, 3 * 16 / 64.0f);
  EXPECT_FLOAT_EQ(font->widths[0xE0], 8.0f);
  EXPECT_FLOAT_EQ(font->cells[0xE0].left, 4 * 16 / 64.0f);
  EXPECT_FLOAT_EQ(font->widths['z'], 0.0f);
}

TEST_F(Fonts, AWrongHeaderStopsTheRestOfTheList) {
  WriteFont("first", FontFile(64, 64, 16, 16, {{"a", 1}}));
  WriteFont("swapped", "height\t64\nwidth\t64\nx\t16\ny\t16\na\t1\n");
  WriteFont("last", FontFile(64, 64, 16, 16, {{"a", 1}}));
  WriteFontList("first\nmissing\nswapped\nlast\n");
  fonts->LoadFonts();
  EXPECT_NE(fonts->FindFont("first"), nullptr);
  EXPECT_EQ(fonts->FindFont("swapped"), nullptr);
  EXPECT_EQ(fonts->FindFont("last"), nullptr);
  EXPECT_EQ(ReportsNaming("swapped"), 1);
}

TEST_F(Fonts, HostileFilesGiveADefinedResult) {
  const std::string header = FontFile(64, 64, 16, 16, {});
  // Every cut of the header stops the list there; 300 glyph lines fill 160 cells.
  for (std::size_t cut = 0; cut < header.size(); cut += 3) {
    WriteFont("cut", header.substr(0, cut));
    WriteFontList("cut\n");
    fonts->LoadFonts();
  }
  std::vector<std::pair<std::string, int>> many(300, {"q", 1});
  WriteFont("many", FontFile(64, 64, 16, 16, many));
  WriteFont("zero", FontFile(0, 64, 16, 16, {{"a", 1}}));
  WriteFont("negative", FontFile(64, -5, 16, 16, {{"a", 1}}));
  WriteFont("against", FontFile(2, 64, 16, 16, {{"a", 1}}));
  WriteFont("huge", FontFile(2147483647, 2147483647, 2147483647, 2147483647, {{"a", 1}}));
  WriteFontList("zero\nnegative\nagainst\t-2\nmany\nhuge\n\"\"\n\t\t\t\t\n");
  fonts->LoadFonts();
  // Sizes that cannot be divided by are skipped with a report; the list goes on.
  EXPECT_EQ(fonts->FindFont("zero"), nullptr);
  EXPECT_EQ(fonts->FindFont("negative"), nullptr);
  EXPECT_EQ(fonts->FindFont("against"), nullptr);
  EXPECT_EQ(ReportsNaming("skipped"), 3);
  const SPFont* many_ = fonts->FindFont("many");
  ASSERT_NE(many_, nullptr);
  EXPECT_FLOAT_EQ(many_->cells['q'].top, 9 * 16 / 64.0f);  // the 160th line: row 9
  EXPECT_NE(fonts->FindFont("huge"), nullptr);
}

class Texts : public InterfaceFixture {
 protected:
  void SetUp() override {
    // a: 8 + 2 wide, b: 6 + 2, c: 4 + 2, d: 2 + 2; spacing 2, line height 16.
    WriteFont("t", FontFile(128, 128, 16, 16, {{"a", 8}, {"b", 6}, {"c", 4}, {"d", 2}}));
    WriteFontList("t\n");
    fonts->LoadFonts();
  }
  std::vector<std::pair<float, float>> QuadCorners(CPGameObject* holder) {
    std::vector<std::pair<float, float>> corners;
    const auto& vertices = Glyphs(holder).sourceVertices;
    for (std::size_t i = 0; i < vertices.size(); i += 4)
      corners.emplace_back(vertices[i].x, vertices[i].y);
    return corners;
  }
};

TEST_F(Texts, ACaretStartsALineAndThePenOverlapsBySpacing) {
  CPGameObject* holder = Holder();
  CPRefPtr<SPFont> used = fonts->BuildText(holder, 10, 20, "t", "ab^cd");
  EXPECT_EQ(used.Get(), fonts->FindFont("t"));
  // The pen moves by the quad width less the spacing: a at 10, b at 10 + 10 - 2.
  const std::vector<std::pair<float, float>> expected = {{10, 20}, {18, 20}, {10, 36}, {14, 36}};
  EXPECT_EQ(QuadCorners(holder), expected);
  const CPRenderObject& glyphs = Glyphs(holder);
  ASSERT_EQ(glyphs.sourceVertices.size(), 16u);
  EXPECT_EQ(glyphs.indices,
            (std::vector<std::uint16_t>{0, 1, 2,  0, 2,  3,  4,  5,  6,  4,  6,  7,
                                        8, 9, 10, 8, 10, 11, 12, 13, 14, 12, 14, 15}));
  // Quad b: 8 wide, 16 high, its cell's corners.
  const SPFont::Cell& b = fonts->FindFont("t")->cells['b'];
  EXPECT_FLOAT_EQ(glyphs.sourceVertices[6].x, 26.0f);
  EXPECT_FLOAT_EQ(glyphs.sourceVertices[6].y, 36.0f);
  EXPECT_FLOAT_EQ(glyphs.sourceVertices[6].u, b.right);
  EXPECT_FLOAT_EQ(glyphs.sourceVertices[6].v, b.bottom);
  EXPECT_EQ(glyphs.sourceVertices[6].diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(glyphs.worldVertices.size(), glyphs.sourceVertices.size());
  EXPECT_EQ(glyphs.material, fonts->FindFont("t")->material);
}

TEST_F(Texts, EmptyTextUnknownFontAndForeignHolders) {
  CPGameObject* holder = Holder();
  fonts->BuildText(holder, 0, 0, "t", "abc");
  fonts->BuildText(holder, 0, 0, "t", "");
  EXPECT_TRUE(Glyphs(holder).sourceVertices.empty());
  EXPECT_TRUE(Glyphs(holder).worldVertices.empty());
  EXPECT_EQ(Glyphs(holder).material, fonts->FindFont("t")->material);

  // An unknown font leaves nothing drawn, not the last text.
  fonts->BuildText(holder, 0, 0, "t", "abc");
  EXPECT_FALSE(fonts->BuildText(holder, 0, 0, "nofont", "abc"));
  EXPECT_TRUE(Glyphs(holder).sourceVertices.empty());
  EXPECT_TRUE(Glyphs(holder).worldVertices.empty());
  EXPECT_TRUE(Glyphs(holder).indices.empty());

  CPGameObject bare("text");
  EXPECT_FALSE(fonts->BuildText(&bare, 0, 0, "t", "abc"));
  EXPECT_FALSE(fonts->BuildText(nullptr, 0, 0, "t", "abc"));
}

TEST_F(Texts, UndefinedBytesAndLongTexts) {
  CPGameObject* holder = Holder();
  // An undefined byte: a quad of no size, and the pen goes back by the spacing.
  fonts->BuildText(holder, 10, 0, "t",
                   "\xF0"
                   "a");
  EXPECT_EQ(QuadCorners(holder), (std::vector<std::pair<float, float>>{{10, 0}, {8, 0}}));

  fonts->BuildText(holder, 0, 0, "t", std::string(20000, 'a'));
  EXPECT_EQ(Glyphs(holder).sourceVertices.size(), 4 * CPFontManager::kMaxQuads);
  EXPECT_EQ(Glyphs(holder).indices.back(), 4 * CPFontManager::kMaxQuads - 1);
  EXPECT_EQ(ReportsNaming("cut at"), 1);
}

}  // namespace
