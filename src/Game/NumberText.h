#pragma once
// Numbers in the game's text files, read by the C library's atoi and atof rules (leading white
// space, a sign, the longest numeric prefix, 0 when there is none) in the "C" locale whatever the
// user's locale is. Values beyond the type's range saturate instead of being undefined; a "nan"
// reads as 0, so no data file can put a NaN into the game.

#include <cstdint>
#include <string_view>

std::int32_t TextToInt(std::string_view text);
float TextToFloat(std::string_view text);
// The number at the start of the text as sscanf's "%lf" reads it (leading white space, then the
// longest number, "nan" and "inf" among them), in the "C" locale; false and the value untouched
// when the text does not start with one.
bool TextToDouble(std::string_view text, double& value);
