// The demo tree's scripts and screens, run as the program runs them on a copy of the tree: the
// main script starts, and the flow is driven as a player drives it, through the pointer on the
// screens' buttons, typed characters and the fixed keys.

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include <lua5.1/lua.hpp>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/Settings.h"
#include "Files/FileReader.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/LevelRenderLink.h"
#include "Game/SaveGameFile.h"
#include "Game/Vehicle.h"
#include "Input/Input.h"
#include "Input/KeyNames.h"
#include "Interface/Interface.h"
#include "Interface/InterfaceScriptFunctions.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Input/InputDevices.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "Render/GameObjectScriptHooks.h"
#include "Script/HandleTable.h"
#include "Script/ScriptFunctions.h"
#include "Script/ScriptManager.h"
#include "ScriptApi/ScriptApi.h"
#include "ScriptApiWorld.h"
#include "Sound/Audio.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "app/ScriptTables.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

constexpr float kStep = 1.0f / 60.0f;

// Keeps the main loop going while the scripts under test run, so passes can be counted.
struct IdleTask : CPKernelTask {
  void Update() override {}
  CPTaskType GetTaskType() const override { return TASK_NONE; }
  CP_OBJECT_SIZE(IdleTask)
  std::string TypeName() const override { return "IdleTask"; }
};

class DemoScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    std::error_code error;
    fs::copy(fs::path(source) / "demo", tree_.Root(), fs::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
    fs::create_directories(fs::path(tree_.Root()) / "Data" / "Saves");
    // The scripts keep the shop file by Lua's io, which starts at the working directory, as the
    // game runs in its data folder.
    previousDirectory_ = fs::current_path();
    fs::current_path(tree_.Root());
    previousRoot_ = platform::DataRoot();
    platform::SetDataRoot(tree_.Root());
    ResetSettingVariables();
    ResetFrameValues();
    ResetGlobalSoundVolume();
    ResetScriptApiState();
    CPLog::Instance().SetSink([this](int, const std::string& line) { log_.push_back(line); });
    auto device = std::make_unique<platform::HeadlessSoundDevice>();
    platform::InstallSoundDevice(std::move(device));
    audio_ = std::make_unique<CNAudio>();
    ASSERT_TRUE(SUCCEEDED(audio_->Init(nullptr)));
    input_ = std::make_unique<CNInput>(&devices_);
    input_->LoadActions("Actions.cfg");
    platform::SetMusicDecoder(
        [](const std::string&) { return std::make_unique<platform_test::SilentPcm>(); });
    music_ = std::make_unique<CPMusic>();
    data_ = std::make_unique<CPGameData>();
    data_->LoadStrings();
    data_->LoadItems();
    SetLevelRenderLink(&models_);
    // What the program installs: screens and game objects answer the core functions.
    InstallGameObjectScriptHooks();
    InstallInterfaceScriptHooks();
    RegisterGameScriptTables();
    kernel_->AddTask(&idle_);
  }
  void TearDown() override {
    if (!audio_) return;
    ::DeleteLevel();
    SetLevelRenderLink(nullptr);
    // The screens the scripts made go while their scripts still exist.
    DeleteAllInterfaces();
    RemoveInterfaceScriptHooks();
    RemoveGameObjectScriptHooks();
    main_ = nullptr;
    manager_.reset();
    kernel_.reset();
    data_.reset();
    input_.reset();
    audio_.reset();
    music_.reset();
    platform::SetMusicDecoder({});
    platform::ShutdownSoundDevice();
    DeleteKeptObjects();
    CPHandleTable::Reset();
    ResetScriptFunctionTables();
    ResetScriptApiState();
    CPLog::Instance().Reset();
    ResetGlobalSoundVolume();
    ResetFrameValues();
    ResetSettingVariables();
    platform::SetDataRoot(previousRoot_);
    fs::current_path(previousDirectory_);
  }

  // Loads the list and starts "main" as the program does.
  void StartMain() {
    ASSERT_TRUE(manager_->LoadList());
    StandInForMissingRaceFunctions();
    main_ = manager_->GetScript("main");
    ASSERT_TRUE(main_);
    ASSERT_TRUE(kernel_->AddTask(main_));
  }
  // The race functions of the player's car, the track and the weapons come with another change
  // of the game tables; until they are registered, the scripts that call them get stand-ins that
  // do nothing (a registered function is never replaced).
  void StandInForMissingRaceFunctions() {
    static constexpr const char* kStandIns = R"(
      local standIns = {
        GetCheckPointsCount = function() return 0 end,
        GetPlayerPosition = function() return 0, 0, 0 end,
        GetPlayerSpeed = function() return 0 end,
      }
      for _, name in ipairs({"ChangeCheckpointPosition", "GetClosestLineCenter",
          "GetPlayerDirection", "GetPlayerSplineAngle", "LoadMissionInfo", "SetBonus", "SetBrake",
          "SetCarParams", "SetNextWeapon", "SetPrevWeapon", "SetShot", "SetWeaponPos",
          "ShowCheckPoint", "GetCheckPointsCount", "GetPlayerPosition", "GetPlayerSpeed"}) do
        if _G[name] == nil then _G[name] = standIns[name] or function() end end
      end)";
    for (const char* name : {"main", "jeep", "game_interface", "gamemenu"}) {
      CPRefPtr<CPLuaScript> script = manager_->GetScript(name);
      ASSERT_TRUE(script) << name;
      ASSERT_EQ(luaL_dostring(script->State(), kStandIns), 0) << name;
    }
  }
  // Passes of the main loop at a fixed step of 1/60 s.
  void Run(int passes) {
    for (int i = 0; i < passes; ++i) {
      FrameDeltaTime = kStep * TimeScale;
      kernel_->RunIteration();
    }
  }
  static CPInterface* Screen(const std::string& name) {
    for (CPInterface* candidate : CPInterface::AllInterfaces)
      if (candidate->GetName() == name) return candidate;
    return nullptr;
  }
  // The screen on show: the one active screen other than the race's own.
  static std::string Shown() {
    std::string shown;
    for (CPInterface* screen : CPInterface::AllInterfaces)
      if (screen->screenActive && screen->GetName() != "hud" &&
          screen->GetName() != "game_interface")
        shown += (shown.empty() ? "" : "+") + screen->GetName();
    return shown;
  }
  // A click in the middle of the button, as the input task hands it to the screens.
  void Click(const std::string& screenName, const std::string& button) {
    CPInterface* screen = Screen(screenName);
    ASSERT_NE(screen, nullptr) << screenName;
    CPWindow* element = screen->FindElement(button);
    ASSERT_NE(element, nullptr) << screenName << " " << button;
    const auto& corners = element->GetVertices();
    const float x = element->x + corners[2].x * 0.5f;
    const float y = element->y + corners[2].y * 0.5f;
    InterfacesMouseMove(x, y);
    InterfacesMouseDown(0, x, y);
    InterfacesMouseUp(0, x, y);
    Run(3);
  }
  void Type(const std::string& text) {
    for (unsigned char c : text)
      manager_->SendCommandByCategory("interface", "key", std::to_string(c));
    Run(2);
  }
  void Key(const std::string& name) {
    manager_->SendCommandByCategory("action_listener", "standart_action", name + ",1");
    Run(3);
  }
  // From here on keys go through the input task on the headless keyboard, as the player's do.
  void UseKeyboard() {
    input_->SetInterfaceHooks(&InterfaceInputHooks());
    input_->priority = 12;  // before the scripts, as the program adds it
    ASSERT_TRUE(kernel_->AddTask(input_.get()));
  }
  // A key by its name in Actions.cfg, pressed and released.
  void Press(const std::string& name) {
    const int code = FindKeyCode(name);
    ASSERT_GT(code, 0) << name;
    devices_.Keyboard().Press(static_cast<std::uint8_t>(code));
    Run(2);
    devices_.Keyboard().Release(static_cast<std::uint8_t>(code));
    Run(3);
  }
  // Down until the focus reaches the button (at most once round the screen's buttons).
  void DownTo(const std::string& screenName, const std::string& button) {
    CPInterface* screen = Screen(screenName);
    ASSERT_NE(screen, nullptr) << screenName;
    for (std::size_t i = 0; i <= screen->navigationList.size() && Focused(screenName) != button;
         ++i)
      Press("Down");
    ASSERT_EQ(Focused(screenName), button) << screenName;
  }
  // A race on the level choice's defaults, held to the end of its countdown.
  void RaceFromShop(bool keyboard) {
    if (keyboard) {
      DownTo("shop", "race");
      Press("Enter");
      ASSERT_EQ(Shown(), "levels");
      DownTo("levels", "start");
      Press("Enter");
    } else {
      Click("shop", "race");
      Click("levels", "start");
    }
    ASSERT_NE(CPLevel::Instance, nullptr);
    Run(200);
  }
  bool EveryTaskAskedToStop() const {
    for (const auto& task : kernel_->ActiveTasks())
      if (!task->stopRequested) return false;
    return true;
  }
  // The button the keyboard focus rests on, "" for none.
  static std::string Focused(const std::string& screenName) {
    CPInterface* screen = Screen(screenName);
    return screen && screen->hoveredElement ? screen->hoveredElement->name : "";
  }
  std::string Text(const std::string& screenName, const std::string& line) {
    CPInterface* screen = Screen(screenName);
    CPTextLine* entry = screen ? screen->textLines.Find(line) : nullptr;
    return entry ? entry->text : "<none>";
  }
  // Through the intro (any key) to the main menu.
  void ToMenu() {
    StartMain();
    Run(2);
    manager_->SendCommandByName("main", "any_key", "");
    Run(2);
    ASSERT_EQ(Shown(), "menu");
  }
  void NewProfile(const std::string& name) {
    Click("menu", "newgame");
    ASSERT_EQ(Shown(), "profile");
    Type(name);
    Click("profile", "ok");
    ASSERT_EQ(Shown(), "shop");
  }
  std::string ReadTreeFile(const std::string& relative) {
    std::ifstream in(fs::path(tree_.Root()) / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  platform::TempDataTree tree_;
  fs::path previousDirectory_;
  std::string previousRoot_;
  std::vector<std::string> log_;
  platform::HeadlessInputSystem devices_;
  scriptapi_test::BareModelLink models_;
  std::unique_ptr<CPMusic> music_;
  std::unique_ptr<CNAudio> audio_;
  std::unique_ptr<CNInput> input_;
  std::unique_ptr<CPGameData> data_;
  IdleTask idle_;
  std::unique_ptr<CPKernel> kernel_ = std::make_unique<CPKernel>();
  std::unique_ptr<CPScriptManager> manager_ = std::make_unique<CPScriptManager>();
  CPRefPtr<CPLuaScript> main_;
};

// Every script of the list compiles, every screen file loads with the script it names, and every
// text key a screen shows is in the string table.
TEST_F(DemoScripts, EveryListedScriptCompilesAndEveryScreenLoadsWithItsScriptAndTexts) {
  ASSERT_TRUE(manager_->LoadList());
  EXPECT_EQ(log_, std::vector<std::string>{}) << "no script failed to compile";
  for (const auto& entry : fs::directory_iterator(fs::path(tree_.Root()) / "Data" / "Interface")) {
    const std::string file = entry.path().filename().string();
    ASSERT_TRUE(file.ends_with("1024.int")) << file;
    const std::string name = file.substr(0, file.size() - 8);
    auto* screen = new CPInterface();
    screen->Load(name, 0);
    EXPECT_TRUE(screen->scriptHandler) << name << " names a script of the list";
    EXPECT_FALSE(screen->drawList.empty() && screen->textLines.Size() == 0) << name;
    std::ifstream in(entry.path());
    std::string line;
    std::string kind;
    while (std::getline(in, line)) {
      if (line == "text") {
        std::getline(in, line);
        std::vector<std::string> fields = CPScriptManager::SplitParams(line);
        ASSERT_GE(fields.size(), 4u) << name << ": " << line;
        EXPECT_NE(data_->strings.Find(fields[3]), nullptr) << name << ": key " << fields[3];
      }
    }
    delete screen;
  }
  EXPECT_EQ(log_, std::vector<std::string>{}) << "every screen loaded cleanly";
  Run(2);
  EXPECT_EQ(log_, std::vector<std::string>{}) << "no script stopped at its first passes";
}

TEST_F(DemoScripts, IntroGoesOnAfterTheVideosLengthOrAnyKey) {
  StartMain();
  Run(2);
  EXPECT_EQ(Shown(), "intro");
  EXPECT_EQ(music_->Track(), "theme.ogg");
  EXPECT_TRUE(input_->ActionsEnabled());
  Run(170);  // 2.9 s of the 3 s video
  EXPECT_EQ(Shown(), "intro");
  Run(15);
  EXPECT_EQ(Shown(), "menu");
  EXPECT_EQ(music_->Track(), "menu.ogg");
  EXPECT_EQ(Text("menu", "profile"), "No profile yet: start a new game");
}

// The way through the menus a new player takes: a profile typed, a weapon bought, a volume set.
TEST_F(DemoScripts, NewProfileBuysAWeaponInTheShopAndOptionsSetTheVolume) {
  ToMenu();
  NewProfile("ANN");
  EXPECT_EQ(data_->profileName, "ANN");
  EXPECT_EQ(data_->playerName, "democar");
  EXPECT_EQ(data_->money, 1000.0f);
  EXPECT_EQ(data_->carSetup.weapons[0], "lgun");  // Data\player.dat
  EXPECT_EQ(Text("shop", "money"), "1000");
  EXPECT_NE(ReadTreeFile("Data/Saves/save0.sav"), "") << "the new profile's first save";

  // Weapons are the first catalogue; at mission 1 it lists the lgun, already fitted, and the
  // shotgun (250).
  EXPECT_EQ(Text("shop", "item1_text"), "Light gun");
  EXPECT_EQ(Text("shop", "item1_price"), "Fitted");
  EXPECT_EQ(Text("shop", "item2_text"), "Shotgun");
  EXPECT_EQ(Text("shop", "item2_price"), "250");
  Click("shop", "item2");
  EXPECT_EQ(Text("shop", "info_price"), "250");
  Click("shop", "buy");
  EXPECT_EQ(data_->money, 750.0f);
  EXPECT_EQ(data_->carSetup.weapons[1], "shotgun");
  EXPECT_EQ(data_->realCarSetup, data_->carSetup) << "what the shop fits is what races";
  EXPECT_EQ(Text("shop", "money"), "750");
  EXPECT_EQ(Text("shop", "setup2_text"), "Shotgun");
  EXPECT_EQ(Text("shop", "item2_price"), "Fitted");
  EXPECT_FALSE(Screen("shop")->FindElement("item3")->visible);
  EXPECT_EQ(Text("shop", "item3_text"), "Opens after your next win") << "nothing else to buy";

  // Sold again for half its price.
  Click("shop", "setup2");
  Click("shop", "sell");
  EXPECT_EQ(data_->money, 875.0f);
  EXPECT_EQ(data_->carSetup.weapons[1], "");

  Click("shop", "cancel");
  EXPECT_EQ(Shown(), "menu");
  EXPECT_EQ(Text("menu", "profile"), "ANN   875");
  Click("menu", "options");
  ASSERT_EQ(Shown(), "options");
  EXPECT_EQ(Text("options", "sound_text"), "50%");
  Click("options", "sound_up");
  EXPECT_FLOAT_EQ(SettingSoundVolume, 0.6f);
  EXPECT_EQ(Text("options", "sound_text"), "60%");
  Click("options", "music_down");
  EXPECT_FLOAT_EQ(SettingMusicVolume, 0.4f);
  EXPECT_EQ(Text("options", "act1_text"), "Accelerate:   Up");
  // The difficulty in words, 0 to 3.
  EXPECT_EQ(Text("options", "diff_text"), "Easy");
  for (const char* word : {"Normal", "Hard", "Very hard", "Very hard"}) {
    Click("options", "diff_up");
    EXPECT_EQ(Text("options", "diff_text"), word);
  }
  Click("options", "cancel");
  EXPECT_EQ(Shown(), "menu");
  EXPECT_EQ(log_, std::vector<std::string>{});
}

TEST_F(DemoScripts, ControlsBindTheActionToTheNextKeyReleased) {
  const std::string file = ReadTreeFile("Actions.cfg");
  ToMenu();
  Click("menu", "options");
  auto assign = [&](const char* row, const char* key) {
    Click("options", row);
    EXPECT_TRUE(input_->AssignMode());
    manager_->SendCommandByCategory("interface", "key_assign", std::string(key) + ",false");
    Run(2);
  };
  Click("options", "act1");
  EXPECT_EQ(Text("options", "hint_action"), "Accelerate");
  manager_->SendCommandByCategory("interface", "key_assign", "W,false");
  Run(2);
  EXPECT_EQ(Text("options", "act1_text"), "Accelerate:   W");
  EXPECT_EQ(ReadTreeFile("Actions.cfg"), file) << "nothing written before Save";

  // A key in use: the two actions swap their keys.
  assign("act2", "W");
  EXPECT_EQ(Text("options", "act2_text"), "Brake and reverse:   W");
  EXPECT_EQ(Text("options", "act1_text"), "Accelerate:   Down");
  EXPECT_EQ(Text("options", "hint"), "The two actions swapped their keys");
  // Escape is kept: refused with a message, the binding stays.
  assign("act3", "Esc");
  EXPECT_EQ(Text("options", "act3_text"), "Steer left:   Left");
  EXPECT_EQ(Text("options", "hint"), "That key is kept for the menus");
  // Escape while the screen waits ends only the wait; the key's release then changes nothing.
  Click("options", "act4");
  Key("escape");
  EXPECT_EQ(Shown(), "options");
  EXPECT_EQ(Text("options", "hint"), "");
  manager_->SendCommandByCategory("interface", "key_assign", "Esc,false");
  Run(2);
  EXPECT_EQ(Text("options", "act4_text"), "Steer right:   Right");

  Click("options", "save");
  ASSERT_EQ(Shown(), "menu");
  const std::string saved = ReadTreeFile("Actions.cfg");
  EXPECT_NE(saved.find("forward;Accelerate;Down;false"), std::string::npos) << saved;
  EXPECT_NE(saved.find("backward;Brake and reverse;W;false"), std::string::npos) << saved;
  EXPECT_EQ(input_->Actions().KeyBinding(FindKeyCode("W")).text, "backward") << "keys follow";

  // Back (and Escape) drop what was not saved.
  Click("menu", "options");
  assign("act1", "X");
  Click("options", "cancel");
  EXPECT_EQ(ReadTreeFile("Actions.cfg"), saved);
  Click("menu", "options");
  EXPECT_EQ(Text("options", "act1_text"), "Accelerate:   Down");
  assign("act1", "X");
  Key("escape");
  ASSERT_EQ(Shown(), "menu");
  Click("menu", "options");
  EXPECT_EQ(Text("options", "act1_text"), "Accelerate:   Down");
}

// Every action of Actions.cfg has its row on the options screen, and the last rows bind as the
// first do: by the pointer and by the keyboard alone.
TEST_F(DemoScripts, OptionsShowAndBindEveryActionOfTheFile) {
  std::vector<std::pair<std::string, std::string>> actions;  // text, key
  std::istringstream file(ReadTreeFile("Actions.cfg"));
  for (std::string line; std::getline(file, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ';');) fields.push_back(field);
    if (fields.size() == 4) actions.emplace_back(fields[1], fields[2]);
  }
  ASSERT_EQ(actions.size(), 13u);
  UseKeyboard();
  ToMenu();
  Click("menu", "options");
  ASSERT_EQ(Shown(), "options");
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const std::string row = "act" + std::to_string(i + 1);
    ASSERT_NE(Screen("options")->FindElement(row), nullptr) << row;
    EXPECT_TRUE(Screen("options")->FindElement(row)->visible) << row;
    EXPECT_EQ(Text("options", row + "_text"), actions[i].first + ":   " + actions[i].second);
  }

  Click("options", "act13");
  EXPECT_EQ(Text("options", "hint_action"), "Autopilot");
  manager_->SendCommandByCategory("interface", "key_assign", "F,false");
  Run(2);
  EXPECT_EQ(Text("options", "act13_text"), "Autopilot:   F");

  DownTo("options", "act11");
  Press("Enter");
  EXPECT_EQ(Text("options", "hint_action"), "Super weapon");
  Press("G");
  EXPECT_EQ(Text("options", "act11_text"), "Super weapon:   G");
  DownTo("options", "save");
  Press("Enter");
  ASSERT_EQ(Shown(), "menu");
  const std::string saved = ReadTreeFile("Actions.cfg");
  EXPECT_NE(saved.find("autopilot;Autopilot;F;false"), std::string::npos) << saved;
  EXPECT_NE(saved.find("super_weapon;Super weapon;G;false"), std::string::npos) << saved;
}

