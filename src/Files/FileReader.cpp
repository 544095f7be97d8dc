/*
 * Brings a whole file into one buffer and hands it out through a cursor. Load tries the loose file
 * first and turns to the pack archives when that one does not open; both routes set size_ and then
 * let ReadInto fill the buffer. The typed reads go through Take, which checks the range and moves
 * the cursor. Before a Load the size is 0, so they yield zeros.
 */
#include "Files/FileReader.h"

#include <bit>
#include <cstring>
#include <new>

#include "Files/PackArchive.h"
#include "Files/Scramble.h"
#include "Platform/FileSystem/FileSystem.h"

CPFileReader::CPFileReader(std::string_view path, bool scrambled)
    : path_(PackLookupKey(path)), scrambled_(scrambled) {}

HRESULT CPFileReader::Load() {
  data_.reset();
  size_ = 0;
  cursor_ = 0;
  readPastEnd_ = false;
  failure_ = CPReadFailure::None;
  bool found = false;
  HRESULT result = LoadLoose(found);
  // A loose file that opens settles the result, even when it is too large or its read fails; the
  // archives are not asked then.
  if (found) return result;
  const CPReadFailure loose = failure_;
  failure_ = CPReadFailure::None;
  result = LoadFromArchives();
  // What the loose entry is tells more than Missing: a path that is a folder on disk and in no
  // archive is reported as Folder.
  if (result < 0 && failure_ == CPReadFailure::Missing) failure_ = loose;
  return result;
}

HRESULT CPFileReader::LoadLoose(bool& found) {
  platform::InputFile file;
  found = file.Open(path_);
  if (!found) {
    switch (file.Failure()) {
      case platform::OpenFailure::Folder:
        failure_ = CPReadFailure::Folder;
        break;
      case platform::OpenFailure::NotAFile:
        failure_ = CPReadFailure::NotAFile;
        break;
      case platform::OpenFailure::Unreadable:
        failure_ = CPReadFailure::Unreadable;
        break;
      default:
        failure_ = CPReadFailure::Missing;
        break;
    }
    return E_FAIL;
  }
  if (file.Size() > sizeLimit_ || file.Size() > UINT32_MAX) {
    failure_ = CPReadFailure::TooLarge;
    return E_FAIL;
  }
  size_ = static_cast<std::uint32_t>(file.Size());
  if (!ReadInto(file, 0)) {
    failure_ = CPReadFailure::Unreadable;
    return E_FAIL;
  }
  if (scrambled_) UnscrambleBuffer(data_.get(), size_);
  return S_OK;
}

HRESULT CPFileReader::LoadFromArchives() {
  for (const CPPackArchive& archive : CPPackArchive::All()) {
    const CPPackEntry* entry = archive.Find(path_);
    if (!entry) continue;
    // A member over the limit ends the search; an archive with a smaller number is not tried in
    // its place.
    if (entry->size > sizeLimit_) {
      failure_ = CPReadFailure::TooLarge;
      return E_FAIL;
    }
    platform::InputFile file;
    if (!file.Open(archive.GetPath())) continue;
    size_ = entry->size;
    HRESULT result = ReadInto(file, entry->offset) ? S_OK : E_FAIL;
    if (result < 0) failure_ = CPReadFailure::Unreadable;
    // Members are unscrambled whatever scrambled_ says, since that flag describes the loose file.
    UnscrambleBuffer(data_.get(), size_);
    return result;
  }
  failure_ = CPReadFailure::Missing;
  return E_FAIL;
}

bool CPFileReader::ReadInto(platform::InputFile& file, std::uint64_t offset) {
  // Not cleared first: the read writes every byte but those of a short read, zeroed below. Out of
  // memory the file is unreadable, and its loader falls back as for any such file.
  try {
    data_.reset(size_ > 0 ? new std::uint8_t[size_] : nullptr);
  } catch (const std::bad_alloc&) {
    size_ = 0;
    return false;
  }
  const std::size_t got = size_ > 0 ? file.ReadAt(offset, data_.get(), size_) : 0;
  // A short read keeps the full size with zeros at the end, and fails.
  if (got < size_) std::memset(data_.get() + got, 0, size_ - got);
  return got == size_;
}

bool CPFileReader::Take(std::uint32_t count, const std::uint8_t*& at) {
  // cursor_ never exceeds size_, so this difference cannot wrap as cursor_ + count could. With
  // size 10, cursor 8 and count 4, 4 > 2 fails and the cursor goes to 10.
  if (count > size_ - cursor_) {
    cursor_ = size_;
    readPastEnd_ = true;
    return false;
  }
  at = data_.get() + cursor_;
  cursor_ += count;
  return true;
}

HRESULT CPFileReader::Read(void* destination, std::uint32_t count) {
  const std::uint8_t* at = nullptr;
  if (!Take(count, at)) {
    if (count > 0) std::memset(destination, 0, count);
    return E_FAIL;
  }
  if (count > 0) std::memcpy(destination, at, count);
  return S_OK;
}

std::int32_t CPFileReader::ReadInt() {
  const std::uint8_t* at = nullptr;
  if (!Take(4, at)) return 0;
  std::uint32_t value = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                        static_cast<std::uint32_t>(at[2]) << 16 |
                        static_cast<std::uint32_t>(at[3]) << 24;
  return static_cast<std::int32_t>(value);
}

float CPFileReader::ReadFloat() { return std::bit_cast<float>(ReadInt()); }

std::string CPFileReader::ReadString() {
  // Called for its side effect: with fewer than 4 bytes left, ReadInt moves the cursor to the end
  // and sets the flag.
  if (4 > GetRemaining()) {
    ReadInt();
    return std::string();
  }
  std::int32_t length = ReadInt();
  const std::uint8_t* at = nullptr;
  // The sign is tested before the cast, which would turn -1 into 4294967295.
  if (length < 0 || !Take(static_cast<std::uint32_t>(length), at)) {
    cursor_ = size_;
    readPastEnd_ = true;
    return std::string();
  }
  const char* text = reinterpret_cast<const char*>(at);
  // The cursor has already passed the full length: the 5 bytes "ab", 0, "cd" give "ab" and advance
  // by 5.
  const void* zero = std::memchr(text, 0, static_cast<std::size_t>(length));
  return std::string(text, zero ? static_cast<const char*>(zero) - text : length);
}
