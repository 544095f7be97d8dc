#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Interface/InterfaceScriptFunctions.h"
#include "InterfaceTestUtil.h"
#include "Script/ScriptFunctions.h"
#include "ScriptApi/ScriptApi.h"

using namespace interface_test;

namespace {

// The demo tree's menu, fonts and strings, copied into the test's data tree.
class DemoMenu : public InterfaceFixture {
 protected:
  void SetUp() override {
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    for (const char* file : {"Interface/menu1024.int", "Fonts/fonts.dat", "Fonts/small.fnt",
                             "Fonts/title.fnt", "strings.txt", "Effects/interface.fx",
                             "Effects/interface2.fx", "Scripts/menu.lua", "Scripts/screen.lua"}) {
      std::ifstream in(std::string(source) + "/demo/Data/" + file, std::ios::binary);
      ASSERT_TRUE(in) << file;
      std::stringstream bytes;
      bytes << in.rdbuf();
      ASSERT_TRUE(tree.WriteFile(std::string("Data/") + file, bytes.str()));
    }
    fonts->LoadFonts();
    gameData->LoadStrings();
    // The screen scripts load their shared part from the working directory, as the game runs in
    // its data folder.
    previousDirectory_ = std::filesystem::current_path();
    std::filesystem::current_path(tree.Root());
  }
  void TearDown() override {
    if (!previousDirectory_.empty()) std::filesystem::current_path(previousDirectory_);
  }

  std::filesystem::path previousDirectory_;
};

TEST_F(DemoMenu, LoadsItsFontsButtonsTextsAndCursor) {
  const SPFont* small = fonts->FindFont("small");
  const SPFont* title = fonts->FindFont("title");
  ASSERT_NE(small, nullptr);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(small->material->layer, 201);
  EXPECT_EQ(title->material->layer, 202);
  // Every letter of both alphabets has a width; cp1251 0xC0 is the Cyrillic A.
  for (int byte : {int{'A'}, int{'z'}, int{'0'}, 0xC0, 0xFF})
    EXPECT_GT(small->widths[byte], 2.0f) << byte;

  CPInterface* menu = Screen("menu");
  std::vector<std::string> buttons;
  for (const auto& button : menu->navigationList) buttons.push_back(button->name);
  // The question Quit asks comes with its two hidden buttons.
  EXPECT_EQ(buttons, (std::vector<std::string>{"newgame", "loadgame", "race", "timeattack",
                                               "options", "quit", "quit_yes", "quit_no"}));
  EXPECT_FALSE(menu->FindElement("quit_yes")->visible);
  // Both interface effects compile and take the texture as "tex0".
  for (const CPMaterial* material : {menu->batch->material.Get(), small->material.Get()}) {
    ASSERT_TRUE(material->effect);
    EXPECT_NE(material->effect->effect, nullptr);
    EXPECT_EQ(material->effect->textureHandles.size(), 1u);
  }
  EXPECT_EQ(menu->batch->material->effect->name, "interface2.fx");
  EXPECT_EQ(small->material->effect->name, "interface.fx");
  EXPECT_NE(menu->currentCursor.Get(), nullptr);
  // "KELVANE": seven quads.
  EXPECT_EQ(Glyphs(menu->textLines.Find("title")->holder.Get()).sourceVertices.size(), 28u);
  EXPECT_EQ(Glyphs(menu->textLines.Find("quit_label")->holder.Get()).sourceVertices.size(), 16u);
}

// Keeps the kernel's loop going, and shows when every task was asked to stop.
struct IdleTask : CPKernelTask {
  void Update() override {}
  CPTaskType GetTaskType() const override { return TASK_NONE; }
  CP_OBJECT_SIZE(IdleTask)
  std::string TypeName() const override { return "IdleTask"; }
};

TEST_F(DemoMenu, TheMenuScriptMovesTheFocusAndHandsTheChoiceToMain) {
  AddScriptFunctions(CPScriptTable::Rendering, kGameInterfaceScriptFunctions);
  InstallInterfaceScriptHooks();
  scripts.push_back(std::make_unique<CPLuaScript>());
  CPLuaScript& script = *scripts.back();
  ASSERT_GE(script.Load("menu"), 0);
  script.SetName("menu");
  scriptManager->RegisterScript(&script, {"menu"});
  // The main script only collects what it is told.
  scripts.push_back(std::make_unique<CPLuaScript>());
  CPLuaScript& main = *scripts.back();
  main.SetName("main");
  main.Start();
  scriptManager->RegisterScript(&main, {"main"});
  IdleTask idle;
  kernel->AddTask(&idle);
  auto run = [this] {
    for (int pass = 0; pass < 3; ++pass) kernel->RunIteration();
  };

  CPInterface* menu = Screen("menu");
  ASSERT_EQ(menu->scriptHandler.Get(), &script);
  menu->Activate(CPInterface::kScriptPriority);
  run();
  // The script locked the background, so the pointer reaches the buttons.
  EXPECT_FALSE(menu->FindElement("back")->active);
  InterfacesMouseMove(640, 420);  // on "loadgame" at 1280 x 1024
  EXPECT_EQ(menu->hoveredElement->name, "loadgame");

  // Down arrives as "menu_up" and moves the focus on, Up as "menu_down" and moves it back.
  InterfacesSendMenuUp();
  run();
  InterfacesSendMenuUp();
  run();
  ASSERT_TRUE(menu->hoveredElement);
  EXPECT_EQ(menu->hoveredElement->name, "timeattack");
  InterfacesSendMenuDown();
  run();
  EXPECT_EQ(menu->hoveredElement->name, "race");
  InterfacesPressFocused();
  InterfacesReleaseFocused();
  run();
  ASSERT_EQ(main.PendingInOrder().size(), 1u);
  EXPECT_EQ(main.PendingInOrder()[0].name, "menu");
  EXPECT_EQ(main.PendingInOrder()[0].params, std::vector<std::string>{"race"});

  DeleteAllInterfaces();
  kernel.reset();
  RemoveInterfaceScriptHooks();
  ResetScriptFunctionTables();
}

}  // namespace
