#include "Platform/FileSystem/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unordered_map>

namespace platform {
namespace {

std::string g_dataRoot;
// Folder listings kept while a FolderListingScope is open (nothing = the folder is not there).
int g_listingScopes = 0;
std::unordered_map<std::string, std::optional<std::vector<DirectoryEntry>>> g_listings;
WriteFault g_writeFault = WriteFault::None;
WriteHalfwayHook g_writeHalfwayHook = nullptr;

struct SplitPath {
  bool absolute = false;
  std::vector<std::string_view> components;
  bool trailingSeparator = false;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

SplitPath Split(std::string_view path) {
  SplitPath split;
  split.absolute = !path.empty() && path.front() == '/';
  split.trailingSeparator = !path.empty() && IsSeparator(path.back());
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (i > start) split.components.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return split;
}

std::string Join(const std::string& base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string joined = base;
  if (joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

// Where resolution starts: "" for the working directory (so results stay relative), else a folder.
std::string StartFolder(const SplitPath& split) {
  return split.absolute ? std::string("/") : g_dataRoot;
}

bool StatPath(const std::string& native, struct stat& info) {
  return ::stat(native.empty() ? "." : native.c_str(), &info) == 0;
}

bool ReadFolder(const std::string& folder, std::vector<DirectoryEntry>& out) {
  out.clear();
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    DirectoryEntry item;
    item.name = std::string(name);
    if (entry->d_type == DT_DIR) {
      item.isDirectory = true;
    } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      // Links count as what they point to.
      struct stat info;
      item.isDirectory = StatPath(Join(folder, name), info) && S_ISDIR(info.st_mode);
    }
    out.push_back(std::move(item));
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return true;
}

// Around a change to the data tree: the listings read before or during it are out of date.
struct DropListingsAfterwards {
  ~DropListingsAfterwards() { g_listings.clear(); }
};

// The folder's listing, read once per open scope; null when it cannot be read.
const std::vector<DirectoryEntry>* CachedFolder(const std::string& folder) {
  auto [at, added] = g_listings.try_emplace(folder);
  if (added) {
    std::vector<DirectoryEntry> entries;
    if (ReadFolder(folder, entries)) at->second = std::move(entries);
  }
  return at->second ? &*at->second : nullptr;
}

// The entries that match the name without regard to case (not the exact name), in byte order.
template <typename Take>
std::optional<std::string> OfferCaseTwins(const std::string& folder, std::string_view name,
                                          bool wantFolder,
                                          const std::vector<DirectoryEntry>& entries, Take take) {
  for (const DirectoryEntry& entry : entries) {
    if (entry.name == name || (wantFolder && !entry.isDirectory) ||
        !EqualsIgnoringAsciiCase(entry.name, name))
      continue;
    if (std::optional<std::string> found = take(Join(folder, entry.name))) return found;
  }
  return std::nullopt;
}

// Offers each entry of the folder that matches the component to `take`, the exact name first, then
// the names that match without regard to case in byte order (only folders when a folder is
// wanted); the first answer `take` gives is the result. Folders whose names differ only in case
// ("Data" and "data") are thereby searched as one.
template <typename Take>
std::optional<std::string> FirstMatch(const std::string& folder, std::string_view name,
                                      bool wantFolder, Take take) {
  // A listing answers for every name but "." and "..", which it leaves out.
  if (g_listingScopes > 0 && name != "." && name != "..") {
    const std::vector<DirectoryEntry>* entries = CachedFolder(folder);
    if (!entries) return std::nullopt;
    auto exact = std::lower_bound(
        entries->begin(), entries->end(), name,
        [](const DirectoryEntry& entry, std::string_view n) { return entry.name.compare(n) < 0; });
    if (exact != entries->end() && exact->name == name && (!wantFolder || exact->isDirectory))
      if (std::optional<std::string> found = take(Join(folder, name))) return found;
    return OfferCaseTwins(folder, name, wantFolder, *entries, take);
  }
  std::string exact = Join(folder, name);
  struct stat info;
  if (StatPath(exact, info) && (!wantFolder || S_ISDIR(info.st_mode)))
    if (std::optional<std::string> found = take(exact)) return found;
  std::vector<DirectoryEntry> entries;
  if (!ReadFolder(folder, entries)) return std::nullopt;
  return OfferCaseTwins(folder, name, wantFolder, entries, take);
}

// Resolves components [index, end) below the folder, backtracking over case twins. The last
// component must be a folder when lastIsFolder is set.
std::optional<std::string> ResolveBelow(const std::string& folder, const SplitPath& split,
                                        std::size_t index, bool lastIsFolder) {
  bool last = index + 1 == split.components.size();
  return FirstMatch(folder, split.components[index], last ? lastIsFolder : true,
                    [&](const std::string& candidate) -> std::optional<std::string> {
                      if (last) return candidate;
                      return ResolveBelow(candidate, split, index + 1, lastIsFolder);
                    });
}

// Every folder that components [index, end) name below the folder, case twins included, in the
// order the resolver would try them.
void CollectFolders(const std::string& folder, const SplitPath& split, std::size_t index,
                    std::vector<std::string>& out) {
  if (index == split.components.size()) {
    out.push_back(folder);
    return;
  }
  FirstMatch(folder, split.components[index], true,
             [&](const std::string& candidate) -> std::optional<std::string> {
               CollectFolders(candidate, split, index + 1, out);
               return std::nullopt;
             });
}

// The entries of every folder in the list as one listing: a name seen in an earlier folder hides
// the same name in a later one. Sorted by name.
bool ReadMergedFolders(const std::vector<std::string>& folders, std::vector<DirectoryEntry>& out) {
  out.clear();
  bool any = false;
  std::vector<DirectoryEntry> entries;
  for (const std::string& folder : folders) {
    if (!ReadFolder(folder, entries)) continue;
    any = true;
    for (DirectoryEntry& entry : entries) {
      bool seen = std::any_of(out.begin(), out.end(),
                              [&](const DirectoryEntry& e) { return e.name == entry.name; });
      if (!seen) out.push_back(std::move(entry));
    }
  }
  std::sort(out.begin(), out.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return any;
}

// Resolves every folder component of the path (all but the last); returns the folder reached.
std::optional<std::string> ResolveFolders(const SplitPath& split) {
  if (split.components.size() < 2) return StartFolder(split);
  SplitPath folders = split;
  folders.components.pop_back();
  return ResolveBelow(StartFolder(split), folders, 0, true);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::string FolderOf(const std::string& native) {
  std::size_t slash = native.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return std::string("/");
  return native.substr(0, slash);
}

std::string NameOf(const std::string& native) {
  std::size_t slash = native.rfind('/');
  return slash == std::string::npos ? native : native.substr(slash + 1);
}

// "*" any run, "?" one byte; letters compared without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiToLower(pattern[p]) == AsciiToLower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

FolderListingScope::FolderListingScope() { ++g_listingScopes; }

FolderListingScope::~FolderListingScope() {
  if (g_listingScopes > 0 && --g_listingScopes == 0) g_listings.clear();
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
  return true;
}

void SetDataRoot(std::string root) {
  g_dataRoot = std::move(root);
  g_listings.clear();
}
const std::string& DataRoot() { return g_dataRoot; }

std::optional<std::string> ResolveExistingPath(std::string_view path) {
  SplitPath split = Split(path);
  if (split.components.empty()) {
    if (!split.absolute) return std::nullopt;
    return std::string("/");
  }
  // A trailing separator names a folder.
  return ResolveBelow(StartFolder(split), split, 0, split.trailingSeparator);
}

std::optional<std::string> ResolveWritePath(std::string_view path) {
  SplitPath split = Split(path);
  if (split.components.empty() || split.trailingSeparator) return std::nullopt;
  std::string_view name = split.components.back();
  if (name == "." || name == "..") return std::nullopt;
  // An existing file is replaced wherever it is found; a new one goes to the first folder found.
  std::optional<std::string> existing = ResolveBelow(StartFolder(split), split, 0, false);
  std::optional<std::string> folder;
  if (!existing) {
    folder = ResolveFolders(split);
    if (!folder) return std::nullopt;
  }
  std::string target = existing ? std::move(*existing) : Join(*folder, name);
  struct stat info;
  if (StatPath(target, info) && S_ISDIR(info.st_mode)) return std::nullopt;
  return target;
}

bool PathExists(std::string_view path) { return ResolveExistingPath(path).has_value(); }

bool IsDirectoryPath(std::string_view path) {
  std::optional<std::string> native = ResolveExistingPath(path);
  struct stat info;
  return native && StatPath(*native, info) && S_ISDIR(info.st_mode);
}

std::optional<std::string> CanonicalPath(std::string_view path) {
  std::optional<std::string> native = ResolveExistingPath(path);
  if (!native) return std::nullopt;
  char* resolved = ::realpath(native->empty() ? "." : native->c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(std::string_view path) {
  Close();
  failure_ = OpenFailure::Missing;
  std::optional<std::string> native = ResolveExistingPath(path);
  if (!native) return false;
  // Looked at before opening: opening a named pipe could block or wake its writer.
  struct stat info;
  if (::stat(native->c_str(), &info) != 0) {
    failure_ = errno == ENOENT ? OpenFailure::Missing : OpenFailure::Unreadable;
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    failure_ = OpenFailure::Folder;
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    failure_ = OpenFailure::NotAFile;
    return false;
  }
  // Non-blocking in case the entry was replaced since; only a regular file is kept.
  int fd = ::open(native->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    failure_ = errno == ENOENT ? OpenFailure::Missing : OpenFailure::Unreadable;
    return false;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    failure_ = OpenFailure::NotAFile;
    return false;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  failure_ = OpenFailure::None;
  return true;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

std::size_t InputFile::ReadAt(std::uint64_t offset, void* destination, std::size_t count) {
  if (fd_ < 0 || offset > static_cast<std::uint64_t>(LLONG_MAX)) return 0;
  auto* out = static_cast<std::uint8_t*>(destination);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

ReadStatus ReadWholeFile(std::string_view path, std::vector<std::uint8_t>& out) {
  out.clear();
  InputFile file;
  if (!file.Open(path)) return PathExists(path) ? ReadStatus::Failed : ReadStatus::Missing;
  if (file.Size() > out.max_size()) return ReadStatus::Failed;
  out.resize(static_cast<std::size_t>(file.Size()));
  if (file.ReadAt(0, out.data(), out.size()) != out.size()) {
    out.clear();
    return ReadStatus::Failed;
  }
  return ReadStatus::Ok;
}

namespace {

// The names WriteFileAtomic gives its temporary files: "." + name + ".tmp." + six characters.
bool IsWriteTemporary(std::string_view name, std::string_view of) {
  constexpr std::string_view kMarker = ".tmp.";
  constexpr std::size_t kSuffix = 6;
  if (name.size() < 1 + 1 + kMarker.size() + kSuffix || name[0] != '.') return false;
  const std::size_t marker = name.size() - kSuffix - kMarker.size();
  if (name.compare(marker, kMarker.size(), kMarker) != 0) return false;
  return of.empty() || name.substr(1, marker - 1) == of;
}

// Temporaries left by writes that were killed: of the file `of`, or of any file when empty.
void RemoveTemporariesIn(const std::string& nativeFolder, std::string_view of) {
  std::vector<DirectoryEntry> entries;
  if (!ReadFolder(nativeFolder.empty() ? std::string(".") : nativeFolder, entries)) return;
  for (const DirectoryEntry& entry : entries)
    if (!entry.isDirectory && IsWriteTemporary(entry.name, of))
      ::unlink(Join(nativeFolder, entry.name).c_str());
}

}  // namespace

bool WriteFileAtomic(std::string_view path, const void* data, std::size_t size) {
  DropListingsAfterwards written;
  WriteFault fault = g_writeFault;
  g_writeFault = WriteFault::None;

  std::optional<std::string> target = ResolveWritePath(path);
  if (!target || fault == WriteFault::CreateFails) return false;

  std::string folder = FolderOf(*target);
  // A write killed before its rename left its temporary behind; this write supersedes it.
  RemoveTemporariesIn(folder, NameOf(*target));
  std::string tempName = ".";
  tempName += NameOf(*target);
  tempName += ".tmp.XXXXXX";
  std::string temp = Join(folder, tempName);
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;

  // A replaced file keeps its permissions; a new one gets the usual rw-r--r--.
  struct stat info;
  mode_t mode = (StatPath(*target, info) && S_ISREG(info.st_mode)) ? (info.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd, mode) == 0;

  std::size_t toWrite = fault == WriteFault::ShortWrite ? size / 2 : size;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t half = size / 2;
  if (g_writeHalfwayHook && ok && toWrite >= half) {
    ok = WriteAll(fd, bytes, half);
    if (ok) g_writeHalfwayHook();
    ok = ok && WriteAll(fd, bytes + half, toWrite - half) && toWrite == size;
  } else {
    ok = ok && WriteAll(fd, bytes, toWrite) && toWrite == size;
  }
  ok = ok && fault != WriteFault::FlushFails && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && fault != WriteFault::RenameFails && ::rename(temp.c_str(), target->c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; the data is already safe, so a failure here is not reported.
  int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

bool ListDirectory(std::string_view path, std::vector<DirectoryEntry>& out) {
  out.clear();
  SplitPath split = Split(path);
  // Folders whose names differ only in case list as one.
  std::vector<std::string> folders;
  CollectFolders(StartFolder(split), split, 0, folders);
  return ReadMergedFolders(folders, out);
}

std::vector<DirectoryEntry> FindEntries(std::string_view pattern) {
  std::vector<DirectoryEntry> found;
  SplitPath split = Split(pattern);
  if (split.components.empty() || split.trailingSeparator) return found;
  std::string_view last = split.components.back();
  if (last.find_first_of("*?") == std::string_view::npos) {
    std::optional<std::string> native = ResolveExistingPath(pattern);
    if (!native) return found;
    struct stat info;
    DirectoryEntry entry;
    entry.name = NameOf(*native);
    entry.isDirectory = StatPath(*native, info) && S_ISDIR(info.st_mode);
    found.push_back(std::move(entry));
    return found;
  }
  SplitPath folderPart = split;
  folderPart.components.pop_back();
  std::vector<std::string> folders;
  CollectFolders(StartFolder(split), folderPart, 0, folders);
  std::vector<DirectoryEntry> entries;
  if (!ReadMergedFolders(folders, entries)) return found;
  // "*.*" is the classic way of asking for every entry, names without a dot included.
  std::string_view namePattern = last == "*.*" ? std::string_view("*") : last;
  for (DirectoryEntry& entry : entries)
    if (WildcardMatch(namePattern, entry.name)) found.push_back(std::move(entry));
  return found;
}

bool MakeFolder(std::string_view path) {
  DropListingsAfterwards made;
  if (std::optional<std::string> existing = ResolveExistingPath(path)) {
    struct stat info;
    return StatPath(*existing, info) && S_ISDIR(info.st_mode);
  }
  std::optional<std::string> target = ResolveWritePath(path);
  if (!target) return false;
  if (::mkdir(target->c_str(), 0755) == 0) return true;
  struct stat info;
  return errno == EEXIST && StatPath(*target, info) && S_ISDIR(info.st_mode);
}

void RemoveStaleWriteTemporaries(std::string_view folder) {
  DropListingsAfterwards removed;
  if (std::optional<std::string> native = ResolveExistingPath(folder))
    RemoveTemporariesIn(*native, {});
}

void InjectWriteFault(WriteFault fault) { g_writeFault = fault; }
void SetWriteHalfwayHook(WriteHalfwayHook hook) { g_writeHalfwayHook = hook; }

void ResetFileSystemForTests() {
  g_dataRoot.clear();
  g_listingScopes = 0;
  g_listings.clear();
  g_writeFault = WriteFault::None;
  g_writeHalfwayHook = nullptr;
}

}  // namespace platform
