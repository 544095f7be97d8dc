#include <gtest/gtest.h>

#include <string>

#include "Platform/Window/Window.h"

namespace {

// Every byte the page defines survives the trip to UTF-8 and back; 0x98 has no character.
TEST(CodePage1251, EveryDefinedByteRoundTrips) {
  for (int byte = 1; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const std::string back = platform::Utf8ToCp1251(platform::Cp1251ToUtf8(one));
    EXPECT_EQ(back, byte == 0x98 ? std::string() : one) << byte;
  }
}

TEST(CodePage1251, TypedTextBecomesPageBytesAndTheRestIsDropped) {
  struct Case {
    const char* utf8;
    const char* cp1251;
  };
  const Case cases[] = {
      {"A", "A"},
      {"\xD0\x81\xD1\x8F", "\xA8\xFF"},          // Ё я
      {"\xE2\x82\xAC\xE2\x84\x96", "\x88\xB9"},  // € №
      {"a\xE4\xB8\xAD"
       "b",
       "ab"},                    // a character the page lacks
      {"\xF0\x9F\x98\x80", ""},  // outside the basic plane
      {"\x80"
       "A\xFF",
       "A"},           // stray continuation, invalid lead byte
      {"A\xD0", "A"},  // truncated at the end
      {"\xD0"
       "A",
       "A"},                     // truncated before the next character
      {"\xC1\x81", ""},          // 'A' in two bytes
      {"\xE0\x81\x81", ""},      // 'A' in three bytes
      {"\xE0\x90\x90", ""},      // 'А' (U+0410) in three bytes
      {"\xF4\x90\x80\x80", ""},  // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(platform::Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
}

}  // namespace
