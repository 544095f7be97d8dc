// The decoders behind DecodeImageFile, one per file kind. Each checks the declared size against
// the limits before it decodes a pixel, and every count against the bytes present.
#pragma once

#include "Platform/Graphics/ImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::gfx {

struct ImageLimits {
  UINT maxWidth = kMaxImageSize;
  UINT maxHeight = kMaxImageSize;
  bool Allow(std::uint64_t width, std::uint64_t height) const {
    return width > 0 && height > 0 && width <= maxWidth && height <= maxHeight;
  }
};

bool DecodeJpeg(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
                DecodedImage& out);
bool DecodePng(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
               DecodedImage& out);
bool DecodeBmp(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
               DecodedImage& out);
bool DecodeTga(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
               DecodedImage& out);

// One level of A8R8G8B8 pixels (memory order B, G, R, A) as the whole image; `fileFormat` is what
// the image info reports as the file's own format.
void SetSingleLevel(DecodedImage& out, UINT width, UINT height, ByteBlock bgra,
                    D3DFORMAT fileFormat, D3DXIMAGE_FILEFORMAT fileKind);

// Reports a refused or broken image through the platform's report sink.
void ReportImageFailure(int line, const std::string& description);
// The refusal of a declared size beyond the limits, reported once per call.
bool RefuseSize(std::uint64_t width, std::uint64_t height, const ImageLimits& limits);

inline std::uint32_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}
inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace platform::gfx
