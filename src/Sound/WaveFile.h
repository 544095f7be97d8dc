#pragma once
// RIFF WAVE files: the format record and the sample data of one file. The whole file is read
// into memory when it opens and the file is closed at once, so a sound never holds a descriptor.
//
// Chunk rules: a "RIFF" chunk of form "WAVE"; inside it a "fmt " chunk of at least 16 bytes
// (a non-PCM tag adds a 16-bit extra size and that many extra bytes) and a "data" chunk, in any
// order, each searched from the start of the form. Odd-sized chunks carry one pad byte. No size
// is trusted: chunks that run past the end are cut to the bytes present.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Files/FileResult.h"

constexpr std::uint16_t kWaveFormatPcm = 1;
constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

// WAVEFORMATEX.
struct CNWaveFormat {
  std::uint16_t formatTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t samplesPerSec = 0;
  std::uint32_t avgBytesPerSec = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  std::vector<std::uint8_t> extra;  // the extra format bytes (cbSize of them)

  // Integer PCM (plain, or WAVE_FORMAT_EXTENSIBLE with the PCM subformat) that a sound buffer
  // takes: 1 or 2 channels, 8 or 16 bits, the block alignment they imply, 100 to 200000 Hz.
  bool IsPlayablePcm() const;
};

class CNWaveFile {
 public:
  CNWaveFile() = default;

  // Reads the file through the path resolver. E_FAIL (and closed) when it cannot be read or
  // its chunks are not as required.
  HRESULT Open(std::string_view path);
  // The same over bytes already in memory.
  HRESULT OpenBytes(std::vector<std::uint8_t> bytes);
  void Close();
  bool IsOpen() const { return open_; }

  // Back to the first sample; the whole data reads again.
  HRESULT RewindData();
  // Copies min(count, unread) bytes; *bytesRead gets the count.
  HRESULT Read(void* destination, std::uint32_t count, std::uint32_t* bytesRead);

  // The data chunk's size, cut to the bytes the file holds.
  std::uint32_t GetDataSize() const { return dataSize_; }
  // Null while closed.
  const CNWaveFormat* GetFormat() const { return open_ ? &format_ : nullptr; }

 private:
  std::vector<std::uint8_t> bytes_;
  CNWaveFormat format_;
  std::uint32_t dataOffset_ = 0;
  std::uint32_t dataSize_ = 0;
  std::uint32_t unread_ = 0;
  bool open_ = false;
};
