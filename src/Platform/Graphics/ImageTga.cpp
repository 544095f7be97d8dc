// Targa files: colour-mapped, true-colour and grey images, plain or run-length, in either row
// order. The pixel data is checked against the bytes present before the image is allocated.
#include "Platform/Graphics/ImageDecoders.h"

#include <cstring>

namespace platform::gfx {

namespace {

constexpr std::size_t kHeaderBytes = 18;

// One pixel or colour-map entry of `bits` bits as A8R8G8B8.
std::uint32_t ToArgb(const std::uint8_t* p, std::uint32_t bits, bool grey, bool alphaBit) {
  // Grey of 16 bits is a value byte followed by an alpha byte; 8-bit grey is opaque.
  if (grey) {
    const std::uint32_t v = p[0];
    const std::uint32_t a = bits == 16 ? p[1] : 0xFFu;
    return (a << 24) | (v << 16) | (v << 8) | v;
  }
  switch (bits) {
    case 15:
    case 16: {
      const std::uint32_t v = ReadLe16(p);
      // Repeats the top bits in the low ones so the full range is reached: 31 becomes 255 and 16
      // becomes 132, where a plain shift would stop at 248.
      auto widen = [](std::uint32_t five) { return (five << 3) | (five >> 2); };
      // The top bit counts as alpha only in 16-bit data whose descriptor declares attribute bits;
      // otherwise the pixel is opaque, even with that bit clear.
      const std::uint32_t a = (bits == 16 && alphaBit) ? ((v & 0x8000u) ? 0xFFu : 0u) : 0xFFu;
      return (a << 24) | (widen((v >> 10) & 31u) << 16) | (widen((v >> 5) & 31u) << 8) |
             widen(v & 31u);
    }
    case 24:
      return 0xFF000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    // Only 32 bits gets here after DecodeTga's checks. B, G, R, A bytes read as little-endian
    // already form ARGB.
    default:
      return ReadLe32(p);
  }
}

void StoreArgb(std::uint8_t* target, std::uint32_t argb) {
  // Writes the lowest byte first, so 0xFF112233 is stored as 33 22 11 FF on any host.
  for (int k = 0; k < 4; ++k) target[k] = static_cast<std::uint8_t>(argb >> (8 * k));
}

}  // namespace

bool DecodeTga(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
               DecodedImage& out) {
  if (size < kHeaderBytes) return false;
  const std::uint32_t idLength = bytes[0], mapType = bytes[1], imageType = bytes[2];
  const std::uint32_t mapFirst = ReadLe16(bytes + 3), mapLength = ReadLe16(bytes + 5);
  const std::uint32_t mapBits = bytes[7];
  const std::uint32_t width = ReadLe16(bytes + 12), height = ReadLe16(bytes + 14);
  const std::uint32_t pixelBits = bytes[16], descriptor = bytes[17];
  const bool rle = imageType >= 9;
  // Types 9 to 11 are the run-length forms of 1 to 3, so 10 becomes kind 2. Type 0 and types 4 to
  // 8 fall outside the range and are refused below.
  const std::uint32_t kind = rle ? imageType - 8 : imageType;  // 1 mapped, 2 colour, 3 grey
  if (mapType > 1 || kind < 1 || kind > 3 || (imageType > 3 && !rle) || imageType > 11)
    return false;
  if (kind == 1 && (mapType != 1 || (pixelBits != 8 && pixelBits != 16))) return false;
  if (kind == 2 && pixelBits != 15 && pixelBits != 16 && pixelBits != 24 && pixelBits != 32)
    return false;
  if (kind == 3 && pixelBits != 8 && pixelBits != 16) return false;
  // Checked for any file that carries a map, even a true-colour one, since the map must be read
  // past. It also keeps mapEntryBytes from being 0 in the division below.
  if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
    return false;
  if (RefuseSize(width, height, limits)) return false;

  const bool alphaBit = (descriptor & 15u) != 0;
  // Rounds up to whole bytes, so 15 bits take 2.
  const std::uint32_t pixelBytes = (pixelBits + 7) / 8, mapEntryBytes = (mapBits + 7) / 8;
  std::size_t at = kHeaderBytes + idLength;
  std::vector<std::uint32_t> map;
  if (mapType == 1) {
    // The first test must precede the subtraction, which would wrap if the id field ran past the
    // end.
    if (at > size || (size - at) / mapEntryBytes < mapLength) return false;
    for (std::uint32_t i = 0; i < mapLength; ++i)
      map.push_back(ToArgb(bytes + at + i * mapEntryBytes, mapBits, false, alphaBit));
    at += static_cast<std::size_t>(mapLength) * mapEntryBytes;
  }
  if (at > size) return false;
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  const std::size_t left = size - at;
  // Plain data holds every pixel; a run-length packet of 1 + pixelBytes bytes holds at most 128.
  if (!rle && left / pixelBytes < pixels) return false;
  // The extra 128 allows for the division rounding down. With 4-byte pixels, 50 bytes left allow
  // at most 10 * 128 + 128 = 1408 pixels, so a 64x64 image is refused before allocation. This is
  // only a coarse bound; the packet loop still checks each read.
  if (rle && left / (1 + pixelBytes) * 128 + 128 < pixels) return false;

  auto convert = [&](const std::uint8_t* p, std::uint32_t& argb) {
    if (kind != 1) {
      argb = ToArgb(p, pixelBits, kind == 3, alphaBit);
      return true;
    }
    const std::uint32_t index = pixelBits == 8 ? p[0] : ReadLe16(p);
    // Indices count from mapFirst: with mapFirst 16 and 4 entries, 16 to 19 are valid. Testing the
    // lower bound first keeps the subtraction from wrapping.
    if (index < mapFirst || index - mapFirst >= map.size()) return false;
    argb = map[index - mapFirst];
    return true;
  };

  const bool topDown = (descriptor & 0x20u) != 0, rightToLeft = (descriptor & 0x10u) != 0;
  ByteBlock bgra(pixels * 4);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  auto rowStart = [&](std::size_t row) {
    // Without the top-down bit the first row in the file is the bottom one, so row 0 goes to
    // height - 1.
    return bgra.data() + (topDown ? row : height - 1 - row) * rowBytes;
  };

  // Needs no bounds check per row, as the plain size test above covered every pixel. Mapped images
  // take the other path because an index can fail.
  if (!rle && kind != 1 && !rightToLeft) {
    // Plain rows a row at a time; 32-bit pixels are already stored as B, G, R, A.
    for (std::size_t row = 0; row < height; ++row, at += width * pixelBytes) {
      std::uint8_t* target = rowStart(row);
      if (pixelBits == 32) {
        std::memcpy(target, bytes + at, rowBytes);
        continue;
      }
      for (std::size_t x = 0; x < width; ++x)
        StoreArgb(target + x * 4,
                  ToArgb(bytes + at + x * pixelBytes, pixelBits, kind == 3, alphaBit));
    }
  } else {
    // Pixels come in file order: across a row, then the next row.
    std::size_t row = 0, column = 0;
    // Tracks the position across calls, so a packet may cross from one row into the next.
    auto store = [&](std::uint32_t argb) {
      StoreArgb(rowStart(row) + (rightToLeft ? width - 1 - column : column) * 4, argb);
      if (++column == width) column = 0, ++row;
    };
    std::size_t done = 0;
    while (done < pixels) {
      std::size_t count = 1;
      bool repeat = false;
      if (rle) {
        if (at >= size) return false;
        const std::uint32_t header = bytes[at++];
        // Header 0x83 means one pixel repeated 4 times; 0x03 means 4 separate pixels follow.
        count = (header & 0x7Fu) + 1;
        repeat = (header & 0x80u) != 0;
        // A packet may not run past the image.
        if (count > pixels - done) return false;
      }
      const std::size_t dataBytes = repeat ? pixelBytes : count * pixelBytes;
      // at never exceeds size here, so the subtraction cannot wrap.
      if (size - at < dataBytes) return false;
      for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t argb = 0;
        if (!convert(bytes + at + (repeat ? 0 : i * pixelBytes), argb)) return false;
        store(argb);
      }
      at += dataBytes;
      done += count;
    }
  }
  // Affects only the reported file format, not the stored pixels: a mapped image with a 32-bit map
  // reports A8R8G8B8, and 8-bit grey reports L8.
  const bool alpha = (kind == 2 && pixelBits == 32) || (kind == 3 && pixelBits == 16) ||
                     (kind == 1 && mapBits == 32);
  SetSingleLevel(out, width, height, std::move(bgra),
                 alpha ? D3DFMT_A8R8G8B8 : (kind == 3 ? D3DFMT_L8 : D3DFMT_R8G8B8), D3DXIFF_TGA);
  return true;
}

}  // namespace platform::gfx
