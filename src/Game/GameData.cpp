/*
 * Loads the game's text tables, car set-up and difficulty factors from data files, prices a
 * set-up, and keeps the list of bonus objects. The loaders share one pattern: read the file whole,
 * then take it line by line, with an unreadable file handled before any parsing. Loaded values go
 * straight into public members that other code reads directly. Bonus entries pair a counted
 * reference with a handle, so adding, erasing and clearing must keep the two in step.
 */
#include "Game/GameData.h"

#include <algorithm>

#include "Core/Settings.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Game/NumberText.h"
#include "Render/GameObject.h"

CPGameData* GetGameData() { return CPGameData::Instance(); }

CPGameData::CPGameData() {
  for (std::vector<CPRecordEntry>& table : recordTables) table.assign(kRecordTableRows, {});
}

// Bonus objects belong to the level, which may be gone by now: the entries are dropped without
// touching them.
CPGameData::~CPGameData() = default;

void CPGameData::LoadStrings() {
  // Done before the file is opened, so the bests and kill count are reset even when the strings
  // cannot be read.
  for (CPLevelBest& best : levelBests) best.Reset();
  killCount = 0;
  CPFileReader file("Data\\strings.txt");
  if (FAILED(file.Load())) return;
  CPTextReader reader(file.GetData(), file.GetSize());
  std::string line;
  while (reader.ReadLine(line)) {
    CPTokenizer tokens(line, "~", true);
    std::string key;
    std::string text;
    tokens.NextToken(key);
    tokens.NextToken(text);
    strings[key] = text;
  }
}

void CPGameData::LoadPlayer() {
  CPFileReader file("DATA\\player.dat");
  if (FAILED(file.Load())) {
    carSetup = CPCarSetup{};
    CommitCarSetup();
    return;
  }
  // Lines missing from a short file stay empty, just like those reading "none".
  std::array<std::string, 11> lines;
  CPTextReader reader(file.GetData(), file.GetSize());
  for (std::string& line : lines) {
    if (!reader.ReadLine(line)) break;
    if (line == "none") line.clear();
  }
  // The file's line order differs from the field order of CPCarSetup: the mine is the fourth line
  // here but the last field there.
  CPCarSetup setup;
  setup.weapons = {lines[0], lines[1], lines[2]};
  setup.mine = lines[3];
  setup.armor = lines[4];
  setup.bumper = lines[5];
  setup.engine = lines[6];
  setup.superWeapon = lines[7];
  setup.superWeaponCount = TextToInt(lines[8]);
  setup.equipment = {lines[9], lines[10]};
  carSetup = setup;
  CommitCarSetup();
}

float CPGameData::SumItemValues(const CPCarSetup& setup) const {
  float sum = 0.0f;
  for (const std::string& weapon : setup.weapons)
    if (!weapon.empty()) sum += static_cast<float>(weaponCatalog.Get(weapon).price);
  for (const std::string& item : setup.equipment)
    if (!item.empty()) sum += static_cast<float>(equipmentCatalog.Get(item).price);
  sum += static_cast<float>(armorCatalog.Get(setup.armor).price);
  sum += static_cast<float>(bumperCatalog.Get(setup.bumper).price);
  if (!setup.engine.empty()) sum += static_cast<float>(engineCatalog.Get(setup.engine).price);
  if (!setup.mine.empty()) sum += static_cast<float>(mineCatalog.Get(setup.mine).price);
  // Super weapons are priced per piece: a price of 50 with a count of 3 adds 150.
  if (!setup.superWeapon.empty())
    sum += static_cast<float>(superWeaponCatalog.Get(setup.superWeapon).price) *
           static_cast<float>(setup.superWeaponCount);
  return sum;
}

void CPGameData::LoadDifficulty() {
  if (SettingCamSpeed != 0 && difficultMode) {
    firstCoefficient = damageFactor = bonusFactor = timeFactor = 1.0f;
    return;
  }
  CPFileReader file("DATA\\coeff.dat");
  if (FAILED(file.Load())) return;
  CPTextReader reader(file.GetData(), file.GetSize());
  // A short file keeps the values it does not list.
  std::string line;
  // The file's lines carry no names, so this order decides which factor each line sets.
  for (float* coefficient : {&firstCoefficient, &damageFactor, &bonusFactor, &timeFactor}) {
    if (!reader.ReadLine(line)) break;
    *coefficient = TextToFloat(line);
  }
}

void CPGameData::Clear() {
  playerRound = CPRoundState{};
  aiPositions.Clear();
  opponentRounds.Clear();
  ClearBonuses();
}

void CPGameData::AddBonus(CPRefObject* object, std::int32_t number) {
  if (!object) return;
  // Objects the engine drops have no handle yet: one is made so that their end is seen.
  const std::uint32_t kind = dynamic_cast<CPGameObject*>(object) ? HANDLE_GAME_OBJECT : HANDLE_NONE;
  const CPHandleId handle = CPHandleTable::IdOf(object, kind);
  if (handle == 0) return;
  // Counted only once a handle exists, so an early return leaves no reference behind; EraseBonus
  // or ClearBonuses gives it back.
  object->AddRef();
  bonusList.push_back({object, number, handle});
}

void CPGameData::EraseBonus(CPRefObject* object) {
  auto found = std::find_if(bonusList.begin(), bonusList.end(), [&](const CPBonusEntry& entry) {
    // The address alone is not enough, since a new object may reuse that of a deleted one; Live()
    // also compares the handle.
    return entry.object == object && entry.Live();
  });
  if (found == bonusList.end()) return;
  found->object->Release();
  bonusList.erase(found);
}

void CPGameData::ClearBonuses() {
  // Entries whose object is already deleted are skipped, as calling Release on them would touch
  // freed memory.
  for (CPBonusEntry& entry : bonusList)
    if (CPRefObject* object = entry.Live()) object->Release();
  bonusList.clear();
}
