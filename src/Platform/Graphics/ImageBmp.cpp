// Windows bitmaps: core and info headers (12 to 124 bytes), 1-, 4- and 8-bit palettes, 16-, 24-
// and 32-bit pixels with or without bit-field masks, and run-length 4- and 8-bit data. Every
// compression value has its size checked against the bytes present; unknown values are refused.
#include "Platform/Graphics/ImageDecoders.h"

#include <algorithm>
#include <array>

namespace platform::gfx {

namespace {

// Decodes a Windows bitmap in memory into a single level of 32-bit pixels stored blue, green, red,
// alpha. ReadHeader gathers the file's fields into a BmpHeader; DecodeBmp then checks dimensions,
// depth against compression, the palette and the pixel data, in that order, before it allocates
// pixels. Run-length data goes to DecodeRle, and the rest through a row loop that looks up the
// palette or extracts channels by mask. The output image is set only as the last step, so a
// refused file leaves it untouched.
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // Finds the lowest set bit and the length of the run of ones from there: 0x03E0 gives shift 5
  // and 5 bits. An empty mask must return early, since the search for a set bit would never end.
  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (!mask) return;
    while (!((mask >> shift) & 1u)) ++shift;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u)) ++bits;
  }
  // The channel's value widened or narrowed to 8 bits; `absent` when the mask is empty.
  std::uint8_t Extract(std::uint32_t pixel, std::uint8_t absent) const {
    if (!mask) return absent;
    const std::uint64_t value = (pixel & mask) >> shift;
    // 64 bits wide because a mask may cover all 32 bits, and shifting a 32-bit one by 32 is
    // undefined.
    const std::uint64_t maximum = (std::uint64_t{1} << bits) - 1;
    // Scales with rounding to nearest: for 5 bits, 16 becomes (4080 + 15) / 31 = 132, and the
    // maximum 31 becomes 255.
    return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
  }
};

struct BmpHeader {
  std::int64_t width = 0, height = 0;
  std::uint32_t bits = 0, compression = kRgb, imageBytes = 0, paletteUsed = 0;
  std::uint32_t masks[4] = {};  // red, green, blue, alpha
  std::size_t paletteAt = 0, paletteEntryBytes = 4, dataAt = 0;
  bool topDown = false;
};

// Fills the header from the bytes and refuses unknown header sizes. Width may still come out
// negative, and the data offset and depth are unchecked; DecodeBmp deals with those.
bool ReadHeader(const std::uint8_t* bytes, std::size_t size, BmpHeader& h) {
  if (size < kFileHeaderBytes + 4) return false;
  h.dataAt = ReadLe32(bytes + 10);
  const std::uint32_t infoBytes = ReadLe32(bytes + kFileHeaderBytes);
  const std::uint8_t* info = bytes + kFileHeaderBytes;
  // The first check guarantees 18 bytes, so the subtraction cannot wrap. From here on, fixed
  // offsets inside the declared header can be read.
  if (infoBytes > size - kFileHeaderBytes) return false;
  // The core header has unsigned 16-bit dimensions and three-byte palette entries. Compression and
  // palette count keep their defaults, which mean plain pixels and a full palette.
  if (infoBytes == 12) {
    h.width = ReadLe16(info + 4);
    h.height = ReadLe16(info + 6);
    h.bits = ReadLe16(info + 10);
    h.paletteEntryBytes = 3;
    h.paletteAt = kFileHeaderBytes + 12;
    return true;
  }
  if (infoBytes != 40 && infoBytes != 52 && infoBytes != 56 && infoBytes != 108 && infoBytes != 124)
    return false;
  h.width = static_cast<std::int32_t>(ReadLe32(info + 4));
  const std::int32_t height = static_cast<std::int32_t>(ReadLe32(info + 8));
  h.topDown = height < 0;
  // Negated in 64 bits because the lowest 32-bit value, -2147483648, has no positive 32-bit
  // counterpart.
  h.height = height < 0 ? -static_cast<std::int64_t>(height) : height;
  h.bits = ReadLe16(info + 14);
  h.compression = ReadLe32(info + 16);
  h.imageBytes = ReadLe32(info + 20);
  h.paletteUsed = ReadLe32(info + 32);
  h.paletteAt = kFileHeaderBytes + infoBytes;
  if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
    const std::size_t maskCount = h.compression == kAlphaBitFields ? 4 : 3;
    const std::uint8_t* masks = info + 40;
    if (infoBytes == 40) {
      // The masks follow a plain info header.
      if (size - h.paletteAt < maskCount * 4) return false;
      masks = bytes + h.paletteAt;
      h.paletteAt += maskCount * 4;
    } else if (infoBytes < 56) {
      // A 52-byte header holds three masks.
      if (maskCount == 4) return false;
    } else {
      // This is how plain bit fields, which read three masks below, can still get an alpha mask
      // from a header of 56 bytes or more.
      h.masks[3] = ReadLe32(info + 52);
    }
    for (std::size_t i = 0; i < maskCount; ++i) h.masks[i] = ReadLe32(masks + 4 * i);
  }
  return true;
}

