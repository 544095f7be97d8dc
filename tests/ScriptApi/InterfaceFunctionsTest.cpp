/*
 * Calls the interface script functions from Lua and checks both the values they return and what
 * they leave in the C++ objects. The first fixture writes two fonts and a small screen, creates
 * that screen from script and keeps a raw pointer to it, so a test can run a chunk and then look
 * at windows, texts, edit boxes and quads directly. The second fixture adds a level with an aimed
 * camera for the functions that cast rays or test visibility. Files have to be written before the
 * load that reads them, and functions registered before the first chunk runs.
 */
#include <gtest/gtest.h>

#include <lua5.1/lua.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Game/ChaseCamera.h"
#include "Game/Level.h"
#include "Interface/InterfaceTestUtil.h"
#include "Script/ScriptFunctions.h"
#include "LuaChunk.h"
#include "ScriptApi/ScriptApi.h"

using namespace interface_test;

namespace {

// A window, a cursor window, two buttons in the focus list, a text and an edit box of three bytes
// holding "AB".
constexpr const char* kScreenFile = R"(menu
menu.tga,256,128
0
window
panel 10,20,30,40,0,0,8,8
window
cursor 0,0,16,24,0,64,16,24
button
one 100,200,64,32,0,0,64,32
one 0,0,64,32,64,0,64,32
one 0,0,64,32,128,0,64,32
button
two 100,300,64,32,0,0,64,32
two 0,0,64,32,64,0,64,32
two 0,0,64,32,128,0,64,32
text
title f,50,60,title_key,left
textedit
name 300,400,f,3,ld,AB
)";

class InterfaceFunctions : public InterfaceFixture {
 protected:
  void SetUp() override {
    // Two fonts on textures of different sizes, so a glyph's texture coordinates tell the font.
    std::vector<std::pair<std::string, int>> glyphs;
    // The range covers '_' (95), which the edit box shows after its text. Space is outside it and
    // goes in by the name "space"; 0xC0 is added for the key test that types a byte above ASCII.
    for (int c = 33; c < 127; ++c) glyphs.push_back({std::string(1, static_cast<char>(c)), 10});
    glyphs.push_back({"space", 10});
    glyphs.push_back({"\xC0", 10});
    WriteFont("f", FontFile(256, 256, 16, 16, glyphs));
    WriteFont("g", FontFile(512, 512, 16, 16, glyphs));
    WriteFontList("f\ng\n");
    fonts->LoadFonts();
    gameData->String("greeting") = "hi";
    WriteScreen("menu", kScreenFile);
    interfaceScript = Script("interface");
    AddScriptFunctions(CPScriptTable::Rendering, kGameInterfaceScriptFunctions);
    L = luaL_newstate();
    luaL_openlibs(L);
    RegisterScriptFunctions(L);
    // True only for a light userdata holding a null pointer. A plain nil has another Lua type and
    // gives false, so tests can tell a null handle from no value.
    lua_register(L, "IsNullHandle", [](lua_State* S) {
      lua_pushboolean(S, lua_type(S, 1) == LUA_TLIGHTUSERDATA && !lua_touserdata(S, 1));
      return 1;
    });
    ASSERT_EQ(Run("menu = CreateInterface('menu', 0)"), "");
    // Global leaves the value on the stack because ReadHandle needs its index; the pop on the next
    // line balances it.
    screen = dynamic_cast<CPInterface*>(ReadHandle(L, Global("menu"), HANDLE_ANY));
    lua_pop(L, 1);
    ASSERT_NE(screen, nullptr);
  }
  // The function tables and AppShuttingDown are not members of the fixture, so they would carry
  // over into the next test if they were not put back here.
  void TearDown() override {
    lua_close(L);
    ResetScriptFunctionTables();
    AppShuttingDown = false;
  }
  // Pushes the global and returns its absolute index. The caller has to pop it.
  int Global(const char* name) {
    lua_getglobal(L, name);
    return lua_gettop(L);
  }
  std::string Run(const std::string& code) { return scriptapi_test::RunChunk(L, code); }
  // The results of an expression list joined by ",", as tostring shows them.
  std::string Eval(const std::string& expressions) {
    return scriptapi_test::EvalList(L, expressions);
  }
  // The text a holder shows in the font, read back from its quads; "?" for a glyph of another
  // font.
  std::string Shown(CPGameObject* holder, const char* fontName = "f") {
    const SPFont* font = fonts->FindFont(fontName);
    std::string text;
    const auto& vertices = Glyphs(holder).sourceVertices;
    // Each glyph takes four vertices, so the loop steps by four and reads just the quad's first
    // corner. Its u and v are matched against the top left corner of the font's cells; bytes with
    // zero width are passed over as having no glyph.
    for (std::size_t i = 0; i < vertices.size(); i += 4) {
      char found = '?';
      for (int b = 0; b < 256; ++b)
        if (font->widths[b] > 0 && font->cells[b].left == vertices[i].u &&
            font->cells[b].top == vertices[i].v) {
          found = static_cast<char>(b);
          break;
        }
      text += found;
    }
    return text;
  }
  CPGameObject* TitleHolder() { return screen->textLines.Find("title")->holder.Get(); }
  CPEditBox* NameBox() { return screen->editBoxes.Find("name")->Get(); }
  // The number of vertices now in the name box's line, four for each glyph shown.
  std::size_t NameQuadBuilds() {
    return Glyphs(NameBox()->line.holder.Get()).sourceVertices.size();
  }

