#include "Core/TextReader.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsSpaceChar(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string& TrimString(std::string& text) {
  std::size_t first = 0;
  while (first < text.size() && IsSpaceChar(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && IsSpaceChar(text[last - 1])) --last;
  text.erase(last);
  text.erase(0, first);
  return text;
}

bool IsFloatString(std::string_view text) {
  for (char c : text)
    if (!IsDigit(c) && c != '-' && c != '.') return false;
  return true;
}

bool IsIntString(std::string_view text) {
  for (char c : text)
    if (!IsDigit(c) && c != '-') return false;
  return true;
}

std::string& MakeLower(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string& MakeUpper(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool CPTextReader::ReadLine(std::string& line) {
  line_.clear();
  do {
    // One physical line, up to a line feed, a zero byte or the end; carriage returns stay for now.
    line_.clear();
    while (position_ < size_) {
      char c = data_[position_++];
      if (c == '\n' || c == '\0') break;
      line_ += c;
    }
    if (line_.find("//") != std::string::npos) line_.clear();
    if (line_.find("/*") != std::string::npos) inComment_ = true;
    if (line_.find("*/") != std::string::npos) {
      inComment_ = false;
      line_.clear();
    }
    if (inComment_) line_.clear();
    TrimString(line_);
  } while (line_.empty() && position_ < size_);

  if (line_.size() >= 2 && line_.front() == '[' && line_.back() == ']') {
    line_ = line_.substr(1, line_.size() - 2);
    plainLine_ = 0;
  } else {
    plainLine_ = 1;
  }
  line = line_;
  return !line_.empty();
}

CPTokenizer::CPTokenizer(std::string_view text, std::string_view separator, bool quotes)
    : text_(text), separator_(separator), quotes_(quotes) {
  TrimString(text_);
}

bool CPTokenizer::NextToken(std::string& token) {
  token.clear();
  if (text_.empty() || cursor_ >= text_.size()) return false;
  std::size_t matched = 0;
  bool inQuotes = false;
  while (cursor_ < text_.size()) {
    char c = text_[cursor_++];
    if (quotes_ && c == '"') {
      if (!inQuotes) {
        inQuotes = true;
      } else if (cursor_ < text_.size() && text_[cursor_] == '"') {
        token += '"';
        ++cursor_;
      } else {
        inQuotes = false;
      }
      continue;
    }
    if (inQuotes) {
      token += c;
      continue;
    }
    // An empty separator never matches: the rest of the text is one token.
    if (matched < separator_.size() && c == separator_[matched]) {
      if (++matched == separator_.size()) break;
      continue;
    }
    // A partial match was not the separator after all: its characters belong to the token, and
    // the current character is not tried as the separator's start again.
    token.append(separator_, 0, matched);
    matched = 0;
    token += c;
  }
  // A partial match at the end of the text is dropped.
  if (token != " ") TrimString(token);
  return true;
}

void CPTokenizer::AppendTokens(std::vector<std::string>& fields) {
  std::string token;
  while (NextToken(token)) fields.push_back(token);
}
