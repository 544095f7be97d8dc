// Game-object descriptions (Data\Descriptions\*.xml): any bytes give a document with a root or
// none, a kept document is never nested deeper than the bound, and it copies.
#include <memory>
#include <string_view>

#include "FuzzTarget.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Render/DescriptionDocument.h"
#include "Render/GameObject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(tree.WriteFile("Data/Descriptions/fuzz.xml", text));
  auto object = std::make_unique<CPGameObject>("fuzz");
  object->descriptionName = "fuzz.xml";
  const bool loaded = object->LoadDescription();
  const CPDescriptionDocument& description = object->GetDescription();
  const TiXmlElement* root = description.RootElement();
  FUZZ_CHECK(loaded == (root != nullptr));
  if (!root) return 0;
  const int depth = CPDescriptionDocument::DepthOf(*root->Parent());
  FUZZ_CHECK(depth >= 1 && depth <= CPDescriptionDocument::kMaxDepth);
  const CPDescriptionDocument copy = description;
  FUZZ_CHECK(copy.RootElement() &&
             CPDescriptionDocument::DepthOf(*copy.RootElement()->Parent()) == depth);
  return 0;
}
