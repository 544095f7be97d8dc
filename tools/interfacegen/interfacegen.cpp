// interfacegen: bitmap fonts, the font list and rectangle textures for the demo tree's interface
// (see README.md).

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Image {
  std::string file;
  int width = 0;
  int height = 0;
  // One 0xAARRGGBB value per pixel, row after row from the top, so pixel (x, y) is at y * width +
  // x. WriteTga writes the whole vector and takes the header from width and height, so the three
  // must agree.
  std::vector<std::uint32_t> argb;
};

// An uncompressed 32-bit TGA, rows from the top.
bool WriteTga(const std::string& path, const Image& image) {
  // These 12 bytes, two for each dimension and the two pushed last make up the 18-byte TGA header;
  // the 2 is the uncompressed true-colour type.
  std::vector<std::uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int v : {image.width, image.height}) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  out.push_back(32);
  // 8 alpha bits (0x08) and rows stored from the top (0x20); without the latter readers would show
  // the image upside down.
  out.push_back(0x28);
  // Lowest byte first gives blue, green, red, alpha, the order TGA stores.
  for (std::uint32_t p : image.argb)
    for (int shift : {0, 8, 16, 24}) out.push_back(static_cast<std::uint8_t>(p >> shift));
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

// The Unicode code point of a code page 1251 byte of the font's ranges.
std::uint32_t CodePoint(int byte) { return byte >= 0xC0 ? 0x0410u + (byte - 0xC0) : byte; }

// How far the outline reaches beyond the glyph. BuildFont uses it as the margin around the bitmap,
// the radius of the search for cover and the extra advance.
constexpr int kOutlinePixels = 2;

// From `from` toward `to` by part / whole, per channel.
std::uint32_t Blend(std::uint32_t from, std::uint32_t to, std::uint32_t part, std::uint32_t whole) {
  // Needs whole above 0 and part no greater than whole. The top byte of the result stays 0, so the
  // caller can OR an alpha into it.
  std::uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const std::uint32_t a = from >> shift & 0xFF, b = to >> shift & 0xFF;
    // Adding whole / 2 rounds to the nearest value: from 0 to 255 by 1 / 2 gives (0 + 255 + 1) / 2
    // = 128.
    out |= (a * (whole - part) + b * part + whole / 2) / whole << shift;
  }
  return out;
}

// The order here is the order of the cells in the texture: 96 bytes from 0x20, then 64 from 0xC0.
// The 160 cells fill 10 rows of 16, which is the least size BuildFont accepts.
std::vector<int> FontBytes() {
  std::vector<int> bytes;
  for (int b = 0x20; b < 0x80; ++b) bytes.push_back(b);
  for (int b = 0xC0; b <= 0xFF; ++b) bytes.push_back(b);
  return bytes;
}