// A profile saved from one run is listed and loaded in the next, with its money and car.
TEST_F(DemoScripts, LoadScreenListsTheSavedSlotAndBringsBackMoneyAndSetUp) {
  ToMenu();
  NewProfile("ANN");
  Click("shop", "item2");
  Click("shop", "buy");
  ASSERT_EQ(data_->money, 750.0f);
  // What "Continue" on the results does.
  manager_->SendCommandByName("main", "results", "continue");
  Run(2);
  EXPECT_NE(ReadTreeFile("Data/Saves/shop.txt").find("ANN\t750.00\tlgun\tshotgun\t"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(fs::path(tree_.Root()) / "Data/Saves/shop.txt.new"));

  // Another profile in the same run, then back to the first one.
  Click("shop", "cancel");
  NewProfile("BOB");
  EXPECT_EQ(data_->money, 1000.0f);
  EXPECT_EQ(data_->carSetup.weapons[1], "");
  Click("shop", "cancel");
  Click("menu", "loadgame");
  ASSERT_EQ(Shown(), "load");
  EXPECT_EQ(Text("load", "slot1_text"), "ANN");
  EXPECT_EQ(Text("load", "slot2_text"), "BOB") << "slot 0 is taken";
  EXPECT_EQ(Text("load", "slot3_text"), "(empty)");
  // Each slot with its money, races won and the time of saving.
  EXPECT_EQ(Text("load", "slot1_money"), "750");
  EXPECT_EQ(Text("load", "slot2_money"), "1000");
  EXPECT_EQ(Text("load", "slot1_won"), "0") << "a new profile has won nothing";
  EXPECT_TRUE(
      std::regex_match(Text("load", "slot1_date"),
                       std::regex("20[0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]")))
      << Text("load", "slot1_date");
  EXPECT_EQ(Text("load", "slot3_money") + Text("load", "slot3_won") + Text("load", "slot3_date"),
            "");
  Click("load", "slot1");
  EXPECT_EQ(Shown(), "shop");
  EXPECT_EQ(data_->profileName, "ANN");
  EXPECT_EQ(data_->money, 750.0f);
  EXPECT_EQ(data_->carSetup.weapons[1], "shotgun");
  EXPECT_EQ(data_->realCarSetup, data_->carSetup);
  EXPECT_EQ(Text("shop", "money"), "750");

  // Delete mode asks before it empties a slot, with No chosen; No keeps the save.
  Click("shop", "cancel");
  Click("menu", "loadgame");
  Click("load", "delete");
  EXPECT_EQ(Text("load", "mode"), "Choose a slot to delete");
  Click("load", "slot2");
  EXPECT_EQ(Text("load", "ask") + " " + Text("load", "ask_name"), "Delete the save of BOB?");
  EXPECT_EQ(Focused("load"), "ask_no");
  EXPECT_EQ(Text("load", "slot2_text"), "BOB");
  Click("load", "slot3");
  EXPECT_EQ(Text("load", "ask_name"), "BOB?") << "only Yes and No answer";
  Click("load", "ask_no");
  EXPECT_EQ(Text("load", "slot2_text"), "BOB");
  EXPECT_FALSE(Screen("load")->FindElement("ask_yes")->visible);
  EXPECT_EQ(Text("load", "mode"), "Choose a slot to load");
  EXPECT_NE(ReadTreeFile("Data/Saves/save1.sav"), "");
  Click("load", "delete");
  Click("load", "slot2");
  Click("load", "ask_yes");
  EXPECT_EQ(Text("load", "slot2_text"), "(empty)");
  EXPECT_EQ(Shown(), "load");
  EXPECT_EQ(ReadTreeFile("Data/Saves/save1.sav"), "");
  // ANN, loaded from slot 1, is still the profile in play.
  Click("load", "cancel");
  EXPECT_EQ(Text("menu", "profile"), "ANN   750");
}

// Deleting the save of the profile in play ends its play: the menu says there is none, and no
// race can write it back. The question is answered with the keys: Escape and Enter keep the
// save, Left and Enter delete it.
TEST_F(DemoScripts, DeletingTheProfileInPlayLeavesNoneInPlay) {
  UseKeyboard();
  ToMenu();
  NewProfile("ANN");
  Click("shop", "cancel");
  NewProfile("BOB");
  Click("shop", "cancel");
  ASSERT_EQ(Text("menu", "profile"), "BOB   1000");
  // Another profile's slot: BOB plays on.
  Click("menu", "loadgame");
  ASSERT_EQ(Text("load", "slot1_text"), "ANN");
  ASSERT_EQ(Text("load", "slot2_text"), "BOB");
  Click("load", "delete");
  Click("load", "slot1");
  Press("Left");
  EXPECT_EQ(Focused("load"), "ask_yes");
  Press("Enter");
  EXPECT_EQ(Text("load", "slot1_text"), "(empty)");
  Press("Esc");
  ASSERT_EQ(Shown(), "menu");
  EXPECT_EQ(Text("menu", "profile"), "BOB   1000");

  // BOB's own slot: Escape takes the question back, Enter on No keeps it, Left and Enter delete.
  Click("menu", "loadgame");
  Click("load", "delete");
  Click("load", "slot2");
  Press("Esc");
  EXPECT_EQ(Shown(), "load") << "Escape took the question back";
  EXPECT_FALSE(Screen("load")->FindElement("ask_no")->visible);
  Click("load", "delete");
  Click("load", "slot2");
  Press("Enter");
  EXPECT_EQ(Text("load", "slot2_text"), "BOB");
  Click("load", "delete");
  Click("load", "slot2");
  Press("Left");
  Press("Enter");
  EXPECT_EQ(Text("load", "slot2_text"), "(empty)");
  Press("Esc");
  ASSERT_EQ(Shown(), "menu");
  EXPECT_EQ(Text("menu", "profile"), "No profile yet: start a new game");
  EXPECT_EQ(data_->currentSaveSlot, -1);
  // Race asks for a profile first; nothing writes BOB's slot again.
  Click("menu", "race");
  EXPECT_EQ(Shown(), "profile");
  Press("Esc");
  Click("menu", "timeattack");
  EXPECT_EQ(CPLevel::Instance, nullptr);
  EXPECT_EQ(ReadTreeFile("Data/Saves/save1.sav"), "");
  EXPECT_EQ(log_, std::vector<std::string>{});
}

// The season: only a won race (first place, not a time attack) opens the next mission, and with
// it the shop's locked items; an empty list says what opens it. The save keeps the wins, the
// mission comes back with the loaded profile, and a new profile starts again at mission 1.
TEST_F(DemoScripts, WonRacesOpenTheShopMissionByMission) {
  // A race of the profile to its end, with the place and outcome the race sends.
  auto race = [&](const char* place, const char* outcome, bool timeAttack) {
    if (timeAttack) {
      Click("shop", "cancel");
      Click("menu", "timeattack");
    } else {
      Click("shop", "race");
      Click("levels", "start");
    }
    if (place[0] != '\0') manager_->SendCommandByName("game_interface", "place", place);
    manager_->SendCommandByName("game_interface", "show_message", outcome);
    Run(200);
    EXPECT_EQ(Shown(), "results") << place << " " << outcome;
    Click("results", "continue");
  };
  ToMenu();
  NewProfile("ANN");
  EXPECT_EQ(data_->currentMission, 1);
  Click("shop", "cat3");
  EXPECT_FALSE(Screen("shop")->FindElement("item1")->visible);
  EXPECT_EQ(Text("shop", "item1_text"), "Opens after your next win");
  Click("shop", "cat7");
  EXPECT_EQ(Text("shop", "item1_price"), "Fitted") << "engine1";
  EXPECT_EQ(Text("shop", "item2_text"), "Opens after your next win");

  struct Case {
    const char* place;
    const char* outcome;
    bool timeAttack;
    int mission;  // after the race
  };
  const Case cases[] = {{"2nd", "finish!", false, 1}, {"", "finish!", true, 1},
                        {"1st", "lost!", false, 1},   {"1st", "finish!", false, 2},
                        {"3rd", "finish!", false, 2}, {"1st", "finish!", false, 3}};
  for (const Case& c : cases) {
    race(c.place, c.outcome, c.timeAttack);
    if (Shown() == "menu") Click("menu", "race");
    EXPECT_EQ(data_->currentMission, c.mission) << c.place << " " << c.outcome;
    EXPECT_EQ(data_->racesPassed, c.mission) << "wins + 1, as the save keeps them";
    if (c.mission == 2 && std::string(c.place) == "1st") {
      ASSERT_EQ(Shown(), "shop");
      Click("shop", "cat3");
      EXPECT_EQ(Text("shop", "item1_text"), "Bomb");
      EXPECT_EQ(Text("shop", "item2_text"), "");
    }
  }
  // Every super weapon open; with three charges the list is full.
  ASSERT_EQ(Shown(), "shop");
  Click("shop", "cat3");
  EXPECT_EQ(Text("shop", "item2_text"), "Wide bomb");
  for (int i = 0; i < 3; ++i) {
    Click("shop", "item1");
    Click("shop", "buy");
  }
  EXPECT_EQ(data_->carSetup.superWeaponCount, 3);
  EXPECT_EQ(Text("shop", "item1_text"), "Bomb");
  EXPECT_EQ(Text("shop", "item3_text"), "Full: three charges");
  Click("shop", "item2");
  Click("shop", "buy");
  EXPECT_EQ(Text("shop", "info_text"), "Full: three charges");
  EXPECT_EQ(data_->carSetup.superWeapon, "bomb");
  // Both equipment items fitted: nothing is left to open.
  Click("shop", "cat5");
  for (const char* row : {"item1", "item2"}) {
    Click("shop", row);
    Click("shop", "buy");
  }
  EXPECT_EQ(Text("shop", "item3_text"), "All fitted to your car");

  // The next program run would load the slot: the wins come back, and with them the mission.
  Click("shop", "cancel");
  NewProfile("BOB");
  EXPECT_EQ(data_->racesPassed, 1) << "ANN's wins stay ANN's";
  EXPECT_EQ(data_->currentMission, 1);
  Click("shop", "cancel");
  Click("menu", "loadgame");
  EXPECT_EQ(Text("load", "slot1_won"), "2");
  Click("load", "slot1");
  EXPECT_EQ(data_->profileName, "ANN");
  EXPECT_EQ(data_->currentMission, 3);
  EXPECT_EQ(log_, std::vector<std::string>{});
}

// Started again with a profile saved, the menu has none chosen yet: it points to Load game, and
// asks for a new game again once every slot is deleted.
TEST_F(DemoScripts, TheMenuPointsToLoadGameWhileASlotHoldsAProfile) {
  data_->profileName = "ANN";
  ASSERT_TRUE(data_->WriteSaveFile("save0.sav"));
  ToMenu();
  EXPECT_EQ(Text("menu", "profile"), "Your saved games are under Load game");
  Click("menu", "loadgame");
  ASSERT_EQ(Text("load", "slot1_text"), "ANN");
  Click("load", "delete");
  Click("load", "slot1");
  Click("load", "ask_yes");
  Click("load", "cancel");
  ASSERT_EQ(Shown(), "menu");
  EXPECT_EQ(Text("menu", "profile"), "No profile yet: start a new game");
}

// The shop marks the catalogue whose list it shows and opens on the first one, where the focus
// starts, also back from a race. A sale or a purchase changes a row's price, never which item a
// row holds, so the row under the pointer stays the item it was.
TEST_F(DemoScripts, TheShopMarksTheListShownAndABuyOrASaleMovesNoRow) {
  // The catalogue button the frame lies round (a few units above its top); 0 for none.
  const auto marked = [] {
    CPInterface* shop = Screen("shop");
    CPWindow* mark = shop ? shop->FindElement("cat_mark") : nullptr;
    for (int i = 1; mark && i <= 7; ++i)
      if (std::fabs(shop->FindElement("cat" + std::to_string(i))->y - mark->y) < 10.0f) return i;
    return 0;
  };
  const auto rows = [this] {
    std::string names;
    for (int i = 1; i <= 6; ++i) names += Text("shop", "item" + std::to_string(i) + "_text") + "|";
    return names;
  };
  ToMenu();
  NewProfile("ANN");
  EXPECT_EQ(marked(), 1);
  EXPECT_EQ(Text("shop", "item1_text"), "Light gun");
  Click("shop", "cat7");
  EXPECT_EQ(marked(), 7);
  EXPECT_EQ(Text("shop", "item1_text"), "Cooled engine");

  // A second place: no win, so no further item opens.
  Click("shop", "race");
  Click("levels", "start");
  manager_->SendCommandByName("game_interface", "place", "2nd");
  manager_->SendCommandByName("game_interface", "show_message", "finish!");
  Run(200);
  ASSERT_EQ(Shown(), "results");
  Click("results", "continue");
  ASSERT_EQ(Shown(), "shop");
  EXPECT_EQ(marked(), 1);
  EXPECT_EQ(Text("shop", "item1_text"), "Light gun") << "the marked catalogue's list";

  // The lgun sold: it was listed (fitted) above the shotgun and stays there.
  const std::string before = rows();
  EXPECT_EQ(before, "Light gun|Shotgun|||||");
  Click("shop", "setup1");
  Click("shop", "sell");
  EXPECT_EQ(data_->carSetup.weapons[0], "");
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(Text("shop", "item1_price"), "100");
  Click("shop", "item2");
  Click("shop", "buy");
  EXPECT_EQ(data_->carSetup.weapons[0], "shotgun");
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(Text("shop", "item2_price"), "Fitted");
  // A fitted item is not bought twice.
  const float money = data_->money;
  Click("shop", "item2");
  Click("shop", "buy");
  EXPECT_EQ(Text("shop", "info_text"), "Fitted to your car already");
  EXPECT_EQ(data_->money, money);
}

// Auto set-up fits only what the shop has opened: on a new profile none of the items a win opens
// (the nitro, a bomb), after a win the second mission's.
TEST_F(DemoScripts, AutoSetUpFitsOnlyWhatTheShopHasOpened) {
  // The highest mission among the set-up's items.
  const auto latestItem = [this] {
    const CPCarSetup& setup = data_->carSetup;
    int latest = 0;
    const auto note = [&latest](const auto& catalog, const std::string& name) {
      if (name.empty()) return;
      const auto* item = catalog.Find(name);
      latest = item ? std::max(latest, item->unlockMission) : 1000;
    };
    for (const std::string& weapon : setup.weapons) note(data_->weaponCatalog, weapon);
    for (const std::string& item : setup.equipment) note(data_->equipmentCatalog, item);
    note(data_->bumperCatalog, setup.bumper);
    note(data_->engineCatalog, setup.engine);
    note(data_->armorCatalog, setup.armor);
    note(data_->superWeaponCatalog, setup.superWeapon);
    note(data_->mineCatalog, setup.mine);
    return latest;
  };
  ToMenu();
  NewProfile("ANN");
  Click("shop", "auto");
  EXPECT_EQ(latestItem(), 1);
  EXPECT_EQ(data_->carSetup.superWeapon, "");
  EXPECT_EQ(data_->carSetup.equipment[0], "");
  EXPECT_EQ(data_->carSetup.mine, "mine1") << "the dearest preset of the first mission";
  EXPECT_EQ(data_->realCarSetup, data_->carSetup);
  EXPECT_EQ(Text("shop", "setup4_text"), "-");
  // A won race: the second mission's presets.
  Click("shop", "race");
  Click("levels", "start");
  manager_->SendCommandByName("game_interface", "place", "1st");
  manager_->SendCommandByName("game_interface", "show_message", "finish!");
  Run(200);
  Click("results", "continue");
  ASSERT_EQ(data_->currentMission, 2);
  Click("shop", "auto");
  EXPECT_EQ(latestItem(), 2);
  EXPECT_NE(data_->carSetup.equipment[0], "");
  EXPECT_EQ(log_, std::vector<std::string>{});
}

// The race screen keeps the last race's level and opens with its button lit, never another's.
TEST_F(DemoScripts, TheRaceScreenOpensOnTheLevelItNames) {
  ToMenu();
  NewProfile("ANN");
  Click("shop", "race");
  EXPECT_EQ(Text("levels", "level_text"), "Level 1");
  EXPECT_EQ(Focused("levels"), "level1");
  Click("levels", "level2");
  Click("levels", "start");
  ASSERT_NE(CPLevel::Instance, nullptr);
  manager_->SendCommandByName("main", "level_failed", "");
  Run(200);
  Click("results", "continue");
  Click("shop", "race");
  EXPECT_EQ(Text("levels", "level_text"), "Level 2");
  EXPECT_EQ(Focused("levels"), "level2");
  Click("levels", "level1");
  Click("levels", "cancel");
  Click("shop", "race");
  EXPECT_EQ(Text("levels", "level_text"), "Level 1");
  EXPECT_EQ(Focused("levels"), "level1");
}

// The shop's panel shows what Buy and Sell act on: Buy right after a purchase answers for the item
// still shown, a list changed clears the panel, and Buy or Sell with nothing to act on says so.
// Its text is broken into two lines that end inside the shop's frame.
TEST_F(DemoScripts, TheShopsPanelShowsWhatBuyAndSellActOnInLinesThatFit) {
  ToMenu();
  NewProfile("ANN");
  Click("shop", "cat2");
  Click("shop", "item1");
  ASSERT_EQ(Text("shop", "info_name"), "Light mine");
  // The font's advances, as the screens draw the text.
  std::map<unsigned char, int> advances;
  {
    std::istringstream font(ReadTreeFile("Data/Fonts/small.fnt"));
    for (std::string line; std::getline(font, line);) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const std::string glyph = line.substr(0, tab);
      if (glyph == "space") advances[' '] = std::atoi(line.c_str() + tab + 1);
      if (glyph.size() == 1)
        advances[static_cast<unsigned char>(glyph[0])] = std::atoi(line.c_str() + tab + 1);
    }
  }
  const auto width = [&advances](const std::string& text) {
    int sum = 0;
    for (unsigned char c : text) sum += advances[c];
    return sum;
  };
  const std::string first = Text("shop", "info_text"), second = Text("shop", "info_text2");
  EXPECT_EQ(first + " " + second,
            "Five mines a race, dropped behind the car: 30 damage to whoever drives over one.");
  const float left = Screen("shop")->textLines.Find("info_text")->x;
  const CPWindow* frameEnd = Screen("shop")->FindElement("setup10");
  const float right = frameEnd->x + frameEnd->GetVertices()[2].x;
  EXPECT_LE(left + static_cast<float>(width(first)), right) << first;
  EXPECT_LE(left + static_cast<float>(width(second)), right) << second;

  Click("shop", "buy");
  EXPECT_EQ(data_->carSetup.mine, "mine1");
  EXPECT_EQ(data_->money, 920.0f);
  EXPECT_EQ(Text("shop", "info_name"), "Light mine") << "still chosen";
  Click("shop", "buy");
  EXPECT_EQ(Text("shop", "info_text"), "Fitted to your car already");
  EXPECT_EQ(data_->money, 920.0f);
  Click("shop", "buy");
  EXPECT_EQ(Text("shop", "info_text"), "Choose an item to buy first");
  // A set-up row chosen after an item: Buy does not buy the item no longer shown.
  Click("shop", "cat1");
  EXPECT_EQ(Text("shop", "info_name") + Text("shop", "info_text"), "") << "a new list";
  Click("shop", "item2");
  Click("shop", "setup1");
  EXPECT_EQ(Text("shop", "info_name"), "Light gun");
  Click("shop", "buy");
  EXPECT_EQ(Text("shop", "info_text"), "Choose an item to buy first");
  EXPECT_EQ(data_->carSetup.weapons[1], "");
  // A sale clears the panel; Sell again says what it needs.
  Click("shop", "setup1");
  Click("shop", "sell");
  EXPECT_EQ(data_->carSetup.weapons[0], "");
  EXPECT_EQ(Text("shop", "info_name"), "");
  Click("shop", "sell");
  EXPECT_EQ(Text("shop", "info_text"), "Choose a part of your car to sell first");
  EXPECT_EQ(Text("shop", "info_text2"), "");
  EXPECT_EQ(data_->money, 970.0f);
  EXPECT_EQ(log_, std::vector<std::string>{});
}

