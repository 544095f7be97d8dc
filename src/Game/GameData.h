#pragma once
// The game data: the tables the game keeps for the whole program, created at start-up. Only the
// string table exists so far; the rest of the game world fills in the other members.

#include <string>

#include "Core/HashMap.h"
#include "Core/Singleton.h"

class CPGameData : public CPSingleton<CPGameData> {
 public:
  CPGameData() = default;
  virtual ~CPGameData() = default;

  // Reads "Data\strings.txt": each line is key "~" text (double quotes group); a later line of a
  // key wins; a line without "~" is a key with an empty text. A file that cannot be read leaves
  // the table as it was.
  void LoadStrings();

  // Subscript reading, as the interface loader does: a missing key becomes an empty entry.
  std::string& String(const std::string& key) { return strings[key]; }

  CPHashMap<std::string> strings{100};
};

CPGameData* GetGameData();
