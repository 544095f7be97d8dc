/*
 * Answers size questions about Direct3D 9 pixel formats from one table and converts whole levels
 * between those formats and 32-bit ARGB. The table's blockBytes gives the pitches and also the
 * step with which both converters walk memory. Compressed formats go block by block, the others
 * through a switch per pixel. DXT blocks are decoded by hand here, while compression is left to
 * stb_dxt. No function keeps state between calls. Encoding covers less than decoding: DXT2 and
 * DXT4 can be read but are refused as targets.
 */
#include "Platform/Graphics/PixelFormat.h"

#include <stb/stb_dxt.h>

#include <algorithm>
#include <cstring>

namespace platform::gfx {

namespace {

struct FormatRow {
  D3DFORMAT format;
  FormatInfo info;
};

// The fields are known, blockBytes, compressed, hasAlpha and depth, in that order. DXT1's 8 bytes
// cover 16 pixels. The index formats are known and not depth, so DecodeToArgb has to exclude them
// by name.
constexpr FormatRow kFormats[] = {
    {D3DFMT_R8G8B8, {true, 3, false, false, false}},
    {D3DFMT_A8R8G8B8, {true, 4, false, true, false}},
    {D3DFMT_X8R8G8B8, {true, 4, false, false, false}},
    {D3DFMT_A8B8G8R8, {true, 4, false, true, false}},
    {D3DFMT_X8B8G8R8, {true, 4, false, false, false}},
    {D3DFMT_R5G6B5, {true, 2, false, false, false}},
    {D3DFMT_X1R5G5B5, {true, 2, false, false, false}},
    {D3DFMT_A1R5G5B5, {true, 2, false, true, false}},
    {D3DFMT_A4R4G4B4, {true, 2, false, true, false}},
    {D3DFMT_X4R4G4B4, {true, 2, false, false, false}},
    {D3DFMT_A8, {true, 1, false, true, false}},
    {D3DFMT_L8, {true, 1, false, false, false}},
    {D3DFMT_A8L8, {true, 2, false, true, false}},
    {D3DFMT_DXT1, {true, 8, true, true, false}},
    {D3DFMT_DXT2, {true, 16, true, true, false}},
    {D3DFMT_DXT3, {true, 16, true, true, false}},
    {D3DFMT_DXT4, {true, 16, true, true, false}},
    {D3DFMT_DXT5, {true, 16, true, true, false}},
    {D3DFMT_D16_LOCKABLE, {true, 2, false, false, true}},
    {D3DFMT_D16, {true, 2, false, false, true}},
    {D3DFMT_D32, {true, 4, false, false, true}},
    {D3DFMT_D24S8, {true, 4, false, false, true}},
    {D3DFMT_D24X8, {true, 4, false, false, true}},
    {D3DFMT_INDEX16, {true, 2, false, false, false}},
    {D3DFMT_INDEX32, {true, 4, false, false, false}},
};

std::uint32_t Expand(std::uint32_t value, unsigned bits) {
  // Replicates the top bits so that the maximum maps to 255.
  const std::uint32_t max = (1u << bits) - 1u;
  // Adding max / 2 rounds to the nearest value: 16 in 5 bits gives (4080 + 15) / 31 = 132. The
  // encoder's shift takes it back, as 132 >> 3 is 16.
  return (value * 255u + max / 2u) / max;
}

std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

std::uint16_t Read16(const std::uint8_t* p) {
  // Built from single bytes, low byte first, so neither the alignment of p nor the byte order of
  // the host matters. The bytes 0x34, 0x12 give 0x1234.
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Write16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Write32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Rgb565ToArgb(std::uint16_t c) {
  return Argb(255, Expand((c >> 11) & 31, 5), Expand((c >> 5) & 63, 6), Expand(c & 31, 5));
}

// The colour part of a DXT block: four colours and 2-bit indices. DXT1 blocks whose first colour is
// not greater than the second have three colours and transparent black.
void DecodeColourBlock(const std::uint8_t* block, bool allowPunchThrough, std::uint32_t out[16]) {
  const std::uint16_t c0 = Read16(block), c1 = Read16(block + 2);
  std::uint32_t colours[4];
  colours[0] = Rgb565ToArgb(c0);
  colours[1] = Rgb565ToArgb(c1);
  auto channel = [](std::uint32_t c, int shift) { return (c >> shift) & 0xFFu; };
  auto mix = [&](std::uint32_t a, std::uint32_t b, unsigned wa, unsigned wb, unsigned div) {
    return Argb(255, (channel(a, 16) * wa + channel(b, 16) * wb) / div,
                (channel(a, 8) * wa + channel(b, 8) * wb) / div,
                (channel(a, 0) * wa + channel(b, 0) * wb) / div);
  };
  // The raw 16-bit values are compared, not the expanded colours. The formats with an alpha block
  // of their own pass false and get four colours whichever endpoint is larger.
  if (c0 > c1 || !allowPunchThrough) {
    // The two extra colours lie a third and two thirds of the way along: red 255 and 0 give 170
    // and 85.
    colours[2] = mix(colours[0], colours[1], 2, 1, 3);
    colours[3] = mix(colours[0], colours[1], 1, 2, 3);
  } else {
    colours[2] = mix(colours[0], colours[1], 1, 1, 2);
    colours[3] = 0;
  }
  const std::uint32_t indices = Read32(block + 4);
  // Pixels run row by row from the lowest bits, two bits each, so pixel 5 takes bits 10 and 11.
  for (int i = 0; i < 16; ++i) out[i] = colours[(indices >> (2 * i)) & 3u];
}

void DecodeDxtBlock(D3DFORMAT format, const std::uint8_t* block, std::uint32_t out[16]) {
  if (format == D3DFMT_DXT1) {
    DecodeColourBlock(block, true, out);
    return;
  }
  // Blocks other than DXT1 are 16 bytes, alpha in the first 8 and colour in the last 8. Colour is
  // decoded first with alpha 255; the code below then replaces only the top byte of each pixel.
  DecodeColourBlock(block + 8, false, out);
  if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
    for (int i = 0; i < 16; ++i) {
      // Two pixels share a byte, the even one in the low half: pixel 5 is the high half of
      // block[2].
      const std::uint32_t a = (block[i / 2] >> (4 * (i & 1))) & 0xFu;
      out[i] = (out[i] & 0x00FFFFFFu) | (Expand(a, 4) << 24);
    }
    return;
  }
  const std::uint32_t a0 = block[0], a1 = block[1];
  std::uint32_t alphas[8] = {a0, a1};
  if (a0 > a1) {
    // Six steps fill entries 2 to 7: with a0 = 255 and a1 = 0, entry 2 is 6 * 255 / 7 = 218.
    for (unsigned i = 1; i < 7; ++i) alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    // Only four steps here, because the last two entries are fixed at 0 and 255. With a0 = 0 and
    // a1 = 255, entry 2 is 255 / 5 = 51.
    for (unsigned i = 1; i < 5; ++i) alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    alphas[6] = 0;
    alphas[7] = 255;
  }
  // Sixteen 3-bit indices fill 48 bits and cross byte borders: pixel 5 takes bits 15 to 17, from
  // block[3] and block[4]. Gathering them in one 64-bit value makes each a plain shift.
  std::uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t a = alphas[(bits >> (3 * i)) & 7u];
    out[i] = (out[i] & 0x00FFFFFFu) | (a << 24);
  }
}

// Reads one uncompressed pixel at p. The X formats get alpha 255 whatever their spare bits hold,
// and A8 gets black as its colour. A format without a case yields 0, the same as a transparent
// black pixel, so the caller has to rule such formats out beforehand.
std::uint32_t DecodePixel(D3DFORMAT format, const std::uint8_t* p) {
  switch (format) {
    case D3DFMT_R8G8B8:
      return Argb(255, p[2], p[1], p[0]);
    case D3DFMT_A8R8G8B8:
      return Read32(p);
    case D3DFMT_X8R8G8B8:
      return Read32(p) | 0xFF000000u;
    case D3DFMT_A8B8G8R8: {
      const std::uint32_t v = Read32(p);
      // Red is in the lowest byte of this layout and blue in the third, so the two trade places on
      // the way to ARGB.
      return Argb(v >> 24, v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    }
    case D3DFMT_X8B8G8R8: {
      const std::uint32_t v = Read32(p);
      return Argb(255, v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    }
    case D3DFMT_R5G6B5:
      return Rgb565ToArgb(Read16(p));
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      const std::uint16_t c = Read16(p);
      const std::uint32_t a = format == D3DFMT_A1R5G5B5 ? ((c & 0x8000u) ? 255u : 0u) : 255u;
      return Argb(a, Expand((c >> 10) & 31, 5), Expand((c >> 5) & 31, 5), Expand(c & 31, 5));
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
      const std::uint16_t c = Read16(p);
      const std::uint32_t a = format == D3DFMT_A4R4G4B4 ? Expand((c >> 12) & 15, 4) : 255u;
      return Argb(a, Expand((c >> 8) & 15, 4), Expand((c >> 4) & 15, 4), Expand(c & 15, 4));
    }
    case D3DFMT_A8:
      return Argb(p[0], 0, 0, 0);
    case D3DFMT_L8:
      return Argb(255, p[0], p[0], p[0]);
    case D3DFMT_A8L8:
      return Argb(p[1], p[0], p[0], p[0]);
    default:
      return 0;
  }
}

// Packs one ARGB pixel by cutting off the low bits of each channel. A false return leaves p
// untouched and means that the format has no case here.
bool EncodePixel(D3DFORMAT format, std::uint32_t c, std::uint8_t* p) {
  const std::uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  switch (format) {
    case D3DFMT_R8G8B8:
      p[0] = static_cast<std::uint8_t>(b);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(r);
      return true;
    case D3DFMT_A8R8G8B8:
      Write32(p, c);
      return true;
    case D3DFMT_X8R8G8B8:
      Write32(p, c | 0xFF000000u);
      return true;
    case D3DFMT_A8B8G8R8:
      Write32(p, (a << 24) | (b << 16) | (g << 8) | r);
      return true;
    case D3DFMT_X8B8G8R8:
      Write32(p, 0xFF000000u | (b << 16) | (g << 8) | r);
      return true;
    case D3DFMT_R5G6B5:
      Write16(p, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
      return true;
    case D3DFMT_X1R5G5B5:
      // The spare bit is written as 1, so the same data read as A1R5G5B5 would be opaque.
      Write16(p, 0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
      return true;
    case D3DFMT_A1R5G5B5:
      // One bit is left for alpha: 128 and above become opaque, 127 and below transparent.
      Write16(p, (a >= 128 ? 0x8000u : 0u) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
      return true;
    case D3DFMT_A4R4G4B4:
      Write16(p, ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
      return true;
    case D3DFMT_X4R4G4B4:
      Write16(p, 0xF000u | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
      return true;
    case D3DFMT_A8:
      p[0] = static_cast<std::uint8_t>(a);
      return true;
    case D3DFMT_L8:
      // The weights add up to 256, so a grey keeps its value: 200 * 256 >> 8 is 200.
      p[0] = static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
      return true;
    case D3DFMT_A8L8:
      p[0] = static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
      p[1] = static_cast<std::uint8_t>(a);
      return true;
    default:
      return false;
  }
}

}  // namespace

// A format missing from the table gets a default FormatInfo, with known false and blockBytes 0.
FormatInfo DescribeFormat(D3DFORMAT format) {
  for (const FormatRow& row : kFormats)
    if (row.format == format) return row.info;
  return {};
}

bool IsDepthFormat(D3DFORMAT format) { return DescribeFormat(format).depth; }

UINT RowPitch(D3DFORMAT format, UINT width) {
  const FormatInfo info = DescribeFormat(format);
  if (!info.known) return 0;
  // A DXT1 row 10 pixels wide has (10 + 3) / 4 = 3 blocks, so 24 bytes; a level narrower than a
  // block still takes a whole one. Uncompressed rows are not padded: 5 pixels of R8G8B8 are 15
  // bytes.
  return info.compressed ? std::max(1u, (width + 3) / 4) * info.blockBytes
                         : width * info.blockBytes;
}

UINT RowCount(D3DFORMAT format, UINT height) {
  const FormatInfo info = DescribeFormat(format);
  // An unknown format returns the plain height, but LevelBytes still comes to 0 because its pitch
  // is 0.
  return info.compressed ? std::max(1u, (height + 3) / 4) : height;
}

std::size_t LevelBytes(D3DFORMAT format, UINT width, UINT height) {
  return static_cast<std::size_t>(RowPitch(format, width)) * RowCount(format, height);
}

// The pitch is the byte step between source rows, or rows of blocks, and may be larger than
// RowPitch. The output needs room for width * height pixels.
bool DecodeToArgb(D3DFORMAT format, const std::uint8_t* source, UINT pitch, UINT width, UINT height,
                  std::uint32_t* argb) {
  const FormatInfo info = DescribeFormat(format);
  if (!info.known || info.depth || format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32)
    return false;
  if (info.compressed) {
    std::uint32_t block[16];
    for (UINT by = 0; by < RowCount(format, height); ++by) {
      for (UINT bx = 0; bx < std::max(1u, (width + 3) / 4); ++bx) {
        DecodeDxtBlock(format, source + by * pitch + bx * info.blockBytes, block);
        for (UINT y = 0; y < 4; ++y)
          for (UINT x = 0; x < 4; ++x) {
            const UINT px = bx * 4 + x, py = by * 4 + y;
            // Blocks on the right and bottom edges reach past the level, and those pixels are
            // dropped. At width 5 the second block of a row supplies only x = 4.
            if (px < width && py < height) argb[py * width + px] = block[y * 4 + x];
          }
      }
    }
    return true;
  }
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x)
      argb[y * width + x] = DecodePixel(format, source + y * pitch + x * info.blockBytes);
  return true;
}

bool EncodeFromArgb(D3DFORMAT format, const std::uint32_t* argb, UINT width, UINT height,
                    std::uint8_t* dest, UINT pitch) {
  const FormatInfo info = DescribeFormat(format);
  // Index formats pass this test; they fail at their first pixel, since EncodePixel has no case
  // for them.
  if (!info.known || info.depth) return false;
  if (info.compressed) {
    if (format != D3DFMT_DXT1 && format != D3DFMT_DXT5 && format != D3DFMT_DXT3) return false;
    for (UINT by = 0; by < RowCount(format, height); ++by) {
      for (UINT bx = 0; bx < std::max(1u, (width + 3) / 4); ++bx) {
        // stb wants RGBA bytes; edge blocks repeat their last row and column.
        unsigned char rgba[64];
        for (UINT y = 0; y < 4; ++y)
          for (UINT x = 0; x < 4; ++x) {
            // At width 5 the second block reads x = 4 four times. Width and height must be at
            // least 1, because the clamp subtracts 1 from each.
            const UINT px = std::min(bx * 4 + x, width - 1), py = std::min(by * 4 + y, height - 1);
            const std::uint32_t c = argb[py * width + px];
            unsigned char* o = rgba + (y * 4 + x) * 4;
            o[0] = static_cast<unsigned char>(c >> 16);
            o[1] = static_cast<unsigned char>(c >> 8);
            o[2] = static_cast<unsigned char>(c);
            o[3] = static_cast<unsigned char>(c >> 24);
          }
        std::uint8_t* out = dest + by * pitch + bx * info.blockBytes;
        if (format == D3DFMT_DXT1) {
          // With the alpha argument 0, stb writes just the 8-byte colour block and the alpha of
          // the pixels is not stored. With 1 it writes 16 bytes, the alpha block first.
          stb_compress_dxt_block(out, rgba, 0, STB_DXT_NORMAL);
        } else if (format == D3DFMT_DXT5) {
          stb_compress_dxt_block(out, rgba, 1, STB_DXT_NORMAL);
        } else {
          // DXT3: explicit 4-bit alpha, then a colour block.
          for (int i = 0; i < 8; ++i)
            out[i] = static_cast<std::uint8_t>((rgba[(2 * i) * 4 + 3] >> 4) |
                                               ((rgba[(2 * i + 1) * 4 + 3] >> 4) << 4));
          stb_compress_dxt_block(out + 8, rgba, 0, STB_DXT_NORMAL);
        }
      }
    }
    return true;
  }
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x)
      if (!EncodePixel(format, argb[y * width + x], dest + y * pitch + x * info.blockBytes))
        return false;
  return true;
}

// The shorter side stays at 1 while the longer one goes on halving: 5x3, 2x1, 1x1 makes three
// levels.
UINT MipChainLength(UINT width, UINT height) {
  UINT levels = 1;
  while (width > 1 || height > 1) {
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
    ++levels;
  }
  return levels;
}

}  // namespace platform::gfx
