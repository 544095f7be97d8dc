// "config.cfg": any file loads, and what is then saved reloads to the same settings.
#include "Core/Settings.h"
#include "FuzzTarget.h"
#include "Platform/FileSystem/TempDataTree.h"

#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  static CPSettings settings;
  // Settings left by the previous input would otherwise mix into this one.
  ResetSettingVariables();
  FUZZ_CHECK(
      tree.WriteFile("config.cfg", std::string_view(reinterpret_cast<const char*>(data), size)));
  FUZZ_CHECK(SUCCEEDED(settings.Load("config.cfg")));
  FUZZ_CHECK(SUCCEEDED(settings.Save("saved.cfg")));
  const std::optional<std::string> saved = tree.ReadFile("saved.cfg");
  // Checked before the comparison below, since two missing files would compare equal.
  FUZZ_CHECK(saved.has_value());
  // Puts the variables back before the second load, so what again.cfg holds has to come from
  // saved.cfg. The input itself is not compared, as arbitrary bytes need not have the form Save
  // writes.
  ResetSettingVariables();
  FUZZ_CHECK(SUCCEEDED(settings.Load("saved.cfg")));
  FUZZ_CHECK(SUCCEEDED(settings.Save("again.cfg")));
  FUZZ_CHECK(tree.ReadFile("again.cfg") == saved);
  return 0;
}
