#include "Files/XmlNesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

TEST(XmlNesting, CountsOnlyOpenElements) {
  struct Case {
    const char* name;
    std::string text;
    bool deeperThanTwo;
  };
  const Case cases[] = {
      {"two deep", "<car><physics mass=\"1\"/></car>", false},
      {"three deep", "<a><b><c/></b></a>", true},  // c is entered, if only for a moment
      {"siblings close", "<a><b></b><b></b><b/></a>", false},
      // None of these markups opens an element.
      {"comment", "<a><!-- <b><c><d> --></a>", false},
      {"character data", "<a><![CDATA[<b><c><d>]]></a>", false},
      {"declaration and instruction", "<?xml version=\"1.0\"?><!DOCTYPE a><a/>", false},
      // Read as markup, the quoted "/>" would close b at once and leave c two deep.
      {"quoted brackets", "<a v='>'><b w=\"/>\"><c>", true},
      // Unclosed elements count as open: the parser would recurse into them too.
      {"never closed", "<a><b><c>", true},
      {"cut inside a tag", "<a><b><c", true},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XmlNestsDeeperThan(c.text, 2), c.deeperThanTwo);
  }
}

TEST(XmlNesting, TheDefaultBoundRefusesOnlyTextsDeeperThanIt) {
  EXPECT_FALSE(XmlNestsDeeperThan(Nested(static_cast<int>(kMaxXmlNesting))));
  EXPECT_TRUE(XmlNestsDeeperThan(Nested(static_cast<int>(kMaxXmlNesting) + 1)));
  EXPECT_TRUE(XmlNestsDeeperThan(Nested(60000)));
}

}  // namespace
