// Line-oriented data files: the line reader and the field tokenizer, with and without quotes and
// with separators of one to three characters (the first byte chooses).
#include "Core/TextReader.h"
#include "FuzzTarget.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kSeparators[] = {";", ",", " ", "=", "\t", "~", "::", "->-", ""};
  const char* separator = kSeparators[(data[0] & 0x0F) % std::size(kSeparators)];
  const bool quotes = (data[0] & 0x10) != 0;
  CPTextReader reader(data + 1, static_cast<std::uint32_t>(size - 1));
  std::string line, token;
  std::size_t lines = 0;
  while (reader.ReadLine(line)) {
    FUZZ_CHECK(!line.empty() && line.size() < size);
    FUZZ_CHECK(++lines <= size);
    CPTokenizer tokens(line, separator, quotes);
    std::size_t count = 0;
    while (tokens.NextToken(token)) FUZZ_CHECK(++count <= line.size());
  }
  return 0;
}
