#pragma once
// Key names by DirectInput scan code, as "Actions.cfg" and the key-assign command write them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t kKeyNameCount = 212;
// The name of every code that has none of its own (and of codes past the table).
inline constexpr const char* kUndefinedKeyName = "undefined key";

// The name of a scan code; "undefined key" for codes without a name and for 212 to 255.
const std::string& KeyName(std::size_t code);
// The first code, from 0 upward, whose name equals the text exactly; -1 when none does.
// "undefined key" therefore gives 0.
int FindKeyCode(std::string_view name);
