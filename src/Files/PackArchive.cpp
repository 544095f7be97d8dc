/*
 * Finds the pack archives and turns each directory tree into a flat map from lower-cased path to
 * member position. ScanAll lists the files, has ReadDirectory check and unscramble each directory,
 * and sorts the result into g_archives, which All hands out by reference. DirectoryParser walks
 * the tree recursively over the unscrambled bytes. A new scan or ResetAll empties g_archives, so
 * entry pointers obtained through Find on its archives must not be kept across either.
 */
#include "Files/PackArchive.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Files/FileFinder.h"
#include "Files/Scramble.h"
#include "Platform/FileSystem/FileSystem.h"

namespace {

std::vector<CPPackArchive> g_archives;

// Folders deeper than this are taken for a corrupt directory.
constexpr int kMaxDirectoryDepth = 64;
// The fixed part of an entry: name length, offset, size, count.
constexpr std::uint64_t kEntryFixedBytes = 16;

std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// atoi's reading of a number: blanks, a sign and leading digits; 0 when there are none. Out of
// range values are clamped rather than left undefined.
std::int32_t LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  // Capping at 2147483648, one above INT32_MAX, keeps the 64-bit value from overflowing on long
  // digit runs and still lets "-2147483648" come out exactly.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{INT32_MAX} + 1);
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Reads the directory, checking every length, count and member range before trusting it.
class DirectoryParser {
 public:
  DirectoryParser(const std::vector<std::uint8_t>& bytes, std::uint64_t dataStart,
                  std::uint64_t fileSize, std::unordered_map<std::string, CPPackEntry>& out)
      : bytes_(bytes), dataStart_(dataStart), fileSize_(fileSize), out_(out) {}

  bool ParseRoot() { return ParseEntry(std::string(), 0); }

 private:
  bool Take(std::size_t count, const std::uint8_t*& at) {
    // pos_ never passes the end, so the difference cannot wrap, while pos_ + count might.
    if (count > bytes_.size() - pos_) return false;
    at = bytes_.data() + pos_;
    pos_ += count;
    return true;
  }
  bool TakeU32(std::uint32_t& value) {
    const std::uint8_t* at = nullptr;
    if (!Take(4, at)) return false;
    value = LoadU32(at);
    return true;
  }

  bool ParseEntry(const std::string& prefix, int depth) {
    // Bounds the recursion: the root has depth 0, so depth 64 is still read and 65 is refused.
    if (depth > kMaxDirectoryDepth) return false;
    std::uint32_t nameLength = 0, offset = 0, size = 0, count = 0;
    const std::uint8_t* name = nullptr;
    // The calls run left to right and stop at the first failure, so their order is the stored
    // order of the fields.
    if (!TakeU32(nameLength) || !Take(nameLength, name) || !TakeU32(offset) || !TakeU32(size) ||
        !TakeU32(count))
      return false;
    std::string path = prefix;
    path.append(reinterpret_cast<const char*>(name), nameLength);
    if (static_cast<std::int32_t>(offset) < 0) {
      // Every child needs at least its fixed fields: a count beyond that is corrupt.
      if (count > (bytes_.size() - pos_) / kEntryFixedBytes) return false;
      // A root "Data" with a child "a.wav" gives "Data\a.wav", stored under the key "data\a.wav".
      path += '\\';
      for (std::uint32_t i = 0; i < count; ++i)
        if (!ParseEntry(path, depth + 1)) return false;
      return true;
    }
    // The sum is taken in 64 bits so that it cannot wrap. With a 100-byte directory the data
    // starts at 108, and offset 20 becomes 128.
    std::uint64_t absolute = dataStart_ + offset;
    if (absolute > UINT32_MAX || absolute + size > fileSize_) return false;
    out_[PackLookupKey(path)] = CPPackEntry{static_cast<std::uint32_t>(absolute), size};
    return true;
  }

  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
  std::uint64_t dataStart_;
  std::uint64_t fileSize_;
  std::unordered_map<std::string, CPPackEntry>& out_;
};

}  // namespace

std::string PackLookupKey(std::string_view path) {
  std::string key(path);
  for (char& c : key) c = c == '/' ? '\\' : platform::AsciiToLower(c);
  return key;
}

const std::vector<CPPackArchive>& CPPackArchive::All() { return g_archives; }

void CPPackArchive::ResetAll() { g_archives.clear(); }

const CPPackEntry* CPPackArchive::Find(std::string_view lowerPath) const {
  auto it = entries_.find(std::string(lowerPath));
  return it == entries_.end() ? nullptr : &it->second;
}

HRESULT CPPackArchive::ReadDirectory() {
  entries_.clear();
  platform::InputFile file;
  if (!file.Open(path_)) return E_FAIL;
  std::uint8_t header[8];
  if (file.ReadAt(0, header, sizeof header) != sizeof header ||
      LoadU32(header) != kPackArchiveMagic)
    return E_FAIL;
  std::uint64_t directorySize = LoadU32(header + 4);
  // Checked before the allocation, so a corrupt size cannot ask for more memory than the file has
  // bytes.
  if (sizeof header + directorySize > file.Size()) return E_FAIL;
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(directorySize));
  if (file.ReadAt(sizeof header, directory.data(), directory.size()) != directory.size())
    return E_FAIL;
  UnscrambleBuffer(directory.data(), directory.size());

  // The parser adds entries as it goes; a separate map keeps those of a directory that fails
  // halfway out of entries_.
  std::unordered_map<std::string, CPPackEntry> parsed;
  DirectoryParser parser(directory, sizeof header + directorySize, file.Size(), parsed);
  if (!parser.ParseRoot()) return E_FAIL;
  entries_ = std::move(parsed);
  return S_OK;
}

HRESULT CPPackArchive::ScanAll() {
  g_archives.clear();
  HRESULT result = S_OK;
  CPFileFinder finder("data\\*.*");
  // No data folder, or an empty one, means no archives and is not an error.
  if (FAILED(finder.FindFirst())) return S_OK;
  do {
    // In a do-while loop, continue jumps to the condition, so FindNext still advances.
    if (finder.IsDirectory()) continue;
    const std::string& name = finder.GetName();
    if (name.size() < 7 || name.compare(0, 4, "game") != 0 ||
        name.compare(name.size() - 3, 3, "dat") != 0)
      continue;
    // Cuts "game" and the last four characters: "game12.dat" gives "12", and "game.dat" gives an
    // empty text and so 0. For the 7 characters of "gamedat" the subtraction would wrap, hence the
    // test.
    std::int32_t number =
        name.size() >= 8 ? LeadingNumber(std::string_view(name).substr(4, name.size() - 8)) : 0;
    g_archives.emplace_back(number, "Data\\" + name);
    if (FAILED(g_archives.back().ReadDirectory())) result = E_FAIL;
  } while (finder.FindNext());
  // Archives with equal numbers, such as "game1.dat" and "game01.dat", stay in the finder's name
  // order.
  std::stable_sort(g_archives.begin(), g_archives.end(),
                   [](const CPPackArchive& a, const CPPackArchive& b) {
                     return a.GetPriority() > b.GetPriority();
                   });
  return result;
}
