#include "Platform/Graphics/ImageCodec.h"

#include "Platform/Graphics/PixelFormat.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>

namespace platform::gfx {

namespace {

constexpr std::size_t kDdsHeaderBytes = 128;  // magic + 124-byte header
constexpr DWORD kDdsMipMapCountFlag = 0x20000;
constexpr DWORD kPixelAlpha = 0x1;
constexpr DWORD kPixelFourCC = 0x4;
constexpr DWORD kPixelRgb = 0x40;
constexpr DWORD kCaps2CubeMap = 0x200;
constexpr DWORD kCaps2AllFaces = 0xFC00;
constexpr DWORD kCaps2Volume = 0x200000;

DWORD ReadDword(const std::uint8_t* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

struct MaskFormat {
  DWORD bits, r, g, b, a;
  D3DFORMAT format;
};

constexpr MaskFormat kMaskFormats[] = {
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, D3DFMT_A8R8G8B8},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, D3DFMT_X8R8G8B8},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, D3DFMT_A8B8G8R8},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0x00000000, D3DFMT_X8B8G8R8},
    {24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, D3DFMT_R8G8B8},
    {16, 0xF800, 0x07E0, 0x001F, 0x0000, D3DFMT_R5G6B5},
    {16, 0x7C00, 0x03E0, 0x001F, 0x8000, D3DFMT_A1R5G5B5},
    {16, 0x7C00, 0x03E0, 0x001F, 0x0000, D3DFMT_X1R5G5B5},
    {16, 0x0F00, 0x00F0, 0x000F, 0xF000, D3DFMT_A4R4G4B4},
    {16, 0x0F00, 0x00F0, 0x000F, 0x0000, D3DFMT_X4R4G4B4},
};

bool DecodeDds(const std::uint8_t* bytes, std::size_t size, DecodedImage& out) {
  if (size < kDdsHeaderBytes || std::memcmp(bytes, "DDS ", 4) != 0) return false;
  const std::uint8_t* h = bytes + 4;
  if (ReadDword(h) != 124 || ReadDword(h + 72) != 32) return false;
  const DWORD flags = ReadDword(h + 4);
  const UINT height = ReadDword(h + 8), width = ReadDword(h + 12);
  const DWORD mipCount = ReadDword(h + 24);
  const DWORD pixelFlags = ReadDword(h + 76), fourCC = ReadDword(h + 80),
              bitCount = ReadDword(h + 84);
  const DWORD rMask = ReadDword(h + 88), gMask = ReadDword(h + 92), bMask = ReadDword(h + 96),
              aMask = ReadDword(h + 100);
  const DWORD caps2 = ReadDword(h + 108);
  if (width == 0 || height == 0 || width > kMaxImageSize || height > kMaxImageSize) return false;
  if (caps2 & kCaps2Volume) return false;

  D3DFORMAT format = D3DFMT_UNKNOWN;
  if (pixelFlags & kPixelFourCC) {
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5})
      if (fourCC == static_cast<DWORD>(f)) format = f;
  } else if (pixelFlags & kPixelRgb) {
    const DWORD alpha = (pixelFlags & kPixelAlpha) ? aMask : 0;
    for (const MaskFormat& m : kMaskFormats)
      if (m.bits == bitCount && m.r == rMask && m.g == gMask && m.b == bMask && m.a == alpha)
        format = m.format;
  }
  if (format == D3DFMT_UNKNOWN) return false;

  UINT levels = (flags & kDdsMipMapCountFlag) && mipCount > 0 ? mipCount : 1;
  if (levels > MipChainLength(width, height)) return false;
  UINT faces = 1;
  if (caps2 & kCaps2CubeMap) {
    // Only complete cube maps, square.
    if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces || width != height) return false;
    faces = 6;
  }
  std::size_t offset = kDdsHeaderBytes;
  out.levels.clear();
  for (UINT face = 0; face < faces; ++face) {
    for (UINT level = 0; level < levels; ++level) {
      const std::size_t bytesNeeded =
          LevelBytes(format, std::max(1u, width >> level), std::max(1u, height >> level));
      if (bytesNeeded == 0 || bytesNeeded > size - offset) return false;
      out.levels.emplace_back(bytes + offset, bytes + offset + bytesNeeded);
      offset += bytesNeeded;
    }
  }
  out.format = format;
  out.faces = faces;
  out.levelCount = levels;
  out.info.Width = width;
  out.info.Height = height;
  out.info.Depth = 1;
  out.info.MipLevels = levels;
  out.info.Format = format;
  out.info.ResourceType = faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
  out.info.ImageFileFormat = D3DXIFF_DDS;
  return true;
}

std::uint32_t Read16At(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}

// stb reads past the end of a short file as zeros; these checks make a truncated file fail instead.
bool BmpComplete(const std::uint8_t* bytes, std::size_t size) {
  if (size < 54) return false;
  const std::uint64_t dataOffset = ReadDword(bytes + 10);
  const std::int32_t width = static_cast<std::int32_t>(ReadDword(bytes + 18));
  const std::int32_t height = static_cast<std::int32_t>(ReadDword(bytes + 22));
  const std::uint32_t bits = Read16At(bytes + 28), compression = ReadDword(bytes + 30);
  if (compression != 0 && compression != 3) return true;  // run-length data: left to the decoder
  if (width <= 0 || height == 0 || bits == 0) return false;
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t rows = height < 0
                                 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(height))
                                 : static_cast<std::uint64_t>(height);
  return dataOffset + rowBytes * rows <= size;
}

