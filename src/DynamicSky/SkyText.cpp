/*
 * Turns the lines of a sky file into numbers and names, with 0 instead of an error where no number
 * can be read. SkyLineReader::Next splits one line into tokens_, and the accessors convert those
 * tokens by position until the next call replaces them. Numbers end at the first character that
 * does not fit and are clamped to the range of their type.
 */
#include "DynamicSky/SkyText.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

locale_t ClassicLocale() {
  static locale_t classic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return classic;
}

const std::string kEmpty;

}  // namespace

std::string SkyDataPath(const std::string& name) { return "Data\\Clouds\\" + name; }

float SkyTextToFloat(const std::string& text) {
  // Under a locale with a decimal comma, plain strtod would stop at the point and read 0.5 as 0.
  locale_t classic = ClassicLocale();
  double value =
      classic ? ::strtod_l(text.c_str(), nullptr, classic) : std::strtod(text.c_str(), nullptr);
  // No NaN or infinity enters the sky from a file.
  if (std::isnan(value)) return 0.0f;
  constexpr double kLargest = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(value, -kLargest, kLargest));
}

std::int32_t SkyTextToInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  // Stopping once the value passes 2^32 keeps the next multiplication inside 64 bits and still
  // leaves enough to clamp: 99999999999 stops at 9999999999 and reads as 2147483647.
  constexpr std::int64_t kBeyond = std::int64_t{1} << 32;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= kBeyond; ++i)
    value = value * 10 + (text[i] - '0');
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool SkyLineReader::Next() {
  tokens_.clear();
  if (!reader_.ReadLine(line_)) return false;
  CPTokenizer(line_, " ", false).AppendTokens(tokens_);
  return true;
}

float SkyLineReader::Float(int value) const {
  // The added 1 skips the label: in a line "Sun 10 20", value 1 is tokens_[2], the 20.
  const std::size_t at = static_cast<std::size_t>(value) + 1;
  return at < tokens_.size() ? SkyTextToFloat(tokens_[at]) : 0.0f;
}

std::int32_t SkyLineReader::Int(int value) const {
  const std::size_t at = static_cast<std::size_t>(value) + 1;
  return at < tokens_.size() ? SkyTextToInt(tokens_[at]) : 0;
}

std::int32_t SkyLineReader::Count(int value) const {
  return std::clamp(Int(value), 0, kSkyCountCap);
}

const std::string& SkyLineReader::Name() const { return tokens_.size() > 1 ? tokens_[1] : kEmpty; }
