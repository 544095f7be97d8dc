#include "Game/GameData.h"

#include "Core/TextReader.h"
#include "Files/FileReader.h"

CPGameData* GetGameData() { return CPGameData::Instance(); }

void CPGameData::LoadStrings() {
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
