#pragma once
// Enumerates the entries that match a pattern: a folder path followed by "*.*" (every entry) or
// a complete file path (an existence test). Entries come sorted by name; "." and ".." are not
// reported.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Files/FileResult.h"
#include "Platform/FileSystem/FileSystem.h"

class CPFileFinder {
 public:
  explicit CPFileFinder(std::string_view pattern) : pattern_(pattern) {}
  virtual ~CPFileFinder() = default;

  // E_FAIL when nothing matches or the folder does not exist; otherwise the first entry is current.
  HRESULT FindFirst();
  // Moves to the next entry; false when there is none.
  bool FindNext();

  const std::string& GetName() const { return name_; }
  bool IsDirectory() const { return current_ < entries_.size() && entries_[current_].isDirectory; }

 private:
  std::string pattern_;
  std::vector<platform::DirectoryEntry> entries_;
  std::size_t current_ = 0;
  std::string name_;
};
