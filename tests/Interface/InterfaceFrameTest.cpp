// The demo menu drawn by the renderer's frame on the headless backend: one draw per layer, placed
// by the interface camera, with the looks the pointer chooses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Core/FrameValues.h"
#include "Core/Kernel.h"
#include "Game/GameData.h"
#include "Interface/FontManager.h"
#include "Interface/Interface.h"
#include "Render/Render.h"
#include "Render/RenderTestUtil.h"
#include "Script/HandleTable.h"
#include "Script/ScriptManager.h"

namespace {

using platform::gfx::DrawRecord;
using platform::gfx::LogEntry;
using platform::gfx::LogKind;

class MenuFrame : public render_test::RenderTaskFixture {
 protected:
  void SetUp() override {
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    for (const char* file :
         {"Interface/menu1024.int", "Fonts/fonts.dat", "Fonts/small.fnt", "Fonts/title.fnt",
          "strings.txt", "Effects/interface.fx", "Effects/interface2.fx", "Effects/simple.fx",
          "Effects/error.fx", "Textures/menu.tga", "Textures/small.tga", "Textures/title.tga",
          "Textures/error.tga"}) {
      std::ifstream in(std::string(source) + "/demo/Data/" + file, std::ios::binary);
      ASSERT_TRUE(in) << file;
      std::stringstream bytes;
      bytes << in.rdbuf();
      ASSERT_TRUE(tree.WriteFile(std::string("Data/") + file, bytes.str()));
    }
    SettingScreenWidth = 1280;
    SettingScreenHeight = 1024;
    ASSERT_TRUE(StartRenderer());
    fonts.LoadFonts();
    gameData.LoadStrings();
    menu = new CPInterface();
    menu->Load("menu", 0);
    menu->ActivateSilently(CPInterface::kScriptPriority);
  }
  void TearDown() override {
    DeleteAllInterfaces();
    CPHandleTable::Reset();
  }
  // One frame with the menu drawn; its indexed draws.
  std::vector<DrawRecord> DrawMenu() {
    menu->Draw();
    Log()->Clear();
    Frame();
    std::vector<DrawRecord> out;
    for (DrawRecord& d : Draws())
      if (d.indexed) out.push_back(std::move(d));
    return out;
  }
  static CPVertex VertexOf(const DrawRecord& draw, std::size_t index) {
    CPVertex vertex;
    std::memcpy(&vertex, draw.vertices.data() + index * sizeof(CPVertex), sizeof vertex);
    return vertex;
  }
  std::vector<std::string> Markers() {
    std::vector<std::string> out;
    for (const LogEntry& e : Entries())
      if (e.kind == LogKind::Marker) out.push_back(e.text);
    return out;
  }

  CPKernel kernel;
  CPScriptManager scripts;
  CPGameData gameData;
  CPFontManager fonts;
  CPInterface* menu = nullptr;
};

TEST_F(MenuFrame, ScreenTextsAndCursorDrawByLayerUnderTheInterfaceCamera) {
  const auto draws = DrawMenu();
  // The batch (back, plate, six buttons), the small texts, the title, the cursor.
  ASSERT_EQ(draws.size(), 4u);
  EXPECT_EQ(draws[0].primitiveCount, 8u * 2);
  // The six labels and "No profile yet: start a new game".
  EXPECT_EQ(draws[1].primitiveCount, (8u + 9 + 4 + 11 + 7 + 4 + 32) * 2);
  EXPECT_EQ(draws[2].primitiveCount, 7u * 2);  // "KELVANE"
  EXPECT_EQ(draws[3].primitiveCount, 2u);
  const std::vector<std::string> markers = Markers();
  for (const char* layer : {"layer 195", "layer 200", "layer 201", "layer 202", "layer 205"})
    EXPECT_NE(std::find(markers.begin(), markers.end(), layer), markers.end()) << layer;

  const CPBaseCamera& camera = *render->layers.at(CPRender::kInterfaceLayer).camera;
  for (const DrawRecord& draw : draws) {
    EXPECT_EQ(std::memcmp(&draw.view, &camera.view, sizeof(D3DMATRIX)), 0);
    EXPECT_EQ(std::memcmp(&draw.projection, &camera.projection, sizeof(D3DMATRIX)), 0);
    ASSERT_NE(platform::gfx::testing::TextureAt(draw, 0), nullptr);
  }
  EXPECT_EQ(platform::gfx::testing::TextureAt(draws[0], 0)->width, 256u);  // menu.tga
  // The stretched background covers the screen from (-0.5, -0.5).
  EXPECT_FLOAT_EQ(VertexOf(draws[0], 2).x, 1279.5f);
  EXPECT_FLOAT_EQ(VertexOf(draws[0], 2).y, 1023.5f);
  EXPECT_EQ(VertexOf(draws[0], 0).diffuse, 0xFFFFFFFFu);
}

TEST_F(MenuFrame, ThePointerOverAButtonDrawsItsOverLook) {
  // "newgame" is the third quad: 256 x 40 at (511.5, 367.5) on 1280 x 1024. The menu script
  // locks the background, which would otherwise catch the pointer first.
  constexpr std::size_t kStartCorner = 2 * 4;
  menu->FindElement("back")->SetActive(false);
  EXPECT_FLOAT_EQ(VertexOf(DrawMenu()[0], kStartCorner).v, 64.0f / 256);
  InterfacesMouseMove(639.5f, 387.5f);
  const CPVertex over = VertexOf(DrawMenu()[0], kStartCorner);
  EXPECT_FLOAT_EQ(over.x, 511.5f);
  EXPECT_FLOAT_EQ(over.y, 367.5f);
  EXPECT_FLOAT_EQ(over.v, 96.0f / 256);
  // The cursor follows the pointer.
  const auto draws = DrawMenu();
  EXPECT_FLOAT_EQ(VertexOf(draws[3], 0).x, 639.5f);
  EXPECT_FLOAT_EQ(VertexOf(draws[3], 0).y, 387.5f);
}

}  // namespace
