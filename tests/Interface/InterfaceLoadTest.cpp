/*
 * Loads interface screens from small text files written into the fixture's tree and checks what
 * comes out. A test writes a file with WriteScreen, builds a CPInterface through Screen and reads
 * its public state: elements, draw and navigation lists, texts, cursor, light, material and the
 * batched quads. The Loading fixture supplies the font and the string that the text blocks refer
 * to, so both are in place before a screen loads. One sample menu is shared between tests, while
 * cut, short and missing files probe the parser's edges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "InterfaceTestUtil.h"

using namespace interface_test;

namespace {

// After the leading comment come the script name, the texture with its width and height, the light
// line, and then blocks opened by a keyword. The sample mixes the spellings WINDOW, window and
// Window, repeats a name, hides an element, meets an unknown keyword and comments out a block.
// Changing an entry shifts the counts and vertex offsets expected by the tests.
constexpr const char* kMenuFile = R"(// the main menu
menu
menu.tga,256,128
0,on,0,0,1,0.5,0.25,1,smooth
WINDOW
back 0,0,1024,768,0,0,256,128,true,stretch
window
hidden 10,10,20,20,0,0,8,8,false,rd
Window
dup 5,6,10,10,0,0,8,8
window
dup 7,8,12,12,8,0,8,8
window
cursor 0,0,16,24,0,64,16,24
button
start 100,200,64,32,0,0,64,32
start 0,0,64,32,64,0,64,32
start 0,0,64,32,128,0,64,32
text
title font,50,60,title_key,center
textedit
name 300,400,font,8,ld,abc
unknown
/* window
gone 0,0,1,1,0,0,1,1 */
)";

class Loading : public InterfaceFixture {
 protected:
  // The font files must be written before LoadFonts reads them. The glyphs cover the letters the
  // tests draw plus "_", which the edit box shows after its text.
  void SetUp() override {
    WriteFont("font", FontFile(64, 64, 16, 16, {{"a", 4}, {"b", 4}, {"c", 4}, {"_", 4}}));
    WriteFontList("font\n");
    fonts->LoadFonts();
    gameData->String("title_key") = "ab";
  }
};

