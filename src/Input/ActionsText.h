#pragma once
// The lines of an actions file and their four fields, read by the engine's text rules.

#include <array>
#include <functional>
#include <string>
#include <string_view>

using ActionFields = std::array<std::string, 4>;

// Calls the visitor with the first four ";"-separated fields (quotes grouping) of every line that
// the text reader hands out; missing fields are empty. False when a "[]" line ended the reading
// before the end of the text.
bool ForEachActionLine(std::string_view text,
                       const std::function<void(const ActionFields&)>& visit);