std::uint32_t Opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) |
         (static_cast<std::uint32_t>(g) << 8) | b;
}

// Writes the lowest byte first by shifting, so the order does not depend on the host: 0xFF102030
// is stored as 30 20 10 FF.
void Store(ByteBlock& bgra, std::size_t pixel, std::uint32_t argb) {
  for (int k = 0; k < 4; ++k) bgra[pixel * 4 + k] = static_cast<std::uint8_t>(argb >> (8 * k));
}

// Run-length data: bounded by the declared compressed size; a stream that ends before its
// end-of-bitmap code is broken. Pixels the stream skips stay as they are.
bool DecodeRle(const std::uint8_t* data, std::size_t size, const BmpHeader& h,
               const std::vector<std::uint32_t>& palette, ByteBlock& bgra) {
  const bool four = h.compression == kRle4;
  const std::uint64_t width = static_cast<std::uint64_t>(h.width);
  const std::uint64_t height = static_cast<std::uint64_t>(h.height);
  std::uint64_t x = 0, y = 0;  // y counts from the bottom row
  std::size_t at = 0;
  // Pixels outside the image or with an index beyond the palette are dropped, but x still advances
  // so the rest of the run keeps its place. Rows are flipped here: in a 10-row image, y 0 is
  // stored in row 9.
  auto put = [&](std::uint32_t index) {
    if (x < width && y < height && index < palette.size())
      Store(bgra, static_cast<std::size_t>((height - 1 - y) * width + x), palette[index]);
    ++x;
  };
  // Each advance of the position is preceded by a size check, so it never passes the end and the
  // subtraction cannot wrap.
  while (size - at >= 2) {
    const std::uint32_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      // In 4-bit data the two halves of the byte alternate: count 5 with value 0x3A gives 3, A, 3,
      // A, 3. The run stops at the right edge.
      for (std::uint32_t i = 0; i < count && x < width; ++i)
        put(four ? ((i & 1) ? (value & 15u) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // move right and up
      if (size - at < 2) return false;
      x += data[at];
      y += data[at + 1];
      at += 2;
    } else {  // a literal run, padded to 16 bits
      // Five 4-bit pixels take 3 bytes and are padded to 4. The padded length must be present, and
      // is skipped as a whole.
      const std::size_t literalBytes = four ? (value + 1) / 2 : value;
      const std::size_t padded = (literalBytes + 1) & ~std::size_t{1};
      if (size - at < padded) return false;
      for (std::uint32_t i = 0; i < value; ++i) {
        const std::uint8_t byte = data[at + (four ? i / 2 : i)];
        put(four ? ((i & 1) ? (byte & 15u) : (byte >> 4)) : byte);
      }
      at += padded;
    }
    // y equal to height is allowed, because an end-of-line code after the top row may come before
    // the end-of-bitmap code.
    if (y > height) return false;
  }
  return false;
}

}  // namespace

