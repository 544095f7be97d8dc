/*
 * Gathers fields in buffer_ and stores them in one atomic write, scrambled when asked. Save leaves
 * buffer_ as it is, so bytes written later are appended and the next Save stores the old and new
 * ones together.
 */
#include "Files/FileWriter.h"

#include <climits>

#include "Files/Scramble.h"
#include "Platform/FileSystem/FileSystem.h"

HRESULT CPFileWriter::Write(const void* bytes, std::uint32_t count) {
  const auto* first = static_cast<const std::uint8_t*>(bytes);
  if (count > 0) buffer_.insert(buffer_.end(), first, first + count);
  return S_OK;
}

HRESULT CPFileWriter::WriteInt(std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
      static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  // Low byte first, the order CPFileReader::ReadInt expects: 0x12345678 is stored as 78 56 34 12.
  return Write(bytes, 4);
}

HRESULT CPFileWriter::WriteString(std::string_view text) {
  // A length that does not fit the field would make the file unreadable.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return E_FAIL;
  // Empty text is stored as four zero bytes, which ReadString turns back into an empty string.
  WriteInt(static_cast<std::int32_t>(text.size()));
  return Write(text.data(), static_cast<std::uint32_t>(text.size()));
}

HRESULT CPFileWriter::Save() {
  if (!scrambled_)
    return platform::WriteFileAtomic(path_, buffer_.data(), buffer_.size()) ? S_OK : E_FAIL;
  // Scramble a copy so that saving twice writes the same bytes.
  std::vector<std::uint8_t> stored = buffer_;
  ScrambleBuffer(stored.data(), stored.size());
  return platform::WriteFileAtomic(path_, stored.data(), stored.size()) ? S_OK : E_FAIL;
}
