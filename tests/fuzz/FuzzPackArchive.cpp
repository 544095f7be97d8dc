// Pack archives: the directory scan at start-up, then reads of members through the file reader.
#include "Files/FileReader.h"
#include "Files/PackArchive.h"
#include "FuzzTarget.h"
#include "Platform/FileSystem/TempDataTree.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  FUZZ_CHECK(tree.WriteFile("data/game1.dat", std::vector<std::uint8_t>(data, data + size)));
  CPPackArchive::ScanAll();
  // Paths the seed archives hold, and one they do not.
  for (const char* path : {"Data\\a.txt", "Data\\Scripts\\list.dat", "Data\\Sub\\b.bin", "nope"}) {
    CPFileReader reader(path);
    if (SUCCEEDED(reader.Load())) FUZZ_CHECK(reader.GetSize() == 0 || reader.GetData() != nullptr);
  }
  CPPackArchive::ResetAll();
  return 0;
}
