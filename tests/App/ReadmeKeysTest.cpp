// The README's table of race keys says what demo/Actions.cfg binds, row for row.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace {

using KeyAction = std::pair<std::string, std::string>;  // key, description

// Strips spaces only. The npos test comes first because substr throws when its start is past the
// end, as it would be for a blank cell.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  const auto last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Rows "| key | action |" of the table under "| Key | Action |".
std::set<KeyAction> ReadmeKeys(std::istream& readme) {
  std::set<KeyAction> keys;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    if (line == "| Key | Action |") {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    // The separator row also starts with a pipe, so without this skip it would be stored as a key
    // of dashes.
    if (line.rfind("|---", 0) == 0) continue;
    if (line.empty() || line[0] != '|') break;
    const auto middle = line.find('|', 1);
    // If middle is npos, middle + 1 wraps to 0 and the search is harmless; the next line rejects
    // the row.
    const auto end = line.find('|', middle + 1);
    if (middle == std::string::npos || end == std::string::npos) break;
    // For "| Esc | Pause |" middle is 6 and end is 14, giving " Esc " and " Pause " before
    // trimming.
    keys.emplace(Trimmed(line.substr(1, middle - 1)),
                 Trimmed(line.substr(middle + 1, end - middle - 1)));
  }
  return keys;
}

// Lines "name;description;key;flag".
std::set<KeyAction> ConfiguredKeys(std::istream& actions) {
  std::set<KeyAction> keys;
  for (std::string line; std::getline(actions, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string name, description, key;
    // Lines with fewer than three fields add nothing. The key goes first in the pair, matching
    // ReadmeKeys.
    if (std::getline(fields, name, ';') && std::getline(fields, description, ';') &&
        std::getline(fields, key, ';'))
      keys.emplace(key, description);
  }
  return keys;
}

TEST(Readme, KeyTableMatchesTheDemoActions) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  std::ifstream readme(std::string(source) + "/README.md");
  std::ifstream actions(std::string(source) + "/demo/Actions.cfg");
  ASSERT_TRUE(readme && actions);
  const std::set<KeyAction> configured = ConfiguredKeys(actions);
  // Two empty sets would compare equal, so the test would pass having checked nothing.
  ASSERT_FALSE(configured.empty());
  EXPECT_EQ(ReadmeKeys(readme), configured);
}

}  // namespace
