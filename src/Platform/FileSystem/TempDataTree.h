#pragma once
// A data tree in a fresh temporary folder for tests: while it lives it is the data root, so
// "Data\..." paths of the engine resolve inside it. Files are placed by their native relative
// path ("data/Sounds/a.wav"), letters kept as given, so tests can lay out any mix of cases.
// The folder and everything in it is removed when the tree is destroyed, and the previous data
// root comes back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TempDataTree {
 public:
  TempDataTree();
  ~TempDataTree();
  TempDataTree(const TempDataTree&) = delete;
  TempDataTree& operator=(const TempDataTree&) = delete;

  bool Valid() const { return !root_.empty(); }
  // The absolute native path of the folder.
  const std::string& Root() const { return root_; }
  // root + "/" + relative.
  std::string NativePath(std::string_view relative) const;

  // Creates the file and any missing folders on its way; true on success.
  bool WriteFile(std::string_view relative, std::string_view bytes);
  bool WriteFile(std::string_view relative, const std::vector<std::uint8_t>& bytes);
  bool MakeFolder(std::string_view relative);
  // The exact bytes of a file, or nothing when it does not exist.
  std::optional<std::string> ReadFile(std::string_view relative) const;
  // Names in a folder, sorted, "." and ".." left out.
  std::vector<std::string> Names(std::string_view relativeFolder = "") const;

 private:
  std::string root_;
  std::string previousRoot_;
};

}  // namespace platform
