/*
 * Splits the text into lines and fields, visiting each line before reading the next.
 */
#include "Input/ActionsText.h"

#include "Core/TextReader.h"

bool ForEachActionLine(std::string_view text,
                       const std::function<void(const ActionFields&)>& visit) {
  CPTextReader reader(text.data(), static_cast<std::uint32_t>(text.size()));
  std::string line;
  while (reader.ReadLine(line)) {
    CPTokenizer tokens(line, ";", true);
    // Fresh for each line, so fields a short line lacks stay empty.
    ActionFields fields;
    for (std::string& field : fields)
      if (!tokens.NextToken(field)) break;
    visit(fields);
  }
  return reader.AtEnd();
}
