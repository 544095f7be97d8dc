// The shop's weapons in the real program on the demo tree: the player's car on level1's start line
// fires each weapon sold 20 times at an opponent parked at the distance the weapon's shop text
// names, aimed at the opponent and aimed by the demo's own car script; the super weapons go off
// 20 times with the opponent just within the reach their text names.
// Weapons/weapon_range.lua (beside this file) drives the run as the demo's "main".

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "App/ProgramRunner.h"
#include "App/Weapons/WeaponRangeTree.h"

namespace {

struct RangeCase {
  const char* weapon;
  int distance;    // from the player's car to the opponent's centre, as the shop text names it
  int waitFrames;  // for one shot to land
  int minHits;     // of 20
};

// The distances of each weapon's shop text (strings.txt): the light gun, the shotgun and the
// flame thrower "up to" theirs, the rocket launcher both ends of "5 to 25", the bombs "within"
// theirs. A shotgun burst hits when one of its pellets does.
const RangeCase kCases[] = {
    {"lgun", 20, 40, 18},       {"shotgun", 8, 40, 16},      {"rlauncher", 5, 260, 18},
    {"rlauncher", 25, 260, 18}, {"firethrower", 10, 80, 18}, {"bomb", 25, 10, 20},
    {"bomb2", 40, 10, 20},
};

// Runs every case with the aim given ("target": the harness aims at the opponent and the car's
// own script does nothing; "script": the demo's car script aims and fires through its key
// actions) and returns the hits by "<weapon> <distance>".
std::map<std::string, int> RunCases(const std::string& aim) {
  std::map<std::string, int> hits;
  std::set<int> distances;
  std::string cases;
  for (const RangeCase& c : kCases) {
    distances.insert(c.distance);
    cases += std::string(c.weapon) + " " + std::to_string(c.distance) + " " + aim + " " +
             std::to_string(c.waitFrames) + "\n";
  }
  platform::TempDataTree tree;
  const std::string prepared =
      weaponrange::PrepareRangeTree(tree, distances, cases, /*quietCar=*/aim == "target");
  EXPECT_EQ(prepared, "");
  if (!prepared.empty()) return hits;

  const apptest::Run run = apptest::RunProgram(tree, {"--fixed-step=0.0166667", "--seed=1"}, "", "",
                                               /*logToStderr=*/true, /*onScreen=*/false,
                                               /*timeoutSeconds=*/1500);
  const std::string results = tree.ReadFile("weapons.txt").value_or("");
  EXPECT_NE(results.find("end\n"), std::string::npos) << results << run.log;
  std::istringstream lines(results);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string weapon, distance, lineAim;
    int count = -1;
    if (fields >> weapon >> distance >> lineAim >> count) {
      hits[weapon + " " + distance] = count;
      EXPECT_EQ(line.find("no player"), std::string::npos) << line;
    }
  }
  return hits;
}

void ExpectHits(const std::string& aim) {
  const std::map<std::string, int> hits = RunCases(aim);
  for (const RangeCase& c : kCases) {
    const std::string key = std::string(c.weapon) + " " + std::to_string(c.distance);
    const auto found = hits.find(key);
    ASSERT_NE(found, hits.end()) << key;
    ::testing::Test::RecordProperty(
        std::string(c.weapon) + "_" + std::to_string(c.distance) + "_" + aim, found->second);
    EXPECT_GE(found->second, c.minHits) << key << " aimed by " << aim << ": hits of 20";
  }
}

TEST(WeaponRangeEndToEnd, AimedAtTheParkedOpponentEveryWeaponHitsWhereItsShopTextSays) {
  if (!std::getenv("KELVANE_TEST_SOURCE_DIR")) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  ExpectHits("target");
}

TEST(WeaponRangeEndToEnd, AimedByTheDemoCarScriptEveryWeaponHitsWhereItsShopTextSays) {
  if (!std::getenv("KELVANE_TEST_SOURCE_DIR")) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  ExpectHits("script");
}

}  // namespace
