/*
 * A constant table pairs each Direct3D colour format with its OpenGL storage, its upload layout
 * and a channel swizzle, and TextureFormatOf copies the matching row into a TextureFormat. Depth
 * formats take a separate switch, because they need only an internal format. Nothing here calls
 * OpenGL or keeps state, so the functions work before a context exists.
 */
#include "Platform/GraphicsGL/GLFormats.h"

namespace platform::gfx::gl {

namespace {

// GL_EXT_texture_compression_s3tc
constexpr GLenum kCompressedDxt1 = 0x83F1;  // GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
constexpr GLenum kCompressedDxt3 = 0x83F2;
constexpr GLenum kCompressedDxt5 = 0x83F3;

// A transfer of 0 marks a block-compressed row, whose type is then 0 too.
struct FormatRow {
  D3DFORMAT format;
  GLenum internalFormat, transfer, type;
  GLint swizzle[4];
};

constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, Zero = GL_ZERO, One = GL_ONE;

// Byte layouts follow Direct3D's little-endian packed formats.
constexpr FormatRow kFormats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, One}},
    {D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}},
    {D3DFMT_X8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, One}},
    {D3DFMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, One}},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, One}},
    {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, One}},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}},
    {D3DFMT_X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, One}},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {Zero, Zero, Zero, R}},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, One}},
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}},
    {D3DFMT_DXT1, kCompressedDxt1, 0, 0, {R, G, B, A}},
    {D3DFMT_DXT2, kCompressedDxt3, 0, 0, {R, G, B, A}},
    {D3DFMT_DXT3, kCompressedDxt3, 0, 0, {R, G, B, A}},
    {D3DFMT_DXT4, kCompressedDxt5, 0, 0, {R, G, B, A}},
    {D3DFMT_DXT5, kCompressedDxt5, 0, 0, {R, G, B, A}},
};

}  // namespace

// An unlisted format returns the defaults, with supported false. D3DFMT_A8 is stored as GL_R8 with
// swizzle Zero, Zero, Zero, R, so a byte of 255 samples as (0, 0, 0, 1).
TextureFormat TextureFormatOf(D3DFORMAT format) {
  TextureFormat out;
  for (const FormatRow& row : kFormats) {
    if (row.format != format) continue;
    out.supported = true;
    out.internalFormat = row.internalFormat;
    out.format = row.transfer;
    out.type = row.type;
    // Compressed uploads pass no transfer format or type, so 0 cannot clash with a real one.
    out.compressed = row.transfer == 0;
    for (int i = 0; i < 4; ++i) out.swizzle[i] = row.swizzle[i];
    break;
  }
  return out;
}

GLenum DepthFormatOf(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
      return GL_DEPTH_COMPONENT16;
    case D3DFMT_D24X8:
      return GL_DEPTH_COMPONENT24;
    case D3DFMT_D24S8:
      return GL_DEPTH24_STENCIL8;
    case D3DFMT_D32:
      return GL_DEPTH_COMPONENT32F;
    default:
      return 0;
  }
}

// Must agree with DepthFormatOf, where D24S8 alone gets a format with stencil bits.
bool HasStencil(D3DFORMAT format) { return format == D3DFMT_D24S8; }

}  // namespace platform::gfx::gl
