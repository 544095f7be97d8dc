// The demo menu drawn by the engine's renderer on a real OpenGL context (Mesa's llvmpipe in CI),
// read back from the presented frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/Kernel.h"
#include "Core/Settings.h"
#include "Game/GameData.h"
#include "Interface/FontManager.h"
#include "Interface/Interface.h"
#include "Platform/GraphicsGL/GLBackend.h"
#include "Platform/GraphicsGL/GLTestDevice.h"
#include "Platform/Platform.h"
#include "Platform/Window/Window.h"
#include "Render/Camera.h"
#include "Render/DemoGLTest.h"
#include "Render/MaterialManager.h"
#include "Render/Render.h"
#include "Render/RenderObject.h"
#include "Script/HandleTable.h"
#include "Script/ScriptManager.h"

namespace {

// The layout's own size: the anchors move nothing, file positions are screen pixels.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// The kernel's main window, as the renderer asks for it: the test's hidden SDL window.
class TestWindow : public platform::HeadlessWindowSystem {
 public:
  explicit TestWindow(void* window) : window_(window) {}
  void* NativeWindow() const override { return window_; }

 private:
  void* window_;
};

std::uint32_t Channel(std::uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// Colours within a step of rounding of each other.
::testing::AssertionResult Near(std::uint32_t actual, std::uint32_t expected) {
  for (int shift : {0, 8, 16}) {
    const int difference =
        static_cast<int>(Channel(actual, shift)) - static_cast<int>(Channel(expected, shift));
    if (difference < -2 || difference > 2) {
      char text[64];
      std::snprintf(text, sizeof text, "0x%08X is not 0x%08X", actual, expected);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

class MenuGL : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gltest::GLTestDevice::Probe(kWidth, kHeight)) GTEST_SKIP() << "no OpenGL 3.3 device";
    window_ = gltest::SharedWindow(kWidth, kHeight);
    ASSERT_TRUE(demoData_.Enter()) << "KELVANE_TEST_SOURCE_DIR is not set";
    ResetSettingVariables();
    ResetFrameValues();
    SettingScreenWidth = kWidth;
    SettingScreenHeight = kHeight;
    platform::SetHeadlessBackend(false);
    platform::gfx::RegisterGLBackend();
    window = std::make_unique<TestWindow>(window_);
    kernel = std::make_unique<CPKernel>();
    kernel->SetMainWindow(window.get());
    scripts = std::make_unique<CPScriptManager>();
    gameData = std::make_unique<CPGameData>();
    materials = std::make_unique<CPMaterialManager>();
    render = std::make_unique<CPRender>();
    ASSERT_TRUE(render->Start());
    fonts = std::make_unique<CPFontManager>();
    fonts->LoadFonts();
    gameData->LoadStrings();
    menu = new CPInterface();
    menu->Load("menu", 0);
    menu->ActivateSilently(CPInterface::kScriptPriority);
    // As the menu script does: the background would catch the pointer first.
    menu->FindElement("back")->SetActive(false);
  }
  void TearDown() override {
    DeleteAllInterfaces();
    fonts.reset();
    if (render) render->Stop();
    render.reset();
    materials.reset();
    gameData.reset();
    scripts.reset();
    kernel.reset();
    CPHandleTable::Reset();
    CPMaterial::ResetQueueHooks();
    CPPerspectiveCamera::ResetCurrent();
    platform::SetHeadlessBackend(true);
    ResetSettingVariables();
    ResetFrameValues();
  }

  void Frame() {
    ++FrameNumber;
    menu->Draw();
    render->Update();
  }
  // The presented frame's pixel, through a lockable copy of the back buffer.
  std::uint32_t Pixel(int x, int y) {
    return gltest::PresentedPixel(render->device, static_cast<UINT>(x), static_cast<UINT>(y));
  }

  // A texel of the title font's "K" whose whole neighbourhood is opaque, and where it lands: the
  // title starts at (440.5, 171.5), and the quad stretches the cell by (W + spacing) / W.
  bool OpaqueTitleTexel(int& screenX, int& screenY) {
    const std::string path =
        std::string(std::getenv("KELVANE_TEST_SOURCE_DIR")) + "/demo/Data/Textures/title.tga";
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string tga = bytes.str();
    const SPFont* title = fonts->FindFont("title");
    if (tga.size() < 18 || !title) return false;
    const int width = static_cast<unsigned char>(tga[12]) | static_cast<unsigned char>(tga[13])
                                                                << 8;
    const int height = static_cast<unsigned char>(tga[14]) | static_cast<unsigned char>(tga[15])
                                                                 << 8;
    auto alpha = [&](int x, int y) {
      return static_cast<unsigned char>(
          tga[18 + (static_cast<std::size_t>(y) * width + x) * 4 + 3]);
    };
    const SPFont::Cell& k = title->cells['K'];
    const int left = static_cast<int>(k.left * width), top = static_cast<int>(k.top * height);
    for (int y = top + 2; y < top + 30; ++y)
      for (int x = left + 2; x < left + 20; ++x) {
        bool solid = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) solid = solid && alpha(x + dx, y + dy) == 255;
        if (!solid) continue;
        const float scale =
            (static_cast<float>(width) + title->spacing) / static_cast<float>(width);
        screenX = static_cast<int>(440.5f + (static_cast<float>(x - left) + 0.5f) * scale);
        screenY = static_cast<int>(171.5f + static_cast<float>(y - top) + 0.5f);
        return true;
      }
    return false;
  }

  static inline void* window_ = nullptr;
  render_test::DemoDataRoot demoData_;
  std::unique_ptr<TestWindow> window;
  std::unique_ptr<CPKernel> kernel;
  std::unique_ptr<CPScriptManager> scripts;
  std::unique_ptr<CPGameData> gameData;
  std::unique_ptr<CPMaterialManager> materials;
  std::unique_ptr<CPRender> render;
  std::unique_ptr<CPFontManager> fonts;
  CPInterface* menu = nullptr;
};

TEST_F(MenuGL, TitleGlyphsAndButtonLooksReachThePicture) {
  Frame();
  int x = 0, y = 0;
  ASSERT_TRUE(OpaqueTitleTexel(x, y));
  EXPECT_TRUE(Near(Pixel(x, y), 0xFFFFD060u)) << "title glyph at " << x << ", " << y;

  // Inside "newgame" (383.5..639.5, 239.5..279.5), away from its label: the normal fill, then the
  // over fill once the pointer is on the button.
  EXPECT_TRUE(Near(Pixel(620, 250), 0xFF2E4A78u));
  InterfacesMouseMove(511, 259);
  Frame();
  EXPECT_TRUE(Near(Pixel(620, 250), 0xFF4A78C0u));
}

}  // namespace