  lua_State* L = nullptr;
  CPInterface* screen = nullptr;
  CPLuaScript* interfaceScript = nullptr;
};

TEST_F(InterfaceFunctions, WindowPositionsAndTheirMissingCases) {
  struct Case {
    const char* code;
    const char* expected;
  };
  // An absent window reads as 0,0 but an absent text as -1,-1. The shop setter places a window
  // half a unit lower on both axes, so 10,20 reads back as 9.5,19.5, while the text written at
  // 50,60 in the screen file reads as 50.5,60.5. With nil for the interface the two edit box
  // getters return no value at all, which select('#') shows as 0; an absent box still gives 0 or
  // an empty string.
  const Case cases[] = {
      {"SetWindowPosition(menu, 'panel', 10, 20) return GetWindowPosition(menu, 'panel')", "10,20"},
      {"SetWindowPositionShop(menu, 'panel', 10, 20) return GetWindowPosition(menu, 'panel')",
       "9.5,19.5"},
      {"return GetWindowPosition(menu, 'absent')", "0,0"},
      {"return GetWindowPosition(nil, 'panel')", "0,0"},
      {"SetWindowPositionShop(nil, 'panel', 1, 1) return GetWindowPosition(menu, 'absent')", "0,0"},
      {"return GetTextPosition(menu, 'title')", "50.5,60.5"},
      {"return GetTextPosition(menu, 'absent')", "-1,-1"},
      {"return GetTextPosition(nil, 'title')", "-1,-1"},
      {"return EditBoxTextLength(menu, 'name'), EditBoxTextLength(menu, 'absent')", "2,0"},
      {"return GetEditBoxText(menu, 'name'), GetEditBoxText(menu, 'absent')", "AB,"},
      {"return select('#', EditBoxTextLength(nil, 'name'))", "0"},
      {"return select('#', GetEditBoxText(nil, 'name'))", "0"},
      {"return GetCursor(nil)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The call to an anonymous function lets a case run statements first and still hand its return
    // values to Eval, which takes only an expression list.
    EXPECT_EQ(Eval("(function() " + std::string(c.code) + " end)()"), c.expected);
  }
}

TEST_F(InterfaceFunctions, WindowChangesWaitForTheBufferRebuild) {
  // Held as a copy, since the rebuild at the end changes the batch it is compared with.
  const auto before = Glyphs(screen).sourceVertices;  // the batch
  ASSERT_EQ(Run("SetWindowVisible(menu, 'panel', false) SetWindowSize(menu, 'panel', 5, 7)"), "");
  CPWindow* panel = screen->FindElement("panel");
  EXPECT_FALSE(panel->visible);
  // Corners are relative to the window's own origin, so its place at 10,20 does not show in them.
  const float corners[4][2] = {{0, 0}, {5, 0}, {5, 7}, {0, 7}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(panel->vertices[k].x, corners[k][0]);
    EXPECT_EQ(panel->vertices[k].y, corners[k][1]);
  }
  // The panel takes 8 texels of a texture 256 wide, so u is 8 / 256 = 0.03125 at the right edge,
  // although the window is now 5 wide.
  EXPECT_EQ(panel->vertices[2].u, 8.0f / 256);  // texture coordinates stay
  EXPECT_EQ(Glyphs(screen).sourceVertices.size(), before.size());
  ASSERT_EQ(Run("UpdateInterfaceBuffers(menu)"), "");
  // The hidden panel drops out of the batch only now, taking its one quad of four vertices with
  // it.
  EXPECT_EQ(Glyphs(screen).sourceVertices.size(), before.size() - 4);
}

// SetFont and SetFontString draw the text they are given in the font they are given without
// storing either. The next call that redraws from the stored line, here SetTextPosition, therefore
// brings back the old text and font.
TEST_F(InterfaceFunctions, TextsStoreWhileFontsDrawFromACopy) {
  ASSERT_EQ(Run("SetText(menu, 'title', 'abc')"), "");
  EXPECT_EQ(Shown(TitleHolder()), "abc");
  const float startX = Glyphs(TitleHolder()).sourceVertices[0].x;
  ASSERT_EQ(Run("SetFont(menu, 'title', 'g', 'xyz')"), "");
  EXPECT_EQ(Shown(TitleHolder(), "g"), "xyz");
  ASSERT_EQ(Run("SetTextPosition(menu, 'title', 150.5, 60.5)"), "");
  EXPECT_EQ(Shown(TitleHolder()), "abc");  // the stored text, in the stored font, moved
  // The line moves from x 50.5 to 150.5, so the first glyph shifts by exactly 100.
  EXPECT_FLOAT_EQ(Glyphs(TitleHolder()).sourceVertices[0].x, startX + 100);
  EXPECT_EQ(screen->textLines.Find("title")->font, "f");

  // The String variants take a key instead of the text: SetUp stored "hi" under "greeting".
  ASSERT_EQ(Run("SetTextString(menu, 'title', 'greeting')"), "");
  EXPECT_EQ(Shown(TitleHolder()), "hi");
  ASSERT_EQ(Run("SetFontString(menu, 'title', 'g', 'greeting')"), "");
  EXPECT_EQ(Shown(TitleHolder(), "g"), "hi");

  AppShuttingDown = true;
  // During shutdown both setters run without an error and store nothing. 'late' is the call that
  // proves it, because 'greeting' would give "hi" either way.
  ASSERT_EQ(Run("SetText(menu, 'title', 'late') SetTextString(menu, 'title', 'greeting')"), "");
  EXPECT_EQ(screen->textLines.Find("title")->text, "hi");
}

TEST_F(InterfaceFunctions, EditBoxKeysThroughTheScript) {
  CPGameObject* holder = NameBox()->line.holder.Get();
  ASSERT_EQ(Run("EditBoxProcessKey(menu, 'name', 65)"), "");
  // The box holds three bytes, so this key fills it. The '_' is drawn after the text and does not
  // count towards the limit.
  EXPECT_EQ(Shown(holder), "ABA_");
  const std::size_t builds = NameQuadBuilds();
  // The box is full, so the second key must be dropped before any drawing. Emptying the vertices
  // makes a needless rebuild visible, which comparing equal text would not.
  Glyphs(holder).sourceVertices.clear();  // a rebuild would fill them again
  ASSERT_EQ(Run("EditBoxProcessKey(menu, 'name', 65)"), "");
  EXPECT_TRUE(Glyphs(holder).sourceVertices.empty());
  // "ABA_" is four glyphs of four vertices each. The count was taken before the vertices were
  // cleared.
  EXPECT_EQ(builds, 16u);
  // Key 8 removes the last letter and key 32 adds a space, so "ABA" becomes "AB" and then "AB ".
  ASSERT_EQ(Run("EditBoxProcessKey(menu, 'name', 8) EditBoxProcessKey(menu, 'name', 32)"), "");
  EXPECT_EQ(NameBox()->editText, "AB ");

  struct Key {
    double code;
    const char* after;  // from "A"
  };
  // Codes are cut toward zero and reduced to their low byte: 424 is 256 + 168 and is refused just
  // as 168 is, and -1.9 becomes -1, then 0xFF. 256 + 'b' comes down to 'b', which the box stores
  // as the capital 'B'.
  const Key keys[] = {{168, "A"},  {184, "A"},        {424, "A"},     {0xC0, "A\xC0"},
                      {0x21, "A"}, {256 + 'b', "AB"}, {-1.9, "A\xFF"}};
  for (const Key& key : keys) {
    SCOPED_TRACE(key.code);
    // Starts each key from the same text, with room left for one to be added.
    NameBox()->SetText("A");
    ASSERT_EQ(Run("EditBoxProcessKey(menu, 'name', " + std::to_string(key.code) + ")"), "");
    EXPECT_EQ(NameBox()->editText, key.after);
  }

  // Text set as a whole is cut to the three bytes the box holds and, unlike a typed letter, keeps
  // its lower case.
  ASSERT_EQ(Run("SetEditBoxText(menu, 'name', 'abcdef')"), "");
  EXPECT_EQ(NameBox()->editText, "abc");
  EXPECT_EQ(Shown(holder), "abc_");
}

TEST_F(InterfaceFunctions, CursorIsSelectedByNameAndShownAtThePointer) {
  CPGameObject* cursor = screen->cursors.Find("cursor")->Get();
  screen->pointerPosition = {40, 50};
  ASSERT_EQ(Run("SetCursor(menu, 'cursor')"), "");
  EXPECT_TRUE(cursor->isVisible);
  // No cursor has this name. The one on show is hidden and no object is current, but the name is
  // still remembered for GetCursor.
  ASSERT_EQ(Run("SetCursor(menu, 'bullet')"), "");
  EXPECT_FALSE(cursor->isVisible);
  EXPECT_EQ(screen->currentCursor.Get(), nullptr);
  EXPECT_EQ(Eval("GetCursor(menu)"), "bullet");
  // The pointer moves while no cursor is shown, so the next selection has to place the cursor
  // itself; _41 and _42 are the translation in its matrix.
  screen->pointerPosition = {60, 70};
  ASSERT_EQ(Run("SetCursor(menu, 'cursor')"), "");
  EXPECT_TRUE(cursor->isVisible);
  EXPECT_FLOAT_EQ(cursor->worldMatrix._41, 60.0f);
  EXPECT_FLOAT_EQ(cursor->worldMatrix._42, 70.0f);
  // A table cannot be read as a string and raises a Lua error. Lua converts a number, so 12
  // becomes the name "12".
  EXPECT_NE(Run("SetCursor(menu, {})"), "");
  EXPECT_EQ(Run("SetCursor(menu, 12)"), "");
  EXPECT_EQ(Eval("GetCursor(menu)"), "12");
}

TEST_F(InterfaceFunctions, DeselectReleasesOnlyAFocusedButton) {
  screen->Activate(CPInterface::kScriptPriority);
  ASSERT_EQ(Run("IMenuRight()"), "");
  ASSERT_NE(screen->hoveredElement.Get(), nullptr);
  // Marks how much the script had heard so far, so that only messages from the deselection are
  // looked at.
  const std::size_t heard = HeardCount(interfaceScript);
  ASSERT_EQ(Run("DeselectCurrentButton(menu)"), "");
  EXPECT_EQ(screen->hoveredElement.Get(), nullptr);
  const auto after = Heard(interfaceScript, heard);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), "mouse_button_out[one]");

  // The panel is a plain window, so the call must leave it hovered.
  screen->hoveredElement = screen->FindElement("panel");  // not in the focus list
  ASSERT_EQ(Run("DeselectCurrentButton(menu)"), "");
  EXPECT_EQ(screen->hoveredElement.Get(), screen->FindElement("panel"));
}

