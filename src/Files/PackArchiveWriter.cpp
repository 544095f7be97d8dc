/*
 * Collects files and folders in a tree of nodes and turns it into the bytes of a pack archive.
 * AddFile and AddFolder go through Walk, which finds or creates the node of a path; AddTree feeds
 * them from a folder on disk. Build lets Emit write the tree into two buffers, directory and
 * member data, and joins them behind the header. Save writes that result to a file.
 */
#include "Files/PackArchiveWriter.h"

#include <algorithm>
#include <climits>

#include "Files/PackArchive.h"
#include "Files/Scramble.h"
#include "Platform/FileSystem/FileSystem.h"

// A folder uses children and a file uses bytes; isFolder decides which of the two Emit writes.
struct CPPackArchiveWriter::Node {
  std::string name;
  bool isFolder = false;
  std::vector<std::uint8_t> bytes;
  std::vector<std::unique_ptr<Node>> children;
};

namespace {

std::vector<std::string_view> SplitComponents(std::string_view path, bool& ok) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  ok = !path.empty();
  // The index runs one past the last character so that the end closes the final component:
  // "Data\a.wav" yields "Data" at 4 and "a.wav" at 10. A leading, trailing or doubled separator
  // makes an empty component and fails.
  for (std::size_t i = 0; i <= path.size() && ok; ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (i == start)
        ok = false;
      else
        parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Low byte first, as LoadU32 in the archive reader puts it together.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

struct Layout {
  std::vector<std::uint8_t> directory;
  std::vector<std::uint8_t> data;
  bool fits = true;
};

// A template because Node is private to the writer: a free function cannot name the type but can
// deduce it. A folder's entry is followed by its children's, the order in which the parser
// recurses.
template <typename NodeT>
void Emit(const NodeT& node, Layout& layout) {
  PutU32(layout.directory, static_cast<std::uint32_t>(node.name.size()));
  layout.directory.insert(layout.directory.end(), node.name.begin(), node.name.end());
  if (node.isFolder) {
    // Read as a signed offset this is -1, and the parser takes a negative offset for a folder.
    PutU32(layout.directory, 0xFFFFFFFFu);
    PutU32(layout.directory, 0);
    PutU32(layout.directory, static_cast<std::uint32_t>(node.children.size()));
    // The node is const, so pointers are sorted instead of the children. Names compare by byte
    // value, which puts "B" before "a".
    std::vector<const NodeT*> sorted;
    for (const auto& child : node.children) sorted.push_back(child.get());
    std::sort(sorted.begin(), sorted.end(),
              [](const NodeT* a, const NodeT* b) { return a->name < b->name; });
    for (const NodeT* child : sorted) Emit(*child, layout);
    return;
  }
  // Offsets are signed 32-bit and absolute positions unsigned 32-bit.
  if (layout.data.size() > static_cast<std::size_t>(INT32_MAX) || node.bytes.size() > UINT32_MAX)
    layout.fits = false;
  // The data gathered so far gives the member's offset. The casts may cut a value that is too
  // large, but fits is false by then and Build discards the layout.
  PutU32(layout.directory, static_cast<std::uint32_t>(layout.data.size()));
  PutU32(layout.directory, static_cast<std::uint32_t>(node.bytes.size()));
  PutU32(layout.directory, 0);
  std::size_t start = layout.data.size();
  layout.data.insert(layout.data.end(), node.bytes.begin(), node.bytes.end());
  // Each member starts at key index 0, so the reader can unscramble it without the members before
  // it.
  ScrambleBuffer(layout.data.data() + start, node.bytes.size());
}

}  // namespace

// Defined here, where Node is complete, because destroying root_ needs the full type.
CPPackArchiveWriter::CPPackArchiveWriter() = default;
CPPackArchiveWriter::~CPPackArchiveWriter() = default;

// Returns the node of the path, creating what is missing, or null when the path conflicts with the
// tree. With "Data\Sounds" present, the file "Data\Sounds\x\a.wav" matches two components, then
// gets a folder "x" and a file "a.wav".
CPPackArchiveWriter::Node* CPPackArchiveWriter::Walk(std::string_view path, bool lastIsFolder) {
  bool ok = false;
  std::vector<std::string_view> parts = SplitComponents(path, ok);
  if (!ok) return nullptr;
  // A file path of one component makes the root itself a file; longer paths are refused from then
  // on.
  bool rootIsFolder = parts.size() > 1 || lastIsFolder;
  if (root_) {
    if (!platform::EqualsIgnoringAsciiCase(root_->name, parts[0]) ||
        root_->isFolder != rootIsFolder)
      return nullptr;
  }
  // Check the whole way before changing anything.
  Node* node = root_.get();
  // Counts the components already in the tree; node is the one that matches the last of them.
  std::size_t existing = node ? 1 : 0;
  for (; node && existing < parts.size(); ++existing) {
    Node* next = nullptr;
    for (const auto& child : node->children)
      if (platform::EqualsIgnoringAsciiCase(child->name, parts[existing])) next = child.get();
    if (!next) break;
    bool wantFolder = existing + 1 < parts.size() || lastIsFolder;
    // A component before the last must be a folder, so a path leading through a stored file is
    // refused here, before the tree has changed.
    if (next->isFolder != wantFolder) return nullptr;
    node = next;
  }
  if (!root_) {
    root_ = std::make_unique<Node>();
    root_->name = std::string(parts[0]);
    root_->isFolder = rootIsFolder;
    node = root_.get();
    existing = 1;
  }
  for (; existing < parts.size(); ++existing) {
    auto child = std::make_unique<Node>();
    child->name = std::string(parts[existing]);
    child->isFolder = existing + 1 < parts.size() || lastIsFolder;
    node->children.push_back(std::move(child));
    // Nodes live on the heap, so this pointer stays valid when a children vector grows and moves
    // its elements.
    node = node->children.back().get();
  }
  return node;
}

bool CPPackArchiveWriter::AddFile(std::string_view path, std::vector<std::uint8_t> bytes) {
  Node* node = Walk(path, false);
  if (!node) return false;
  // When the path was there already, the node keeps the name as first spelled and gets the new
  // bytes.
  node->bytes = std::move(bytes);
  return true;
}

bool CPPackArchiveWriter::AddFolder(std::string_view path) { return Walk(path, true) != nullptr; }

// Errors end the walk at once, and what was added up to then stays in the tree.
bool CPPackArchiveWriter::AddTree(std::string_view folder, std::string_view rootName,
                                  const std::vector<std::string>& skip, std::string& error) {
  if (!platform::IsDirectoryPath(folder)) {
    error = "not a folder: " + std::string(folder);
    return false;
  }
  if (!AddFolder(rootName)) {
    error = "cannot use the root name " + std::string(rootName);
    return false;
  }
  // Explicit stack of (folder on disk, stored path), visited in sorted order.
  std::vector<std::pair<std::string, std::string>> pending{
      {std::string(folder), std::string(rootName)}};
  while (!pending.empty()) {
    auto [diskFolder, storedFolder] = std::move(pending.back());
    pending.pop_back();
    std::vector<platform::DirectoryEntry> entries;
    if (!platform::ListDirectory(diskFolder, entries)) {
      error = "cannot list " + diskFolder;
      return false;
    }
    std::vector<std::pair<std::string, std::string>> subfolders;
    std::vector<std::string> lowerNames;
    for (const platform::DirectoryEntry& entry : entries) {
      // Readers find members without regard to case, so two such names would be one member.
      std::string lower = PackLookupKey(entry.name);
      if (std::find(lowerNames.begin(), lowerNames.end(), lower) != lowerNames.end()) {
        error = "names differ only in case: " + diskFolder + "/" + entry.name;
        return false;
      }
      lowerNames.push_back(std::move(lower));
      // "\" separates stored paths, so a name holding one cannot be stored.
      if (entry.name.find('\\') != std::string::npos) {
        error = "name holds a backslash: " + diskFolder + "/" + entry.name;
        return false;
      }
      std::string diskPath = diskFolder + "/" + entry.name;
      std::string storedPath = storedFolder + "\\" + entry.name;
      if (entry.isDirectory) {
        if (!AddFolder(storedPath)) {
          error = "cannot store " + storedPath;
          return false;
        }
        subfolders.emplace_back(diskPath, storedPath);
        continue;
      }
      std::optional<std::string> canonical = platform::CanonicalPath(diskPath);
      // A file whose canonical path cannot be determined is not skipped but read like the others.
      if (canonical && std::find(skip.begin(), skip.end(), *canonical) != skip.end()) continue;
      std::vector<std::uint8_t> bytes;
      if (platform::ReadWholeFile(diskPath, bytes) != platform::ReadStatus::Ok) {
        error = "cannot read " + diskPath;
        return false;
      }
      if (!AddFile(storedPath, std::move(bytes))) {
        error = "cannot store " + storedPath;
        return false;
      }
    }
    // The stack is popped from the back, so subfolders go on in reverse: for "a" and "b", "b" is
    // pushed first and "a" is visited next.
    pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
  }
  return true;
}

bool CPPackArchiveWriter::Build(std::vector<std::uint8_t>& out) const {
  out.clear();
  if (!root_) return false;
  Layout layout;
  Emit(*root_, layout);
  // The 8 counts the magic and the directory size. The whole file must stay within 32 bits because
  // the reader keeps absolute positions in that width.
  if (!layout.fits || layout.directory.size() > UINT32_MAX ||
      8 + layout.directory.size() + layout.data.size() > UINT32_MAX)
    return false;
  // Just the directory is scrambled here; Emit has already scrambled the members, and a second
  // pass would spoil them.
  ScrambleBuffer(layout.directory.data(), layout.directory.size());
  PutU32(out, kPackArchiveMagic);
  PutU32(out, static_cast<std::uint32_t>(layout.directory.size()));
  out.insert(out.end(), layout.directory.begin(), layout.directory.end());
  out.insert(out.end(), layout.data.begin(), layout.data.end());
  return true;
}

HRESULT CPPackArchiveWriter::Save(std::string_view archivePath) const {
  std::vector<std::uint8_t> bytes;
  if (!Build(bytes)) return E_FAIL;
  return platform::WriteFileAtomic(archivePath, bytes.data(), bytes.size()) ? S_OK : E_FAIL;
}
