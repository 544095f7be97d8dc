// Game-object descriptions (Data\Descriptions\*.xml): any bytes give a document with a root or
// none, a kept document is never nested deeper than the parser's own bound, and it copies.
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <tinyxml2.h>

#include "FuzzTarget.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Render/GameObject.h"

namespace {

// Walked without recursion, so a document deeper than the bound cannot overflow the check itself.
int DeepestElement(const tinyxml2::XMLNode& top) {
  int deepest = 0;
  std::vector<std::pair<const tinyxml2::XMLNode*, int>> pending{{&top, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > deepest) deepest = depth;
    for (const tinyxml2::XMLElement* child = node->FirstChildElement(); child;
         child = child->NextSiblingElement())
      pending.emplace_back(child, depth + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(tree.WriteFile("Data/Descriptions/fuzz.xml", text));
  auto object = std::make_unique<CPGameObject>("fuzz");
  object->descriptionName = "fuzz.xml";
  const bool loaded = object->LoadDescription();
  const tinyxml2::XMLDocument& description = object->GetDescription();
  FUZZ_CHECK(loaded == (description.RootElement() != nullptr));
  FUZZ_CHECK(DeepestElement(description) <= ::TINYXML2_MAX_ELEMENT_DEPTH);
  tinyxml2::XMLDocument copy;
  description.DeepCopy(&copy);
  FUZZ_CHECK(DeepestElement(copy) == DeepestElement(description));
  return 0;
}
