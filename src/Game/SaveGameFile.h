#pragma once
// The save-game file: profile name, car model name, the local time of saving, races passed,
// points and the best runs of levels 1 to 12. Little-endian; a string is a 32-bit length and its
// bytes. A level's name and samples are stored only when it has samples.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Game/GameDataTypes.h"
#include "Platform/Clock/Clock.h"

class CPFileReader;

struct CPSaveGameLevel {
  float bestTime = 0.0f;
  std::int32_t tag = 0;
  std::string name;
  std::vector<CPRunSample> samples;
};

struct CPSaveGameRecord {
  std::string profileName;
  std::string playerName;
  platform::SystemTime savedAt;
  std::int32_t racesPassed = 0;
  std::int32_t points = 0;
  std::array<CPSaveGameLevel, 12> levels;
};

std::vector<std::uint8_t> EncodeSaveGame(const CPSaveGameRecord& record);
// Reads a whole save from the reader's cursor; false for a file that ends early or claims more
// than it holds (an empty file among them). Nothing is allocated before its size is checked.
bool DecodeSaveGame(CPFileReader& reader, CPSaveGameRecord& record);

// True when the name is "save0.sav" to "save5.sav" without regard to case; slot is its digit.
bool ParseSaveFileName(std::string_view name, int& slot);

// Whether a was saved before b: year, month, day, hour, minute and second, the first difference
// deciding; the day of week and the milliseconds take no part.
bool IsEarlier(const platform::SystemTime& a, const platform::SystemTime& b);
