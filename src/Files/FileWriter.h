#pragma once
// Collects bytes in memory and writes them to a file in one go. Save replaces the file
// atomically: on any failure it reports E_FAIL and the previous file is left as it was.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Files/FileResult.h"

class CPFileWriter {
 public:
  // scrambled: the bytes are stored scrambled with the pack key.
  explicit CPFileWriter(std::string_view path, bool scrambled = false)
      : path_(path), scrambled_(scrambled) {}
  virtual ~CPFileWriter() = default;

  HRESULT Write(const void* bytes, std::uint32_t count);
  // Little-endian.
  HRESULT WriteInt(std::int32_t value);
  // The length as WriteInt, then the bytes without a terminating zero.
  HRESULT WriteString(std::string_view text);

  HRESULT Save();

 private:
  std::vector<std::uint8_t> buffer_;
  std::string path_;
  bool scrambled_;
};
