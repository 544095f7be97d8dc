#pragma once
// Reads a named file whole: the loose file below the data root when it exists, otherwise the
// member of the pack archive with the greatest number that holds the path. The bytes are then
// handed out as one block (text) or through a read cursor (packed binary fields).
//
// The cursor reads never leave the buffer: a read that would pass the end yields zeros (or an
// empty string), moves the cursor to the end and sets a flag that loaders test with
// HasReadPastEnd(). Loaders check stored counts against GetRemaining() before allocating.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Files/FileResult.h"

namespace platform {
class InputFile;
}

// Why a Load failed.
enum class CPReadFailure { None, Missing, Folder, NotAFile, Unreadable, TooLarge };

class CPFileReader {
 public:
  // scrambled: a loose file is stored scrambled (archive members always are).
  explicit CPFileReader(std::string_view path, bool scrambled = false);
  virtual ~CPFileReader() = default;

  HRESULT Load();
  // Files larger than this are refused unread (TooLarge); no limit unless set.
  void SetSizeLimit(std::uint64_t bytes) { sizeLimit_ = bytes; }
  // Why the last Load failed; for a loose entry that is no readable file and no archive holds,
  // what the entry is.
  CPReadFailure GetFailure() const { return failure_; }

  // The loaded bytes, without a terminating zero; valid until the reader loads again or dies.
  const std::uint8_t* GetData() const { return data_.get(); }
  std::uint32_t GetSize() const { return size_; }

  // Copies count bytes and advances; past the end the destination is zeroed and E_FAIL returned.
  HRESULT Read(void* destination, std::uint32_t count);
  // Little-endian 32-bit fields.
  std::int32_t ReadInt();
  float ReadFloat();
  // A 32-bit length, then that many bytes; the text ends at the first zero byte among them.
  std::string ReadString();

  std::uint32_t GetPosition() const { return cursor_; }
  std::uint32_t GetRemaining() const { return size_ - cursor_; }
  bool HasReadPastEnd() const { return readPastEnd_; }

 private:
  HRESULT LoadLoose(bool& found);
  HRESULT LoadFromArchives();
  // Reads size_ bytes from the offset into a new buffer; false on a short read.
  bool ReadInto(platform::InputFile& file, std::uint64_t offset);
  bool Take(std::uint32_t count, const std::uint8_t*& at);

  std::unique_ptr<std::uint8_t[]> data_;
  std::uint32_t size_ = 0;
  std::string path_;
  bool scrambled_;
  std::uint32_t cursor_ = 0;
  bool readPastEnd_ = false;
  std::uint64_t sizeLimit_ = UINT64_MAX;
  CPReadFailure failure_ = CPReadFailure::None;
};