// The record table's names and times stand in two columns, whatever the names' lengths.
TEST_F(DemoScripts, TheRecordsTimesStandInAColumn) {
  data_->recordTables[0][0] = {"AL", 1, 2, 3};
  data_->recordTables[0][1] = {"MAXIMILIAN", 1, 5, 0};
  ToMenu();
  NewProfile("ANN");
  Click("shop", "race");
  Click("levels", "level1");
  Click("levels", "start");
  manager_->SendCommandByName("main", "level_failed", "");
  Run(200);
  ASSERT_EQ(Shown(), "results");
  EXPECT_EQ(Text("results", "row1"), "AL");
  EXPECT_EQ(Text("results", "row1_time"), "01:02.03");
  EXPECT_EQ(Text("results", "row2"), "MAXIMILIAN");
  EXPECT_EQ(Text("results", "row2_time"), "01:05.00");
  EXPECT_EQ(Text("results", "row3") + Text("results", "row3_time"), "");
  CPInterface* results = Screen("results");
  for (int i = 2; i <= 7; ++i)
    EXPECT_EQ(results->textLines.Find("row" + std::to_string(i) + "_time")->x,
              results->textLines.Find("row1_time")->x);
  EXPECT_GT(results->textLines.Find("row1_time")->x,
            results->textLines.Find("row1")->x + 12.0f * 14.0f)
      << "room for a name of twelve wide letters";
}

