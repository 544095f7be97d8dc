// Mission files: the checkpoint records of a race and its enemy sources.

#include <algorithm>
#include <limits>

#include "Core/Random.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Game/GameData.h"
#include "Game/NumberText.h"

namespace {

// "name,weight;name,weight;...": consecutive ranges from 0, each as wide as its weight.
std::vector<CPWeightedName> ParseWeightedNames(const std::string& text) {
  std::vector<CPWeightedName> names;
  std::int64_t from = 0;
  CPTokenizer items(text, ";");
  for (std::string item; items.NextToken(item);) {
    CPTokenizer parts(item, ",");
    std::string name;
    std::string weight;
    parts.NextToken(name);
    parts.NextToken(weight);
    // Wide enough that no sum of 32-bit weights overflows; ranges beyond 0..99 never match anyway.
    std::int64_t to = from + TextToInt(weight);
    auto clamp = [](std::int64_t v) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(
          v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    };
    names.push_back({name, clamp(from), clamp(to)});
    from = to;
  }
  return names;
}

// The line's fields split at single spaces; two spaces make an empty field. Missing fields read as
// empty.
std::vector<std::string> SplitFields(const std::string& line, std::size_t count) {
  // Sized up front, so callers can index all the fields they asked for even when the line is
  // short.
  std::vector<std::string> fields(count);
  CPTokenizer tokens(line, " ", true);
  for (std::string& field : fields)
    if (!tokens.NextToken(field)) break;
  return fields;
}

}  // namespace

// Returns the first range holding the pick, or an empty string when none does: with weights 30 and
// 50, picks from 80 upwards give no name.
std::string PickWeightedName(const std::vector<CPWeightedName>& names, int pick) {
  for (const CPWeightedName& entry : names)
    if (entry.from <= pick && pick < entry.to) return entry.name;
  return std::string();
}

std::string PickWeightedName(const std::vector<CPWeightedName>& names) {
  // The remainder stays below 100, so weights act as percentages and a sum under 100 leaves a
  // chance of no name.
  return PickWeightedName(names, EngineRand() % 100);
}

// Reads one checkpoint per line until a line that is exactly "sources", then one enemy source per
// line to the end. The checkpoints of an earlier mission are dropped even if the file cannot be
// loaded.
void CPGameData::LoadMissionInfo(std::string_view name, CPSourcePositions* sourcePositions) {
  checkpointInfos.clear();
  std::string path = "Data\\Levels\\";
  path += name;
  CPFileReader file(path);
  if (FAILED(file.Load())) return;
  CPTextReader reader(file.GetData(), file.GetSize());
  std::string line;
  bool inSources = false;
  while (reader.ReadLine(line)) {
    if (line == "sources") {
      inSources = true;
      break;
    }
    std::vector<std::string> f = SplitFields(line, 7);
    CPMissionInfo info;
    info.value = TextToFloat(f[0]);
    info.param1 = TextToInt(f[1]);
    info.param2 = TextToInt(f[2]);
    info.param3 = TextToInt(f[3]);
    info.enemyTypes = ParseWeightedNames(f[4]);
    info.bonusChance = TextToInt(f[5]);
    info.bonusKinds = ParseWeightedNames(f[6]);
    checkpointInfos.push_back(std::move(info));
  }
  // Cleared before the early return, so a mission without a sources section does not keep the
  // previous one's.
  enemySources.Clear();
  if (!inSources) return;
  while (reader.ReadLine(line)) {
    std::vector<std::string> f = SplitFields(line, 5);
    CPEnemySource source;
    if (sourcePositions) source.position = (*sourcePositions)[f[0]];
    // Anything but exactly "0" counts as true, an empty field included.
    source.side = f[2] != "0";
    source.number = TextToFloat(f[3]);
    source.enemyTypes = ParseWeightedNames(f[4]);
    // Sources are grouped by the line's second field; lines sharing it add to the same group.
    enemySources[f[1]].push_back(std::move(source));
  }
}
