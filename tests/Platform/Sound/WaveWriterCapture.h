// OpenAL Soft's wave writer as a microphone for tests: the configuration file ALSOFT_CONF names
// is written before the first OpenAL call, the writer mixes in real time into a WAV file, and the
// file's channels are measured.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace wavecapture {

namespace fs = std::filesystem;

struct ChannelLevels {
  double left = 0.0;
  double right = 0.0;
};

inline std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// RMS of each channel of a 16-bit stereo WAV file.
inline ChannelLevels MeasureWave(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  ChannelLevels levels;
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return levels;
  std::uint16_t channels = 0, bits = 0;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const std::uint32_t size = Le32(&bytes[pos + 4]);
    const std::size_t body = pos + 8;
    if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
      channels = Le16(&bytes[body + 2]);
      bits = Le16(&bytes[body + 14]);
    } else if (std::memcmp(&bytes[pos], "data", 4) == 0 && channels == 2 && bits == 16) {
      const std::size_t end = std::min(bytes.size(), body + std::size_t(size));
      double sumL = 0, sumR = 0;
      std::size_t frames = 0;
      for (std::size_t i = body; i + 4 <= end; i += 4, ++frames) {
        const double l = static_cast<std::int16_t>(Le16(&bytes[i]));
        const double r = static_cast<std::int16_t>(Le16(&bytes[i + 2]));
        sumL += l * l;
        sumR += r * r;
      }
      if (frames) levels = {std::sqrt(sumL / frames), std::sqrt(sumR / frames)};
      return levels;
    }
    pos = body + size + (size & 1);
  }
  return levels;
}

// Writes the configuration ALSOFT_CONF names (stereo 16-bit at 22050 Hz, no HRTF) with the output
// file beside it; empty when ALSOFT_CONF is not set.
inline fs::path ConfigureWaveWriter(const std::string& outputName) {
  const char* conf = std::getenv("ALSOFT_CONF");
  if (!conf) return {};
  const fs::path output = fs::path(conf).parent_path() / outputName;
  std::ofstream out(conf, std::ios::trunc);
  out << "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=22050\nhrtf="
         "false\n"
      << "[wave]\nfile=" << output.string() << "\n";
  return output;
}

// Before a render: a file left by an earlier one would end the wait below at once.
inline void RemoveWaveOutput(const fs::path& output) {
  std::error_code removed;
  fs::remove(output, removed);
}

// The writer mixes in real time: waits until about half a second is written, however slowly a
// loaded machine lets it run (at most 20 s).
inline void WaitForHalfASecond(const fs::path& output) {
  constexpr std::uintmax_t kEnough = 44 + 22050 * 4 / 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code error;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::uintmax_t size = fs::file_size(output, error);
    if (!error && size >= kEnough) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The writer leaves its sizes open until it closes, so a file still being written can be measured:
// waits until both channels of what it holds reach the level (at most 20 s), however late a
// loaded machine lets a stream start.
inline void WaitForLevel(const fs::path& output, double level) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const ChannelLevels heard = MeasureWave(output);
    if (heard.left >= level && heard.right >= level) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace wavecapture
