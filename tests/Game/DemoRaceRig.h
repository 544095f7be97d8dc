// The program's pieces for races on a copy of the demo tree, as one run of the game keeps them:
// the game's links, the car physics, the real render-object loader, the kernel, the demo's race
// scripts (as listeners: nothing runs their files), the game data and the AI task, on a manual
// clock. They go in the order the program takes them down, after whatever level is still loaded.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/Random.h"
#include "Core/Settings.h"
#include "Game/AITask.h"
#include "Game/CarPhysics.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/LevelRenderLink.h"
#include "Platform/Clock/Clock.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Render/Camera.h"
#include "Render/RenderObjectLoader.h"
#include "Script/LuaScript.h"
#include "Script/ScriptManager.h"
#include "app/GameLinks.h"

namespace gametest {

inline constexpr float kFrameSeconds = 1.0f / 60.0f;

class DemoRaceRig {
 public:
  // Makes the render link the level talks to, in front of the game's own.
  using RenderLinkWrapper =
      std::function<std::unique_ptr<CPLevelRenderLink>(CPLevelRenderLink& game)>;

  explicit DemoRaceRig(const RenderLinkWrapper& wrapRenderLink = nullptr) {
    if (const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR")) {
      std::error_code error;
      std::filesystem::copy(std::filesystem::path(source) / "demo/Data",
                            std::filesystem::path(tree.Root()) / "Data",
                            std::filesystem::copy_options::recursive, error);
      copyError = error ? error.message() : std::string();
    } else {
      copyError = "KELVANE_TEST_SOURCE_DIR is not set";
    }
    ResetSettingVariables();
    ResetFrameValues();
    ResetEngineRandom();
    AppActive = true;
    platform::SetClock(&clock);
    links = InstallGameLinks();
    if (wrapRenderLink) {
      renderLink = wrapRenderLink(LevelRenderLink());
      SetLevelRenderLink(renderLink.get());
    }
    physics = MakeGamePhysics();
    loader = std::make_unique<CPRenderObjectLoader>();
    kernel = std::make_unique<CPKernel>();
    scripts = std::make_unique<CPScriptManager>();
    for (const char* name : {"gamemenu", "game_interface", "jeep", "main"}) {
      auto* script = new CPLuaScript();
      script->SetName(name);
      script->Start();
      scripts->RegisterScript(script, {name});
      listeners.push_back(script);
    }
    data = std::make_unique<CPGameData>();
    data->playerName = "democar";
    ai = std::make_unique<AI_Task>();
  }

  ~DemoRaceRig() {
    DeleteLevel();
    // The kernel holds the race's tasks: it goes before them.
    kernel.reset();
    ai.reset();
    physics.reset();
    // Kept last, so the player's car, which holds its "jeep", goes first.
    for (const CPRefPtr<CPLuaScript>& script : listeners) KeepUntilExit(script.Get());
    listeners.clear();
    scripts.reset();
    loader.reset();
    data.reset();
    if (renderLink) {
      SetLevelRenderLink(nullptr);
      renderLink.reset();
    }
    links.reset();
    DeleteKeptObjects();
    platform::SetClock(nullptr);
    CPPerspectiveCamera::ResetCurrent();
    ResetLevelShadowMatrix();
    ResetSettingVariables();
    ResetFrameValues();
  }

  DemoRaceRig(const DemoRaceRig&) = delete;
  DemoRaceRig& operator=(const DemoRaceRig&) = delete;

  // One pass of the program's loop, a sixtieth of a second on the clock.
  void Frame() {
    clock.AdvanceSeconds(kFrameSeconds);
    ++FrameNumber;
    FrameSpawnCount = 0;
    FrameDeltaTime = kFrameSeconds * TimeScale;
    kernel->RunIteration();
  }

  // Empty when the demo tree was copied.
  std::string copyError;
  platform::TempDataTree tree;
  platform::ManualClock clock;
  std::shared_ptr<void> links;
  std::unique_ptr<CPLevelRenderLink> renderLink;
  std::shared_ptr<CPPhysics> physics;
  std::unique_ptr<CPRenderObjectLoader> loader;
  std::unique_ptr<CPKernel> kernel;
  std::unique_ptr<CPScriptManager> scripts;
  std::vector<CPRefPtr<CPLuaScript>> listeners;
  std::unique_ptr<CPGameData> data;
  std::unique_ptr<AI_Task> ai;
};

}  // namespace gametest
