// "Actions.cfg": any table that loads writes back and reloads to the same table.
#include "FuzzTarget.h"
#include "Input/ActionTable.h"

#include <set>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CNActionTable loaded, reloaded;
  loaded.Parse(text);
  const std::string saved = loaded.Serialize();
  reloaded.Parse(saved);
  FUZZ_CHECK(reloaded.ActionNames() == loaded.ActionNames());
  for (const std::string& name : loaded.ActionNames()) {
    const SPKeyBinding* before = loaded.FindAction(name);
    const SPKeyBinding* after = reloaded.FindAction(name);
    FUZZ_CHECK(before && after);
    FUZZ_CHECK(after->text == before->text && after->numbered == before->numbered &&
               after->code == before->code);
    // A numbered control is written as its number.
    FUZZ_CHECK(before->numbered || after->key == before->key);
  }
  // Keys follow the lines; an action listed twice writes its last line twice, so keys are
  // compared only when every name is listed once.
  const std::set<std::string> unique(loaded.ActionNames().begin(), loaded.ActionNames().end());
  if (unique.size() == loaded.ActionNames().size())
    for (std::size_t code = 0; code < CNActionTable::kKeyCount; ++code)
      FUZZ_CHECK(reloaded.KeyBinding(code).bound == loaded.KeyBinding(code).bound &&
                 reloaded.KeyBinding(code).text == loaded.KeyBinding(code).text);
  FUZZ_CHECK(reloaded.Serialize() == saved);
  return 0;
}
