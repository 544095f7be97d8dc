#pragma once
// The sky's text files: one setting per line, a label first (not checked), values split at single
// spaces and read by position as atof and atoi read them, in the "C" locale. A value that is not
// there reads as 0 (or an empty name).

#include "Core/TextReader.h"
#include "Platform/Math/D3DMath.h"

#include <cstdint>
#include <string>
#include <vector>

// Counts read from sky files: below 0 read 0, above kSkyCountCap read kSkyCountCap.
constexpr std::int32_t kSkyCountCap = 4096;

// "Data" + "\Clouds\" + name: every sky text file lives there.
std::string SkyDataPath(const std::string& name);

class SkyLineReader {
 public:
  SkyLineReader(const std::uint8_t* data, std::uint32_t size) : reader_(data, size) {}

  // The next line; false, with every value empty, once the text is exhausted.
  bool Next();
  float Float(int value = 0) const;
  std::int32_t Int(int value = 0) const;
  std::int32_t Count(int value = 0) const;
  D3DXVECTOR3 Vector() const { return {Float(0), Float(1), Float(2)}; }
  // The first value as written.
  const std::string& Name() const;

 private:
  CPTextReader reader_;
  std::string line_;
  std::vector<std::string> tokens_;  // label first
};

float SkyTextToFloat(const std::string& text);
std::int32_t SkyTextToInt(const std::string& text);
