/*
 * Makes a scratch folder, points the shared data root at it and puts the old root back on
 * destruction. File work goes straight to POSIX calls instead of through the resolver, so names
 * keep their exact case. The data root is process-wide, so nested trees must be destroyed in
 * reverse order of creation.
 */
#include "Platform/FileSystem/TempDataTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "Platform/FileSystem/FileSystem.h"

namespace platform {
namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

TempDataTree::TempDataTree() : previousRoot_(DataRoot()) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvane-data-XXXXXX";
  // mkdtemp fills in the X's in place, so it needs a writable buffer. On failure root_ stays
  // empty, which makes Valid() false and leaves the data root as it was.
  if (::mkdtemp(pattern.data())) {
    root_ = pattern;
    SetDataRoot(root_);
  }
}

TempDataTree::~TempDataTree() {
  // FTW_DEPTH visits contents before their folder, since remove fails on a non-empty one; FTW_PHYS
  // removes a symbolic link itself and doesn't follow it.
  if (!root_.empty()) ::nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  SetDataRoot(previousRoot_);
}

std::string TempDataTree::NativePath(std::string_view relative) const {
  return relative.empty() ? root_ : root_ + "/" + std::string(relative);
}

bool TempDataTree::MakeFolder(std::string_view relative) {
  if (!Valid()) return false;
  std::string path = NativePath(relative);
  // Cuts the path at each "/" past the root and at its end: "data/Sounds" makes root/data, then
  // root/data/Sounds. An empty name skips the loop and succeeds.
  for (std::size_t slash = root_.size() + 1; slash <= path.size(); ++slash) {
    if (slash == path.size() || path[slash] == '/') {
      std::string part = path.substr(0, slash);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

bool TempDataTree::WriteFile(std::string_view relative, std::string_view bytes) {
  if (!Valid()) return false;
  std::size_t slash = relative.rfind('/');
  if (slash != std::string_view::npos && !MakeFolder(relative.substr(0, slash))) return false;
  std::string path = NativePath(relative);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  // One write may take only part of the bytes, so the rest is offered again.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

bool TempDataTree::WriteFile(std::string_view relative, const std::vector<std::uint8_t>& bytes) {
  return WriteFile(relative,
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> TempDataTree::ReadFile(std::string_view relative) const {
  std::string path = NativePath(relative);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::vector<std::string> TempDataTree::Names(std::string_view relativeFolder) const {
  std::vector<std::string> names;
  DIR* dir = ::opendir(NativePath(relativeFolder).c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name(entry->d_name);
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  // readdir gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform
