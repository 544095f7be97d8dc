#pragma once
// One binding: a key (or a numbered control) and the text that goes with it. In the per-key table
// the text is the action's name; in the action map it is the action's display text.

#include <cstdint>
#include <string>

struct SPKeyBinding {
  SPKeyBinding() = default;
  // The code is the key's place in the key-name table, or for a numbered binding the number that
  // the key field spells (kept in 8 bits).
  SPKeyBinding(std::string keyName, std::string secondText, bool isNumbered);

  // Binds to a named key: both texts, bound, and the key's code.
  void Set(std::string keyName, std::string secondText);

  std::uint8_t code = 0;
  std::string key;
  std::string text;
  bool bound = false;
  bool numbered = false;
};

// The leading decimal number of a text as the C library's atoi reads it (white space, a sign,
// digits), saturated instead of overflowing.
long ParseLeadingInteger(const std::string& text);
