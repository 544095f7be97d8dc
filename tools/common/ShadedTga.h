// Textures drawn by a function of the texel centre: the pixel type, the shader, and the writer of
// a 32-bit TGA with its first row at the top. Shared by the texture tools.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct Pixel {
  float r = 0, g = 0, b = 0, a = 0;  // 0 to 1
};

// Called with the texel centre in [0, 1] × [0, 1].
using Shader = std::function<Pixel(float u, float v)>;

inline float Smoothstep(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

inline bool WriteTga(const std::string& path, int width, int height, const Shader& shader) {
  std::vector<std::uint8_t> bytes(18, 0);
  bytes[2] = 2;  // uncompressed true colour
  bytes[12] = static_cast<std::uint8_t>(width & 0xFF);
  bytes[13] = static_cast<std::uint8_t>(width >> 8);
  bytes[14] = static_cast<std::uint8_t>(height & 0xFF);
  bytes[15] = static_cast<std::uint8_t>(height >> 8);
  bytes[16] = 32;
  bytes[17] = 0x28;  // 8 alpha bits, first row at the top
  auto byte = [](float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Pixel p = shader((static_cast<float>(x) + 0.5f) / static_cast<float>(width),
                             (static_cast<float>(y) + 0.5f) / static_cast<float>(height));
      bytes.insert(bytes.end(), {byte(p.b), byte(p.g), byte(p.r), byte(p.a)});
    }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}
