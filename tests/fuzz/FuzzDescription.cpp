// Game-object descriptions (Data\Descriptions\*.xml): our reader against TinyXML 2.6.2, the reader
// the format was written for. Every text within the size limit and the depth bound, whatever its
// size, gives the same outcome, the same elements, attributes and text, and the same error text
// and row; the description loaded from a file is the one read from its bytes, and it copies.
//
// TinyXML is handed the text up to its first zero byte followed by zero bytes, which is how our
// reader defines what lies past the end (TinyXML steps past the end after a UTF-8 lead byte).
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzTarget.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Render/DescriptionDocument.h"
#include "Render/GameObject.h"

namespace {

// TinyXML recurses once for each level it nests. A text our reader refuses as too deep is handed
// to it only when it has too few '<' to nest this deep.
constexpr std::size_t kOracleDepthLimit = 2000;

// Elements with their attributes in order, and texts: the same for both trees' node types.
template <class Node>
std::string Outline(const Node& parent) {
  std::string out;
  for (const Node* node = parent.FirstChild(); node; node = node->NextSibling()) {
    if (const auto* element = node->ToElement()) {
      out += "<" + std::string(element->Value());
      for (const auto* a = element->FirstAttribute(); a; a = a->Next())
        out += " " + std::string(a->Name()) + "=[" + a->Value() + "]";
      out += ">" + Outline<Node>(*element) + "</>";
    } else if (const auto* text = node->ToText()) {
      out += "{" + std::string(text->Value()) + "}";
    }
  }
  return out;
}

int OracleDepth(const TiXmlNode& node) {
  int deepest = 0;
  for (const TiXmlElement* child = node.FirstChildElement(); child;
       child = child->NextSiblingElement())
    deepest = std::max(deepest, 1 + OracleDepth(*child));
  return deepest;
}

// What TinyXML makes of the text, in the words of our outcomes.
std::string OracleReads(std::string_view text) {
  std::string padded(text.substr(0, std::min(text.find('\0'), text.size())));
  padded.append(8, '\0');
  TiXmlDocument document;
  document.Parse(padded.c_str());
  if (OracleDepth(document) > CPDescriptionDocument::kMaxDepth) return "too deep";
  if (document.Error())
    return "error " + std::string(document.ErrorDesc()) + " row " +
           std::to_string(document.ErrorRow());
  if (!document.RootElement()) return "no element";
  return Outline<TiXmlNode>(document);
}

std::string Reads(const CPDescriptionDocument& document, CPDescriptionDocument::Outcome outcome) {
  using Outcome = CPDescriptionDocument::Outcome;
  switch (outcome) {
    case Outcome::Read:
      return Outline(*document.Top());
    case Outcome::TooDeep:
      return "too deep";
    case Outcome::NotXml:
      return "error " + document.ErrorText() + " row " + std::to_string(document.ErrorRow());
    case Outcome::NoElement:
      return "no element";
    case Outcome::TooLarge:
      return "too large";
    case Outcome::NoMemory:
      return "no memory";
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CPDescriptionDocument document;
  const CPDescriptionDocument::Outcome outcome = document.Parse(text);
  const std::string ours = Reads(document, outcome);
  FUZZ_CHECK((outcome == CPDescriptionDocument::Outcome::TooLarge) ==
             (size > CPDescriptionDocument::kMaxBytes));
  const bool oracleNests =
      outcome != CPDescriptionDocument::Outcome::TooDeep ||
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')) <= kOracleDepthLimit;
  if (size <= CPDescriptionDocument::kMaxBytes && oracleNests) {
    const std::string oracle = OracleReads(text);
    if (ours != oracle) {
      std::fprintf(stderr, "ours:    %.2000s\nTinyXML: %.2000s\n", ours.c_str(), oracle.c_str());
      FUZZ_CHECK(ours == oracle);
    }
  }

  static platform::TempDataTree tree;
  FUZZ_CHECK(tree.WriteFile("Data/Descriptions/fuzz.xml", text));
  auto object = std::make_unique<CPGameObject>("fuzz");
  object->descriptionName = "fuzz.xml";
  const bool loaded = object->LoadDescription();
  const CPDescriptionDocument& description = object->GetDescription();
  FUZZ_CHECK(loaded == (description.RootElement() != nullptr));
  FUZZ_CHECK(loaded == (document.RootElement() != nullptr));
  if (!loaded) return 0;
  FUZZ_CHECK(description.Depth() >= 1 && description.Depth() <= CPDescriptionDocument::kMaxDepth);
  const CPDescriptionDocument copy = description;
  FUZZ_CHECK(copy.RootElement() && copy.Depth() == description.Depth() &&
             Outline(*copy.Top()) == ours);
  return 0;
}