TEST_F(InterfaceFunctions, TextureSizesAreReadOnTheProcessor) {
  // A 4 x 2 true-colour TGA and an 8 x 4 uncompressed DDS.
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = 4;
  tga[14] = 2;
  tga[16] = 32;
  tga += std::string(4 * 2 * 4, '\x7F');
  ASSERT_TRUE(tree.WriteFile("Data/t.tga", tga));
  std::string dds(128, '\0');
  // Writes a 32-bit value low byte first, the order DDS headers use, whatever the byte order of
  // the machine: 124 becomes 7C 00 00 00.
  auto put = [&dds](std::size_t at, std::uint32_t value) {
    for (int b = 0; b < 4; ++b) dds[at + b] = static_cast<char>(value >> (8 * b));
  };
  dds.replace(0, 4, "DDS ");
  put(4, 124);
  put(8, 0x1 | 0x2 | 0x4 | 0x1000);
  put(12, 4);  // height
  put(16, 8);  // width
  put(76, 32);
  put(80, 0x40 | 0x1);  // RGB with alpha
  put(88, 32);
  put(92, 0x00FF0000);
  put(96, 0x0000FF00);
  put(100, 0x000000FF);
  put(104, 0xFF000000);
  put(108, 0x1000);
  dds += std::string(8 * 4 * 4, '\x11');
  ASSERT_TRUE(tree.WriteFile("Data/t.dds", dds));
  ASSERT_TRUE(tree.WriteFile("Data/garbage.tga", "not an image at all"));
  // The path is unescaped twice. C++ turns four backslashes into two and Lua turns those into one,
  // giving Data\t.tga; a single backslash reaching Lua would make \t a tab. The file was written
  // with a forward slash, so the lookup must accept both.
  EXPECT_EQ(Eval("GetTextureSize('Data\\\\t.tga')"), "4,2");
  EXPECT_EQ(Eval("GetTextureSize('Data\\\\t.dds')"), "8,4");
  // An unreadable image and a missing file both give 0,0 without an error; only an argument of the
  // wrong kind, such as nil, raises one.
  EXPECT_EQ(Eval("GetTextureSize('Data\\\\garbage.tga')"), "0,0");
  EXPECT_EQ(Eval("GetTextureSize('Data\\\\missing.tga')"), "0,0");
  EXPECT_NE(Run("GetTextureSize(nil)"), "");
}

