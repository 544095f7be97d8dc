// 16-bit PCM WAV files for decoder and mixer tests: a sine tone, the same on every channel.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace pcmwav {

// The file's bytes; a tone of 0 Hz is silence. The header says what it is told, whatever it is.
inline std::vector<std::uint8_t> ToneWav(std::uint32_t rate, std::uint16_t channels,
                                         std::uint32_t frames, double toneHz,
                                         double amplitude = 12000.0) {
  const std::uint32_t block = 2u * channels, data = frames * block;
  std::vector<std::uint8_t> wav;
  auto put = [&wav](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  auto tag = [&wav](const char* text) { wav.insert(wav.end(), text, text + 4); };
  tag("RIFF");
  put(36 + data, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * block, 4);
  put(block, 2);
  put(16, 2);
  tag("data");
  put(data, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double phase = rate ? 2.0 * M_PI * toneHz * i / rate : 0.0;
    const auto sample = static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase)));
    for (std::uint16_t c = 0; c < channels; ++c) put(static_cast<std::uint16_t>(sample), 2);
  }
  return wav;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pcmwav
