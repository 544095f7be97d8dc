// The game's data files: "items.txt", a mission file, "player.dat", "coeff.dat" and
// "strings.txt", one after another in the input, separated by zero bytes. Any bytes load without
// a fault; the set-up's price and the enemy sources' weighted picks are then safe to ask for.
#include <string>
#include <string_view>

#include "Core/Random.h"
#include "Core/Settings.h"
#include "FuzzTarget.h"
#include "Game/GameData.h"
#include "Platform/FileSystem/TempDataTree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  const char* const files[] = {"Data/items.txt", "Data/Levels/mission.txt", "DATA/player.dat",
                               "DATA/coeff.dat", "Data/strings.txt"};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* file : files) {
    const std::size_t end = rest.find('\0');
    FUZZ_CHECK(tree.WriteFile(file, rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  ResetSettingVariables();
  ResetEngineRandom();

  CPGameData game;
  game.LoadItems();
  game.LoadStrings();
  CPSourcePositions positions(16);
  positions["north"] = {1, 2, 3};
  game.LoadMissionInfo("mission.txt", &positions);
  game.LoadPlayer();
  FUZZ_CHECK(game.carSetup == game.realCarSetup);
  game.SumItemValues(game.carSetup);
  for (const CPCarSetup& preset : game.presetSetups) game.SumItemValues(preset);
  game.LoadDifficulty();
  game.difficultMode = true;
  game.LoadDifficulty();
  game.enemySources.ForEach([](const std::string&, const std::vector<CPEnemySource>& sources) {
    for (const CPEnemySource& source : sources)
      for (int pick : {0, 50, 99}) PickWeightedName(source.enemyTypes, pick);
  });
  return 0;
}