// The level's chase camera at (0, 0, 10) looking at (10, 0, 0): the screen centre meets the
// ground at (10, 0).
class InterfaceRays : public InterfaceFunctions {
 protected:
  void SetUp() override {
    InterfaceFunctions::SetUp();
    level = std::make_unique<CPLevel>();
    // The level gets a bare pointer and the fixture keeps the camera, which is why TearDown drops
    // the level first.
    level->chaseCamera = camera.get();
    Aim(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(10, 0, 0));
  }
  void TearDown() override {
    level.reset();
    camera.reset();
    InterfaceFunctions::TearDown();
  }
  void Aim(const D3DXVECTOR3& eye, const D3DXVECTOR3& target) {
    CPPerspectiveCamera* view = level->chaseCamera->GetPerspectiveCamera();
    view->eye = eye;
    view->target = target;
    view->fieldOfView = 1.2217305f;  // 70 degrees
    view->nearPlane = 1;
    view->farPlane = 1000;
    // The fields above are written directly, so both flags are set by hand to make Update work out
    // the view and the projection again.
    view->viewDirty = true;
    view->projectionDirty = true;
    view->Update();
  }
  std::unique_ptr<CPCamera> camera = std::make_unique<CPCamera>();
  std::unique_ptr<CPLevel> level;
};

