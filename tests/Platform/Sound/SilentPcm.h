// Silence as 16-bit mono PCM at 22050 Hz, for tests that hand the music task or a video player a
// decoded track.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Platform/Sound/SoundDevice.h"

namespace platform_test {

class SilentPcm : public platform::PcmSource {
 public:
  static constexpr std::size_t kSecond = 44100;  // bytes

  explicit SilentPcm(std::size_t bytes = kSecond) : bytes_(bytes) {}
  platform::PcmFormat Format() const override { return {1, 22050, 16}; }
  std::size_t Read(void* destination, std::size_t bytes) override {
    const std::size_t n = std::min(bytes, bytes_ - position_);
    std::memset(destination, 0, n);
    position_ += n;
    return n;
  }
  bool Rewind() override {
    position_ = 0;
    return true;
  }

 private:
  std::size_t bytes_;
  std::size_t position_ = 0;
};

}  // namespace platform_test
