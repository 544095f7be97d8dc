/*
 * Converts text between UTF-8 and the single-byte code page 1251, and tells which of its bytes are
 * letters or digits. ASCII maps to itself, bytes 0xC0..0xFF lie at a fixed distance from
 * U+0410..U+044F, and the bytes between go through one table used in both directions. Characters
 * without a counterpart and malformed sequences are dropped, not replaced, so the result can be
 * shorter than the input.
 */
#include <array>

#include "Platform/Window/Window.h"

namespace platform {
namespace {

// Code points of bytes 0x80..0xBF; 0 where the page defines no character.
constexpr std::array<std::uint16_t, 64> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

std::uint32_t ByteToCodePoint(std::uint8_t byte) {
  if (byte < 0x80) return byte;
  // The upper quarter follows Unicode order: 0xE0 becomes 0x0410 + 0x20 = U+0430.
  if (byte >= 0xC0) return 0x0410u + (byte - 0xC0u);
  return kHighHalf[byte - 0x80u];
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Three bytes are enough, as the table holds nothing above 0xFFFF. U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::uint8_t CodePointToCp1251(std::uint32_t codePoint) {
  // Returning early keeps 0 from matching the table's empty entry, which would turn it into byte
  // 0x98.
  if (codePoint == 0) return 0;
  if (codePoint < 0x80) return static_cast<std::uint8_t>(codePoint);
  if (codePoint >= 0x0410 && codePoint <= 0x044F)
    return static_cast<std::uint8_t>(0xC0 + (codePoint - 0x0410));
  for (std::size_t i = 0; i < kHighHalf.size(); ++i)
    if (kHighHalf[i] == codePoint) return static_cast<std::uint8_t>(0x80 + i);
  return 0;
}

std::string Utf8ToCp1251(const std::string& utf8) {
  std::string out;
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  while (i < n) {
    auto lead = static_cast<std::uint8_t>(utf8[i]);
    std::uint32_t cp = 0;
    std::size_t extra = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07;
      extra = 3;
    } else {
      ++i;  // stray continuation or invalid lead byte
      continue;
    }
    bool valid = true;
    for (std::size_t k = 1; k <= extra; ++k) {
      // Catches both a sequence cut off by the end of the text and a byte that does not continue
      // it.
      if (i + k >= n || (static_cast<std::uint8_t>(utf8[i + k]) & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
    }
    if (!valid) {
      // Only the lead byte is skipped, so a good character after it survives: D0 41 still yields
      // the letter A.
      ++i;
      continue;
    }
    i += extra + 1;
    // A character spelt with more bytes than it needs is not text but a disguise: drop it.
    constexpr std::uint32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
    // The index is the number of continuation bytes. C1 81 decodes to 0x41, below the 0x80 that
    // two bytes must reach, and is dropped.
    if (cp < kShortest[extra] || cp > 0x10FFFF) continue;
    // A result of 0 means the page lacks the character; U+0000 gives 0 as well and is left out
    // too.
    if (std::uint8_t byte = CodePointToCp1251(cp)) out += static_cast<char>(byte);
  }
  return out;
}

std::string Cp1251ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    std::uint32_t cp = ByteToCodePoint(static_cast<std::uint8_t>(c));
    if (cp) AppendUtf8(out, cp);
  }
  return out;
}

bool IsCharAlphaNumeric1251(std::uint8_t byte) {
  // Bytes 0x80..0xBF that are letters: the Cyrillic capitals and smalls the page places there.
  static constexpr std::array<std::uint8_t, 64> kHighLetters = {
      1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1,  // 0x80
      1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1,  // 0x90
      0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1,  // 0xA0
      0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1,  // 0xB0
  };
  if (byte >= '0' && byte <= '9') return true;
  // Setting bit 0x20 folds capitals onto small letters, 0x41 to 0x61. Bytes from 0x80 up keep
  // their high bit and cannot fall into the range.
  if ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z') return true;
  if (byte < 0x80) return false;
  if (byte >= 0xC0) return true;
  return kHighLetters[byte - 0x80u] != 0;
}

}  // namespace platform