// The results have a lap row for each of the race's laps (one to five), none for laps it never had.
TEST_F(DemoScripts, TheResultsShowTheRacesLapsOnly) {
  ToMenu();
  NewProfile("ANN");
  for (int laps : {1, 3, 5}) {
    Click("shop", "race");
    for (int i = 0; i < 4; ++i) Click("levels", "laps_down");
    for (int i = 1; i < laps; ++i) Click("levels", "laps_up");
    Click("levels", "start");
    ASSERT_EQ(data_->roundsNumber, laps);
    manager_->SendCommandByName("game_interface", "show_message", "finish!");
    Run(200);
    ASSERT_EQ(Shown(), "results");
    for (int i = 1; i <= 5; ++i) {
      const std::string row = "lap" + std::to_string(i);
      EXPECT_EQ(Text("results", row + "_label"), i <= laps ? "Lap " + std::to_string(i) : "")
          << laps << " laps";
      EXPECT_EQ(Text("results", row), i <= laps ? "-" : "") << laps << " laps";
    }
    Click("results", "continue");
    ASSERT_EQ(Shown(), "shop");
  }
}

TEST_F(DemoScripts, ABrokenShopFileGivesTheNewProfileValues) {
  ToMenu();
  NewProfile("ANN");
  tree_.WriteFile("Data/Saves/shop.txt", "ANN\tlots\nANN\n\t\t\n");
  Click("shop", "cancel");
  Click("menu", "loadgame");
  Click("load", "slot1");
  EXPECT_EQ(Shown(), "shop");
  EXPECT_EQ(data_->money, 1000.0f);
  EXPECT_EQ(data_->carSetup.weapons[0], "lgun");
}

TEST_F(DemoScripts, EscapePausesTheRaceAndResumeGoesOn) {
  ToMenu();
  NewProfile("ANN");
  Click("shop", "race");
  ASSERT_EQ(Shown(), "levels");
  Click("levels", "laps_down");
  EXPECT_EQ(Text("levels", "laps_text"), "2");
  Click("levels", "start");
  ASSERT_NE(CPLevel::Instance, nullptr);
  EXPECT_EQ(Shown(), "");
  // Three seconds of countdown: the cars held, the clocks stopped.
  EXPECT_FALSE(data_->levelStarted);
  EXPECT_FALSE(CPLevel::Instance->updateTime);
  ASSERT_NE(CPLevel::Instance->playerVehicle, nullptr);
  EXPECT_TRUE(CPLevel::Instance->playerVehicle->controlsLocked);
  EXPECT_EQ(Text("game_interface", "countdown"), "3");
  Run(60);
  EXPECT_EQ(Text("game_interface", "countdown"), "2");
  Run(125);
  EXPECT_EQ(Text("game_interface", "countdown"), "GO!");
  EXPECT_TRUE(data_->levelStarted);
  EXPECT_FALSE(CPLevel::Instance->playerVehicle->controlsLocked);
  EXPECT_EQ(data_->roundsNumber, 2);
  EXPECT_EQ(CPLevel::Instance->placeToFinish, 2);
  EXPECT_TRUE(CPLevel::Instance->updateTime);
  EXPECT_FALSE(CPLevel::Instance->timeMode);
  EXPECT_FALSE(CPLevel::Instance->singleMode) << "the checkpoint timer runs";
  EXPECT_TRUE(Screen("hud")->screenActive);
  EXPECT_TRUE(Screen("game_interface")->screenActive);
  EXPECT_EQ(music_->Track(), "race.ogg");
  Run(300);
  EXPECT_EQ(Text("hud", "lap"), "1/2");
  // The HUD names the fitted parts (Data\player.dat: the engine only) and shows life in percent.
  EXPECT_EQ(Text("hud", "engine_text"), "Cooled engine");
  EXPECT_EQ(Text("hud", "armour_text"), "-");
  EXPECT_EQ(Text("hud", "life_value"), "100%");
  // The opponents near the player are marked on the minimap, the player at its centre.
  CPInterface* hud = Screen("hud");
  int markers = 0;
  for (int i = 1; i <= 11; ++i) markers += hud->FindElement("car" + std::to_string(i))->visible;
  EXPECT_GE(markers, 1);
  EXPECT_TRUE(hud->FindElement("car_me")->visible);
  EXPECT_EQ(log_, std::vector<std::string>{}) << "five seconds of racing, no script stopped";

  Key("escape");
  EXPECT_EQ(Shown(), "pause");
  EXPECT_EQ(TimeScale, 0.0f);
  Click("pause", "resume");
  EXPECT_EQ(Shown(), "");
  EXPECT_EQ(TimeScale, 1.0f);

  // Restart: the same race on a new level.
  const CPLevel* first = CPLevel::Instance;
  Key("escape");
  Click("pause", "restart");
  ASSERT_NE(CPLevel::Instance, nullptr);
  EXPECT_NE(CPLevel::Instance, first);
  EXPECT_EQ(Shown(), "");
  EXPECT_EQ(TimeScale, 1.0f);
  EXPECT_EQ(data_->roundsNumber, 2);
  EXPECT_TRUE(Screen("hud")->screenActive);

  Key("escape");
  Click("pause", "quit");
  EXPECT_EQ(CPLevel::Instance, nullptr);
  EXPECT_FALSE(data_->levelStarted);
  EXPECT_EQ(TimeScale, 1.0f);
  EXPECT_EQ(Shown(), "menu");
  EXPECT_EQ(music_->Track(), "menu.ogg");
  EXPECT_FALSE(Screen("hud")->screenActive);
}

