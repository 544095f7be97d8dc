// texgen: writes the textures a readable description names (README.md) as 32-bit TGA files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "LevelBuild.h"

namespace fs = std::filesystem;

namespace {

// Paints small textures from the lines of a text description and stores them as TGA, DDS or JPEG.
// main cuts comments, looks the first word up in a table and calls the painter for that kind with
// the rest of the line. Each painter checks its fields, fills a vector of 0xAARRGGBB pixels row by
// row from the top and ends in Write, which picks the format from the file name. Errors travel
// back as a string that main prints with the line number before it stops, so textures from earlier
// lines stay on disk. This limit bounds both sides of a texture, and with them the memory for its
// pixels.
constexpr std::uint32_t kMaxSide = 4096;

// Appends the low byte first, the order that both TGA and DDS headers use.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Uncompressed true-colour TGA, 8 alpha bits, rows from the top.
std::vector<std::uint8_t> Tga(std::uint32_t width, std::uint32_t height,
                              const std::vector<std::uint32_t>& argb) {
  // The first 12 of the 18 header bytes; the 2 marks uncompressed true colour. Width, height,
  // depth and the descriptor follow.
  std::vector<std::uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(out, width);
  Put16(out, height);
  out.push_back(32);
  out.push_back(0x28);  // top-left origin, 8 alpha bits
  // Writes the low byte first, so 0xFF336699 is stored as 99 66 33 FF. The header does not check
  // that argb holds width * height pixels; the painters size it that way.
  for (std::uint32_t pixel : argb) {
    out.push_back(static_cast<std::uint8_t>(pixel & 0xFF));          // blue
    out.push_back(static_cast<std::uint8_t>((pixel >> 8) & 0xFF));   // green
    out.push_back(static_cast<std::uint8_t>((pixel >> 16) & 0xFF));  // red
    out.push_back(static_cast<std::uint8_t>((pixel >> 24) & 0xFF));  // alpha
  }
  return out;
}

bool ParseColour(const std::string& text, std::uint32_t& colour) {
  // Alpha must be written out: "FF8000" is refused and "FFFF8000" taken. Eight hex digits also fit
  // 32 bits exactly.
  if (text.size() != 8) return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  // strtoul stops at the first character that is no hex digit, so an end before the closing zero
  // means a bad colour such as "FF80G000".
  if (*end != '\0') return false;
  colour = static_cast<std::uint32_t>(value);
  return true;
}

// The JPEG encoder hands over its output in pieces through this callback; context is the byte
// vector that Write passed in, and each piece goes on its end.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Uncompressed A8R8G8B8 DDS, one level, rows from the top.
std::vector<std::uint8_t> Dds(std::uint32_t width, std::uint32_t height,
                              const std::vector<std::uint32_t>& argb) {
  std::vector<std::uint8_t> out = {'D', 'D', 'S', ' '};
  constexpr std::uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8,
                          kPixelFormat = 0x1000;
  // The header size without the four letters before it. The values from here to the last zero must
  // add up to 31 of 4 bytes each, so that the pixels start at byte 128.
  Put32(out, 124);
  // Names the fields that are filled in. The mipmap count is not among them, which fits the 0
  // written for it.
  Put32(out, kCaps | kHeight | kWidth | kPitch | kPixelFormat);
  // Height comes before width here, the other way round from TGA.
  Put32(out, height);
  Put32(out, width);
  Put32(out, width * 4);  // pitch
  Put32(out, 0);          // depth
  Put32(out, 0);          // mipmap count
  for (int i = 0; i < 11; ++i) Put32(out, 0);
  Put32(out, 32);          // pixel format size
  Put32(out, 0x40 | 0x1);  // RGB with alpha
  Put32(out, 0);           // no FourCC
  Put32(out, 32);
  // The masks for red, green, blue and alpha match the 0xAARRGGBB pixels, so the pixels below go
  // out unchanged through Put32.
  for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) Put32(out, mask);
  Put32(out, 0x1000);  // a texture
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (std::uint32_t pixel : argb) Put32(out, pixel);
  return out;
}

