/*
 * Chooses a reader from the first bytes of a memory block, decodes DDS files itself and passes
 * other data to the per-format decoders. A DDS result keeps the file's pixel format and its full
 * set of faces and mip levels, while SetSingleLevel fills the result for a decoder that produced
 * one A8R8G8B8 level. RefuseSize is the shared gate on declared dimensions and also writes the
 * report, so its callers just return false. The two scaling functions at the end stand apart from
 * decoding and work on packed 32-bit pixels, one byte per channel.
 */
#include "Platform/Graphics/ImageCodec.h"

#include "Platform/Graphics/ImageDecoders.h"
#include "Platform/Graphics/PixelFormat.h"
#include "Platform/PlatformLog.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace platform::gfx {

namespace {

constexpr const char* kReportSource = "Platform\\Graphics";
constexpr std::size_t kDdsHeaderBytes = 128;  // magic + 124-byte header
constexpr DWORD kDdsMipMapCountFlag = 0x20000;
constexpr DWORD kPixelAlpha = 0x1;
constexpr DWORD kPixelFourCC = 0x4;
constexpr DWORD kPixelRgb = 0x40;
constexpr DWORD kCaps2CubeMap = 0x200;
constexpr DWORD kCaps2AllFaces = 0xFC00;
constexpr DWORD kCaps2Volume = 0x200000;

DWORD ReadDword(const std::uint8_t* p) { return ReadLe32(p); }

struct MaskFormat {
  DWORD bits, r, g, b, a;
  D3DFORMAT format;
};

// The alpha mask is part of the key, so no two rows match the same header and the search needs no
// early exit.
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

bool DecodeDds(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
               DecodedImage& out) {
  if (size < kDdsHeaderBytes || std::memcmp(bytes, "DDS ", 4) != 0) return false;
  // Offsets from here on are relative to the end of the magic, so h + 8 is byte 12 of the file.
  // The furthest read, h + 108, ends at byte 116, inside the 128 checked above.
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
  if (RefuseSize(width, height, limits)) return false;
  // Volume textures are refused, which is why Depth can be set to 1 below.
  if (caps2 & kCaps2Volume) return false;

  D3DFORMAT format = D3DFMT_UNKNOWN;
  if (pixelFlags & kPixelFourCC) {
    // The D3DFMT_DXT values are the four-character codes themselves, so the file's code compares
    // directly.
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5})
      if (fourCC == static_cast<DWORD>(f)) format = f;
  } else if (pixelFlags & kPixelRgb) {
    // Without the alpha flag the file's alpha mask is ignored: a 32-bit file with mask 0xFF000000
    // but no flag matches X8R8G8B8, not A8R8G8B8.
    const DWORD alpha = (pixelFlags & kPixelAlpha) ? aMask : 0;
    for (const MaskFormat& m : kMaskFormats)
      if (m.bits == bitCount && m.r == rMask && m.g == gMask && m.b == bMask && m.a == alpha)
        format = m.format;
  }
  if (format == D3DFMT_UNKNOWN) return false;

  // The count is used only if its flag is set and it is not 0; otherwise the file has one level.
  // An excessive count is refused before the loop shifts the dimensions by it.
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
  // Each face stores its whole chain before the next face begins, which gives the face *
  // levelCount + level order that DecodedImage promises.
  for (UINT face = 0; face < faces; ++face) {
    for (UINT level = 0; level < levels; ++level) {
      // The shorter side stays at 1 once it runs out: 8x2 goes 4x1, 2x1, 1x1.
      const std::size_t bytesNeeded =
          LevelBytes(format, std::max(1u, width >> level), std::max(1u, height >> level));
      // No step adds more than size - offset, so offset stays within size and the subtraction
      // cannot wrap. A failure here can leave earlier levels in out, so callers must go by the
      // return value.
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

}  // namespace

// Expects bgra to hold width * height * 4 bytes and does not check it. Read the pixels by
// out.format, not info.Format: a 24-bit file reports R8G8B8 there while its level holds four bytes
// per pixel.
void SetSingleLevel(DecodedImage& out, UINT width, UINT height, ByteBlock bgra,
                    D3DFORMAT fileFormat, D3DXIMAGE_FILEFORMAT fileKind) {
  out.levels.clear();
  out.levels.push_back(std::move(bgra));
  out.format = D3DFMT_A8R8G8B8;
  out.faces = 1;
  out.levelCount = 1;
  out.info.Width = width;
  out.info.Height = height;
  out.info.Depth = 1;
  out.info.MipLevels = 1;
  out.info.Format = fileFormat;
  out.info.ResourceType = D3DRTYPE_TEXTURE;
  out.info.ImageFileFormat = fileKind;
}

void ReportImageFailure(int line, const std::string& description) {
  ReportPlatformFailure(kReportSource, line, "D3DXERR_INVALIDDATA", description);
}

// True means refused. A zero side counts as outside the limits too, so 0x16 is reported just like
// 8193x16 under a limit of 8192.
bool RefuseSize(std::uint64_t width, std::uint64_t height, const ImageLimits& limits) {
  if (limits.Allow(width, height)) return false;
  ReportImageFailure(__LINE__, "an image of " + std::to_string(width) + "x" +
                                   std::to_string(height) + " is outside 1x1 to " +
                                   std::to_string(limits.maxWidth) + "x" +
                                   std::to_string(limits.maxHeight));
  return true;
}

bool DecodeImageFile(const void* data, std::size_t size, DecodedImage& out, UINT maxWidth,
                     UINT maxHeight) {
  // Cleared before any check, so even a rejected call drops the previous image.
  out = DecodedImage{};
  if (!data || size < 4) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const ImageLimits limits{maxWidth, maxHeight};
  // TGA has no leading signature, so it is the fallback after the others. The tests cannot claim a
  // usable TGA: each needs a second byte above 1, and DecodeTga rejects such a colour-map type.
  if (std::memcmp(bytes, "DDS ", 4) == 0) return DecodeDds(bytes, size, limits, out);
  if (bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
    return DecodePng(bytes, size, limits, out);
  if (bytes[0] == 0xFF && bytes[1] == 0xD8) return DecodeJpeg(bytes, size, limits, out);
  if (bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes, size, limits, out);
  return DecodeTga(bytes, size, limits, out);
}

// Averages the source pixels each target pixel covers. Shrinking 5 columns to 2 averages columns
// 0-1 and 2-4; enlarging 2 to 4 repeats each column twice, because max(x0 + 1, ...) keeps every
// range at least one pixel wide. Source sides must not be 0.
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
      // 64-bit sums are needed: reducing 8192x8192 to one pixel can add up to 17,112,760,320 in a
      // channel.
      std::uint64_t sum[4] = {};
      for (UINT sy = y0; sy < y1; ++sy)
        for (UINT sx = x0; sx < x1; ++sx) {
          const std::uint32_t c = source[static_cast<std::size_t>(sy) * width + sx];
          for (int k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 0xFFu;
        }
      const std::uint64_t count = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
      std::uint32_t c = 0;
      // Adding count / 2 rounds to nearest, so 5 over 2 pixels gives 3. The result cannot pass
      // 255, so no channel spills into the next.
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
    // The clamp matters only for a side of length 1, whose single row or column is then counted
    // twice. With an odd side above 1 the last line is not sampled: width 5 gives 2 pixels from
    // columns 0 to 3. A side of 0 would wrap in the subtraction.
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
