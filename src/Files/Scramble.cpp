/*
 * Adds or subtracts the repeating key byte by byte, wrapping at 256, so each function undoes the
 * other: 250 + 10 gives 4, and 4 - 10 gives 250.
 */
#include "Files/Scramble.h"

void ScrambleBuffer(std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0, k = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(bytes[i] + ScrambleKey[k]);
    if (++k == kScrambleKeyLength) k = 0;
  }
}

void UnscrambleBuffer(std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0, k = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(bytes[i] - ScrambleKey[k]);
    if (++k == kScrambleKeyLength) k = 0;
  }
}
