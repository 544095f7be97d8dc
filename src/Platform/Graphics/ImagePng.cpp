// PNG through libpng's simplified reader, which keeps libpng's longjmp inside the library and
// stores messages in the image record instead of printing them.
#include "Platform/Graphics/ImageDecoders.h"

#include <cstring>

#include <png.h>

namespace platform::gfx {

namespace {

std::uint32_t ReadBe32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Every chunk up to the closing one must lie inside the file: libpng would accept a file whose
// closing chunk was cut off.
bool ChunksFit(const std::uint8_t* bytes, std::size_t size) {
  std::size_t at = 8;  // after the signature
  while (size - at >= 12) {
    const std::size_t length = ReadBe32(bytes + at);
    if (length > size - at - 12) return false;
    if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) return true;
    at += 12 + length;
  }
  return false;
}

}  // namespace

bool DecodePng(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
               DecodedImage& out) {
  if (size < 8 || !ChunksFit(bytes, size)) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) {
    ReportImageFailure(__LINE__, std::string("PNG: ") + image.message);
    png_image_free(&image);
    return false;
  }
  if (RefuseSize(image.width, image.height, limits)) {
    png_image_free(&image);
    return false;
  }
  const png_uint_32 fileFormat = image.format;
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> bgra(PNG_IMAGE_SIZE(image));
  // Finishing frees the reader whether it succeeds or not.
  if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) {
    ReportImageFailure(__LINE__, std::string("PNG: ") + image.message);
    return false;
  }
  D3DFORMAT format = D3DFMT_L8;
  if (fileFormat & PNG_FORMAT_FLAG_ALPHA)
    format = D3DFMT_A8R8G8B8;
  else if (fileFormat & PNG_FORMAT_FLAG_COLOR)
    format = D3DFMT_R8G8B8;
  SetSingleLevel(out, image.width, image.height, std::move(bgra), format, D3DXIFF_PNG);
  return true;
}

}  // namespace platform::gfx
