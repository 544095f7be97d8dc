// Layout of the pixel formats the graphics layer stores, and conversion to and from 32-bit ARGB
// (0xAARRGGBB per pixel). Block-compressed formats are decoded on the CPU for backends without
// them.
#pragma once

#include "Platform/Graphics/D3D9Types.h"

#include <cstddef>
#include <cstdint>

namespace platform::gfx {

struct FormatInfo {
  bool known = false;
  UINT blockBytes = 0;  // bytes per pixel, or per 4x4 block when compressed
  bool compressed = false;
  bool hasAlpha = false;
  bool depth = false;
};

FormatInfo DescribeFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
// Bytes from one row (of blocks, when compressed) to the next.
UINT RowPitch(D3DFORMAT format, UINT width);
// Rows (of blocks, when compressed) of a level.
UINT RowCount(D3DFORMAT format, UINT height);
// Levels of a full mip chain down to 1x1.
UINT MipChainLength(UINT width, UINT height);
// Bytes of one level; 0 for an unknown format.
std::size_t LevelBytes(D3DFORMAT format, UINT width, UINT height);

// Converts a whole level into ARGB pixels (width x height, tightly packed). False for a format
// that has no colour meaning here (depth, index) or an unknown one.
bool DecodeToArgb(D3DFORMAT format, const std::uint8_t* source, UINT pitch, UINT width, UINT height,
                  std::uint32_t* argb);
// Converts ARGB pixels into `format` at `dest` with the given pitch. False for an unsupported
// format.
bool EncodeFromArgb(D3DFORMAT format, const std::uint32_t* argb, UINT width, UINT height,
                    std::uint8_t* dest, UINT pitch);

}  // namespace platform::gfx
