// particletex: writes the demo particle textures (see README.md) as uncompressed 32-bit TGA files.
#include "../common/ShadedTga.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// A deterministic hash in [0, 1] of a lattice point.
float Hash(int x, int y) {
  std::uint32_t h =
      static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Smooth value noise of the given cell count across [0, 1].
float Noise(float u, float v, int cells) {
  const float x = u * static_cast<float>(cells), y = v * static_cast<float>(cells);
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float top = Hash(x0, y0) + (Hash(x0 + 1, y0) - Hash(x0, y0)) * sx;
  const float bottom = Hash(x0, y0 + 1) + (Hash(x0 + 1, y0 + 1) - Hash(x0, y0 + 1)) * sx;
  return top + (bottom - top) * sy;
}

float Radius(float u, float v) { return std::hypot(u - 0.5f, v - 0.5f) * 2.0f; }

// A grey puff: soft edge, lumpy inside.
Pixel Smoke(float u, float v) {
  const float edge = 1.0f - Smoothstep(0.35f, 1.0f, Radius(u, v));
  const float lumps = 0.6f + 0.4f * Noise(u, v, 6);
  const float grey = 0.75f + 0.2f * Noise(u + 0.3f, v, 4);
  return {grey, grey, grey, edge * lumps};
}

// A white-hot core fading to yellow.
Pixel Spark(float u, float v) {
  const float r = Radius(u, v);
  const float glow = std::pow(std::max(0.0f, 1.0f - r), 2.5f);
  return {1.0f, 0.85f + 0.15f * glow, 0.4f + 0.6f * glow, glow};
}

// An irregular brown chip with a hard edge.
Pixel Debris(float u, float v) {
  const float angle = std::atan2(v - 0.5f, u - 0.5f);
  const float outline = 0.6f + 0.25f * std::sin(angle * 5.0f + 1.0f) * std::cos(angle * 3.0f);
  const float inside = Radius(u, v) < outline ? 1.0f : 0.0f;
  const float shade = 0.7f + 0.3f * Noise(u, v, 5);
  return {0.35f * shade, 0.25f * shade, 0.15f * shade, inside};
}

// A dark burn mark, densest in the middle.
Pixel Scorch(float u, float v) {
  const float r = Radius(u, v) * (0.85f + 0.3f * Noise(u, v, 5));
  const float mark = 1.0f - Smoothstep(0.2f, 1.0f, r);
  return {0.05f, 0.04f, 0.03f, mark * 0.9f};
}

// Frame k of 8 (4 columns, 2 rows): a flame tongue that shrinks and reddens with k.
Pixel Fire(float u, float v) {
  const int column = std::min(3, static_cast<int>(u * 4)),
            row = std::min(1, static_cast<int>(v * 2));
  const int frame = row * 4 + column;
  const float fu = u * 4 - static_cast<float>(column), fv = v * 2 - static_cast<float>(row);
  const float age = static_cast<float>(frame) / 7.0f;
  const float size = 1.0f - 0.45f * age;
  // A teardrop: wide at the bottom (v = 1), pointed at the top.
  const float width = 0.42f * size * std::sqrt(std::clamp(fv, 0.0f, 1.0f));
  const float across = std::fabs(fu - 0.5f) / std::max(width, 1e-3f);
  const float flicker = 0.8f + 0.2f * Noise(fu + static_cast<float>(frame), fv, 4);
  const float body = (1.0f - Smoothstep(0.6f, 1.0f, across)) * Smoothstep(1.0f - size, 1.0f, fv) *
                     (1.0f - Smoothstep(0.9f, 1.0f, fv));
  const float heat = std::clamp(1.0f - across, 0.0f, 1.0f) * (1.0f - age * 0.6f);
  return {1.0f, 0.3f + 0.6f * heat, 0.1f * heat, body * flicker};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: particletex <output folder>\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  struct Texture {
    const char* name;
    int width, height;
    Pixel (*shader)(float, float);
  };
  const Texture textures[] = {{"smoke.tga", 64, 64, Smoke},
                              {"spark.tga", 32, 32, Spark},
                              {"debris.tga", 32, 32, Debris},
                              {"scorch.tga", 64, 64, Scorch},
                              {"fire.tga", 128, 64, Fire}};
  for (const Texture& texture : textures)
    if (!WriteTga(folder + texture.name, texture.width, texture.height, texture.shader)) {
      std::fprintf(stderr, "particletex: cannot write %s%s\n", folder.c_str(), texture.name);
      return 1;
    }
  return 0;
}