// A ".jpg" name is written as JPEG (quality 90, alpha dropped), everything else as TGA.
bool Write(const fs::path& path, std::uint32_t width, std::uint32_t height,
           const std::vector<std::uint32_t>& argb, std::string& error) {
  std::vector<std::uint8_t> bytes;
  // The extension is compared exactly, so ".JPG" falls through to TGA. A ".dds" name gets the DDS
  // layout.
  if (path.extension() == ".jpg") {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(argb.size() * 3);
    // The encoder is told 3 channels, so each pixel becomes red, green and blue in this order.
    for (std::uint32_t pixel : argb)
      for (int shift : {16, 8, 0})
        rgb.push_back(static_cast<std::uint8_t>((pixel >> shift) & 0xFF));
    // Encoding goes to memory first, so a failure here leaves an existing file untouched.
    if (!stbi_write_jpg_to_func(AppendBytes, &bytes, static_cast<int>(width),
                                static_cast<int>(height), 3, rgb.data(), 90)) {
      error = "cannot encode " + path.string();
      return false;
    }
  } else if (path.extension() == ".dds") {
    bytes = Dds(width, height, argb);
  } else {
    bytes = Tga(width, height, argb);
  }
  // A folder that cannot be made is not reported here, because opening the file then fails and
  // gives the error below.
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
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
  // Runs before anything is allocated or divided: a cell of 0 would divide by zero in the loop. A
  // negative size wraps to a huge unsigned number and fails the upper limit.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || cell == 0) {
    error = "checker: sizes must be 1 to 4096 and the cell at least 1";
    return false;
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  // The sum of the cell column and cell row picks the colour by being even or odd. With cell 8,
  // pixel (9, 3) gives 1 + 0 and the second colour; the top left cell has the first.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      pixels[static_cast<std::size_t>(y) * width + x] = colours[(x / cell + y / cell) % 2];
  return Write(folder / file, width, height, pixels, error);
}

std::uint32_t Lerp(std::uint32_t a, std::uint32_t b, float t) {
  // Keeps each channel within 0 to 255; a larger result would spill into the next channel when
  // shifted.
  t = std::clamp(t, 0.0f, 1.0f);
  std::uint32_t out = 0;
  // Blends the four channels separately, alpha included. Working in float lets a channel fall as
  // well as rise: from 0 to 255 at t = 0.5 gives 127.5, rounded to 128.
  for (int shift = 0; shift < 32; shift += 8) {
    const float x = static_cast<float>((a >> shift) & 0xFF);
    const float y = static_cast<float>((b >> shift) & 0xFF);
    out |= static_cast<std::uint32_t>(std::lround(x + (y - x) * t)) << shift;
  }
  return out;
}

// The common head of the shaded kinds: <file> <width> <height>.
bool Head(std::istringstream& fields, std::string& file, std::uint32_t& width,
          std::uint32_t& height, std::string& error) {
  // Leaves the stream just after the height, so the caller goes on with the fields of its own
  // kind.
  if (!(fields >> file >> width >> height) || width == 0 || height == 0 || width > kMaxSide ||
      height > kMaxSide) {
    error = "expected <file> <width> <height> with sizes 1 to 4096";
    return false;
  }
  return true;
}

// Top to bottom.
bool Gradient(std::istringstream& fields, const fs::path& folder, std::string& error) {
  std::string file, top, bottom;
  std::uint32_t width = 0, height = 0, colours[2];
  if (!Head(fields, file, width, height, error)) return false;
  if (!(fields >> top >> bottom) || !ParseColour(top, colours[0]) ||
      !ParseColour(bottom, colours[1])) {
    error = "gradient: expected <file> <width> <height> <AARRGGBB top> <AARRGGBB bottom>";
    return false;
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  // Dividing by height - 1 makes the last row exactly the bottom colour: with 5 rows, row 1 is at
  // 0.25 and row 4 at 1. A single row takes the top colour, which avoids 0 / 0.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      pixels[static_cast<std::size_t>(y) * width + x] =
          Lerp(colours[0], colours[1], height > 1 ? static_cast<float>(y) / (height - 1) : 0.0f);
  return Write(folder / file, width, height, pixels, error);
}

// From the centre to the corners.
bool Radial(std::istringstream& fields, const fs::path& folder, std::string& error) {
  std::string file, centre, edge;
  std::uint32_t width = 0, height = 0, colours[2];
  if (!Head(fields, file, width, height, error)) return false;
  if (!(fields >> centre >> edge) || !ParseColour(centre, colours[0]) ||
      !ParseColour(edge, colours[1])) {
    error = "radial: expected <file> <width> <height> <AARRGGBB centre> <AARRGGBB corners>";
    return false;
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      // Measures from the pixel's centre, on a scale of -1 to 1 across the texture. Both axes use
      // this scale, so a texture that is not square gets an ellipse.
      const float dx = (x + 0.5f) / width * 2.0f - 1.0f;
      const float dy = (y + 0.5f) / height * 2.0f - 1.0f;
      // The corners are sqrt(2) from the centre, so the division puts them at 1 and the middle of
      // an edge at about 0.71.
      pixels[static_cast<std::size_t>(y) * width + x] =
          Lerp(colours[0], colours[1], std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0f));
    }
  return Write(folder / file, width, height, pixels, error);
}

