#pragma once
// The additive key that archive members and flagged files are stored with. Byte i of a stream
// is shifted by key byte (i mod 1933); the key's last byte is zero, so every 1933rd byte is
// stored as it is.

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kScrambleKeyLength = 1933;

namespace files_detail {
// The key is ours: 1932 non-zero bytes from a fixed linear congruential sequence, then a zero.
// Archives can only be read with the key they were written with, so this must never change.
constexpr std::array<std::uint8_t, kScrambleKeyLength> MakeScrambleKey() {
  std::array<std::uint8_t, kScrambleKeyLength> key{};
  std::uint32_t state = 0x4B454C56u;
  for (std::size_t i = 0; i + 1 < kScrambleKeyLength; ++i) {
    state = state * 1103515245u + 12345u;
    key[i] = static_cast<std::uint8_t>(1 + (state >> 16) % 255);
  }
  key[kScrambleKeyLength - 1] = 0;
  return key;
}
}  // namespace files_detail

inline constexpr std::array<std::uint8_t, kScrambleKeyLength> ScrambleKey =
    files_detail::MakeScrambleKey();

// In place; key index 0 at the first byte.
void ScrambleBuffer(std::uint8_t* bytes, std::size_t count);
void UnscrambleBuffer(std::uint8_t* bytes, std::size_t count);