bool TgaComplete(const std::uint8_t* bytes, std::size_t size) {
  if (size < 18) return false;
  const std::uint32_t idLength = bytes[0], colourMapType = bytes[1], imageType = bytes[2];
  const std::uint32_t mapLength = Read16At(bytes + 5), mapBits = bytes[7];
  const std::uint64_t width = Read16At(bytes + 12), height = Read16At(bytes + 14);
  const std::uint32_t pixelBytes = (bytes[16] + 7u) / 8u;
  if (pixelBytes == 0 || width == 0 || height == 0) return false;
  std::uint64_t at = 18 + idLength + (colourMapType ? mapLength * ((mapBits + 7u) / 8u) : 0);
  const std::uint64_t pixels = width * height;
  if (imageType >= 1 && imageType <= 3) return at + pixels * pixelBytes <= size;
  if (imageType < 9 || imageType > 11) return false;
  // Walk the run-length packets until every pixel is accounted for.
  std::uint64_t done = 0;
  while (done < pixels) {
    if (at >= size) return false;
    const std::uint32_t header = bytes[at++];
    const std::uint64_t count = (header & 0x7Fu) + 1u;
    at += (header & 0x80u) ? pixelBytes : count * pixelBytes;
    done += count;
  }
  return at <= size;
}

bool JpegComplete(const std::uint8_t* bytes, std::size_t size) {
  // Entropy-coded data stuffs every 0xFF, so the end-of-image marker appears only at the end.
  for (std::size_t i = size; i >= 2; --i)
    if (bytes[i - 2] == 0xFF && bytes[i - 1] == 0xD9) return true;
  return false;
}

// stb builds each Huffman table into room for 256 codes without checking the counts a table
// declares, so a file claiming more writes past it. Every place a decoder can meet a table marker
// (0xFF 0xC4; entropy-coded data never holds one) is checked the way stb reads it.
bool JpegHuffmanTablesFit(const std::uint8_t* bytes, std::size_t size) {
  auto byteAt = [&](std::size_t at) -> std::uint32_t { return at < size ? bytes[at] : 0u; };
  for (std::size_t marker = 0; marker + 1 < size; ++marker) {
    if (bytes[marker] != 0xFF || bytes[marker + 1] != 0xC4) continue;
    std::size_t at = marker + 2;
    std::int64_t left = static_cast<std::int64_t>((byteAt(at) << 8) | byteAt(at + 1)) - 2;
    at += 2;
    while (left > 0 && at < size) {
      const std::uint32_t tableClass = byteAt(at) >> 4, tableId = byteAt(at) & 15u;
      if (tableClass > 1 || tableId > 3) break;  // stb refuses these itself
      std::uint32_t codes = 0;
      for (std::size_t i = 0; i < 16; ++i) codes += byteAt(at + 1 + i);
      if (codes > 256) return false;
      at += 17 + codes;
      left -= 17 + static_cast<std::int64_t>(codes);
    }
  }
  return true;
}

std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Every chunk up to the closing one must lie inside the file. `emptyData` tells of an image-data
// chunk with no bytes, legal but one that stb copies from a buffer it has not made yet.
bool PngChunksFit(const std::uint8_t* bytes, std::size_t size, bool& emptyData) {
  emptyData = false;
  std::size_t at = 8;  // after the signature
  while (size >= at && size - at >= 12) {
    const std::size_t length = ReadBigEndian32(bytes + at);
    if (length > size - at - 12) return false;
    if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) return true;
    if (length == 0 && std::memcmp(bytes + at + 4, "IDAT", 4) == 0) emptyData = true;
    at += 12 + length;
  }
  return false;
}

// The file without its empty image-data chunks, which carry nothing.
std::vector<std::uint8_t> WithoutEmptyPngData(const std::uint8_t* bytes, std::size_t size) {
  std::vector<std::uint8_t> out(bytes, bytes + 8);
  out.reserve(size);
  for (std::size_t at = 8; size - at >= 12;) {
    const std::size_t chunk = 12 + ReadBigEndian32(bytes + at);
    if (chunk != 12 || std::memcmp(bytes + at + 4, "IDAT", 4) != 0)
      out.insert(out.end(), bytes + at, bytes + at + chunk);
    if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) break;
    at += chunk;
  }
  return out;
}

