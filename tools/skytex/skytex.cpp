// skytex: writes the demo sky's textures (see README.md) as uncompressed 32-bit TGA files.
#include "../common/ShadedTga.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// A smooth, deterministic value noise in [0, 1] from integer lattice hashes.
float Lattice(int x, int y, int seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                    static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float ValueNoise(float x, float y, int seed, int period) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  auto wrap = [period](int i) { return ((i % period) + period) % period; };
  auto smooth = [](float t) { return t * t * (3 - 2 * t); };
  const float a = Lattice(wrap(x0), wrap(y0), seed), b = Lattice(wrap(x0 + 1), wrap(y0), seed);
  const float c = Lattice(wrap(x0), wrap(y0 + 1), seed);
  const float d = Lattice(wrap(x0 + 1), wrap(y0 + 1), seed);
  const float sx = smooth(fx), sy = smooth(fy);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Noise that tiles over the texture: octaves of periods 4, 8, 16 and 32 cells.
float Clouds(float u, float v, int seed) {
  float sum = 0, weight = 0, amplitude = 1;
  for (int octave = 0, period = 4; octave < 4; ++octave, period *= 2, amplitude *= 0.5f) {
    sum += amplitude * ValueNoise(u * static_cast<float>(period), v * static_cast<float>(period),
                                  seed + octave, period);
    weight += amplitude;
  }
  return sum / weight;
}

// Distance from the texture's centre, 1 at the middle of an edge.
float Radius(float u, float v) { return std::hypot(u - 0.5f, v - 0.5f) * 2.0f; }

Pixel Dome(float u, float v) {
  // White with faint cloud wisps: the vertex colours give the sky its colour.
  const float wisps = Smoothstep(0.55f, 0.8f, Clouds(u, v, 11));
  const float shade = 1.0f - 0.18f * wisps;
  return {shade, shade, shade, 1.0f};
}

Pixel Sun(float u, float v) {
  const float r = Radius(u, v);
  const float disc = 1.0f - Smoothstep(0.28f, 0.34f, r);
  const float halo = std::pow(std::max(0.0f, 1.0f - r), 2.5f) * 0.6f;
  return {1.0f, 0.95f, 0.8f, std::min(1.0f, disc + halo)};
}

Pixel Moon(float u, float v, float shadowOffset) {
  const float r = Radius(u, v);
  const float disc = 1.0f - Smoothstep(0.8f, 0.86f, r);
  const float craters = 0.82f + 0.18f * Clouds(u, v, 23);
  // The waning frame: a second disc shifted to the side hides part of the first.
  const float shadow =
      shadowOffset > 0 ? 1.0f - Smoothstep(0.8f, 0.9f, Radius(u - shadowOffset, v)) : 0.0f;
  const float lit = disc * (1.0f - 0.9f * shadow);
  return {craters, craters, craters * 1.05f, lit};
}

Pixel Cloud(float u, float v) {
  const float falloff = 1.0f - Smoothstep(0.4f, 1.0f, Radius(u, v));
  const float density = Smoothstep(0.35f, 0.75f, Clouds(u, v, 37)) * falloff;
  return {1.0f, 1.0f, 1.0f, density};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: skytex <Textures folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const struct {
    const char* name;
    int width, height;
    Shader shader;
  } textures[] = {
      {"sky_dome.tga", 256, 128, Dome},
      {"sky_sun.tga", 64, 64, Sun},
      {"sky_moon1.tga", 64, 64, [](float u, float v) { return Moon(u, v, 0.0f); }},
      {"sky_moon2.tga", 64, 64, [](float u, float v) { return Moon(u, v, 0.22f); }},
      {"cloud.tga", 64, 64, Cloud},
  };
  for (const auto& texture : textures)
    if (!WriteTga(folder + "/" + texture.name, texture.width, texture.height, texture.shader)) {
      std::fprintf(stderr, "skytex: cannot write %s/%s\n", folder.c_str(), texture.name);
      return 1;
    }
  return 0;
}
