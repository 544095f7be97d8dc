// Level files (.lvl): any bytes read without a fault, a whole file reports complete, and the
// records kept are never more than the bytes could hold.
#include <string_view>

#include "Core/KeepAlive.h"
#include "Files/FileReader.h"
#include "FuzzTarget.h"
#include "Game/LevelFile.h"
#include "Platform/FileSystem/TempDataTree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  FUZZ_CHECK(
      tree.WriteFile("level.lvl", std::string_view(reinterpret_cast<const char*>(data), size)));
  {
    CPFileReader reader("level.lvl");
    reader.Load();
    CPLevelFileContents contents;
    const bool whole = ReadLevelFile(reader, contents);
    FUZZ_CHECK(whole == contents.complete);
    // An object record is at least a name length and ten floats.
    FUZZ_CHECK(contents.objects.size() <= size / 44);
    for (const auto& record : contents.objects) LevelNamePrefix(record.name);
  }
  // The paths are kept until exit; the fuzzer's exit is not one.
  DeleteKeptObjects();
  return 0;
}
