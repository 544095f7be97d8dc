// The demo tree's scripts, run as the program runs them, with every game function.

#include <cstdlib>

#include <lua5.1/lua.hpp>

#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/Settings.h"
#include "Game/GameData.h"
#include "Input/Input.h"
#include "Interface/Interface.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/Input/InputDevices.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "Script/HandleTable.h"
#include "Script/ScriptFunctions.h"
#include "Script/ScriptManager.h"
#include "ScriptApiWorld.h"
#include "Sound/Audio.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "app/ScriptTables.h"

#include <gtest/gtest.h>

#include "Interface/Interface.h"

namespace {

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
    previousRoot_ = platform::DataRoot();
    platform::SetDataRoot(std::string(source) + "/demo");
    ResetSettingVariables();
    ResetGlobalSoundVolume();
    CPLog::Instance().SetSink([](int, const std::string&) {});
    auto device = std::make_unique<platform::HeadlessSoundDevice>();
    sound_ = device.get();
    platform::InstallSoundDevice(std::move(device));
    audio_ = std::make_unique<CNAudio>();
    ASSERT_TRUE(SUCCEEDED(audio_->Init(nullptr)));
    input_ = std::make_unique<CNInput>(&devices_);
    input_->SetActionsEnabled(false);
    platform::SetMusicDecoder(
        [](const std::string&) { return std::make_unique<scriptapi_test::SilentTrack>(); });
    music_ = std::make_unique<CPMusic>();
    RegisterGameScriptTables();
    kernel_->AddTask(&idle_);
  }
  void TearDown() override {
    if (!audio_) return;
    // The screens main made go while their scripts still exist.
    DeleteAllInterfaces();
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
    CPLog::Instance().Reset();
    ResetGlobalSoundVolume();
    ResetSettingVariables();
    platform::SetDataRoot(previousRoot_);
  }
  void Run(int passes) {
    for (int i = 0; i < passes; ++i) kernel_->RunIteration();
  }
  bool SelectPlaying() {
    CPRefPtr<CNSound> select = audio_->GetSound("select");
    return select && select->IsPlaying();
  }

  std::string previousRoot_;
  platform::HeadlessSoundDevice* sound_ = nullptr;
  platform::HeadlessInputSystem devices_;
  std::unique_ptr<CPMusic> music_;
  std::unique_ptr<CNAudio> audio_;
  std::unique_ptr<CNInput> input_;
  std::unique_ptr<CPGameData> data_ = std::make_unique<CPGameData>();
  IdleTask idle_;
  std::unique_ptr<CPKernel> kernel_ = std::make_unique<CPKernel>();
  std::unique_ptr<CPScriptManager> manager_ = std::make_unique<CPScriptManager>();
};

TEST_F(DemoScripts, MainSetsUpThePlayerSoundsMenuKeysAndEscapeEndsTheGame) {
  ASSERT_TRUE(manager_->LoadList());
  CPRefPtr<CPLuaScript> main = manager_->GetScript("main");
  ASSERT_TRUE(main);
  ASSERT_TRUE(kernel_->AddTask(main));
  Run(2);
  EXPECT_EQ(music_->Track(), "theme.ogg");
  EXPECT_TRUE(music_->IsLooping());
  EXPECT_EQ(data_->profileName, "Demo");
  EXPECT_EQ(data_->carSetup.weapons[0], "lgun");  // from Data\player.dat
  EXPECT_EQ(data_->realCarSetup, data_->carSetup);
  EXPECT_TRUE(input_->ActionsEnabled());
  ASSERT_EQ(CPInterface::AllInterfaces.size(), 1u) << "the main menu";
  EXPECT_NE(CPInterface::AllInterfaces[0]->FindElement("quit"), nullptr);

  manager_->SendCommandByCategory("action_listener", "standart_action", "enter,1");
  Run(1);
  EXPECT_TRUE(SelectPlaying());

  manager_->SendCommandByCategory("action_listener", "standart_action", "escape,0");
  Run(1);
  EXPECT_FALSE(idle_.stopRequested);
  manager_->SendCommandByCategory("action_listener", "standart_action", "escape,1");
  Run(1);
  EXPECT_TRUE(idle_.stopRequested) << "Escape asks every task to stop";
  EXPECT_FALSE(main->Done());
}

TEST_F(DemoScripts, GameMenuKeepsTheMoneyItIsTold) {
  ASSERT_TRUE(manager_->LoadList());
  CPRefPtr<CPLuaScript> menu = manager_->GetScript("gamemenu");
  ASSERT_TRUE(menu);
  ASSERT_TRUE(kernel_->AddTask(menu));
  Run(1);
  auto money = [&] {
    lua_getglobal(menu->State(), "money");
    double value = lua_tonumber(menu->State(), -1);
    lua_pop(menu->State(), 1);
    return value;
  };
  manager_->SendCommandByName("gamemenu", "set_money", "250");
  Run(1);
  EXPECT_EQ(money(), 250.0);
  data_->money = 100;
  manager_->SendCommandByName("gamemenu", "change_money", "12.50");
  Run(1);
  EXPECT_EQ(money(), 12.5);
}

TEST_F(DemoScripts, GameMenuOpensTheMenuAndFillsTheHudWhenTheRaceStarts) {
  ASSERT_TRUE(manager_->LoadList());
  CPRefPtr<CPLuaScript> menu = manager_->GetScript("gamemenu");
  ASSERT_TRUE(menu);
  ASSERT_TRUE(kernel_->AddTask(menu));
  Run(1);
  auto screen = [](const std::string& name) -> CPInterface* {
    for (CPInterface* candidate : CPInterface::AllInterfaces)
      if (candidate->GetName() == name) return candidate;
    return nullptr;
  };
  ASSERT_NE(screen("menu"), nullptr);
  EXPECT_TRUE(screen("menu")->screenActive);
  EXPECT_NE(screen("menu")->editBoxes.Find("name"), nullptr);
  EXPECT_EQ(screen("hud"), nullptr);

  data_->realCarSetup.armor = "titan";
  manager_->SendCommandByName("gamemenu", "init_game_interface", "");
  Run(1);
  CPInterface* hud = screen("hud");
  ASSERT_NE(hud, nullptr);
  EXPECT_TRUE(hud->screenActive);
  EXPECT_TRUE(hud->FindElement("titan")->visible);
  EXPECT_FALSE(hud->FindElement("krest")->visible);
  EXPECT_TRUE(hud->FindElement("noequipment1")->visible);
  for (const char* text : {"score", "time", "kills", "life", "mines"})
    EXPECT_NE(hud->textLines.Find(text), nullptr) << text;
  for (const char* window : {"slot3", "autoshotgun_off", "nosuper3", "no_mina", "bullet17",
                             "overheat12", "cassette", "regeneration2", "engine3"})
    EXPECT_NE(hud->FindElement(window), nullptr) << window;
  manager_->SendCommandByName("gamemenu", "init_game_interface", "");
  Run(1);
  EXPECT_EQ(screen("hud"), hud);  // one HUD for every race
}

}  // namespace
