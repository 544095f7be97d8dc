#pragma once
// The game data: the player's progress and the game's tables for the whole run. The race, the
// vehicles and the script functions read and write its members directly; the operations here load
// its data files, keep the record tables and read and write the save games.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/HashMap.h"
#include "Core/RefObject.h"
#include "Core/Singleton.h"
#include "Game/GameDataTypes.h"
#include "Game/ItemCatalog.h"
#include "Script/HandleTable.h"

// An object the scripts keep in the bonus list, with its number; the entry holds a counted
// reference to the object. Whoever deletes the object (a level, a lightning that ends), the entry
// learns it through the object's handle, which retires with it: Live() then reads null.
struct CPBonusEntry {
  CPRefObject* object = nullptr;
  std::int32_t number = 0;
  CPHandleId handle = 0;

  CPRefObject* Live() const {
    return object && CPHandleTable::KnownId(object) == handle ? object : nullptr;
  }
};

using CPSourcePositions = CPHashMap<std::array<float, 3>>;

inline constexpr int kRecordTableCount = 6;
inline constexpr std::size_t kRecordTableRows = 7;
inline constexpr std::size_t kLevelBestCount = 15;
// Levels 1 to 12 are kept in save games.
inline constexpr std::size_t kSavedLevelCount = 12;
inline constexpr int kSaveSlotCount = 6;

// The record row of a lap time: whole minutes and seconds and the truncated hundredths.
CPRecordEntry RecordEntryFromLapTime(float seconds, const std::string& name);

// The name whose range holds the pick (0 to 99), or "" when none does.
std::string PickWeightedName(const std::vector<CPWeightedName>& names, int pick);
// As above with the pick drawn from the engine's random generator.
std::string PickWeightedName(const std::vector<CPWeightedName>& names);

class CPGameData : public CPSingleton<CPGameData> {
 public:
  CPGameData();
  virtual ~CPGameData();

  // Resets the best runs and the kill count, then reads "Data\strings.txt": each line is key "~"
  // text (double quotes group); a later line of a key wins; a line without "~" is a key with an
  // empty text. A file that cannot be read leaves the table as it was.
  void LoadStrings();
  // Subscript reading: a missing key becomes an empty entry.
  std::string& String(std::string_view key) { return strings[key]; }
  const std::string& GetText(std::string_view key) { return strings[key]; }

  // Fills the seven catalogues and the preset set-ups from "Data\items.txt", one item per line:
  // kind, name, name key, price, the kind's numbers, text key, unlocking mission; "preset" lines
  // carry the eleven set-up values ("none" = empty). File order is the shop order; a later line of
  // a kind and name replaces the earlier record. Lines of the wrong length are skipped and
  // logged. A missing file leaves the catalogues as they are.
  void LoadItems();

  // Reads "Data\Levels\<name>" into checkpointInfos and enemySources. Sources take their
  // positions from the level's map (unknown names as its subscript yields them); without a level
  // they stand at the origin.
  void LoadMissionInfo(std::string_view name, CPSourcePositions* sourcePositions = nullptr);

  // "DATA\player.dat" into carSetup, then committed; an unreadable file installs the empty set-up.
  void LoadPlayer();
  void CommitCarSetup() { realCarSetup = carSetup; }
  // The shop price of a set-up.
  float SumItemValues(const CPCarSetup& setup) const;
  // The four coefficients from "DATA\coeff.dat", or all 1.0 when the difficulty setting is not 0
  // and difficultMode is set.
  void LoadDifficulty();
  // Resets the lap state, the opponents' positions and the bonus list; the rest stays.
  void Clear();

  void AddBonus(CPRefObject* object, std::int32_t number);
  // Releases and removes the first entry holding the object.
  void EraseBonus(CPRefObject* object);
  void ClearBonuses();

  // Record tables are numbered 1 to 6; other numbers refuse the entry and read as empty.
  bool CheckRecord(int table, const CPRecordEntry& entry);
  const std::vector<CPRecordEntry>& GetRecords(int table) const;
  // The player's best lap of the race as a record row, named after the profile; nothing when no
  // lap was driven.
  std::optional<CPRecordEntry> PlayerLapRecord() const;
  // Writes every table to "Data\scores.dat" (scrambled); false, with the old file kept, on failure.
  bool SaveScore() const;
  // Reads "Data\scores.dat" back; a file that is missing or does not hold six whole tables of
  // seven rows changes nothing.
  bool LoadScores();

  // Save games: "save0.sav" to "save5.sav" in "DATA\Saves". Names given by scripts are accepted
  // only in that form (any case); others do nothing and return false.
  // Writes the profile into its slot, choosing one when it has none.
  bool SaveGame();
  bool WriteSaveFile(std::string_view name);
  // A new profile's first save, into the slot SaveGame would choose (the first free one), whatever
  // names the others hold.
  bool SaveNewProfile();
  // Reads a save into the game data; a file that is missing or not a whole save changes nothing.
  bool LoadGame(std::string_view name);
  void ResetForLoad(std::string_view profile);
  // Leaves the slot's file empty (0 bytes).
  bool DeleteSave(std::string_view name);
  // The profile name stored in each slot, "" for a free or unreadable one.
  std::array<std::string, kSaveSlotCount> GetSaves() const;

  std::int32_t transportCount = 0;
  std::vector<CPBonusEntry> bonusList;
  std::array<std::vector<CPRecordEntry>, kRecordTableCount> recordTables;
  CPItemCatalog<CPWeaponInfo> weaponCatalog{"weapon"};
  CPItemCatalog<CPMineInfo> mineCatalog{"mine"};
  CPItemCatalog<CPSuperWeaponInfo> superWeaponCatalog{"superweapon"};
  CPItemCatalog<CPBumperInfo> bumperCatalog{"bumper"};
  CPItemCatalog<CPEquipmentInfo> equipmentCatalog{"equipment"};
  CPItemCatalog<CPArmorInfo> armorCatalog{"armor"};
  CPItemCatalog<CPEngineInfo> engineCatalog{"engine"};
  CPCarSetup carSetup;
  CPCarSetup realCarSetup;
  float money = 0.0f;
  std::vector<CPMissionInfo> checkpointInfos;
  CPHashMap<std::vector<CPEnemySource>> enemySources{100};
  CPHashMap<std::string> strings{100};
  std::int32_t currentMission = 1;
  std::vector<CPCarSetup> presetSetups;
  float firstCoefficient = 1.0f;
  float damageFactor = 1.0f;
  float bonusFactor = 1.0f;
  float timeFactor = 1.0f;
  std::int32_t killCount = 0;
  bool difficultMode = false;
  std::int32_t currentSaveSlot = -1;
  std::int32_t racesPassed = 1;
  CPRoundState playerRound;
  std::string playerName;
  std::string profileName;
  CPHashMap<std::array<float, 2>> aiPositions{100};
  CPHashMap<CPRoundState> opponentRounds{100};
  std::int32_t roundsNumber = 0;
  std::int32_t playerType = 0;
  float roundTime = 0.0f;
  float levelTimer = 0.0f;
  std::int32_t maxAbilityCount = 0;
  std::int32_t mana = 0;
  bool levelStarted = false;
  std::array<CPLevelBest, kLevelBestCount> levelBests;
  std::int32_t points = 0;
  bool singleRace = false;
  bool timeAttack = false;

 private:
  int ChooseSaveSlot() const;
  bool WriteSlot(int slot);
};

CPGameData* GetGameData();