// Takes the rest of a "font" line, draws every glyph of FontBytes into its own cell and writes the
// .tga and the .fnt with the advances. The font's line for fonts.dat is only appended to fontList;
// main writes that file after the whole description is read.
bool BuildFont(const std::string& outRoot, std::istringstream& args, std::string& fontList) {
  std::string name, ttfPath, colourText;
  int pixelHeight = 0, cellWidth = 0, cellHeight = 0, width = 0, height = 0;
  std::string spacing, layer, extra, outlineText;
  args >> name >> ttfPath >> pixelHeight >> cellWidth >> cellHeight >> width >> height >>
      colourText >> spacing >> layer >> extra;
  if (!args || cellWidth <= 0 || cellHeight <= 0 || width < 16 * cellWidth ||
      height < 10 * cellHeight) {
    std::cerr << "font " << name << ": bad line\n";
    return false;
  }
  // The top byte is cleared because the glyph's alpha is ORed in there later.
  const std::uint32_t colour = std::stoul(colourText, nullptr, 16) & 0x00FFFFFFu;
  // An outline keeps the glyphs readable on any colour behind them.
  const bool outlined = static_cast<bool>(args >> outlineText);
  const std::uint32_t outline = outlined ? std::stoul(outlineText, nullptr, 16) & 0x00FFFFFFu : 0;
  const int pad = outlined ? kOutlinePixels : 0;
  std::ifstream ttfFile(ttfPath, std::ios::binary);
  const std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(ttfFile)), {});
  stbtt_fontinfo info;
  // The empty test comes first, since stbtt_GetFontOffsetForIndex reads the data it is given.
  if (ttf.empty() ||
      !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
    std::cerr << "font " << name << ": cannot read " << ttfPath << "\n";
    return false;
  }
  const float scale = stbtt_ScaleForPixelHeight(&info, static_cast<float>(pixelHeight));
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  // Distance in pixels from the top of a cell to the baseline, the same for all glyphs so that
  // they line up.
  const int baseline = static_cast<int>(std::lround(ascent * scale));

  // Pixels no glyph touches keep the font's colour with alpha 0.
  Image image{outRoot + "/Textures/" + name + ".tga", width, height,
              std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, colour)};
  std::string fnt = "width\t" + std::to_string(width) + "\nheight\t" + std::to_string(height) +
                    "\nx\t" + std::to_string(cellWidth) + "\ny\t" + std::to_string(cellHeight) +
                    "\n";
  const std::vector<int> bytes = FontBytes();
  for (std::size_t cell = 0; cell < bytes.size(); ++cell) {
    const int byte = bytes[cell];
    const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(CodePoint(byte)));
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
    // Byte 0x41 is cell 33, so it lands in column 1 of row 2; byte 0xC0 is cell 96, the first of
    // row 6.
    const int cellX = static_cast<int>(cell % 16) * cellWidth;
    const int cellY = static_cast<int>(cell / 16) * cellHeight;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    const int glyphWidth = x1 - x0, glyphHeight = y1 - y0;
    // A glyph without a shape, such as the space, draws nothing but still gets its advance below.
    if (glyphWidth > 0 && glyphHeight > 0) {
      std::vector<unsigned char> coverage(static_cast<std::size_t>(glyphWidth) * glyphHeight);
      stbtt_MakeGlyphBitmap(&info, coverage.data(), glyphWidth, glyphHeight, glyphWidth, scale,
                            scale, glyph);
      // A glyph that reaches left of its origin is moved right to start in the cell, and the
      // margin leaves room for the rim on that side.
      const int left = std::max(0, x0) + pad;
      // Cover outside the bitmap counts as 0, because both the margin and the outline search ask
      // for points beyond its edges.
      auto covered = [&](int gx, int gy) -> std::uint32_t {
        if (gx < 0 || gy < 0 || gx >= glyphWidth || gy >= glyphHeight) return 0;
        return coverage[static_cast<std::size_t>(gy) * glyphWidth + gx];
      };
      for (int gy = -pad; gy < glyphHeight + pad; ++gy)
        for (int gx = -pad; gx < glyphWidth + pad; ++gx) {
          // y0 is measured down from the baseline, so it is negative for the part of a glyph above
          // it.
          const int px = left + gx, py = baseline + y0 + gy;
          // Whatever leaves the cell is cut off; it would otherwise overwrite the neighbouring
          // glyph.
          if (px < 0 || px >= cellWidth || py < 0 || py >= cellHeight) continue;
          const std::uint32_t own = covered(gx, gy);
          std::uint32_t alpha = own;
          std::uint32_t rgb = colour;
          if (outlined) {
            // The outline's cover is the glyph's widest cover within its reach; the glyph's own
            // cover blends its colour over the outline's.
            std::uint32_t ring = 0;
            // Searches a disc, not a square: with a reach of 2 the limit is 5, so (1, 2) counts
            // and the corner (2, 2), at 8, does not.
            for (int dy = -pad; dy <= pad; ++dy)
              for (int dx = -pad; dx <= pad; ++dx)
                if (dx * dx + dy * dy <= pad * pad + 1)
                  ring = std::max(ring, covered(gx + dx, gy + dy));
            alpha = std::max(own, ring);
            // Blend divides by alpha, hence the case for 0. Where the glyph covers as much as the
            // ring, the result is the plain font colour.
            rgb = alpha == 0 ? outline : Blend(outline, colour, own, alpha);
          }
          image.argb[static_cast<std::size_t>(cellY + py) * width + cellX + px] = alpha << 24 | rgb;
        }
    }
    // The outline widens every glyph by its reach; neighbouring rims may overlap.
    const int advancePixels = static_cast<int>(std::lround(advance * scale)) + pad;
    // The space is written as a word; the other bytes go out as they are, in the code page and not
    // as UTF-8.
    const std::string character = byte == 0x20 ? "space" : std::string(1, static_cast<char>(byte));
    fnt += character + "\t" + std::to_string(advancePixels) + "\n";
  }
  std::ofstream(outRoot + "/Fonts/" + name + ".fnt", std::ios::binary) << fnt;
  fontList += name + "\t" + spacing + "\t" + layer + "\t" + extra + "\n";
  return WriteTga(image.file, image);
}

