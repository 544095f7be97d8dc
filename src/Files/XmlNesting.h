#pragma once
// A cheap look at XML text before it is parsed: the parser recurses once per nested element, so a
// text nested deeper than any description needs is refused before it can exhaust the stack.

#include <cstddef>
#include <string_view>

// Deeper than any description the game reads, far below what the parser's recursion can take.
inline constexpr std::size_t kMaxXmlNesting = 256;

// True when some element of `text` lies more than `limit` elements deep. Comments, processing
// instructions, declarations, character data sections and quoted attribute values are skipped;
// broken markup never makes the answer smaller than the parser's own nesting.
bool XmlNestsDeeperThan(std::string_view text, std::size_t limit = kMaxXmlNesting);
