#pragma once
// The file system: the one place that touches real files.
//
// Data paths are written the Windows way ("Data\Sounds\Sounds.dat", "data\links.txt") and name one
// folder whatever the case of their letters. Every open, create, listing and existence test goes
// through the resolver here: "\" and "/" both separate, and each component matches an entry on
// disk without regard to case (A-Z only): an exact match first, otherwise the byte-wise smallest
// of the entries that match. Relative paths start at the data root (the working directory unless
// a root is set); a path that begins with "/" is absolute.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The folder that relative data paths start from; empty means the working directory.
void SetDataRoot(std::string root);
const std::string& DataRoot();

// The native path of an existing file or folder, or nothing.
std::optional<std::string> ResolveExistingPath(std::string_view path);
// The native path a writer should create or replace: existing folders and an existing file are
// matched as for reading; a last component that does not exist keeps the spelling given. Nothing
// when a folder on the way is missing or the path names a folder.
std::optional<std::string> ResolveWritePath(std::string_view path);

bool PathExists(std::string_view path);
bool IsDirectoryPath(std::string_view path);
// The resolved, absolute and symlink-free native path of an existing entry.
std::optional<std::string> CanonicalPath(std::string_view path);

// Why an open for reading failed.
enum class OpenFailure { None, Missing, Folder, NotAFile, Unreadable };

// A file opened for reading; closed when destroyed.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Fails for a missing path, a folder and anything else that is no regular file (a pipe, a
  // device), which is never opened; Failure tells which.
  bool Open(std::string_view path);
  OpenFailure Failure() const { return failure_; }
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Size when opened.
  std::uint64_t Size() const { return size_; }
  // Reads up to count bytes at the offset; returns how many arrived (fewer at the end of the file
  // or on an error).
  std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  OpenFailure failure_ = OpenFailure::None;
};

enum class ReadStatus { Ok, Missing, Failed };
// Reads a whole file; on anything but Ok the output is empty.
ReadStatus ReadWholeFile(std::string_view path, std::vector<std::uint8_t>& out);

// Replaces (or creates) the file: the bytes go to a temporary file in the same folder, which is
// flushed to the disk and renamed over the target. False on any failure, and then the previous
// file is untouched and no temporary file is left behind.
bool WriteFileAtomic(std::string_view path, const void* data, std::size_t size);

struct DirectoryEntry {
  std::string name;  // the name part only, as stored on disk
  bool isDirectory = false;
};

// The entries of a folder, without "." and "..", sorted by name byte for byte so that results
// do not depend on the file system's order. False when the folder does not exist.
bool ListDirectory(std::string_view path, std::vector<DirectoryEntry>& out);

// Entries matching a search pattern: a folder path followed by a name pattern with "*" and "?"
// ("*.*" takes every entry), matched without regard to case; or a complete path, which yields
// that one entry when it exists. Sorted by name; empty when nothing matches.
std::vector<DirectoryEntry> FindEntries(std::string_view pattern);

// While one is open, each folder's listing is read once and answers every lookup in it, so a
// load that opens many files and tests many names reads a folder once instead of per name.
// Writes through this file system drop the listings; for a stretch in which nothing else
// changes the data tree (a level load).
class FolderListingScope {
 public:
  FolderListingScope();
  ~FolderListingScope();
  FolderListingScope(const FolderListingScope&) = delete;
  FolderListingScope& operator=(const FolderListingScope&) = delete;
};

// Creates the folder the path names (its parent must exist); true when it exists afterwards.
bool MakeFolder(std::string_view path);

// Removes the temporary files that atomic writes killed midway left in the folder
// (".<name>.tmp.XXXXXX"). Only for a caller that knows no other write is in progress there.
void RemoveStaleWriteTemporaries(std::string_view folder);

// A fault that the next atomic write meets (tests); it applies once.
enum class WriteFault { None, CreateFails, ShortWrite, FlushFails, RenameFails };
void InjectWriteFault(WriteFault fault);
// Called by every atomic write once half of its bytes reached the temporary file, before the
// rest (crash tests stop the process there); null removes it.
using WriteHalfwayHook = void (*)();
void SetWriteHalfwayHook(WriteHalfwayHook hook);

// Back to the working directory as root, no injected fault, no halfway hook and no listings kept.
void ResetFileSystemForTests();

// Lower-cases A-Z only, as the C locale does; other bytes (code page 1251 letters) stay.
inline char AsciiToLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace platform
