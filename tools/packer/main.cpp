// kelvane-pack: packs a folder into an archive that the engine reads like the loose tree.
//
//   kelvane-pack [--root NAME] FOLDER ARCHIVE
//
// The folder's files are stored below a root folder entry named after the folder itself (or
// NAME), so packing "demo/Data" into "demo/Data/game1.dat" lets the game find "Data\..." paths
// in the archive. An archive already at the output path is never packed into itself.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Files/PackArchiveWriter.h"
#include "Platform/FileSystem/FileSystem.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: kelvane-pack [--root NAME] FOLDER ARCHIVE\n");
  return 2;
}

std::string LastComponent(const std::string& path) {
  std::size_t end = path.find_last_not_of("/\\");
  if (end == std::string::npos) return std::string();
  std::size_t start = path.find_last_of("/\\", end);
  return path.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0) {
      if (++i >= argc) return Usage();
      root = argv[i];
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return Usage();
    } else {
      positional.emplace_back(argv[i]);
    }
  }
  if (positional.size() != 2) return Usage();
  const std::string& folder = positional[0];
  const std::string& archive = positional[1];

  if (root.empty()) {
    std::optional<std::string> canonical = platform::CanonicalPath(folder);
    root = LastComponent(canonical ? *canonical : folder);
  }
  std::vector<std::string> skip;
  if (std::optional<std::string> existing = platform::CanonicalPath(archive))
    skip.push_back(*existing);

  CPPackArchiveWriter writer;
  std::string error;
  if (!writer.AddTree(folder, root, skip, error)) {
    std::fprintf(stderr, "kelvane-pack: %s\n", error.c_str());
    return 1;
  }
  if (FAILED(writer.Save(archive))) {
    std::fprintf(stderr, "kelvane-pack: cannot write %s\n", archive.c_str());
    return 1;
  }
  return 0;
}
