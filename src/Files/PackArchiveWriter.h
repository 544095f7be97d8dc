#pragma once
// Builds a pack archive from files given by their stored paths ("Data\Sounds\a.wav"). All paths
// share their first component, which becomes the archive's root folder. Folders and files are
// written sorted by name, depth first, so the same input always gives the same archive.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Files/FileResult.h"

class CPPackArchiveWriter {
 public:
  CPPackArchiveWriter();
  virtual ~CPPackArchiveWriter();
  CPPackArchiveWriter(const CPPackArchiveWriter&) = delete;
  CPPackArchiveWriter& operator=(const CPPackArchiveWriter&) = delete;

  // "\" or "/" separate. False (and nothing added) for an empty component, a path whose first
  // component differs from the root's, or a file where a folder is (or the other way round).
  // Paths are compared without regard to case, as the reader finds them: adding a path again
  // replaces its bytes.
  bool AddFile(std::string_view path, std::vector<std::uint8_t> bytes);
  // A folder without files still appears as a folder entry.
  bool AddFolder(std::string_view path);

  // Adds every file and folder below a folder on disk, sorted, under rootName ("Data"). Files
  // listed in skip (native canonical paths) are left out. False, with a message, when a file
  // cannot be read or a name cannot be stored.
  bool AddTree(std::string_view folder, std::string_view rootName,
               const std::vector<std::string>& skip, std::string& error);

  // The archive's bytes; false when there is nothing to write or it would not fit the format.
  bool Build(std::vector<std::uint8_t>& out) const;
  HRESULT Save(std::string_view archivePath) const;

 private:
  struct Node;
  Node* Walk(std::string_view path, bool lastIsFolder);
  std::unique_ptr<Node> root_;
};
