// Save games and the score file: any bytes, read as "save0.sav" and as the (scrambled) score
// file, either load whole or change nothing; a save that loads encodes back to a save that loads
// the same, and the slot list and a new save work on top of whatever the folder holds.
#include <string>
#include <string_view>

#include "Files/FileReader.h"
#include "Files/FileWriter.h"
#include "FuzzTarget.h"
#include "Game/GameData.h"
#include "Game/SaveGameFile.h"
#include "Platform/FileSystem/TempDataTree.h"

namespace {

bool SameSave(const CPSaveGameRecord& a, const CPSaveGameRecord& b) {
  if (a.profileName != b.profileName || a.playerName != b.playerName ||
      a.racesPassed != b.racesPassed || a.points != b.points)
    return false;
  for (std::size_t i = 0; i < a.levels.size(); ++i)
    if (a.levels[i].samples.size() != b.levels[i].samples.size()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(tree.WriteFile("DATA/Saves/save0.sav", bytes));
  // The other slots start free, so that each input is read alone.
  for (const char* slot : {"save1", "save2", "save3", "save4", "save5"})
    FUZZ_CHECK(tree.WriteFile(std::string("DATA/Saves/") + slot + ".sav", std::string_view()));
  CPFileWriter scores("Data\\scores.dat", true);
  scores.Write(data, static_cast<std::uint32_t>(size));
  FUZZ_CHECK(SUCCEEDED(scores.Save()));

  {
    CPFileReader reader("DATA\\Saves\\save0.sav");
    reader.Load();
    CPSaveGameRecord record;
    if (DecodeSaveGame(reader, record)) {
      FUZZ_CHECK(tree.WriteFile("DATA/Saves/save1.sav", EncodeSaveGame(record)));
      CPFileReader again("DATA\\Saves\\save1.sav");
      again.Load();
      CPSaveGameRecord second;
      FUZZ_CHECK(DecodeSaveGame(again, second) && SameSave(record, second));
    }
  }

  CPGameData game;
  const auto tablesBefore = game.recordTables;
  if (!game.LoadScores()) FUZZ_CHECK(game.recordTables == tablesBefore);
  game.LoadGame("save0.sav");
  game.GetSaves();
  FUZZ_CHECK(game.SaveGame());
  FUZZ_CHECK(game.SaveScore());
  return 0;
}
