#pragma once
// A temporary data tree with a fresh game data object, the log captured and the settings and
// random generator reset, for the game-data tests.

#include <string>
#include <vector>

#include "Core/Log.h"
#include "Core/Random.h"
#include "Core/Settings.h"
#include "Game/GameData.h"
#include "Platform/Clock/Clock.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/FileSystem/TempDataTree.h"

namespace game_test {

struct GameDataFixture {
  GameDataFixture() {
    ResetSettingVariables();
    ResetEngineRandom();
    CPLog::Instance().SetSink([this](int, const std::string& text) { log.push_back(text); });
  }
  ~GameDataFixture() {
    CPLog::Instance().Reset();
    ResetSettingVariables();
    platform::SetFixedLocalTime(nullptr);
    platform::InjectWriteFault(platform::WriteFault::None);
    platform::SetWriteHalfwayHook(nullptr);
  }

  platform::TempDataTree tree;
  CPGameData data;
  std::vector<std::string> log;
};

}  // namespace game_test
