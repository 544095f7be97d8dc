/*
 * Feeds small texts to CPTextReader, CPTokenizer and the string helpers and compares the exact
 * results. The reader and tokenizer loops call until the result is false, collect what came out
 * and compare the whole list. Both calls must also empty their output string on failure, so those
 * strings start as junk.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/TextReader.h"

using namespace std::string_literals;

namespace {

// Holds one read result with the plain flag as it stood right after that read; the defaulted
// comparison lets whole vectors be checked at once.
struct Line {
  std::string text;
  int plain;
  bool operator==(const Line&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << '"' << l.text << "\" plain " << l.plain;
}

TEST(TextReaderTest, EveryLineRule) {
  // The s suffix keeps the literal's full length, so the zero byte between a and b stays in the
  // text instead of ending it.
  const std::string text =
      "first\r\n"
      "  \t \r\r\n"
      "value // a comment drops the value too\n"
      "see http://example.org\n"
      "before /* opens a block\n"
      "inside\n"
      "[inside heading]\n"
      "after */ closes it\n"
      "second\n"
      "*/ stray close\n"
      "// x /* opens nothing\n"
      "third\n"
      "[Heading]\n"
      "[open only\n"
      "close only]\n"
      "\t padded \t\r\n"
      "a\0b\n"
      "[ ]\n"
      "[]\n"
      "after the end\n"
      "\n"
      "last without a line feed"s;
  const std::string& source = text;
  CPTextReader reader(source.data(), static_cast<std::uint32_t>(source.size()));

  std::vector<Line> lines;
  std::string line = "junk";
  while (reader.ReadLine(line)) lines.push_back({line, reader.IsPlainLine()});
  EXPECT_EQ(line, "");
  // A line touched by a comment vanishes whole, even where a block closes. The zero byte ends a
  // line as a line feed does, giving a and b. The heading "[ ]" keeps its blank untrimmed.
  EXPECT_EQ(lines, (std::vector<Line>{{"first", 1},
                                      {"second", 1},
                                      {"third", 1},
                                      {"Heading", 0},
                                      {"[open only", 1},
                                      {"close only]", 1},
                                      {"padded", 1},
                                      {"a", 1},
                                      {"b", 1},
                                      {" ", 0}}));
  // "[]" ended the reading; the text goes on after it.
  EXPECT_EQ(reader.IsPlainLine(), 0);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "after the end");
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "last without a line feed");
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_FALSE(reader.ReadLine(line));
}

TEST(TextReaderTest, BlockCommentsCarryAcrossLinesAndEmptyTextsEnd) {
  // A block opened and closed on one line drops only that line.
  const std::string text = "/* one\ntwo\nthree */\nfour\nx /* inline */ y\nfive\n/*\nsix\n";
  // The last block is never closed, so it swallows "six" and the third read finds the end.
  CPTextReader reader(text.data(), static_cast<std::uint32_t>(text.size()));
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "four");
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "five");
  EXPECT_FALSE(reader.ReadLine(line));

  CPTextReader empty(static_cast<const char*>(nullptr), 0);
  EXPECT_FALSE(empty.ReadLine(line));
  EXPECT_EQ(line, "");
}

TEST(TokenizerTest, Table) {
  struct Case {
    std::string text;
    std::string separator;
    bool quotes;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a  b", " ", false, {"a", "", "b"}},
      {",a", ",", false, {"", "a"}},
      {"a,b,", ",", false, {"a", "b"}},
      {" x , y ", ",", false, {"x", "y"}},
      {"x\ty", "\t", false, {"x", "y"}},
      {"engine.wav;3", ";", false, {"engine.wav", "3"}},
      {"\"a,b\",c", ",", true, {"a,b", "c"}},
      {"\"a,b\",c", ",", false, {"\"a", "b\"", "c"}},
      {"\"say \"\"hi\"\"\",x", ",", true, {"say \"hi\"", "x"}},
      {"\"open,rest", ",", true, {"open,rest"}},
      {"\" \",a", ",", true, {" ", "a"}},
      {"\"  word  \",a", ",", true, {"word", "a"}},
      {"a::b:c", "::", false, {"a", "b:c"}},
      {"a:b::c", "::", false, {"a:b", "c"}},
      {"a::", "::", false, {"a"}},
      {"ab:", "::", false, {"ab"}},
      {":::x", "::", false, {"", ":x"}},
      {"a b", "", false, {"a b"}},
      {"", ",", false, {}},
      {" \t ", ",", false, {}},
  };
  // Empty tokens at the front or in the middle are kept, but a separator at the very end adds
  // none: "a,b," gives two tokens. Separators match from the left, so ":::x" leaves ":x". With
  // quotes on, an unclosed quote takes the rest of the text, separators included.
  for (const Case& c : cases) {
    CPTokenizer tokenizer(c.text, c.separator, c.quotes);
    std::vector<std::string> tokens;
    std::string token = "junk";
    while (tokenizer.NextToken(token)) tokens.push_back(token);
    EXPECT_EQ(token, "") << c.text;
    EXPECT_EQ(tokens, c.tokens) << "text [" << c.text << "] separator [" << c.separator << "]";
  }
}

TEST(StringFunctionsTest, Table) {
  // Vertical tab and form feed are no blanks here, unlike for std::isspace, and TrimString keeps
  // them too.
  for (char c : {'\t', '\n', '\r', ' '}) EXPECT_TRUE(IsSpaceChar(c)) << int(c);
  for (char c : {'\v', '\f', '\0', 'a', '\xA0'}) EXPECT_FALSE(IsSpaceChar(c)) << int(c);

  struct NumberCase {
    const char* text;
    bool isInt;
    bool isFloat;
  } numbers[] = {
      {"", true, true},       {"---", true, true},  {"12", true, true},   {"-1-2", true, true},
      {"1.2.3", false, true}, {".", false, true},   {"+1", false, false}, {"1e5", false, false},
      {"a", false, false},    {" 1", false, false},
  };
  // A pass does not promise a convertible number: the empty text and "---" count as both kinds.
  for (const NumberCase& c : numbers) {
    EXPECT_EQ(IsIntString(c.text), c.isInt) << c.text;
    EXPECT_EQ(IsFloatString(c.text), c.isFloat) << c.text;
  }

  std::string path = "Data\\Sounds\\\xC0\xE1.WAV";
  // The two bytes above 127 keep their values in both directions.
  EXPECT_EQ(MakeLower(path), "data\\sounds\\\xC0\xE1.wav");
  EXPECT_EQ(MakeUpper(path), "DATA\\SOUNDS\\\xC0\xE1.WAV");

  std::string padded = "\r\n\t a b \t\r\n";
  EXPECT_EQ(TrimString(padded), "a b");
  std::string blank = " \t\r\n";
  EXPECT_EQ(TrimString(blank), "");
  std::string vertical = "\va\f";
  EXPECT_EQ(TrimString(vertical), "\va\f");
}

}  // namespace