TEST_F(InterfaceRays, TheCentreRayFollowsTheLineOfSightToTheGround) {
  const std::string result = Eval("CrossInterfaceRay(0.5, 0.5)");
  float x = 0, y = 0;
  // %*[^,] skips the handle's text, which differs between platforms. Skipped fields are not
  // counted, so 2 means both coordinates were read. The line of sight drops 10 over a distance of
  // 10, so it reaches the ground at x = 10.
  ASSERT_EQ(std::sscanf(result.c_str(), "false,%*[^,],%f,%f,0", &x, &y), 2) << result;
  EXPECT_NEAR(x, 10.0f, 1e-3f);
  EXPECT_NEAR(y, 0.0f, 1e-3f);
  EXPECT_EQ(Eval("IsNullHandle(select(2, CrossInterfaceRay(0.5, 0.5)))"), "true");
}

TEST_F(InterfaceRays, RaysStraightDownOrLevelWithTheGroundGiveNoNaN) {
  struct Case {
    D3DXVECTOR3 eye, target;
    const char* expected;
  };
  const Case cases[] = {
      {{3, 4, 10}, {3, 4.001f, 0}, "3,4"},  // straight down, up (0, 0, 1) nearly along it
      {{3, 4, 0}, {13, 4, 0}, "3,4"},       // level with the ground: the eye's place
  };
  for (const Case& c : cases) {
    Aim(c.eye, c.target);
    // select(3, ...) drops the hit flag and the handle, leaving the ground point.
    const std::string ground = Eval("select(3, CrossInterfaceRay(0.5, 0.5))");
    SCOPED_TRACE(ground);
    float x = 0, y = 0;
    ASSERT_EQ(std::sscanf(ground.c_str(), "%f,%f", &x, &y), 2);
    EXPECT_FALSE(std::isnan(x) || std::isnan(y));
    EXPECT_NEAR(x, c.eye.x, 0.05f);
    EXPECT_NEAR(y, c.eye.y, 0.05f);
  }
}

