// Test fixture of the interface: the renderer's resources on a headless device, a kernel, a script
// manager, the font manager, the game's strings and a 1280 x 1024 screen; script objects that
// record the commands they receive.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Kernel.h"
#include "Game/GameData.h"
#include "Interface/FontManager.h"
#include "Interface/Interface.h"
#include "Render/RenderObject.h"
#include "Render/RenderTestSupport.h"
#include "Script/HandleTable.h"
#include "Script/LuaScript.h"
#include "Script/ScriptManager.h"

namespace interface_test {

// "name[params]" of a command, params joined by ",".
inline std::string Spell(const CPScriptCommand& command) {
  std::string text = command.name + "[";
  for (std::size_t i = 0; i < command.params.size(); ++i)
    text += (i ? "," : "") + command.params[i];
  return text + "]";
}

// A font file: header, then one glyph line per (character, width).
inline std::string FontFile(int width, int height, int cellWidth, int cellHeight,
                            const std::vector<std::pair<std::string, int>>& glyphs) {
  std::string text = "width\t" + std::to_string(width) + "\nheight\t" + std::to_string(height) +
                     "\nx\t" + std::to_string(cellWidth) + "\ny\t" + std::to_string(cellHeight) +
                     "\n";
  for (const auto& [character, w] : glyphs) text += character + "\t" + std::to_string(w) + "\n";
  return text;
}

class InterfaceFixture : public render_test::RenderResources {
 protected:
  InterfaceFixture() {
    SettingScreenWidth = 1280;
    SettingScreenHeight = 1024;
    for (const char* effect : {"interface.fx", "interface2.fx"})
      EXPECT_TRUE(tree.WriteFile(std::string("Data/Effects/") + effect,
                                 "texture tex0;\ntechnique T { pass P { } }"));
  }
  ~InterfaceFixture() override {
    DeleteAllInterfaces();
    holders.clear();
    glyphs.clear();
    fonts.reset();
    scriptManager.reset();
    kernel.reset();
    scripts.clear();
    gameData.reset();
    CPHandleTable::Reset();
  }

  // A running script object in the category "interface" (or in none), recording what it hears.
  CPLuaScript* Script(const std::string& name, bool interfaceCategory = true) {
    EXPECT_TRUE(tree.WriteFile("Data/Scripts/" + name + ".lua", "while true do Update() end"));
    scripts.push_back(std::make_unique<CPLuaScript>());
    CPLuaScript* script = scripts.back().get();
    EXPECT_GE(script->Load(name), 0);
    script->SetName(name);
    script->running = true;
    scriptManager->RegisterScript(script, interfaceCategory ? std::vector<std::string>{"interface"}
                                                            : std::vector<std::string>{});
    return script;
  }
  // What the script heard from the index on, spelt "name[params]".
  static std::vector<std::string> Heard(const CPLuaScript* script, std::size_t from = 0) {
    std::vector<std::string> spelt;
    const auto pending = script->PendingInOrder();
    for (std::size_t i = from; i < pending.size(); ++i) spelt.push_back(Spell(pending[i]));
    return spelt;
  }
  static std::size_t HeardCount(const CPLuaScript* script) {
    return script->PendingInOrder().size();
  }

  void WriteFont(const std::string& name, const std::string& text) {
    ASSERT_TRUE(tree.WriteFile("Data/Fonts/" + name + ".fnt", text));
  }
  void WriteFontList(const std::string& text) {
    ASSERT_TRUE(tree.WriteFile("Data/Fonts/fonts.dat", text));
  }
  void WriteScreen(const std::string& name, const std::string& text) {
    ASSERT_TRUE(tree.WriteFile("Data/Interface/" + name + "1024.int", text));
  }
  // A screen made and loaded; deleted by the fixture.
  static CPInterface* Screen(const std::string& name, int order = 0) {
    auto* screen = new CPInterface();
    screen->Load(name, order);
    return screen;
  }
  // A holder as the loader makes them: a "text" object with its own render object.
  CPGameObject* Holder() {
    holders.push_back(std::make_unique<CPGameObject>("text"));
    glyphs.push_back(std::make_unique<CPRenderObject>(holders.back().get()));
    holders.back()->SetVisual(glyphs.back().get(), VISUAL_RENDER_OBJECT);
    return holders.back().get();
  }
  static CPRenderObject& Glyphs(CPGameObject* holder) {
    return *dynamic_cast<CPRenderObject*>(
        holder->VisualOfKind(VISUAL_RENDER_OBJECT)->VisualObject());
  }

  std::vector<std::unique_ptr<CPLuaScript>> scripts;
  std::unique_ptr<CPKernel> kernel = std::make_unique<CPKernel>();
  std::unique_ptr<CPScriptManager> scriptManager = std::make_unique<CPScriptManager>();
  std::unique_ptr<CPGameData> gameData = std::make_unique<CPGameData>();
  std::unique_ptr<CPFontManager> fonts = std::make_unique<CPFontManager>();
  std::vector<std::unique_ptr<CPRenderObject>> glyphs;
  std::vector<std::unique_ptr<CPGameObject>> holders;
};

}  // namespace interface_test