// The timer that can end the race shows from the first checkpoint on: the time left, what the
// checkpoint added, and 0.0 when it ran out. The weapon panel names the weapon in hand; the lap
// stays on the last one after the finish.
TEST_F(DemoScripts, TheHudShowsTheCheckpointTimerTheWeaponInHandAndTheLastLap) {
  ToMenu();
  NewProfile("ANN");
  data_->carSetup.weapons = {"lgun", "", "shotgun"};
  RaceFromShop(false);
  CPLevel* level = CPLevel::Instance;
  ASSERT_NE(level, nullptr);
  CPInterface* hud = Screen("hud");
  EXPECT_EQ(Text("hud", "weapon_name"), "Light gun");
  // The slot as the weapon functions leave it, and the redraw they ask for.
  ASSERT_NE(level->viewVehicle, nullptr);
  level->viewVehicle->weaponSlot = 2;
  manager_->SendCommandByName("gamemenu", "update_game_interface", "");
  Run(2);
  EXPECT_EQ(Text("hud", "weapon_name"), "Shotgun");
  level->viewVehicle->weaponSlot = -1;
  manager_->SendCommandByName("gamemenu", "update_game_interface", "");
  Run(2);
  EXPECT_EQ(Text("hud", "weapon_name"), "-") << "no weapon in hand";
  level->viewVehicle->weaponSlot = 0;
  manager_->SendCommandByName("gamemenu", "update_game_interface", "");
  Run(2);
  EXPECT_EQ(Text("hud", "weapon_name"), "Light gun");

  EXPECT_FALSE(hud->FindElement("plate_checkpoint")->visible) << "before the first checkpoint";
  EXPECT_EQ(Text("hud", "checkpoint_time"), "");
  // The first checkpoint passed: its 35 seconds go on the clock.
  level->lastCheckpoint = 0;
  level->checkpointTimer = 35.0f;
  Run(2);
  EXPECT_TRUE(hud->FindElement("plate_checkpoint")->visible);
  EXPECT_EQ(Text("hud", "checkpoint_label"), "To checkpoint");
  EXPECT_EQ(Text("hud", "checkpoint_time"), "34.9 s");
  EXPECT_EQ(Text("hud", "checkpoint_added"), "+35.0 s");
  Run(200);
  EXPECT_EQ(Text("hud", "checkpoint_added"), "") << "what was added shows for a while";
  EXPECT_EQ(Text("hud", "checkpoint_time"), "31.6 s");
  // The next one, reached with 4.25 seconds left, puts 35 seconds back.
  level->checkpointTimer = 4.25f;
  Run(1);
  level->checkpointTimer = 35.0f;
  Run(2);
  // 35 less the 4.2 left, give or take the frame the script read them in.
  EXPECT_TRUE(Text("hud", "checkpoint_added").starts_with("+30."))
      << Text("hud", "checkpoint_added");
  level->checkpointTimer = 0.01f;
  Run(3);
  EXPECT_EQ(Text("hud", "checkpoint_time"), "0.0 s") << "run out, it stays on the HUD";
  EXPECT_TRUE(hud->FindElement("plate_checkpoint")->visible);

  data_->playerRound.round = data_->roundsNumber + 1;
  Run(2);
  EXPECT_EQ(Text("hud", "lap"), "3/3");
}

// A race won with time on the clock stops the timer: it leaves the HUD.
TEST_F(DemoScripts, TheCheckpointTimerLeavesTheHudWhenTheRaceIsWon) {
  ToMenu();
  NewProfile("ANN");
  RaceFromShop(false);
  ASSERT_NE(CPLevel::Instance, nullptr);
  CPLevel::Instance->lastCheckpoint = 0;
  CPLevel::Instance->checkpointTimer = 20.0f;
  Run(2);
  ASSERT_TRUE(Screen("hud")->FindElement("plate_checkpoint")->visible);
  manager_->SendCommandByName("game_interface", "show_message", "finish!");
  Run(3);
  EXPECT_FALSE(Screen("hud")->FindElement("plate_checkpoint")->visible);
  EXPECT_EQ(Text("hud", "checkpoint_time"), "");
  EXPECT_EQ(Text("hud", "checkpoint_label"), "");
}

TEST_F(DemoScripts, TimeAttackIsOneLapOnLevel1InTimeMode) {
  ToMenu();
  Click("menu", "timeattack");
  EXPECT_EQ(Shown(), "profile") << "a profile first";
  Type("ANN");
  Click("profile", "ok");
  Click("shop", "cancel");
  Click("menu", "timeattack");
  ASSERT_NE(CPLevel::Instance, nullptr);
  EXPECT_TRUE(CPLevel::Instance->timeMode);
  EXPECT_TRUE(data_->timeAttack);
  EXPECT_EQ(data_->roundsNumber, 1);
  Run(200);
  EXPECT_TRUE(data_->levelStarted) << "after the countdown";
}

TEST_F(DemoScripts, TheMessageScreenShowsRaceMessagesFromTheStringTable) {
  ToMenu();
  NewProfile("ANN");
  Click("shop", "race");
  Click("levels", "start");
  manager_->SendCommandByName("game_interface", "place", "2nd");
  manager_->SendCommandByName("game_interface", "show_message", "krug_proiden!");
  manager_->SendCommandByName("game_interface", "bonus_points", "time,Time to spare,12.500000");
  Run(2);
  EXPECT_EQ(Text("game_interface", "place"), "2nd");
  EXPECT_EQ(Text("game_interface", "message"), "LAP DONE!");
  EXPECT_EQ(Text("game_interface", "bonus"), "Time to spare  12.5 s  +125");
  Run(200);
  EXPECT_EQ(Text("game_interface", "message"), "") << "messages fade";
  EXPECT_EQ(Text("game_interface", "place"), "2nd") << "the place stays";
  // The engine's heat nearing the top is told once; its cooling down is not.
  manager_->SendCommandByName("gamemenu", "engine_temp", "1");
  Run(3);
  EXPECT_EQ(Text("game_interface", "message"), "ENGINE OVERHEATING!");
  Run(200);
  manager_->SendCommandByName("gamemenu", "engine_temp", "0");
  Run(3);
  EXPECT_EQ(Text("game_interface", "message"), "");

  // The end of the race: the message stays, the results come after their delay.
  const std::int32_t racesBefore = data_->racesPassed;
  manager_->SendCommandByName("game_interface", "show_message", "finish!");
  Run(2);
  manager_->SendCommandByName("jeep", "game_over", "");
  manager_->SendCommandByName("main", "race_over", "");
  Run(2);
  EXPECT_EQ(Text("game_interface", "message"), "FINISH!");
  Run(200);
  EXPECT_EQ(Shown(), "results");
  EXPECT_EQ(CPLevel::Instance, nullptr);
  EXPECT_EQ(Text("results", "outcome"), "Finished");
  EXPECT_EQ(Text("results", "place"), "2nd");
  EXPECT_EQ(Text("results", "money"), "300");
  // No lap was driven to its end: no lap time, no best lap.
  EXPECT_EQ(Text("results", "lap1"), "-");
  EXPECT_EQ(Text("results", "best"), "-");
  EXPECT_EQ(data_->money, 1300.0f);
  EXPECT_EQ(data_->racesPassed, racesBefore) << "a second place is no win";
  EXPECT_EQ(data_->currentMission, 1);
  Click("results", "continue");
  EXPECT_EQ(Shown(), "shop");
  EXPECT_NE(ReadTreeFile("Data/Saves/shop.txt").find("ANN\t1300.00\t"), std::string::npos);
}