TEST_F(InterfaceRays, VisibilityNeedsALevelCameraAndAnObject) {
  CPGameObject object("thing");
  // A box around (10, 0, 0), the point the camera looks at, so it lies in the middle of the view.
  object.collisionBounds.minimum = D3DXVECTOR3(9, -1, -1);
  object.collisionBounds.maximum = D3DXVECTOR3(11, 1, 1);
  PushHandle(L, &object, HANDLE_GAME_OBJECT);
  lua_setglobal(L, "thing");
  EXPECT_EQ(Eval("CheckVisible(thing), CheckVisible(nil)"), "true,false");
  // Takes the camera away first and the level after it, so each missing piece is tested by itself.
  level->chaseCamera = nullptr;
  EXPECT_EQ(Eval("CheckVisible(thing)"), "false");
  level.reset();
  EXPECT_EQ(Eval("CheckVisible(thing)"), "false");
  // The null handle's printed form is taken from a second call instead of being written out, since
  // it depends on the platform. In the middle of a list select gives just one value, so the three
  // zeros after it are the expected point.
  EXPECT_EQ(Eval("CrossInterfaceRay(0.5, 0.5)"),
            Eval("false, select(2, CrossInterfaceRay(0, 0)), 0, 0, 0"));
  EXPECT_EQ(Eval("IsNullHandle(select(2, CrossInterfaceRay(0.5, 0.5)))"), "true");
}

}  // namespace
