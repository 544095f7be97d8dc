// Game-object descriptions (Data\Descriptions\*.xml): any bytes give a parsed document or none,
// and a text nested beyond the bound is refused before the parser's recursion sees it.
#include <memory>
#include <string>
#include <string_view>

#include "Files/XmlNesting.h"
#include "FuzzTarget.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Render/GameObject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(tree.WriteFile("Data/Descriptions/fuzz.xml", text));
  auto object = std::make_unique<CPGameObject>("fuzz");
  object->descriptionName = "fuzz.xml";
  const bool loaded = object->LoadDescription();
  FUZZ_CHECK(loaded == (object->GetDescription().RootElement() != nullptr));
  // The parser reads up to the first zero byte; the bound is looked for in the same text.
  if (XmlNestsDeeperThan(std::string(text).c_str())) FUZZ_CHECK(!loaded);
  return 0;
}
