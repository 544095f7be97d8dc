#pragma once
// Raw archive bytes for tests that need directories the archive writer would never produce.

#include <cstdint>
#include <string>
#include <vector>

#include "Files/PackArchive.h"
#include "Files/Scramble.h"

namespace files_test {

struct RawEntry {
  std::string name;
  std::int32_t offset;  // negative: a folder
  std::uint32_t size;
  std::uint32_t count;
  std::uint32_t nameLength = UINT32_MAX;  // UINT32_MAX: the name's own length
};

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

inline std::vector<std::uint8_t> RawDirectory(const std::vector<RawEntry>& entries) {
  std::vector<std::uint8_t> dir;
  for (const RawEntry& e : entries) {
    PutU32(dir,
           e.nameLength == UINT32_MAX ? static_cast<std::uint32_t>(e.name.size()) : e.nameLength);
    dir.insert(dir.end(), e.name.begin(), e.name.end());
    PutU32(dir, static_cast<std::uint32_t>(e.offset));
    PutU32(dir, e.size);
    PutU32(dir, e.count);
  }
  return dir;
}

// Magic, directory size, scrambled directory, then the members one after another, each
// scrambled on its own. directorySize overrides the stored size when not UINT32_MAX.
inline std::vector<std::uint8_t> RawArchive(const std::vector<RawEntry>& entries,
                                            const std::vector<std::string>& members,
                                            std::uint32_t directorySize = UINT32_MAX) {
  std::vector<std::uint8_t> dir = RawDirectory(entries);
  ScrambleBuffer(dir.data(), dir.size());
  std::vector<std::uint8_t> out;
  PutU32(out, kPackArchiveMagic);
  PutU32(out, directorySize == UINT32_MAX ? static_cast<std::uint32_t>(dir.size()) : directorySize);
  out.insert(out.end(), dir.begin(), dir.end());
  for (const std::string& m : members) {
    std::size_t start = out.size();
    out.insert(out.end(), m.begin(), m.end());
    ScrambleBuffer(out.data() + start, m.size());
  }
  return out;
}

inline std::vector<std::uint8_t> Bytes(const std::string& s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

}  // namespace files_test
