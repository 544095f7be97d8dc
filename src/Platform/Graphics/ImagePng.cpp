// PNG through libpng. The simplified reader reads the header; the samples come from libpng's
// ordinary reader, as stored at every bit depth: the simplified one would turn samples to sRGB by
// the file's gAMA chunk (and treat 16-bit ones as linear light), so one picture would decode to
// different values at 8 and 16 bits. Texture loaders show PNG samples as stored.
#include "Platform/Graphics/ImageDecoders.h"

#include <csetjmp>
#include <cstdio>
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

struct PngMemory {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t at;
  char message[128];
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* memory = static_cast<PngMemory*>(png_get_io_ptr(png));
  if (length > memory->size - memory->at) png_error(png, "file cut short");
  std::memcpy(out, memory->bytes + memory->at, length);
  memory->at += length;
}

[[noreturn]] void KeepError(png_structp png, png_const_charp message) {
  auto* memory = static_cast<PngMemory*>(png_get_error_ptr(png));
  std::snprintf(memory->message, sizeof memory->message, "%s", message);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Reads the file into `bgra` (width x height x 4, sized by the caller) with every sample as stored,
// 16-bit ones scaled to 8 bits, palettes and grey expanded, no gamma applied. Only plain values
// live in this frame, so the longjmp of a failure leaves nothing behind; the row pointers are the
// caller's.
bool ReadStored(PngMemory& memory, png_bytep* rows, png_uint_32 width, png_uint_32 height) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &memory, KeepError, IgnoreWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &memory, ReadFromMemory);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height)
    png_error(png, "header changed");
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4)
    png_error(png, "unexpected row layout");
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool DecodeStored(const std::uint8_t* bytes, std::size_t size, png_uint_32 width,
                  png_uint_32 height, ByteBlock& bgra) {
  bgra = ByteBlock(static_cast<std::size_t>(width) * height * 4);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = bgra.data() + static_cast<std::size_t>(y) * width * 4;
  PngMemory memory{bytes, size, 0, {}};
  if (ReadStored(memory, rows.data(), width, height)) return true;
  ReportImageFailure(__LINE__, std::string("PNG: ") + memory.message);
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
  png_image_free(&image);
  ByteBlock bgra;
  if (!DecodeStored(bytes, size, image.width, image.height, bgra)) return false;
  D3DFORMAT format = D3DFMT_L8;
  if (fileFormat & PNG_FORMAT_FLAG_ALPHA)
    format = D3DFMT_A8R8G8B8;
  else if (fileFormat & PNG_FORMAT_FLAG_COLOR)
    format = D3DFMT_R8G8B8;
  SetSingleLevel(out, image.width, image.height, std::move(bgra), format, D3DXIFF_PNG);
  return true;
}

}  // namespace platform::gfx