bool DecodeBmp(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
               DecodedImage& out) {
  BmpHeader h;
  if (!ReadHeader(bytes, size, h)) return false;
  // A negative width becomes 0 first, as the cast would otherwise turn it into a huge number. The
  // size products further down rely on the limits having been applied here.
  if (RefuseSize(static_cast<std::uint64_t>(std::max<std::int64_t>(h.width, 0)),
                 static_cast<std::uint64_t>(h.height), limits))
    return false;
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  const bool fields = h.compression == kBitFields || h.compression == kAlphaBitFields;
  switch (h.compression) {
    case kRgb:
      if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return false;
      break;
    case kRle8:
    case kRle4:
      // Top-down run-length images are refused; DecodeRle counts rows from the bottom.
      if (h.bits != (h.compression == kRle8 ? 8u : 4u) || h.topDown) return false;
      break;
    case kBitFields:
    case kAlphaBitFields:
      if (h.bits != 16 && h.bits != 32) return false;
      break;
    default:
      return false;
  }
  // Must come before the subtraction that computes the available bytes, which would wrap
  // otherwise.
  if (h.dataAt > size) return false;

  std::vector<std::uint32_t> palette;
  if (h.bits <= 8) {
    const std::uint32_t most = 1u << h.bits;
    const std::uint32_t entries = h.paletteUsed == 0 ? most : h.paletteUsed;
    // The palette has to end before the pixel data begins. With the palette at 54 and data at
    // 1078, 1024 / 4 leaves room for exactly 256 entries. Dividing avoids a product that could
    // overflow.
    if (entries > most || h.paletteAt > h.dataAt ||
        (h.dataAt - h.paletteAt) / h.paletteEntryBytes < entries)
      return false;
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = bytes + h.paletteAt + i * h.paletteEntryBytes;
      // Entries are stored blue, green, red; a fourth byte, if there is one, is ignored and the
      // colour made opaque.
      palette.push_back(Opaque(e[2], e[1], e[0]));
    }
  }

  const std::uint64_t width = static_cast<std::uint64_t>(h.width);
  const std::uint64_t height = static_cast<std::uint64_t>(h.height);
  const std::uint8_t* data = bytes + h.dataAt;
  const std::size_t available = size - h.dataAt;
  ByteBlock bgra;
  if (rle) {
    // The compressed size is declared; it must be there.
    if (h.imageBytes == 0 || h.imageBytes > available) return false;
    bgra = ByteBlock(static_cast<std::size_t>(width * height * 4));
    // Pixels the stream skips are never written by DecodeRle, so they end up opaque black.
    for (std::size_t i = 0; i < width * height; ++i) Store(bgra, i, 0xFF000000u);
    if (!DecodeRle(data, h.imageBytes, h, palette, bgra)) return false;
    SetSingleLevel(out, static_cast<UINT>(width), static_cast<UINT>(height), std::move(bgra),
                   D3DFMT_R8G8B8, D3DXIFF_BMP);
    return true;
  }

  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 gives
  // 16 bytes.
  const std::uint64_t rowBytes = (width * h.bits + 31) / 32 * 4;
  if (rowBytes * height > available) return false;
  std::array<Channel, 4> channels;
  if (fields) {
    for (int i = 0; i < 4; ++i) channels[static_cast<std::size_t>(i)] = Channel(h.masks[i]);
  } else if (h.bits == 16) {
    channels = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F), Channel(0)};
  } else if (h.bits >= 24) {
    channels = {Channel(0xFF0000), Channel(0xFF00), Channel(0xFF), Channel(0)};
  }
  // Without an alpha mask each pixel gets alpha 0xFF and the image is reported as having no alpha,
  // even when it has 32 bits per pixel.
  const bool alpha = fields && h.masks[3] != 0;
  bgra = ByteBlock(static_cast<std::size_t>(width * height * 4));
  for (std::uint64_t row = 0; row < height; ++row) {
    const std::uint8_t* source = data + row * rowBytes;
    const std::uint64_t targetRow = h.topDown ? row : height - 1 - row;
    for (std::uint64_t x = 0; x < width; ++x) {
      std::uint32_t argb = 0;
      if (h.bits <= 8) {
        const std::uint64_t bit = x * h.bits;
        // The leftmost pixel sits in the highest bits. For 4-bit pixels, x 3 starts at bit 12:
        // byte 1, shifted by 8 - 4 - 4 = 0, so the low half.
        const std::uint32_t index =
            (source[bit / 8] >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1u);
        // Unlike in run-length data, an index beyond the palette fails the whole image.
        if (index >= palette.size()) return false;
        argb = palette[index];
      } else {
        const std::uint8_t* p = source + x * (h.bits / 8);
        // A 24-bit pixel is read as two bytes plus one, since a four-byte read could pass the end
        // of the data at the last pixel.
        const std::uint32_t pixel = h.bits == 16   ? ReadLe16(p)
                                    : h.bits == 24 ? (ReadLe16(p) | (std::uint32_t{p[2]} << 16))
                                                   : ReadLe32(p);
        const auto& c = channels;
        argb = (static_cast<std::uint32_t>(c[3].Extract(pixel, 0xFF)) << 24) |
               (static_cast<std::uint32_t>(c[0].Extract(pixel, 0)) << 16) |
               (static_cast<std::uint32_t>(c[1].Extract(pixel, 0)) << 8) | c[2].Extract(pixel, 0);
      }
      Store(bgra, static_cast<std::size_t>(targetRow * width + x), argb);
    }
  }
  SetSingleLevel(out, static_cast<UINT>(width), static_cast<UINT>(height), std::move(bgra),
                 alpha ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8, D3DXIFF_BMP);
  return true;
}

}  // namespace platform::gfx
