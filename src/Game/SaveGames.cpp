// The six save slots "save0.sav" to "save5.sav" in "DATA\Saves".

#include <cstdio>

#include "Core/Log.h"
#include "Files/FileReader.h"
#include "Files/FileWriter.h"
#include "Game/GameData.h"
#include "Game/SaveGameFile.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Script/PlayerNotice.h"

namespace {

constexpr const char* kSaveFolder = "DATA\\Saves";

std::string SlotFileName(int slot) {
  char name[16];
  std::snprintf(name, sizeof name, "save%d.sav", slot);
  return name;
}

// The whole save in a slot, or nothing for a slot that is missing, empty or not a whole save:
// such a slot counts as free.
std::optional<CPSaveGameRecord> ReadSlot(const std::string& folder, int slot) {
  CPFileReader file(folder + "\\" + SlotFileName(slot));
  CPSaveGameRecord record;
  if (FAILED(file.Load()) || !DecodeSaveGame(file, record)) return std::nullopt;
  return record;
}

}  // namespace

void CPGameData::ResetForLoad(std::string_view profile) {
  currentSaveSlot = -1;
  currentMission = 1;
  points = 0;
  for (std::size_t i = 0; i < kSavedLevelCount; ++i) levelBests[i].Reset();
  profileName = profile;
}

bool CPGameData::WriteSaveFile(std::string_view name) {
  int slot = 0;
  if (!ParseSaveFileName(name, slot)) return false;
  return WriteSlot(slot);
}

bool CPGameData::WriteSlot(int slot) {
  CPSaveGameRecord record;
  record.profileName = profileName;
  record.playerName = playerName;
  record.savedAt = platform::LocalTime();
  record.racesPassed = racesPassed;
  record.points = points;
  for (std::size_t i = 0; i < kSavedLevelCount; ++i) {
    const CPLevelBest& best = levelBests[i];
    record.levels[i] = {best.bestTime, best.tag, best.name, best.samples};
  }
  std::vector<std::uint8_t> bytes = EncodeSaveGame(record);

  std::string path = std::string(kSaveFolder) + "\\" + SlotFileName(slot);
  CPFileWriter writer(path);
  bool written = platform::MakeFolder(kSaveFolder) &&
                 SUCCEEDED(writer.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) &&
                 SUCCEEDED(writer.Save());
  if (!written) {
    TellPlayerWriteFailed(path);
    return false;
  }
  platform::RemoveStaleWriteTemporaries(kSaveFolder);
  return true;
}

int CPGameData::ChooseSaveSlot() const {
  // The first free slot; when all six hold saves, the one saved earliest (the lowest of equals).
  int oldest = 0;
  platform::SystemTime oldestTime;
  for (int slot = 0; slot < kSaveSlotCount; ++slot) {
    std::optional<CPSaveGameRecord> record = ReadSlot(kSaveFolder, slot);
    if (!record) return slot;
    if (slot == 0 || IsEarlier(record->savedAt, oldestTime)) {
      oldestTime = record->savedAt;
      oldest = slot;
    }
  }
  return oldest;
}

bool CPGameData::SaveGame() {
  if (currentSaveSlot >= 0 && currentSaveSlot < kSaveSlotCount) return WriteSlot(currentSaveSlot);
  int slot = ChooseSaveSlot();
  if (!WriteSlot(slot)) return false;
  currentSaveSlot = slot;
  return true;
}

bool CPGameData::SaveNewProfile() {
  // A slot that holds a profile of the same name is another player's progress, not this one's:
  // the new profile takes a free slot like any other (slot 0 first).
  int slot = ChooseSaveSlot();
  if (!WriteSlot(slot)) return false;
  currentSaveSlot = slot;
  return true;
}

bool CPGameData::LoadGame(std::string_view name) {
  int slot = 0;
  if (!ParseSaveFileName(name, slot)) return false;
  std::optional<CPSaveGameRecord> record = ReadSlot(kSaveFolder, slot);
  if (!record) return false;
  ResetForLoad(record->profileName);
  currentSaveSlot = slot;
  playerName = record->playerName;
  racesPassed = record->racesPassed;
  points = record->points;
  for (std::size_t i = 0; i < kSavedLevelCount; ++i) {
    CPSaveGameLevel& level = record->levels[i];
    CPLevelBest& best = levelBests[i];
    best.bestTime = level.bestTime;
    best.tag = level.tag;
    // A level saved without a run keeps the samples in memory, as a reset does.
    if (level.samples.empty()) continue;
    best.name = std::move(level.name);
    best.samples = std::move(level.samples);
  }
  return true;
}

bool CPGameData::DeleteSave(std::string_view name) {
  int slot = 0;
  if (!ParseSaveFileName(name, slot)) return false;
  std::string path = "data\\saves\\" + SlotFileName(slot);
  CPFileWriter writer(path);
  if (SUCCEEDED(writer.Save())) return true;
  TellPlayerWriteFailed(path);
  return false;
}

std::array<std::string, kSaveSlotCount> CPGameData::GetSaves() const {
  std::array<std::string, kSaveSlotCount> names;
  for (int slot = 0; slot < kSaveSlotCount; ++slot)
    if (std::optional<CPSaveGameRecord> record = ReadSlot("data\\saves", slot))
      names[static_cast<std::size_t>(slot)] = record->profileName;
  return names;
}
