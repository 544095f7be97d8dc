#pragma once
// The weapon-range runs' level: level1 with an opponent parked straight ahead of the player's
// start, written into a copied demo tree for Weapons/weapon_range.lua to race on.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "App/ProgramRunner.h"
#include "LevelBuild.h"

namespace rangelevel {

// A file of the source tree, empty when it cannot be read.
inline std::string ReadSource(const std::string& relative) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(source ? source : ".") / relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// level1 with the opponent "subaru1" (the level's first opponent start) `distance` units straight
// ahead of the player's start, the other two well behind it and the turret taken away, as
// Data/Levels/range_<distance>.lvl.
inline bool WriteRangeLevel(platform::TempDataTree& tree, int distance) {
  levelbuild::Level level;
  std::string error;
  if (!levelbuild::ParseLevel(ReadSource("tools/levelbuild/demo_level1.txt"), level, error))
    return false;
  std::vector<levelbuild::Object> kept;
  for (levelbuild::Object object : level.objects) {
    if (object.name.rfind("turret", 0) == 0) continue;
    if (object.name == "enemy1") object.position = {170.0f, static_cast<float>(distance), 0.5f};
    if (object.name == "enemy2") object.position = {162.0f, -45.0f, 0.5f};
    if (object.name == "enemy3") object.position = {170.0f, -50.0f, 0.5f};
    kept.push_back(object);
  }
  level.objects = kept;
  return tree.WriteFile("Data/Levels/range_" + std::to_string(distance) + ".lvl",
                        levelbuild::WriteLevel(level));
}

// The copied tree's "main" becomes weapon_range.lua; with a car script that does nothing the
// harness alone aims (aim "target").
inline bool InstallRangeHarness(platform::TempDataTree& tree, bool quietCar) {
  if (!tree.WriteFile("Data/Scripts/main.lua", ReadSource("tests/App/Weapons/weapon_range.lua")))
    return false;
  return !quietCar || tree.WriteFile("Data/Scripts/jeep.lua",
                                     "while true do\n  while SetNextCommand(globalObject) do end\n"
                                     "  Update()\nend\n");
}

}  // namespace rangelevel
