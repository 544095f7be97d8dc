// Image files into pixels: our own DDS, BMP and TGA readers (DDS: block-compressed and plain
// formats, mip chains, cube maps), libpng for PNG and libjpeg-turbo for JPG. An image whose
// declared size lies outside the limits is refused before a pixel is decoded, and every count and
// length is checked against the bytes present before anything is read or allocated.
#pragma once

#include "Platform/Graphics/ByteBlock.h"
#include "Platform/Graphics/D3DX9.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::gfx {

struct DecodedImage {
  D3DXIMAGE_INFO info;
  D3DFORMAT format = D3DFMT_UNKNOWN;  // format of `levels` (A8R8G8B8 for all but DDS)
  UINT faces = 1;
  UINT levelCount = 1;
  // face * levelCount + level, each tightly packed in `format`.
  std::vector<ByteBlock> levels;

  UINT Width(UINT level) const { return info.Width >> level ? info.Width >> level : 1; }
  UINT Height(UINT level) const { return info.Height >> level ? info.Height >> level : 1; }
};

// Largest width or height accepted from a file when no device says otherwise.
constexpr UINT kMaxImageSize = 8192;

// False for data that is not a complete image of a supported kind, or whose declared width or
// height is 0 or beyond the maximum (a device's largest texture).
bool DecodeImageFile(const void* data, std::size_t size, DecodedImage& out,
                     UINT maxWidth = kMaxImageSize, UINT maxHeight = kMaxImageSize);

// ARGB helpers used by texture creation.
std::vector<std::uint32_t> ResampleArgb(const std::vector<std::uint32_t>& source, UINT width,
                                        UINT height, UINT newWidth, UINT newHeight);
// The next mip level: each pixel the rounded average of a 2x2 box.
std::vector<std::uint32_t> BoxDownsample(const std::vector<std::uint32_t>& source, UINT width,
                                         UINT height);

}  // namespace platform::gfx
