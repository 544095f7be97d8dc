#pragma once
// The data tree of a weapon-range run: the demo tree with weapon_range.lua (beside this file) as
// its "main", level1 rebuilt with the opponent "subaru1" parked ahead of the player's start, and
// the cases the script reads. Shared by the program tests that fire at a parked opponent.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "App/ProgramRunner.h"
#include "LevelBuild.h"

namespace weaponrange {

inline std::string ReadSource(const std::string& relative) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(source ? source : ".") / relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// level1 with the opponent "subaru1" (the level's first opponent start) `distance` units straight
// ahead of the player's start, the other two well behind it and the turret taken away.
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

// Lays out the run: the demo tree, the script, a level for each distance and the case lines.
// `quietCar` gives the car a script that does nothing, for runs where the script aims. Empty
// when it worked, else what failed.
inline std::string PrepareRangeTree(platform::TempDataTree& tree, const std::set<int>& distances,
                                    const std::string& cases, bool quietCar) {
  const std::optional<std::string> copied = apptest::CopyDemoTree(tree);
  if (!copied) return "KELVANE_TEST_SOURCE_DIR is not set";
  if (!copied->empty()) return "demo copy: " + *copied;
  if (!tree.WriteFile("Data/Scripts/main.lua", ReadSource("tests/App/Weapons/weapon_range.lua")))
    return "main.lua";
  if (quietCar && !tree.WriteFile("Data/Scripts/jeep.lua",
                                  "while true do\n  while SetNextCommand(globalObject) do end\n"
                                  "  Update()\nend\n"))
    return "jeep.lua";
  for (int distance : distances)
    if (!WriteRangeLevel(tree, distance)) return "level at " + std::to_string(distance);
  if (!tree.WriteFile("weapon_cases.txt", cases)) return "weapon_cases.txt";
  return "";
}

}  // namespace weaponrange
