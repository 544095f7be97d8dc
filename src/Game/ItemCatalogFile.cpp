// "Data\items.txt": the seven item catalogues and the preset set-ups.

#include <tuple>
#include <type_traits>

#include "Core/Log.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Game/GameData.h"
#include "Game/NumberText.h"

namespace {

using Tokens = std::vector<std::string>;

// kind, name, name key, price, ..., text key, unlocking mission.
constexpr std::size_t kItemFixedTokens = 6;
// The kind, three weapons, two pieces of equipment, bumper, engine, armour, super weapon with its
// count, and mine.
constexpr std::size_t kPresetTokens = 12;

// Taken from the type of Numbers() alone, so a number added there also lengthens the line
// expected: the 8 of a weapon make 14 tokens, the 0 of a super weapon 6.
template <typename Record>
constexpr std::size_t NumberCount() {
  return std::tuple_size_v<decltype(std::declval<Record&>().Numbers())>;
}

template <typename Record>
bool LoadItem(CPItemCatalog<Record>& catalog, const Tokens& tokens) {
  if (tokens.size() != kItemFixedTokens + NumberCount<Record>()) return false;
  Record record;
  record.nameKey = tokens[2];
  record.price = TextToInt(tokens[3]);
  // For a weapon the numbers take tokens 4 to 11, the text key 12 and the mission 13. The exact
  // length check above keeps each of these indices valid.
  std::size_t next = 4;
  // Numbers() yields references into the record, and the comma fold reads them strictly left to
  // right, so the order in the tie is the order in the file.
  std::apply(
      [&](auto&... numbers) {
        [[maybe_unused]] auto read = [&](auto& number) {
          using Number = std::remove_reference_t<decltype(number)>;
          if constexpr (std::is_same_v<Number, float>)
            number = TextToFloat(tokens[next++]);
          else
            number = TextToInt(tokens[next++]);
        };
        (read(numbers), ...);
      },
      record.Numbers());
  record.textKey = tokens[next++];
  record.unlockMission = TextToInt(tokens[next]);
  catalog.Set(tokens[1], record);
  return true;
}

// An empty name stands for a slot left free; a catalogue's Get does not log it as missing.
std::string ItemName(const std::string& token) { return token == "none" ? std::string() : token; }

// Presets have no key, so each valid line adds one, and the names are not looked up in the
// catalogues here.
bool LoadPreset(std::vector<CPCarSetup>& presets, const Tokens& tokens) {
  if (tokens.size() != kPresetTokens) return false;
  CPCarSetup setup;
  setup.weapons = {ItemName(tokens[1]), ItemName(tokens[2]), ItemName(tokens[3])};
  setup.equipment = {ItemName(tokens[4]), ItemName(tokens[5])};
  setup.bumper = ItemName(tokens[6]);
  setup.engine = ItemName(tokens[7]);
  setup.armor = ItemName(tokens[8]);
  setup.superWeapon = ItemName(tokens[9]);
  setup.superWeaponCount = TextToInt(tokens[10]);
  setup.mine = ItemName(tokens[11]);
  presets.push_back(setup);
  return true;
}

}  // namespace

void CPGameData::LoadItems() {
  CPFileReader file("Data\\items.txt");
  // Clearing starts only once the file is loaded, so a failed read keeps the catalogues as they
  // were.
  if (FAILED(file.Load())) return;
  weaponCatalog.Clear();
  mineCatalog.Clear();
  superWeaponCatalog.Clear();
  bumperCatalog.Clear();
  equipmentCatalog.Clear();
  armorCatalog.Clear();
  engineCatalog.Clear();
  presetSetups.clear();

  const struct {
    const char* kind;
    bool (*load)(CPGameData& data, const Tokens& tokens);
  } kinds[] = {
      {"weapon", [](CPGameData& d, const Tokens& t) { return LoadItem(d.weaponCatalog, t); }},
      {"mine", [](CPGameData& d, const Tokens& t) { return LoadItem(d.mineCatalog, t); }},
      {"superweapon",
       [](CPGameData& d, const Tokens& t) { return LoadItem(d.superWeaponCatalog, t); }},
      {"bumper", [](CPGameData& d, const Tokens& t) { return LoadItem(d.bumperCatalog, t); }},
      {"equipment", [](CPGameData& d, const Tokens& t) { return LoadItem(d.equipmentCatalog, t); }},
      {"armor", [](CPGameData& d, const Tokens& t) { return LoadItem(d.armorCatalog, t); }},
      {"engine", [](CPGameData& d, const Tokens& t) { return LoadItem(d.engineCatalog, t); }},
      {"preset", [](CPGameData& d, const Tokens& t) { return LoadPreset(d.presetSetups, t); }},
  };

  CPTextReader reader(file.GetData(), file.GetSize());
  std::string line;
  Tokens tokens;
  while (reader.ReadLine(line)) {
    tokens.clear();
    CPTokenizer tokenizer(line, " ", true);
    for (std::string token; tokenizer.NextToken(token);) tokens.push_back(token);
    // Stays false for an empty line, an unknown kind or a wrong token count; the line is then
    // logged and reading goes on.
    bool loaded = false;
    for (const auto& kind : kinds)
      if (!tokens.empty() && tokens[0] == kind.kind) loaded = kind.load(*this, tokens);
    if (!loaded) CPLog::Instance().Print(0, "Data\\items.txt: line skipped: %s\n", line.c_str());
  }
}
