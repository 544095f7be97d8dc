#pragma once
// The records the game data keeps: car set-ups, mission data, lap states, best time-attack runs
// and record-table rows.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One car configuration; every item is named by its catalogue name, "" = none. The field order is
// the order of the eleven values the scripts read and write.
struct CPCarSetup {
  std::array<std::string, 3> weapons;
  std::array<std::string, 2> equipment;
  std::string bumper;
  std::string engine;
  std::string armor;
  std::string superWeapon;
  std::int32_t superWeaponCount = 0;
  std::string mine;

  bool operator==(const CPCarSetup&) const = default;
};

// A name with the range [from, to) of random picks (0 to 99) that choose it.
struct CPWeightedName {
  std::string name;
  std::int32_t from = 0;
  std::int32_t to = 0;
};

// One line of a mission file's first section.
struct CPMissionInfo {
  float value = 0.0f;
  std::int32_t param1 = 0;
  std::int32_t param2 = 0;
  std::int32_t param3 = 0;
  std::vector<CPWeightedName> enemyTypes;
  std::int32_t bonusChance = 0;  // percent
  std::vector<CPWeightedName> bonusKinds;
};

// One line of a mission file's "sources" section.
struct CPEnemySource {
  std::array<float, 3> position{};
  bool side = false;
  float number = 0.0f;  // read from the file; nothing uses it
  std::vector<CPWeightedName> enemyTypes;
};

inline constexpr std::size_t kRoundTimeCount = 20;

// The lap state of one driver.
struct CPRoundState {
  std::int32_t round = 1;  // 1 = first lap
  std::array<float, kRoundTimeCount> roundTimes{};
  std::int32_t progress = -1;
};

// One pose of the player's car in a time-attack run; stored in save games as 68 bytes.
struct CPRunSample {
  std::array<float, 3> position{};
  std::array<float, 4> orientation{};  // x, y, z, w
  std::uint8_t partFlag = 0;           // 1: the part below is "bike", 0: "bike01"
  std::array<float, 4> partOrientation{};
  std::array<float, 4> car2Orientation{};
  float time = 0.0f;

  bool operator==(const CPRunSample&) const = default;
};
inline constexpr std::uint32_t kRunSampleBytes = 68;

// The best time-attack run of one level.
struct CPLevelBest {
  float bestTime = 0.0f;  // seconds, 0 = none
  std::int32_t tag = 4;
  std::string name;
  std::vector<CPRunSample> samples;

  // The samples stay: a reset profile keeps showing the ghost of the last run in memory.
  void Reset() {
    bestTime = 0.0f;
    tag = 4;
    name.clear();
  }
};

// One row of a record table; a default row is the empty one, which sorts after every real time.
struct CPRecordEntry {
  std::string name;
  std::int32_t minutes = 999;
  std::int32_t seconds = 0;
  std::int32_t hundredths = 0;

  bool operator==(const CPRecordEntry&) const = default;
};