// Every screen leads to every other with the keyboard alone: the arrows move the focus, which each
// screen opens on its first button, Enter presses it and Escape goes back.
TEST_F(DemoScripts, TheKeyboardAloneGoesFromEveryScreenToEveryOther) {
  UseKeyboard();
  StartMain();
  Run(2);
  Press("Space");
  ASSERT_EQ(Shown(), "menu");
  EXPECT_EQ(Focused("menu"), "newgame") << "Enter works before any arrow";

  // Menu -> profile -> back (Escape, then Back); a profile typed and made with Enter.
  Press("Enter");
  ASSERT_EQ(Shown(), "profile");
  EXPECT_EQ(Focused("profile"), "ok");
  Press("Esc");
  ASSERT_EQ(Shown(), "menu");
  Press("Enter");
  DownTo("profile", "cancel");
  Press("Enter");
  ASSERT_EQ(Shown(), "menu");
  Press("Enter");
  Type("ANN");
  Press("Enter");
  ASSERT_EQ(Shown(), "shop");
  EXPECT_EQ(data_->profileName, "ANN");

  // Shop: an item chosen and bought; the race choice and back (Escape); the menu (Escape).
  DownTo("shop", "item2");
  Press("Enter");
  DownTo("shop", "buy");
  Press("Enter");
  EXPECT_EQ(data_->money, 750.0f);
  DownTo("shop", "race");
  Press("Enter");
  ASSERT_EQ(Shown(), "levels");
  EXPECT_EQ(Focused("levels"), "level1");
  Press("Esc");
  ASSERT_EQ(Shown(), "shop");
  Press("Esc");
  ASSERT_EQ(Shown(), "menu");

  // Load game: the slot with Enter; then a race, the pause menu, Resume, Restart and Quit race.
  DownTo("menu", "loadgame");
  Press("Enter");
  ASSERT_EQ(Shown(), "load");
  EXPECT_EQ(Focused("load"), "slot1");
  Press("Enter");
  ASSERT_EQ(Shown(), "shop");
  RaceFromShop(/*keyboard=*/true);
  Press("Esc");
  ASSERT_EQ(Shown(), "pause");
  EXPECT_EQ(Focused("pause"), "resume");
  Press("Enter");
  EXPECT_EQ(Shown(), "");
  Press("Esc");
  DownTo("pause", "restart");
  Press("Enter");
  EXPECT_EQ(Shown(), "");
  Run(200);
  Press("Esc");
  DownTo("pause", "quit");
  Press("Enter");
  ASSERT_EQ(Shown(), "menu");
  EXPECT_EQ(CPLevel::Instance, nullptr);

  // Results: Enter on Continue, the one button, right away.
  DownTo("menu", "loadgame");
  Press("Enter");
  Press("Enter");
  RaceFromShop(/*keyboard=*/true);
  manager_->SendCommandByName("main", "level_failed", "");
  Run(200);
  ASSERT_EQ(Shown(), "results");
  EXPECT_EQ(Focused("results"), "continue");
  Press("Enter");
  ASSERT_EQ(Shown(), "shop");
  Press("Esc");

  // Options: a volume step, then Escape back; the time attack and its pause menu.
  DownTo("menu", "options");
  Press("Enter");
  ASSERT_EQ(Shown(), "options");
  Press("Enter");
  EXPECT_FLOAT_EQ(SettingSoundVolume, 0.4f);
  Press("Esc");
  ASSERT_EQ(Shown(), "menu");
  DownTo("menu", "timeattack");
  Press("Enter");
  ASSERT_NE(CPLevel::Instance, nullptr);
  Press("Esc");
  DownTo("pause", "quit");
  Press("Enter");
  ASSERT_EQ(Shown(), "menu");

  // Quit asks once: Escape asks with the focus on No, Escape again takes the question back, No
  // too, so that Escape and Enter in a row keep the game; Left goes to Yes, Right to No, and Yes
  // ends the game.
  Press("Esc");
  ASSERT_EQ(Shown(), "menu");
  EXPECT_EQ(Focused("menu"), "quit_no");
  EXPECT_TRUE(Screen("menu")->FindElement("quit_yes")->visible);
  EXPECT_EQ(Text("menu", "ask"), "Quit the game?");
  Press("Esc");
  EXPECT_FALSE(Screen("menu")->FindElement("quit_yes")->visible);
  EXPECT_EQ(Text("menu", "ask"), "");
  EXPECT_EQ(Focused("menu"), "quit");
  Press("Enter");
  EXPECT_EQ(Focused("menu"), "quit_no");
  Press("Enter");
  EXPECT_FALSE(EveryTaskAskedToStop());
  EXPECT_FALSE(Screen("menu")->FindElement("quit_no")->visible);
  Press("Esc");
  Press("Enter");
  EXPECT_FALSE(EveryTaskAskedToStop()) << "Escape, Enter";
  Press("Esc");
  for (const auto& [key, focused] :
       {std::pair{"Left", "quit_yes"}, std::pair{"Left", "quit_yes"}, std::pair{"Right", "quit_no"},
        std::pair{"Right", "quit_no"}, std::pair{"Left", "quit_yes"}}) {
    Press(key);
    EXPECT_EQ(Focused("menu"), focused) << key;
  }
  EXPECT_FALSE(EveryTaskAskedToStop());
  Press("Enter");
  EXPECT_TRUE(EveryTaskAskedToStop());
  EXPECT_EQ(log_, std::vector<std::string>{});
}

// And with the mouse alone: the intro ends by itself or at a click, the race's pause menu opens
// from the HUD's button.
TEST_F(DemoScripts, TheMouseAloneGoesFromEveryScreenToEveryOther) {
  StartMain();
  Run(2);
  manager_->SendCommandByCategory("action_listener", "key_action", "mouse1,0");
  Run(2);
  ASSERT_EQ(Shown(), "menu");
  Click("menu", "newgame");
  Click("profile", "cancel");
  Click("menu", "newgame");
  Click("profile", "ok");
  ASSERT_EQ(Shown(), "shop");
  EXPECT_EQ(data_->profileName, "PLAYER") << "no name typed";
  Click("shop", "race");
  Click("levels", "cancel");
  ASSERT_EQ(Shown(), "shop");
  Click("shop", "cancel");
  Click("menu", "loadgame");
  Click("load", "cancel");
  Click("menu", "loadgame");
  Click("load", "slot1");
  ASSERT_EQ(Shown(), "shop");
  RaceFromShop(/*keyboard=*/false);
  Click("hud", "pause");
  ASSERT_EQ(Shown(), "pause");
  EXPECT_FALSE(Screen("hud")->FindElement("pause")->active) << "locked under the pause menu";
  Click("pause", "resume");
  EXPECT_EQ(Shown(), "");
  EXPECT_TRUE(Screen("hud")->FindElement("pause")->active);
  Click("hud", "pause");
  Click("pause", "restart");
  Run(200);
  manager_->SendCommandByName("main", "level_failed", "");
  Run(200);
  ASSERT_EQ(Shown(), "results");
  Click("results", "continue");
  Click("shop", "race");
  Click("levels", "start");
  Click("hud", "pause");
  Click("pause", "quit");
  ASSERT_EQ(Shown(), "menu");
  Click("menu", "options");
  Click("options", "save");
  Click("menu", "options");
  Click("options", "cancel");
  Click("menu", "timeattack");
  ASSERT_NE(CPLevel::Instance, nullptr);
  Click("hud", "pause");
  Click("pause", "quit");
  Click("menu", "quit");
  Click("menu", "quit_no");
  EXPECT_FALSE(EveryTaskAskedToStop());
  Click("menu", "quit");
  Click("menu", "quit_yes");
  EXPECT_TRUE(EveryTaskAskedToStop());
  EXPECT_EQ(log_, std::vector<std::string>{});
}