bool DecodeWithStb(const std::uint8_t* bytes, std::size_t size, DecodedImage& out) {
  if (size < 4 || size > 0x7FFFFFFF) return false;
  D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_TGA;
  if (bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
    fileFormat = D3DXIFF_PNG;
  else if (bytes[0] == 0xFF && bytes[1] == 0xD8)
    fileFormat = D3DXIFF_JPG;
  else if (bytes[0] == 'B' && bytes[1] == 'M')
    fileFormat = D3DXIFF_BMP;
  if (fileFormat == D3DXIFF_BMP && !BmpComplete(bytes, size)) return false;
  if (fileFormat == D3DXIFF_TGA && !TgaComplete(bytes, size)) return false;
  if (fileFormat == D3DXIFF_JPG &&
      (!JpegComplete(bytes, size) || !JpegHuffmanTablesFit(bytes, size)))
    return false;
  std::vector<std::uint8_t> cleaned;
  if (fileFormat == D3DXIFF_PNG) {
    bool emptyData = false;
    if (!PngChunksFit(bytes, size, emptyData)) return false;
    if (emptyData) {
      cleaned = WithoutEmptyPngData(bytes, size);
      bytes = cleaned.data();
      size = cleaned.size();
    }
  }
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4);
  if (!pixels) return false;
  if (width <= 0 || height <= 0 || width > static_cast<int>(kMaxImageSize) ||
      height > static_cast<int>(kMaxImageSize)) {
    stbi_image_free(pixels);
    return false;
  }
  const bool alpha = channels == 2 || channels == 4;
  std::vector<std::uint8_t> level(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    // RGBA bytes to A8R8G8B8 in memory order B, G, R, A.
    level[i * 4 + 0] = pixels[i * 4 + 2];
    level[i * 4 + 1] = pixels[i * 4 + 1];
    level[i * 4 + 2] = pixels[i * 4 + 0];
    level[i * 4 + 3] = alpha ? pixels[i * 4 + 3] : 0xFF;
  }
  stbi_image_free(pixels);
  out.levels.clear();
  out.levels.push_back(std::move(level));
  out.format = D3DFMT_A8R8G8B8;
  out.faces = 1;
  out.levelCount = 1;
  out.info.Width = static_cast<UINT>(width);
  out.info.Height = static_cast<UINT>(height);
  out.info.Depth = 1;
  out.info.MipLevels = 1;
  out.info.Format = alpha ? D3DFMT_A8R8G8B8 : (channels >= 3 ? D3DFMT_R8G8B8 : D3DFMT_L8);
  out.info.ResourceType = D3DRTYPE_TEXTURE;
  out.info.ImageFileFormat = fileFormat;
  return true;
}

}  // namespace

bool DecodeImageFile(const void* data, std::size_t size, DecodedImage& out) {
  out = DecodedImage{};
  if (!data || size == 0) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0) return DecodeDds(bytes, size, out);
  return DecodeWithStb(bytes, size, out);
}

std::vector<std::uint32_t> ResampleArgb(const std::vector<std::uint32_t>& source, UINT width,
                                        UINT height, UINT newWidth, UINT newHeight) {
  if (width == newWidth && height == newHeight) return source;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(newWidth) * newHeight);
  for (UINT y = 0; y < newHeight; ++y) {
    const UINT y0 = static_cast<UINT>(static_cast<std::uint64_t>(y) * height / newHeight);
    const UINT y1 =
        std::max(y0 + 1, static_cast<UINT>(static_cast<std::uint64_t>(y + 1) * height / newHeight));
    for (UINT x = 0; x < newWidth; ++x) {
      const UINT x0 = static_cast<UINT>(static_cast<std::uint64_t>(x) * width / newWidth);
      const UINT x1 =
          std::max(x0 + 1, static_cast<UINT>(static_cast<std::uint64_t>(x + 1) * width / newWidth));
      std::uint64_t sum[4] = {};
      for (UINT sy = y0; sy < y1; ++sy)
        for (UINT sx = x0; sx < x1; ++sx) {
          const std::uint32_t c = source[static_cast<std::size_t>(sy) * width + sx];
          for (int k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 0xFFu;
        }
      const std::uint64_t count = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
      std::uint32_t c = 0;
      for (int k = 0; k < 4; ++k)
        c |= static_cast<std::uint32_t>((sum[k] + count / 2) / count) << (8 * k);
      out[static_cast<std::size_t>(y) * newWidth + x] = c;
    }
  }
  return out;
}

std::vector<std::uint32_t> BoxDownsample(const std::vector<std::uint32_t>& source, UINT width,
                                         UINT height) {
  const UINT w = std::max(1u, width / 2), h = std::max(1u, height / 2);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
  for (UINT y = 0; y < h; ++y) {
    const UINT sy0 = std::min(2 * y, height - 1), sy1 = std::min(2 * y + 1, height - 1);
    for (UINT x = 0; x < w; ++x) {
      const UINT sx0 = std::min(2 * x, width - 1), sx1 = std::min(2 * x + 1, width - 1);
      const std::uint32_t c[4] = {source[sy0 * width + sx0], source[sy0 * width + sx1],
                                  source[sy1 * width + sx0], source[sy1 * width + sx1]};
      std::uint32_t result = 0;
      for (int k = 0; k < 4; ++k) {
        std::uint32_t sum = 0;
        for (std::uint32_t p : c) sum += (p >> (8 * k)) & 0xFFu;
        result |= ((sum + 2) / 4) << (8 * k);
      }
      out[static_cast<std::size_t>(y) * w + x] = result;
    }
  }
  return out;
}

}  // namespace platform::gfx