TEST_F(Loading, TheFileBuildsHandlerLightMaterialMapsAndLists) {
  // The script is registered before the screen loads, so that the name on the file's first data
  // line can be matched to a handler. Without such a script the handler stays null, as the light
  // test shows.
  CPLuaScript* menu = Script("menu", false);
  WriteScreen("menu", kMenuFile);
  CPInterface* screen = Screen("menu", 3);

  EXPECT_EQ(screen->name, "menu");
  EXPECT_EQ(screen->TypeName(), "CPInterface - menu");
  EXPECT_EQ(screen->scriptHandler.Get(), menu);
  EXPECT_TRUE(screen->lightOn);
  EXPECT_EQ(screen->light.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_FLOAT_EQ(screen->light.Direction.z, 1.0f);
  EXPECT_FLOAT_EQ(screen->light.Diffuse.g, 0.25f);
  EXPECT_FLOAT_EQ(screen->light.Specular.b, 1.0f);
  // The light line carries three colour values, 0.5, 0.25 and 1, which serve both diffuse and
  // specular; alpha is not read from it and stays 0.
  EXPECT_FLOAT_EQ(screen->light.Diffuse.a, 0.0f);
  EXPECT_FLOAT_EQ(screen->light.Range, 10000.0f);
  ASSERT_TRUE(screen->batch->material);
  // The layer is 200 plus the order passed to Screen, here 3.
  EXPECT_EQ(screen->batch->material->layer, 203);
  EXPECT_EQ(screen->batch->material->TypeName(), "CPMaterial - interface2.fx");

  // The second "dup" replaces the first by name, but both are drawn.
  EXPECT_EQ(screen->elements.Size(), 4u);
  // The second "dup" starts at 7, and windows are shifted by half a pixel, giving 6.5.
  EXPECT_FLOAT_EQ(screen->FindElement("dup")->x, 6.5f);
  EXPECT_EQ(screen->FindElement("cursor"), nullptr);
  EXPECT_EQ(screen->FindElement("gone"), nullptr);
  std::vector<std::string> drawn;
  for (const auto& element : screen->drawList) drawn.push_back(element->name);
  EXPECT_EQ(drawn, (std::vector<std::string>{"back", "hidden", "dup", "dup", "start"}));
  ASSERT_EQ(screen->navigationList.size(), 1u);
  EXPECT_EQ(screen->navigationList[0]->name, "start");
  EXPECT_EQ(screen->navigationList[0]->TypeName(), "CPButton");

  // Texts: "title" anchored at the centre, the edit box at the lower left; both by name.
  ASSERT_NE(screen->textLines.Find("title"), nullptr);
  const CPTextLine& title = *screen->textLines.Find("title");
  // Centring adds half of the extra screen size, (1280 - 1024) / 2 = 128. Texts move by plus half
  // a pixel where windows move by minus half.
  EXPECT_FLOAT_EQ(title.x, 50.5f + 128);
  EXPECT_FLOAT_EQ(title.y, 60.5f + 128);
  EXPECT_EQ(title.text, "");
  // Each glyph takes four vertices. The holder already shows the looked-up string "ab" although
  // the line's own text stays empty until SetTextLineText is called.
  EXPECT_EQ(Glyphs(title.holder.Get()).sourceVertices.size(), 8u);  // "ab"
  screen->SetTextLineText("title", "abc");
  screen->SetTextLineText("absent", "abc");
  EXPECT_EQ(screen->textLines.Find("title")->text, "abc");
  EXPECT_EQ(Glyphs(title.holder.Get()).sourceVertices.size(), 12u);
  EXPECT_EQ(screen->textLines.Find("absent"), nullptr);
  ASSERT_NE(screen->editBoxes.Find("name"), nullptr);
  EXPECT_NE(screen->textLines.Find("name"), nullptr);
  EXPECT_EQ(screen->GetEditText("name"), "abc");
  // A plain text line is no edit box, so asking for its edit text yields an empty string.
  EXPECT_EQ(screen->GetEditText("title"), "");
  const CPEditBox& box = **screen->editBoxes.Find("name");
  EXPECT_FLOAT_EQ(box.line.x, 300.5f);
  EXPECT_FLOAT_EQ(box.line.y, 400.5f + 256);
  EXPECT_EQ(box.maxLength, 8);
  EXPECT_EQ(Glyphs(box.line.holder.Get()).sourceVertices.size(), 16u);  // "abc_"

  // The cursor: its own object and material, a box on the window's left edge.
  CPGameObject* cursor = screen->currentCursor.Get();
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(*screen->cursors.Find("cursor"), cursor);
  EXPECT_EQ(cursor->GetParent().Get(), screen);
  EXPECT_EQ(Glyphs(cursor).sourceVertices.size(), 4u);
  EXPECT_EQ(Glyphs(cursor).material->layer, 205);
  EXPECT_EQ(Glyphs(cursor).material->TypeName(), "CPMaterial - interface.fx");
  ASSERT_EQ(cursor->collisionBoxes.size(), 1u);
  EXPECT_EQ(screen->children.size(), 3u);
}

TEST_F(Loading, TheBatchSkipsHiddenElementsAndReachesTheRing) {
  WriteScreen("menu", kMenuFile);
  CPInterface* screen = Screen("menu");
  const CPRenderObject& batch = *screen->batch;
  // back, dup, dup, start: 16 vertices, the hidden window leaves no gap in the indices.
  ASSERT_EQ(batch.sourceVertices.size(), 16u);
  EXPECT_FLOAT_EQ(batch.sourceVertices[2].x, 1279.5f);  // stretched to the screen
  EXPECT_FLOAT_EQ(batch.sourceVertices[2].y, 1023.5f);
  EXPECT_FLOAT_EQ(batch.sourceVertices[4].x, 4.5f);
  EXPECT_FLOAT_EQ(batch.sourceVertices[8].x, 6.5f);
  // Vertices 12 to 15 belong to "start", and 14 is its lower right corner: left edge 99.5 plus the
  // width of 64.
  EXPECT_FLOAT_EQ(batch.sourceVertices[14].x, 99.5f + 64);
  EXPECT_FLOAT_EQ(batch.sourceVertices[14].u, 0.25f);  // the normal look: 64 / 256
  EXPECT_EQ(batch.sourceVertices[14].diffuse, 0xFFFFFFFFu);

  CPRenderBlock block;
  ASSERT_TRUE(block.Init(gfx.device, false, 1));
  block.AddObject(screen);
  ASSERT_TRUE(block.Upload());
  const CPIVBlock& chunk = *block.ChunkOf(batch.material.Get());
  ASSERT_EQ(chunk.vertexCount, 16);
  ASSERT_EQ(chunk.indexCount, 24);
  const auto indexBytes = platform::gfx::BufferContents(chunk.indexBuffer);
  std::vector<std::uint16_t> indices(24);
  // 24 indices of two bytes each make 48 bytes. Each quad is two triangles, 0 1 2 and 0 2 3, moved
  // on by four per quad.
  std::memcpy(indices.data(), indexBytes.data(), 48);
  EXPECT_EQ(indices, (std::vector<std::uint16_t>{0, 1, 2,  0, 2,  3,  4,  5,  6,  4,  6,  7,
                                                 8, 9, 10, 8, 10, 11, 12, 13, 14, 12, 14, 15}));
  const auto vertexBytes = platform::gfx::BufferContents(chunk.vertexBuffer);
  CPVertex fifth;
  std::memcpy(&fifth, vertexBytes.data() + 4 * sizeof(CPVertex), sizeof fifth);
  EXPECT_FLOAT_EQ(fifth.x, 4.5f);
  EXPECT_FLOAT_EQ(fifth.y, 5.5f);
}

TEST_F(Loading, LightAndEffectAreReadExactly) {
  struct Case {
    const char* line3;
    bool lightOn;
    const char* effect;
  };
  // Both words must match in lower case and by position: "on" as the second token, "smooth" as the
  // ninth. "smooth" counts even with the light off, but has no effect as the eighth token. An
  // empty line gives no light and the plain effect.
  const Case cases[] = {
      {"0,on,0,0,1,1,1,1,smooth", true, "interface2.fx"},
      {"0,off,0,0,1,1,1,1,smooth", false, "interface2.fx"},
      {"0,On,0,0,1,1,1,1,SMOOTH", false, "interface.fx"},
      {"0,on,0,0,1,1,1,1", true, "interface.fx"},
      {"0,on,0,0,1,1,1,smooth", true, "interface.fx"},
      {"", false, "interface.fx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line3);
    WriteScreen("s", std::string("s\nt.tga,64,64\n") + c.line3 + "\n");
    CPInterface* screen = Screen("s");
    EXPECT_EQ(screen->lightOn, c.lightOn);
    EXPECT_EQ(screen->batch->material->TypeName(), std::string("CPMaterial - ") + c.effect);
    EXPECT_EQ(screen->scriptHandler.Get(), nullptr);
    delete screen;
  }
}

TEST_F(Loading, MissingAndHostileFilesGiveDefinedScreens) {
  CPInterface* missing = Screen("nothing");
  // The name is set even though no file was found, and the failure is reported once.
  EXPECT_EQ(missing->name, "nothing");
  EXPECT_TRUE(missing->batch->sourceVertices.empty());
  EXPECT_EQ(ReportsNaming("nothing1024.int"), 1);

  // Every cut of the file, a keyword on the last line, a short button block.
  const std::string text = kMenuFile;
  // Steps of seven characters cut the text inside names, numbers, keywords and comments, starting
  // from an empty file. Nothing is asserted about the resulting screens; loading and deleting them
  // must simply get through.
  for (std::size_t cut = 0; cut <= text.size(); cut += 7) {
    WriteScreen("cut", text.substr(0, cut));
    delete Screen("cut");
  }
  // A button block normally has three lines, one per look. With only the first, the button is
  // still drawn and can still be navigated to.
  WriteScreen("short", "m\nt.tga,64,64\n0\nwindow\nw 1,1,2,2,0,0,1,1\nbutton\nb 1,1,2,2\n");
  CPInterface* shortButton = Screen("short");
  EXPECT_EQ(shortButton->drawList.size(), 2u);
  EXPECT_EQ(shortButton->navigationList.size(), 1u);

  // Sizes on line 2 that cannot be divided by take the texture's own (8 x 4) or 1.
  WriteTexture("eight.tga", render_test::SolidTga(8, 4, 0xFFFFFFFF));
  for (const char* sizes : {"eight.tga,0,-3", "eight.tga,nan,inf", "none.tga,0,0"}) {
    WriteScreen("sizes", std::string("m\n") + sizes + "\n0\nwindow\nw 0,0,1,1,4,2,4,2\n");
    CPInterface* screen = Screen("sizes");
    // Only eight.tga exists on disk, so only it can supply its own 8 x 4; the absent texture falls
    // back to 1 x 1.
    const bool own = std::strncmp(sizes, "eight", 5) == 0;
    SCOPED_TRACE(sizes);
    EXPECT_FLOAT_EQ(screen->textureWidth, own ? 8.0f : 1.0f);
    EXPECT_FLOAT_EQ(screen->textureHeight, own ? 4.0f : 1.0f);
    // With 8 as the width, u is (4 + 4) / 8 = 1. Dividing by the zero or nan from the file would
    // make it non-finite.
    EXPECT_TRUE(std::isfinite(screen->batch->sourceVertices[2].u));
    delete screen;
  }
}

TEST_F(Loading, AScreenDeletesWhatItMade) {
  WriteScreen("menu", kMenuFile);
  for (int i = 0; i < 100; ++i) delete Screen("menu");
  // Deleting a screen must also take it out of the global list, or DeleteAllInterfaces would later
  // meet dangling pointers.
  EXPECT_TRUE(CPInterface::AllInterfaces.empty());
  // Leaks are found by the sanitizer's leak check at exit.
}

}  // namespace
