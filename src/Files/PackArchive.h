#pragma once
// Pack archives: "data\game<N>.dat" files that hold a data tree, scrambled, behind a directory.
// The scan at start-up reads every archive's directory; the file reader then looks paths up in
// them, greatest N first, whenever no loose file of the path exists.
//
// Layout (little-endian): magic C4 27 16 AF, directory size D, D directory bytes scrambled as one
// stream, then the members, each scrambled as a stream of its own. The directory holds one root
// entry; an entry is {name length, name, offset (signed; negative for a folder, else relative to
// the data area), size, child count}, children following their folder depth first.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Files/FileResult.h"

inline constexpr std::uint32_t kPackArchiveMagic = 0xAF1627C4u;

struct CPPackEntry {
  std::uint32_t offset = 0;  // absolute position in the archive file
  std::uint32_t size = 0;
};

class CPPackArchive {
 public:
  CPPackArchive(std::int32_t priority, std::string path)
      : priority_(priority), path_(std::move(path)) {}
  virtual ~CPPackArchive() = default;

  // Scans "data\" for archives and reads their directories into All(), greatest number first.
  // S_OK when every archive found was read; E_FAIL when one could not be opened or was malformed
  // (it stays listed without entries and the others work normally).
  static HRESULT ScanAll();
  static const std::vector<CPPackArchive>& All();
  // Empties the list (tests); a scan starts from an empty list too.
  static void ResetAll();

  // Reads the directory of an archive file into this record; on failure the record stays empty.
  HRESULT ReadDirectory();
  // The entry of a lower-cased, "\"-separated path, or null.
  const CPPackEntry* Find(std::string_view lowerPath) const;

  std::int32_t GetPriority() const { return priority_; }
  const std::string& GetPath() const { return path_; }
  std::size_t GetEntryCount() const { return entries_.size(); }

 private:
  std::unordered_map<std::string, CPPackEntry> entries_;
  std::int32_t priority_;
  std::string path_;
};

// The key that archives and the reader agree on: lower-cased (A-Z only), with "/" read as "\".
std::string PackLookupKey(std::string_view path);
