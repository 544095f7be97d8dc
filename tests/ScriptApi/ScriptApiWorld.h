#pragma once
// The world the game script functions run in during tests: a data tree, the headless sound
// device with two named sounds, the music task, a headless input task, the game data, a kernel
// and a script manager whose running scripts "main", "gamemenu", "jeep" and "interface" record
// the commands they get, a headless link opener, and a script state with every game table.
//
// The world starts without a level; LoadSmallLevel writes a small level with the level builder
// and loads it headless (every model a bare named object), StartSmallRace starts its race and
// runs a few kernel passes.

#include <gtest/gtest.h>

#include <lua5.1/lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Interface/Interface.h"
#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/Log.h"
#include "Core/Settings.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/LevelRenderLink.h"
#include "Game/Vehicle.h"
#include "Input/Input.h"
#include "Platform/Clock/Clock.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Input/InputDevices.h"
#include "Platform/Link/Link.h"
#include "Platform/Media/MusicDecoder.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "Platform/Sound/SilentPcm.h"
#include "Script/HandleTable.h"
#include "Script/LuaScript.h"
#include "Script/ScriptFunctions.h"
#include "Script/ScriptManager.h"
#include "ScriptApi/ScriptApi.h"
#include "Sound/Audio.h"
#include "Sound/Music.h"
#include "Sound/WaveBuilder.h"
#include "app/ScriptTables.h"
#include "LevelBuild.h"
#include "LuaChunk.h"

namespace scriptapi_test {

// An object of no kind a game function expects.
struct StrangerObject : CPRefObject {
  CP_OBJECT_SIZE(StrangerObject)
  std::string TypeName() const override { return "StrangerObject"; }
};

// The loader's models: a bare object named after the file, with a unit box; the level keeps it.
class BareModelLink : public CPLevelRenderLink {
 public:
  CPRefPtr<CPGameObject> LoadRenderObject(const std::string& name, std::int32_t) override {
    auto* object = new CPGameObject(name);
    object->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)));
    return object;
  }
};

// A ring of radius 60 driven counter-clockwise: the player at the line, two opponents behind,
// two checkpoint arrows and a mission source.
constexpr const char* kSmallLevel = R"(
object player1 60 0 0.5 rot 0 0 1 0
object enemy1 56 -8 0.5 rot 0 0 1 0
object enemy2 64 -9 0.5 rot 0 0 1 0
object chk1_arrow 0 60 3
object chk2_arrow -60 0 3
object src_a1 40 40 0
path c_path closed
circle 0 0 0 60 0 ccw
)";

// One opponent that SetOpponents puts on the level.
struct OpponentSpec {
  std::uint32_t flags;
  D3DXVECTOR3 position;
  float damage;
  const char* modelName;
};

// Six opponents around the origin: each side with a live and a destroyed car, a destroyed traffic
// car, and a live Veyral-side car in sixth place.
inline const std::vector<OpponentSpec> kSixOpponents = {
    {VEHICLE_SORNATH, {10, 0, 0}, 0.0f, "uaz"},
    {VEHICLE_VEYRAL, {0, 10, 0}, 50.0f, "bmw"},
    {VEHICLE_SORNATH, {-10, 0, 0}, 100.0f, "zil_130_"},
    {VEHICLE_TRAFFIC, {0, -10, 0}, 100.0f, "audi_tt"},
    {VEHICLE_VEYRAL, {20, 0, 0}, 100.0f, "gaz_3110_main"},
    {VEHICLE_VEYRAL, {5, 5, 0}, 0.0f, "volswagen_toureg"},
};

class ScriptApiWorld : public ::testing::Test {
 public:
  // The state under test, for the set-up of the sweep's worlds.
  lua_State* State() { return L; }

  void SetUp() override {
    ResetSettingVariables();
    ResetFrameValues();
    ResetGlobalSoundVolume();
    ResetScriptApiState();
    CPLog::Instance().SetSink([](int, const std::string&) {});
    ASSERT_TRUE(tree.WriteFile("Data/Sounds/a.wav", ToneWave(1, 22050, 22050)));
    ASSERT_TRUE(tree.WriteFile("Data/Sounds/b.wav", ToneWave(1, 22050, 22050)));
    ASSERT_TRUE(tree.WriteFile("Data/Sounds/Sounds.dat", "click;a.wav\r\nengine;b.wav;3d\r\n"));
    ASSERT_TRUE(tree.WriteFile("Data/Music/theme.ogg", "x"));
    auto device = std::make_unique<platform::HeadlessSoundDevice>();
    sound = device.get();
    platform::InstallSoundDevice(std::move(device));
    platform::SetMusicDecoder(
        [](const std::string&) { return std::make_unique<platform_test::SilentPcm>(); });
    music = std::make_unique<CPMusic>();
    audio = std::make_unique<CNAudio>();
    ASSERT_TRUE(SUCCEEDED(audio->Init(nullptr)));
    input = std::make_unique<CNInput>(&devices);
    data = std::make_unique<CPGameData>();
    for (const char* name : {"main", "gamemenu", "jeep", "interface"}) {
      auto* script = new CPLuaScript();
      KeepUntilExit(script);
      script->SetName(name);
      script->Start();
      manager->RegisterScript(script, {name});
      listeners.push_back(script);
    }
    SetScriptLinkOpener(&links);
    SetLevelRenderLink(&models);
    platform::SetClock(&clock);
    AppActive = true;
    RegisterGameScriptTables();
    L = luaL_newstate();
    luaL_openlibs(L);
    RegisterScriptFunctions(L);
  }

