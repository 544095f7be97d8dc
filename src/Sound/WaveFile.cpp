/*
 * Parses a WAV image held in memory and serves its samples. Opening checks the RIFF and WAVE
 * marks, finds the format and data chunks and records where the samples lie; reads then copy from
 * that range. While the file is open the data range stays fixed and only the unread count moves,
 * down with each read and back up on a rewind. A failed open ends in the closed state, so no
 * half-read format can be seen.
 */
#include "Sound/WaveFile.h"

#include <algorithm>
#include <cstring>

#include "Platform/FileSystem/FileSystem.h"

namespace {

// Built from single bytes, so neither alignment nor the host's byte order matters: 44 AC gives
// 0xAC44, which is 44100.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// No sound buffer holds more than 256 MiB (DSBSIZE_MAX); a file much larger is not a sound.
constexpr std::uint64_t kMaxWaveFileBytes = 0x0FFFFFFFull + 0x100000ull;

// KSDATAFORMAT_SUBTYPE_PCM as stored in a file.
constexpr std::uint8_t kPcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct Chunk {
  std::size_t body = 0;        // offset of the chunk's content
  std::uint32_t declared = 0;  // the size the header claims
  std::uint32_t present = 0;   // what the file really holds of it
};

// The first chunk with the id among the form's chunks (from the start of the form).
bool FindChunk(const std::vector<std::uint8_t>& bytes, std::size_t formEnd, const char* id,
               Chunk& out) {
  // Chunks begin after the 12 bytes of RIFF mark, size and form type. The position has 64 bits, so
  // adding a declared size near 4 GiB cannot wrap and send the search backwards.
  std::uint64_t pos = 12;
  while (pos + 8 <= formEnd) {
    const std::uint8_t* header = bytes.data() + pos;
    std::uint32_t declared = Le32(header + 4);
    std::uint64_t body = pos + 8;
    if (std::memcmp(header, id, 4) == 0) {
      out.body = static_cast<std::size_t>(body);
      out.declared = declared;
      // A chunk that declares 1000 bytes at offset 44 of a 544-byte form has 500 present.
      out.present = static_cast<std::uint32_t>(std::min<std::uint64_t>(declared, formEnd - body));
      return true;
    }
    // An odd size skips its pad byte: a body at 20 with 5 bytes puts the next header at 26.
    pos = body + declared + (declared & 1u);
  }
  return false;
}

}  // namespace

bool CNWaveFormat::IsPlayablePcm() const {
  bool pcm = formatTag == kWaveFormatPcm;
  // The extensible part is 22 bytes long, and its 16-byte subformat follows 6 bytes of other
  // fields.
  if (formatTag == kWaveFormatExtensible && extra.size() >= 22)
    pcm = std::memcmp(extra.data() + 6, kPcmSubformat, sizeof(kPcmSubformat)) == 0;
  return pcm && (channels == 1 || channels == 2) && (bitsPerSample == 8 || bitsPerSample == 16) &&
         blockAlign == channels * (bitsPerSample / 8) && samplesPerSec >= 100 &&
         samplesPerSec <= 200000;
}

HRESULT CNWaveFile::Open(std::string_view path) {
  Close();
  platform::InputFile file;
  if (!file.Open(path) || file.Size() > kMaxWaveFileBytes) return E_FAIL;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
  // Keeps only the bytes really read, so a short read is parsed like a truncated file.
  bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  return OpenBytes(std::move(bytes));
}

HRESULT CNWaveFile::OpenBytes(std::vector<std::uint8_t> bytes) {
  Close();
  bytes_ = std::move(bytes);
  if (bytes_.size() < 12 || std::memcmp(bytes_.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes_.data() + 8, "WAVE", 4) != 0) {
    Close();
    return E_FAIL;
  }
  // The RIFF size leaves out its own 8-byte header, so a size of 36 ends the form at 44. Bytes
  // after that are ignored, and a size beyond the file is cut to the file.
  std::size_t formEnd = static_cast<std::size_t>(
      std::min<std::uint64_t>(bytes_.size(), 8ull + Le32(bytes_.data() + 4)));

  Chunk fmt;
  if (!FindChunk(bytes_, formEnd, "fmt ", fmt) || fmt.declared < 16 || fmt.present < 16) {
    Close();
    return E_FAIL;
  }
  const std::uint8_t* f = bytes_.data() + fmt.body;
  format_.formatTag = Le16(f);
  format_.channels = Le16(f + 2);
  format_.samplesPerSec = Le32(f + 4);
  format_.avgBytesPerSec = Le32(f + 8);
  format_.blockAlign = Le16(f + 12);
  format_.bitsPerSample = Le16(f + 14);
  if (format_.formatTag != kWaveFormatPcm) {
    // The extra size must be there, and its bytes inside the chunk.
    if (fmt.present < 18 || Le16(f + 16) > fmt.present - 18) {
      Close();
      return E_FAIL;
    }
    format_.extra.assign(f + 18, f + 18 + Le16(f + 16));
  }

  Chunk data;
  if (!FindChunk(bytes_, formEnd, "data", data)) {
    Close();
    return E_FAIL;
  }
  dataOffset_ = static_cast<std::uint32_t>(data.body);
  dataSize_ = data.present;
  unread_ = dataSize_;
  open_ = true;
  return S_OK;
}

void CNWaveFile::Close() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  format_ = CNWaveFormat{};
  dataOffset_ = dataSize_ = unread_ = 0;
  open_ = false;
}

HRESULT CNWaveFile::RewindData() {
  if (!open_) return E_FAIL;
  unread_ = dataSize_;
  return S_OK;
}

// At the end of the data this still returns S_OK with a count of 0, so callers must look at the
// count. The copy starts at the size less the unread bytes: with 400 of 1000 unread, at 600.
HRESULT CNWaveFile::Read(void* destination, std::uint32_t count, std::uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (!open_ || (!destination && count)) return E_FAIL;
  std::uint32_t n = std::min(count, unread_);
  if (n) std::memcpy(destination, bytes_.data() + dataOffset_ + (dataSize_ - unread_), n);
  unread_ -= n;
  if (bytesRead) *bytesRead = n;
  return S_OK;
}
