#pragma once
// Line-oriented data files: the string functions every loader uses on 8-bit text, the line reader
// with the comment rules that all such files follow, and the field tokenizer.
//
// Line rules (data files rely on each of them): a line holding "//" anywhere is dropped whole; a
// line holding "/*" is dropped and opens a block, which the line holding "*/" closes (and is
// dropped too); lines are trimmed and blank ones skipped; "[name]" reads as a heading "name";
// "[]" reads as an empty line and so ends the reading.

#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

// Tab, line feed, carriage return and space; nothing else (not vertical tab, not form feed).
bool IsSpaceChar(char c);
std::string& TrimString(std::string& text);
// Every character a digit, "-" or "."; the empty string passes.
bool IsFloatString(std::string_view text);
// Every character a digit or "-"; the empty string passes.
bool IsIntString(std::string_view text);
// A-Z only, as the C locale does; code page 1251 letters stay as they are.
std::string& MakeLower(std::string& text);
std::string& MakeUpper(std::string& text);

class CPTextReader {
 public:
  // The text is not copied: it must outlive the reader.
  CPTextReader(const char* data, std::uint32_t size) : data_(data), size_(size) {}
  CPTextReader(const std::uint8_t* data, std::uint32_t size)
      : CPTextReader(reinterpret_cast<const char*>(data), size) {}
  virtual ~CPTextReader() = default;

  // The next non-empty line; false, with an empty line, when there is none.
  bool ReadLine(std::string& line);
  // 1 after an ordinary line, 0 after a heading whose brackets were removed.
  std::int32_t IsPlainLine() const { return plainLine_; }
  // True once every byte was read; false after a "[]" line ended the reading early.
  bool AtEnd() const { return position_ >= size_; }

 private:
  const char* data_;
  std::uint32_t size_;
  std::uint32_t position_ = 0;
  std::string line_;
  bool inComment_ = false;
  std::int32_t plainLine_ = 0;
};

class CPTokenizer {
 public:
  // The text is trimmed. With quotes on, double quotes group characters (separators included)
  // and two of them inside a group stand for one.
  CPTokenizer(std::string_view text, std::string_view separator, bool quotes = false);
  virtual ~CPTokenizer() = default;

  // The next field, trimmed unless it is exactly one space; false, with an empty token, at the end.
  bool NextToken(std::string& token);
  // Appends every field left to `fields`.
  void AppendTokens(std::vector<std::string>& fields);

 private:
  std::string text_;
  std::string separator_;
  std::uint32_t cursor_ = 0;
  bool quotes_;
};