  void TearDown() override {
    lua_close(L);
    ::DeleteLevel();
    SetLevelRenderLink(nullptr);
    platform::SetClock(nullptr);
    // Screens the scripts made belong to the interface system until it deletes them.
    DeleteAllInterfaces();
    SetScriptLinkOpener(nullptr);
    listeners.clear();
    manager.reset();
    kernel.reset();
    data.reset();
    input.reset();
    audio.reset();
    music.reset();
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
  }

  // Writes the small level as Data/Levels/<name>.lvl and loads it through InitLevel.
  void LoadSmallLevel(const std::string& name = "small") {
    levelbuild::Level level;
    std::string error;
    ASSERT_TRUE(levelbuild::ParseLevel(kSmallLevel, level, error)) << error;
    ASSERT_TRUE(tree.WriteFile("Data/Levels/" + name + ".lvl", levelbuild::WriteLevel(level)));
    ASSERT_EQ(Run("InitLevel('" + name + "', false)"), "");
    ASSERT_NE(CPLevel::Instance, nullptr);
  }
  // The small level with its race started and a few passes run.
  void StartSmallRace() {
    LoadSmallLevel();
    ASSERT_EQ(Run("StartLevel()"), "");
    ASSERT_TRUE(CPLevel::Instance->raceUpdater);
    for (int i = 0; i < 3; ++i) {
      clock.AdvanceSeconds(1.0 / 60.0);
      FrameDeltaTime = 1.0f / 60.0f;
      kernel->RunIteration();
    }
  }

  // The level's opponents replaced by new vehicles made to the specs (kept until exit); the k-th is
  // the script global "opponent<k>", counted from 1.
  std::vector<CPVehicle*> SetOpponents(const std::vector<OpponentSpec>& specs) {
    std::vector<CPVehicle*> made;
    CPLevel* level = CPLevel::Instance;
    if (!level) return made;
    level->vehicles.clear();
    for (const OpponentSpec& spec : specs) {
      auto* vehicle = new CPVehicle();
      KeepUntilExit(vehicle);
      vehicle->SetFlags(spec.flags);
      vehicle->SetPosition(spec.position);
      vehicle->damage = spec.damage;
      vehicle->SetModelName(spec.modelName);
      level->vehicles.push_back(vehicle);
      made.push_back(vehicle);
      PushHandle(L, vehicle, HANDLE_GAME_OBJECT);
      lua_setglobal(L, ("opponent" + std::to_string(made.size())).c_str());
    }
    return made;
  }

  // Runs a chunk; "" when it ran, else the error.
  std::string Run(const std::string& code) { return RunChunk(L, code); }
  // The value of an expression as Lua's tostring shows it.
  std::string Eval(const std::string& expression) {
    std::string error = Run("__result = tostring(" + expression + ")");
    if (!error.empty()) return "error: " + error;
    lua_getglobal(L, "__result");
    std::string value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
  }

  // The commands a listener got, oldest first, each as "name:param,param".
  std::vector<std::string> Commands(const std::string& script) {
    std::vector<std::string> out;
    for (const CPRefPtr<CPLuaScript>& listener : listeners) {
      if (listener->Name() != script) continue;
      for (const CPScriptCommand& command : listener->PendingInOrder()) {
        std::string text = command.name + ":";
        for (std::size_t i = 0; i < command.params.size(); ++i)
          text += (i ? "," : "") + command.params[i];
        out.push_back(text);
      }
    }
    return out;
  }

  platform::TempDataTree tree;
  platform::HeadlessSoundDevice* sound = nullptr;  // owned by the process-wide slot
  platform::HeadlessInputSystem devices;
  platform::HeadlessLinkOpener links;
  platform::ManualClock clock;
  BareModelLink models;
  std::unique_ptr<CPMusic> music;
  std::unique_ptr<CNAudio> audio;
  std::unique_ptr<CNInput> input;
  std::unique_ptr<CPGameData> data;
  std::unique_ptr<CPKernel> kernel = std::make_unique<CPKernel>();
  std::unique_ptr<CPScriptManager> manager = std::make_unique<CPScriptManager>();
  std::vector<CPRefPtr<CPLuaScript>> listeners;
  lua_State* L = nullptr;
};

}  // namespace scriptapi_test