// Every pixel somewhere between the two colours, the same for the same seed.
bool Noise(std::istringstream& fields, const fs::path& folder, std::string& error) {
  std::string file, low, high;
  std::uint32_t width = 0, height = 0, seed = 0, colours[2];
  if (!Head(fields, file, width, height, error)) return false;
  if (!(fields >> seed >> low >> high) || !ParseColour(low, colours[0]) ||
      !ParseColour(high, colours[1])) {
    error = "noise: expected <file> <width> <height> <seed> <AARRGGBB low> <AARRGGBB high>";
    return false;
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  // The + 1 lets seed 0 start from state 1, since the shifts below would turn a state of 0 into 0
  // again and again.
  std::uint32_t state = seed * 2654435761u + 1;
  // The state runs on from pixel to pixel, so the picture depends on the row order and on the
  // width as well as on the seed.
  for (std::uint32_t& pixel : pixels) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The low 16 bits give a position from 0 to 1, both ends included. All channels share it, so a
    // pixel is a blend of the two colours and not a random tint.
    pixel = Lerp(colours[0], colours[1], static_cast<float>(state & 0xFFFF) / 65535.0f);
  }
  return Write(folder / file, width, height, pixels, error);
}

// Noise between two colours with columns of a third: each pair of u values (0 to 1) bounds one.
bool Stripes(std::istringstream& fields, const fs::path& folder, std::string& error) {
  std::string file, low, high, stripe;
  std::uint32_t width = 0, height = 0, seed = 0, colours[3];
  if (!Head(fields, file, width, height, error)) return false;
  if (!(fields >> seed >> low >> high >> stripe) || !ParseColour(low, colours[0]) ||
      !ParseColour(high, colours[1]) || !ParseColour(stripe, colours[2])) {
    error =
        "stripes: expected <file> <width> <height> <seed> <AARRGGBB low> <AARRGGBB high> "
        "<AARRGGBB stripe> <from u> <to u>...";
    return false;
  }
  std::vector<std::pair<float, float>> bands;
  // Reads pairs until no further one can be read; with none, the result is plain noise.
  for (float from = 0, to = 0; fields >> from >> to;) bands.emplace_back(from, to);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      // The generator also steps for pixels that a stripe will cover, so the noise between stripes
      // equals that of a noise line with the same seed, size and colours.
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      std::uint32_t pixel =
          Lerp(colours[0], colours[1], static_cast<float>(state & 0xFFFF) / 65535.0f);
      // Tests the pixel's centre: in a width of 64, column 16 is at 16.5 / 64, about 0.258.
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
      // A band includes its start but not its end, so bands that touch do not share a column.
      for (const auto& [from, to] : bands)
        if (u >= from && u < to) pixel = colours[2];
      pixels[static_cast<std::size_t>(y) * width + x] = pixel;
    }
  return Write(folder / file, width, height, pixels, error);
}

