/*
 * Turns text into numbers without depending on the user's locale: integers are parsed by hand,
 * floating-point text goes through the C library, and TextToFloat narrows what TextToDouble reads.
 */
#include "Game/NumberText.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

locale_t ClassicLocale() {
  // Created on first use and kept for the whole run.
  static locale_t classic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return classic;
}

}  // namespace

std::int32_t TextToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  constexpr std::int64_t kBeyond = std::int64_t{1} << 32;
  // Stops adding digits once the value passes 2^32, so a long digit string cannot overflow 64
  // bits; the value is already beyond the 32-bit range and saturates below.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= kBeyond; ++i)
    value = value * 10 + (text[i] - '0');
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

bool TextToDouble(std::string_view text, double& value) {
  // A string_view need not end in a zero byte, which strtod requires.
  std::string terminated(text);
  locale_t classic = ClassicLocale();
  char* end = nullptr;
  const double read = classic ? ::strtod_l(terminated.c_str(), &end, classic)
                              : std::strtod(terminated.c_str(), &end);
  if (end == terminated.c_str()) return false;
  value = read;
  return true;
}

float TextToFloat(std::string_view text) {
  double value = 0;  // no number reads as 0
  TextToDouble(text, value);
  // Tested first because a NaN fails both range comparisons below.
  if (std::isnan(value)) return 0.0f;
  constexpr double kLargest = std::numeric_limits<float>::max();
  // Infinity and values such as 1e50 end here, as converting them out of range would be undefined.
  if (value > kLargest) return std::numeric_limits<float>::max();
  if (value < -kLargest) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}
