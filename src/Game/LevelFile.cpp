/*
 * Reads a level file front to back into CPLevelFileContents, checking the bytes left before the
 * fixed parts and each object record. The order of the steps is the file's layout, so none can be
 * moved or dropped. Light records are stepped over and only their count is kept.
 */
#include "Game/LevelFile.h"

#include <cctype>

#include "Core/KeepAlive.h"
#include "Files/FileReader.h"

namespace {

constexpr std::uint32_t kObjectValuesBytes = 10 * 4;

bool ReadObject(CPFileReader& reader, CPLevelObjectRecord& record) {
  if (reader.GetRemaining() < 4) return false;
  std::uint32_t length = static_cast<std::uint32_t>(reader.ReadInt());
  // Comparing length first keeps the subtraction from wrapping below zero, and a corrupt length is
  // refused before any string of that size is allocated.
  if (length > reader.GetRemaining() || reader.GetRemaining() - length < kObjectValuesBytes)
    return false;
  std::string text(length, '\0');
  reader.Read(text.data(), length);
  // Cuts the name at its first zero byte; without one, find returns npos and the whole text is
  // kept.
  record.name = text.substr(0, text.find('\0'));
  float v[10];
  for (float& value : v) value = reader.ReadFloat();
  record.position = D3DXVECTOR3(v[0], v[1], v[2]);
  record.rotation = D3DXQUATERNION(v[3], v[4], v[5], v[6]);
  record.scale = D3DXVECTOR3(v[7], v[8], v[9]);
  return true;
}

}  // namespace

std::string LevelNamePrefix(const std::string& name) {
  // A name made only of digits gives an empty prefix.
  std::size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  return name.substr(0, end);
}

bool ReadLevelFile(CPFileReader& reader, CPLevelFileContents& contents) {
  contents = CPLevelFileContents();
  if (reader.GetRemaining() < 16 + 4) return false;
  for (float& h : contents.header) h = reader.ReadFloat();
  contents.lightCount = static_cast<std::uint32_t>(reader.ReadInt());
  if (contents.lightCount >= 1) {
    // Three lights take 4 + 48 + 28 * 2 = 108 bytes. The 64-bit product keeps a huge count from
    // wrapping to a small size that would pass the check.
    std::uint64_t lightBytes = 4 + 48 + 28ull * (contents.lightCount - 1);
    if (lightBytes > reader.GetRemaining()) return false;
    std::vector<std::uint8_t> skipped(static_cast<std::size_t>(lightBytes));
    reader.Read(skipped.data(), static_cast<std::uint32_t>(lightBytes));
  }
  if (reader.GetRemaining() < 4) return false;
  std::uint32_t objectCount = static_cast<std::uint32_t>(reader.ReadInt());
  for (std::uint32_t i = 0; i < objectCount; ++i) {
    // Filled locally and appended only when whole, so a cut-off record never reaches the list.
    CPLevelObjectRecord record;
    if (!ReadObject(reader, record)) return false;
    contents.objects.push_back(std::move(record));
  }
  if (reader.GetRemaining() < 4) return false;
  std::uint32_t pathCount = static_cast<std::uint32_t>(reader.ReadInt());
  for (std::uint32_t i = 0; i < pathCount; ++i) {
    auto* path = new CPSpline();
    if (!path->Read(reader)) {
      // Nothing else owns the path yet, so it has to be freed here.
      delete path;
      return false;
    }
    // Paths are handed to scripts and drivers: they live as long as the level that reads them.
    KeepWithCurrentOwner(path);
    contents.paths.push_back(CPRefPtr<CPSpline>(path));
  }
  contents.complete = true;
  return true;
}