// A level's map as the minimap reads it: the square texture spans `extent` units centred on the
// origin, u along x and v (rows from the top) along y; the road is every pixel within the half
// width of the race path of the level description, on the ground colour.
bool TrackMap(std::istringstream& fields, const fs::path& folder, std::string& error) {
  std::string file, description, ground, road;
  std::uint32_t size = 0, colours[2];
  float extent = 0, halfWidth = 0;
  // Reads its own head instead of calling Head, because a map is square and has a single size.
  if (!(fields >> file >> size >> description >> extent >> halfWidth >> ground >> road) ||
      size == 0 || size > kMaxSide || extent <= 0 || !ParseColour(ground, colours[0]) ||
      !ParseColour(road, colours[1])) {
    error =
        "trackmap: expected <file> <size> <level description> <extent> <half width> "
        "<AARRGGBB ground> <AARRGGBB road>";
    return false;
  }
  // The description path is used as written, without the output folder in front.
  std::ifstream in(description);
  std::stringstream text;
  text << in.rdbuf();
  levelbuild::Level level;
  if (!in || !levelbuild::ParseLevel(text.str(), level, error)) {
    error = "trackmap: cannot read " + description + (error.empty() ? "" : ": " + error);
    return false;
  }
  std::vector<levelbuild::Vec3> points;
  // Only a path named "c_path" counts as the race path; if several have the name, the last one
  // supplies the points.
  for (const levelbuild::Path& path : level.paths)
    if (path.name == "c_path") points = levelbuild::SamplePath(path.segments, 0.5f);
  // The distance test below works on segments, so it needs at least two points.
  if (points.size() < 2) {
    error = "trackmap: no race path in " + description;
    return false;
  }
  // Starts with ground everywhere; the loop only has to paint the road.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size, colours[0]);
  for (std::uint32_t row = 0; row < size; ++row)
    for (std::uint32_t column = 0; column < size; ++column) {
      // Maps pixel centres to level units: with size 256 and extent 512, column 0 is at -255 and
      // column 255 at 255. Rows work the same way, so the top row has the lowest y.
      const float x =
          (static_cast<float>(column) + 0.5f) / static_cast<float>(size) * extent - extent / 2;
      const float y =
          (static_cast<float>(row) + 0.5f) / static_cast<float>(size) * extent - extent / 2;
      // Starts beyond the half width so that the segment loop is entered and a pixel with no near
      // segment stays ground.
      float nearest = halfWidth + 1;
      // Stops at the first segment that is close enough, as only road or ground matters and not
      // the exact distance. Ground pixels go through every segment, so they take the most time.
      for (std::size_t i = 0; i + 1 < points.size() && nearest > halfWidth; ++i) {
        const float ax = points[i].x, ay = points[i].y;
        const float dx = points[i + 1].x - ax, dy = points[i + 1].y - ay;
        // The squared segment length. It is 0 when two points coincide, and the test below then
        // uses the first point instead of dividing by zero.
        const float square = dx * dx + dy * dy;
        const float t =
            square > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / square, 0.0f, 1.0f) : 0.0f;
        // Distance to the nearest point of the segment, with t held to its ends. For a segment
        // from (0, 0) to (10, 0) and the pixel (12, 3), t is cut from 1.2 to 1 and the distance is
        // about 3.6.
        nearest = std::min(nearest, std::hypot(x - ax - dx * t, y - ay - dy * t));
      }
      if (nearest <= halfWidth) pixels[static_cast<std::size_t>(row) * size + column] = colours[1];
    }
  return Write(folder / file, size, size, pixels, error);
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
    // Cuts from a "#" anywhere in the line, so colours have to be written without one.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    // Fields are split at white space, which includes a carriage return, so files with Windows
    // line ends need no extra step.
    std::istringstream fields(line);
    std::string kind;
    if (!(fields >> kind)) continue;
    // Stands as the message if the lookup finds nothing; a painter that fails replaces it.
    std::string error = "unknown kind " + kind;
    using Kind = bool (*)(std::istringstream&, const fs::path&, std::string&);
    // A new kind needs a function with this signature and a row here. The function gets the stream
    // just after the kind word.
    const std::pair<const char*, Kind> kinds[] = {{"checker", Checker}, {"gradient", Gradient},
                                                  {"radial", Radial},   {"noise", Noise},
                                                  {"stripes", Stripes}, {"trackmap", TrackMap}};
    const auto found = std::find_if(std::begin(kinds), std::end(kinds),
                                    [&](const auto& k) { return kind == k.first; });
    // The order matters: found may only be followed once it is known not to be the end.
    if (found == std::end(kinds) || !found->second(fields, folder, error)) {
      std::cerr << "texgen: line " << number << ": " << error << "\n";
      return 1;
    }
  }
  return 0;
}
