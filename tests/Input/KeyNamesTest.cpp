/*
 * Checks the table of key names in both directions, code to name and name to code, and then
 * against the SDL key mapping. The spelling matters beyond display: "Actions.cfg" binds keys by
 * these names and "key_assign" sends them.
 */
#include <gtest/gtest.h>

#include <set>

#include "Input/KeyNames.h"
#include "Platform/Input/SdlKeyTable.h"

namespace {

TEST(KeyNames, TableByCode) {
  struct Case {
    int code;
    const char* name;
  };
  // Codes next to gaps, such as 83 and 84 or 211 and 212, would show a table shifted by one. The
  // mixed "NumPad" and "Numpad" are deliberate expectations, as lookup is exact.
  const Case cases[] = {
      {0, "undefined key"},
      {1, "Esc"},
      {11, "0"},
      {14, "Backspace"},
      {28, "Enter"},
      {39, ";"},
      {40, "'"},
      {43, "\\"},
      {51, ","},
      {57, "Space"},
      {83, "NumPad ."},
      {84, "undefined key"},
      {87, "F11"},
      {141, "Numpad ="},
      {144, "CircumFlex"},
      {151, "Unlabeled"},
      {156, "NumPad Enter"},
      {157, "RCtrl"},
      {179, "Numpad ,"},
      {181, "Numpad /"},
      {184, "RAlt"},
      {200, "Up"},
      {206, "undefined key"},
      {208, "Down"},
      {211, "Del"},
      {212, "undefined key"},
      {255, "undefined key"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeyName(static_cast<std::size_t>(c.code)), c.name) << c.code;

  // The 94 unnamed and 118 named codes add up to 212, so codes 212 and 255 above lie past the
  // table and still give the undefined name.
  int undefined = 0;
  std::set<std::string> names;
  for (std::size_t code = 0; code < kKeyNameCount; ++code) {
    if (KeyName(code) == kUndefinedKeyName)
      ++undefined;
    else
      EXPECT_TRUE(names.insert(KeyName(code)).second) << "duplicate name " << KeyName(code);
  }
  EXPECT_EQ(undefined, 94);
  EXPECT_EQ(names.size(), 118u);
}

TEST(KeyNames, LookupIsExactAndTakesTheFirstCode) {
  EXPECT_EQ(FindKeyCode("Enter"), 28);
  EXPECT_EQ(FindKeyCode("NumPad Enter"), 156);
  EXPECT_EQ(FindKeyCode("Numpad ,"), 179);
  // Many codes share this name and the first of them is 0; a name that isn't in the table gives -1
  // instead.
  EXPECT_EQ(FindKeyCode("undefined key"), 0);
  EXPECT_EQ(FindKeyCode("enter"), -1);
  EXPECT_EQ(FindKeyCode("NumPad ,"), -1);
  EXPECT_EQ(FindKeyCode(""), -1);
}

// Every key with a name can be pressed on SDL, except the keys of NEC PC-98 and AX keyboards,
// which SDL does not report; and no SDL key lands on code 0.
TEST(KeyNames, EveryNamedKeyHasAnSdlKey) {
  std::set<int> reachable;
  for (int scancode = -1; scancode < 600; ++scancode)
    reachable.insert(platform::DirectInputKeyForScancode(scancode));
  // The comparison works both ways: a named key missing from SDL fails, and so does one of these
  // five if it becomes reachable.
  const std::set<int> notOnSdl = {145, 146, 147, 150, 151};
  for (std::size_t code = 1; code < kKeyNameCount; ++code) {
    if (KeyName(code) == kUndefinedKeyName) continue;
    bool expected = !notOnSdl.count(static_cast<int>(code));
    EXPECT_EQ(reachable.count(static_cast<int>(code)) == 1, expected)
        << code << " " << KeyName(code);
  }
}

}  // namespace