// The player's car script on recording stand-ins for the race functions: keys drive, fire and
// change weapons; the autopilot steers at the path ahead; "game_over" hands the car to the race.
TEST_F(DemoScripts, TheCarScriptDrivesFiresAndStopsAtGameOver) {
  StartMain();
  CPRefPtr<CPLuaScript> jeep = manager_->GetScript("jeep");
  ASSERT_TRUE(jeep);
  ASSERT_EQ(luaL_dostring(jeep->State(), R"(
    calls = {}
    local function note(text) calls[#calls + 1] = text end
    SetCarParams = function(car, throttle, steering)
      controls = string.format("%.4f %.4f", throttle, steering)
    end
    SetBrake = function(car, on) braking = on end
    SetShot = function(car, on) note("shot " .. tostring(on)) end
    SetNextWeapon = function() note("next") end
    SetPrevWeapon = function() note("prev") end
    ChangeGameCamera = function() note("camera") end
    -- A straight path of 50 points 2 units apart from the car on, 0.2 rad clockwise of the car's
    -- heading: the autopilot turns the car clockwise toward its point 14 units ahead.
    GetSplineLinePoint = function(n)
      local a = -math.pi / 2 - 0.2
      n = n % 50
      return 10 + 2 * n * math.cos(a), 20 + 2 * n * math.sin(a), 0
    end
    SetWeaponPos = function(x, y, z) aim = string.format("%.0f %.0f %.0f", x, y, z) end
    GetPlayerPosition = function() return 10, 20, 1 end
    GetPlayerDirection = function() return 0, -1, 0 end)"),
            0);
  ASSERT_TRUE(kernel_->AddTask(jeep));
  auto* car = new CPGameObject("car");
  KeepUntilExit(car);
  const CPHandleId id = CPHandleTable::IdOf(car, HANDLE_GAME_OBJECT);
  manager_->SendCommandByName("jeep", "add_object", std::to_string(id));
  Run(2);
  auto global = [&](const char* name) {
    lua_getglobal(jeep->State(), name);
    std::string value = lua_tostring(jeep->State(), -1) ? lua_tostring(jeep->State(), -1) : "";
    lua_pop(jeep->State(), 1);
    return value;
  };
  auto calls = [&] {
    EXPECT_EQ(luaL_dostring(jeep->State(), "__calls = table.concat(calls, ';')"), 0);
    return global("__calls");
  };
  auto act = [&](const std::string& action) {
    manager_->SendCommandByCategory("action_listener", "key_action", action);
    Run(2);
  };
  EXPECT_EQ(global("controls"), "0.0000 0.0000");
  EXPECT_EQ(global("aim"), "10 -20 1") << "40 units ahead";
  act("forward,1");
  act("steer_right,1");
  EXPECT_EQ(global("controls"), "1.0000 1.0000");
  act("steer_right,0");
  // The car's description gives its steering angle: a held key turns the wheels that far.
  manager_->SendCommandByName("jeep", "set_car_params", "0.40,0.00,0.00,0.00");
  act("steer_left,1");
  EXPECT_EQ(global("controls"), "1.0000 -0.4000");
  act("steer_left,0");
  act("backward,1");
  EXPECT_EQ(global("controls"), "0.0000 0.0000");
  act("backward,0");
  act("fire,1");
  act("next_weapon,1");
  act("next_weapon,0");
  act("prev_weapon,0");  // the wheel sends only the release
  act("camera,1");
  act("mouse1,1");
  EXPECT_EQ(calls(), "prev;next;shot true;next;prev;camera;shot false");
  act("autopilot,1");
  // e = 0.2: steering 0.2 x 1.5, full throttle.
  EXPECT_EQ(global("controls"), "1.0000 0.3000");
  manager_->SendCommandByName("jeep", "game_over", "");
  ASSERT_EQ(luaL_dostring(jeep->State(), "controls = 'untouched'"), 0);
  Run(2);
  EXPECT_EQ(global("controls"), "untouched") << "the race drives the car now";
  EXPECT_EQ(calls(), "prev;next;shot true;next;prev;camera;shot false;shot false");
  // The next race's car starts without the autopilot the last race ended with.
  manager_->SendCommandByName("jeep", "add_object", std::to_string(id));
  Run(2);
  EXPECT_EQ(global("controls"), "0.0000 0.0000");
}

// The car comes with no weapon in hand; the car script takes the set-up's first weapon as the
// race starts, wherever in the three places it is, so holding fire shoots from the start.
TEST_F(DemoScripts, TheCarScriptTakesTheSetUpsFirstWeaponInHandAtTheStart) {
  StartMain();
  CPRefPtr<CPLuaScript> jeep = manager_->GetScript("jeep");
  ASSERT_TRUE(jeep);
  ASSERT_TRUE(kernel_->AddTask(jeep));
  struct Case {
    std::array<std::string, 3> weapons;
    std::int32_t slot;
    const char* name;
  };
  const Case cases[] = {
      {{"lgun", "shotgun", ""}, 0, "lgun"},
      {{"", "shotgun", "lgun"}, 1, "shotgun"},
      {{"", "", "shotgun"}, 2, "shotgun"},
      {{"", "", ""}, -1, ""},
  };
  for (const Case& c : cases) {
    data_->realCarSetup.weapons = c.weapons;
    auto* car = new CPVehicle();
    KeepUntilExit(car);
    ASSERT_EQ(car->weaponName, "") << "nothing in hand before the script runs";
    manager_->SendCommandByName("jeep", "add_object",
                                std::to_string(CPHandleTable::IdOf(car, HANDLE_GAME_OBJECT)));
    Run(2);
    EXPECT_EQ(car->weaponSlot, c.slot) << c.name;
    EXPECT_EQ(car->weaponName, c.name);
  }
}

// Whatever ends a race brings the results, even without the car script's "game_over": the
// level time running out, the car destroyed, the defeat that follows it.
// The place shown is the standings' one; a race lost because the three finishing places went to
// others puts the player fourth at best.
TEST_F(DemoScripts, EachWayARaceIsLostBringsTheResults) {
  struct Ending {
    const char* target;
    const char* command;
    const char* params;
    const char* place;  // null: any place
  };
  const Ending endings[] = {{"main", "level_failed", "", nullptr},
                            {"game_interface", "show_message", "proigrish!", nullptr},
                            {"main", "defeat", "", nullptr},
                            {"game_interface", "show_message", "lost!", "4th"}};
  ToMenu();
  NewProfile("ANN");
  for (const Ending& ending : endings) {
    Click("shop", "race");
    Click("levels", "start");
    ASSERT_NE(CPLevel::Instance, nullptr) << ending.command;
    manager_->SendCommandByName(ending.target, ending.command, ending.params);
    Run(200);
    EXPECT_EQ(Shown(), "results") << ending.command;
    EXPECT_EQ(CPLevel::Instance, nullptr) << ending.command;
    EXPECT_EQ(Text("results", "outcome"), "Defeat") << ending.command;
    if (ending.place)
      EXPECT_EQ(Text("results", "place"), ending.place) << ending.params;
    else
      EXPECT_NE(Text("results", "place"), "") << "the standings' place: " << ending.command;
    EXPECT_EQ(Text("results", "money"), "0") << ending.command;
    EXPECT_EQ(data_->money, 1000.0f) << "no prize";
    Click("results", "continue");
    ASSERT_EQ(Shown(), "shop");
  }
}

// The points the save of slot 0 holds; nothing for a slot without a whole save.
std::optional<std::int32_t> SavedPoints() {
  CPFileReader file("DATA\\Saves\\save0.sav");
  CPSaveGameRecord record;
  if (FAILED(file.Load()) || !DecodeSaveGame(file, record)) return std::nullopt;
  return record.points;
}

// The race's awards count a point for each tenth of a second into the profile's points: the HUD
// shows the sum as they come, the save keeps it, and the load screen and a loaded profile bring
// it back.
TEST_F(DemoScripts, TimeToSpareAndDriftsCountIntoThePointsTheSaveKeeps) {
  ToMenu();
  NewProfile("ANN");
  ASSERT_EQ(data_->points, 0);
  RaceFromShop(false);
  EXPECT_EQ(Text("hud", "score"), "00000");
  manager_->SendCommandByName("game_interface", "bonus_points", "time,Time to spare,12.500000");
  Run(2);
  EXPECT_EQ(data_->points, 125);
  EXPECT_EQ(Text("hud", "score"), "00125");
  EXPECT_EQ(Text("game_interface", "bonus"), "Time to spare  12.5 s  +125");
  // The race cuts a drift to tenths and sends the float nearest: 1.3 may come as 1.299999.
  manager_->SendCommandByName("game_interface", "bonus_points2", "time,Drift,1.299999");
  Run(2);
  EXPECT_EQ(data_->points, 138);
  EXPECT_EQ(Text("hud", "score"), "00138");
  EXPECT_EQ(Text("game_interface", "bonus2"), "Drift  1.3 s  +13");
  // Nothing to count: shown as the race sent it, the points as they were.
  for (const char* seconds : {"0.000000", "0.04", "-3.000000", "nan", "inf", "", "many"}) {
    manager_->SendCommandByName("game_interface", "bonus_points2",
                                std::string("time,Drift,") + seconds);
    Run(2);
    EXPECT_EQ(data_->points, 138) << seconds;
    EXPECT_EQ(Text("game_interface", "bonus2").find('+'), std::string::npos) << seconds;
  }
  // Once the race is decided nothing more counts (the car drifts on under the autopilot).
  manager_->SendCommandByName("game_interface", "show_message", "finish!");
  Run(2);
  manager_->SendCommandByName("game_interface", "bonus_points2", "time,Drift,2.000000");
  Run(200);
  ASSERT_EQ(Shown(), "results");
  EXPECT_EQ(data_->points, 138);
  Click("results", "continue");
  EXPECT_EQ(SavedPoints(), 138);

  // A new profile starts from none; the first one's come back with it.
  Click("shop", "cancel");
  NewProfile("BOB");
  EXPECT_EQ(data_->points, 0);
  Click("shop", "cancel");
  Click("menu", "loadgame");
  EXPECT_EQ(Text("load", "slot1_points"), "138");
  EXPECT_EQ(Text("load", "slot2_points"), "0");
  EXPECT_EQ(Text("load", "slot3_points"), "");
  Click("load", "slot1");
  EXPECT_EQ(data_->points, 138);
  RaceFromShop(false);
  EXPECT_EQ(Text("hud", "score"), "00138");
  EXPECT_EQ(log_, std::vector<std::string>{});
}

// A race that comes to its end keeps its points, lost or not: they were earned on the way. One
// left from the pause menu counts for nothing, as it pays no prize; a restart starts from the
// points before it.
TEST_F(DemoScripts, ARaceKeepsItsPointsWhenItEndsAndLosesThemWhenLeft) {
  std::int32_t before = 0;  // the points as the race starts
  struct Ending {
    const char* name;
    std::function<void()> end;
    std::int32_t kept;  // of the race's 50
  };
  const Ending endings[] = {
      {"finished",
       [&] { manager_->SendCommandByName("game_interface", "show_message", "finish!"); }, 50},
      {"lost", [&] { manager_->SendCommandByName("game_interface", "show_message", "lost!"); }, 50},
      {"destroyed", [&] { manager_->SendCommandByName("main", "defeat", ""); }, 50},
      {"out of time", [&] { manager_->SendCommandByName("main", "level_failed", ""); }, 50},
      {"quit",
       [&] {
         Key("escape");
         Click("pause", "quit");
       },
       0},
      {"restarted",
       [&] {
         Key("escape");
         Click("pause", "restart");
         Run(200);
         EXPECT_EQ(data_->points, before) << "the race again, from the points before it";
         Key("escape");
         Click("pause", "quit");
       },
       0},
  };
  ToMenu();
  NewProfile("ANN");
  for (const Ending& ending : endings) {
    before = data_->points;
    // A race left goes to the main menu, whose Race goes to the race screen.
    if (Shown() == "menu") {
      Click("menu", "race");
      Click("levels", "start");
      Run(200);
    } else {
      RaceFromShop(false);
    }
    manager_->SendCommandByName("game_interface", "bonus_points", "time,Time to spare,5.0");
    Run(2);
    ASSERT_EQ(data_->points, before + 50) << ending.name;
    ending.end();
    Run(200);
    if (Shown() == "results") Click("results", "continue");
    EXPECT_EQ(data_->points, before + ending.kept) << ending.name;
    EXPECT_EQ(SavedPoints(), data_->points) << ending.name;
  }
}

// The program's main script stopped by an error says so on standard error, in one line.
TEST_F(DemoScripts, MainStoppedByAnErrorPrintsOneLineOnStandardError) {
  ASSERT_TRUE(tree_.WriteFile("Data/Scripts/main.lua", "Update()\nlocal x = nil + 1\n"));
  StartMain();
  ::testing::internal::CaptureStderr();
  Run(3);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed,
            "script main: [string \"main\"]:2: attempt to perform arithmetic on a nil value\n");
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.front().find("script main: [string \"main\"]:2:"), std::string::npos);
}

}  // namespace