// Overwrites pixels, alpha included, without blending, so later rectangles cover earlier ones.
// Without a border colour the edge takes the fill.
void FillRect(Image& image, std::istringstream& args) {
  int x = 0, y = 0, w = 0, h = 0;
  std::string fillText, borderText;
  args >> x >> y >> w >> h >> fillText >> borderText;
  const std::uint32_t fill = std::stoul(fillText, nullptr, 16);
  const std::uint32_t border = borderText.empty() ? fill : std::stoul(borderText, nullptr, 16);
  for (int py = std::max(0, y); py < std::min(image.height, y + h); ++py)
    for (int px = std::max(0, x); px < std::min(image.width, x + w); ++px) {
      // Tested against the whole rectangle, not the clipped one: with x = -2 and w = 10, pixels 0
      // to 7 are drawn, the right border is at 7 and the left one falls outside the image.
      const bool edge = px == x || py == y || px == x + w - 1 || py == y + h - 1;
      image.argb[static_cast<std::size_t>(py) * image.width + px] = edge ? border : fill;
    }
}

}  // namespace

// Fonts are written as their lines are read, but textures wait in memory until the end, since
// "rect" lines that follow still draw on them. A bad font or an unknown line is reported and the
// rest is still built; the exit code is then 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: interfacegen <description> <Data folder>\n";
    return 2;
  }
  std::ifstream description(argv[1]);
  const std::string outRoot = argv[2];
  std::string line, fontList;
  std::vector<Image> images;
  bool ok = static_cast<bool>(description);
  while (std::getline(description, line)) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream args(line);
    std::string kind;
    if (!(args >> kind)) continue;
    if (kind == "font") {
      // The call stands before "&& ok" so that an earlier failure does not skip this font; the
      // texture loop at the end does the same.
      ok = BuildFont(outRoot, args, fontList) && ok;
    } else if (kind == "texture") {
      Image image;
      std::string background;
      args >> image.file >> image.width >> image.height >> background;
      image.file = outRoot + "/Textures/" + image.file;
      // The background is a full 0xAARRGGBB value, alpha included, unlike the font colours.
      image.argb.assign(static_cast<std::size_t>(std::max(0, image.width * image.height)),
                        std::stoul(background, nullptr, 16));
      images.push_back(std::move(image));
    } else if (kind == "rect" && !images.empty()) {
      FillRect(images.back(), args);
    } else {
      std::cerr << "unknown line: " << line << "\n";
      ok = false;
    }
  }
  for (const Image& image : images) ok = WriteTga(image.file, image) && ok;
  // Without fonts in the description an existing fonts.dat is left alone.
  if (!fontList.empty()) std::ofstream(outRoot + "/Fonts/fonts.dat", std::ios::binary) << fontList;
  return ok ? 0 : 1;
}
