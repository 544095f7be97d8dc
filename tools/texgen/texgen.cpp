// texgen: writes the textures a readable description names (README.md) as 32-bit TGA files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxSide = 4096;

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Uncompressed true-colour TGA, 8 alpha bits, rows from the top.
std::vector<std::uint8_t> Tga(std::uint32_t width, std::uint32_t height,
                              const std::vector<std::uint32_t>& argb) {
  std::vector<std::uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(out, width);
  Put16(out, height);
  out.push_back(32);
  out.push_back(0x28);  // top-left origin, 8 alpha bits
  for (std::uint32_t pixel : argb) {
    out.push_back(static_cast<std::uint8_t>(pixel & 0xFF));          // blue
    out.push_back(static_cast<std::uint8_t>((pixel >> 8) & 0xFF));   // green
    out.push_back(static_cast<std::uint8_t>((pixel >> 16) & 0xFF));  // red
    out.push_back(static_cast<std::uint8_t>((pixel >> 24) & 0xFF));  // alpha
  }
  return out;
}

bool ParseColour(const std::string& text, std::uint32_t& colour) {
  if (text.size() != 8) return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (*end != '\0') return false;
  colour = static_cast<std::uint32_t>(value);
  return true;
}

bool Checker(std::istringstream& fields, const fs::path& folder, std::string& error) {
  std::string file, first, second;
  std::uint32_t width = 0, height = 0, cell = 0;
  std::uint32_t colours[2];
  if (!(fields >> file >> width >> height >> cell >> first >> second) ||
      !ParseColour(first, colours[0]) || !ParseColour(second, colours[1])) {
    error = "checker: expected <file> <width> <height> <cell> <AARRGGBB> <AARRGGBB>";
    return false;
  }
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || cell == 0) {
    error = "checker: sizes must be 1 to 4096 and the cell at least 1";
    return false;
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      pixels[static_cast<std::size_t>(y) * width + x] = colours[(x / cell + y / cell) % 2];
  const std::vector<std::uint8_t> bytes = Tga(width, height, pixels);
  std::ofstream out(folder / file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    error = "cannot write " + (folder / file).string();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: texgen <description> <output folder>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "texgen: cannot read " << argv[1] << "\n";
    return 1;
  }
  const fs::path folder = argv[2];
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string kind;
    if (!(fields >> kind)) continue;
    std::string error = "unknown kind " + kind;
    if (kind == "checker" ? !Checker(fields, folder, error) : true) {
      std::cerr << "texgen: line " << number << ": " << error << "\n";
      return 1;
    }
  }
  return 0;
}
