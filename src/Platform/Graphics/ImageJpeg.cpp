// JPEG through libjpeg-turbo. libjpeg reports a fatal error by longjmp, so everything between
// setjmp and the end of the decode lives in one C-style function whose frame holds no object with
// a destructor; the C++ side only sees its plain result.
#include "Platform/Graphics/ImageDecoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace platform::gfx {

namespace {

// A progressive file can ask for any number of scans, each a pass over the whole image.
constexpr int kMaxScans = 1000;

struct JpegErrors {
  jpeg_error_mgr base;  // first: libjpeg reaches the rest through a cast
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

struct JpegPlainImage {
  unsigned char* pixels;  // malloc'd B, G, R, A rows, or null
  unsigned width, height;
  int components;  // of the file: 1 grey, 3 colour
  bool tooLarge;
};

void JpegErrorExit(j_common_ptr cinfo) {
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// A warning (corrupt or truncated data, which libjpeg would pad with grey) ends the decode at
// once: a tiny file that claims a large image fails at its first missing bytes.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Nothing goes to stderr: messages reach the report sink from the C++ side.
void JpegOutputMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxScans);
  std::longjmp(errors->jump, 1);
}

// No C++ object with a destructor may live in this frame: a libjpeg error longjmps back into it.
bool DecodeJpegPlain(const unsigned char* bytes, unsigned long size, unsigned maxWidth,
                     unsigned maxHeight, JpegErrors* errors, JpegPlainImage* image) {
  jpeg_decompress_struct cinfo;
  jpeg_progress_mgr progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&progress, 0, sizeof progress);
  cinfo.err = jpeg_std_error(&errors->base);
  errors->base.error_exit = JpegErrorExit;
  errors->base.emit_message = JpegEmitMessage;
  errors->base.output_message = JpegOutputMessage;
  if (setjmp(errors->jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(image->pixels);
    image->pixels = nullptr;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // libjpeg's own buffers stay within what the largest allowed image needs as pixels.
  cinfo.mem->max_memory_to_use =
      static_cast<long>(static_cast<unsigned long>(maxWidth) * maxHeight * 4);
  progress.progress_monitor = JpegProgress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, bytes, size);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    std::snprintf(errors->message, sizeof errors->message, "no image in the file");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  image->width = cinfo.image_width;
  image->height = cinfo.image_height;
  image->components = cinfo.num_components;
  if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > maxWidth ||
      cinfo.image_height > maxHeight) {
    image->tooLarge = true;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != image->width || cinfo.output_height != image->height ||
      cinfo.output_components != 4) {
    std::snprintf(errors->message, sizeof errors->message, "unexpected output layout");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(image->width) * 4;
  image->pixels = static_cast<unsigned char*>(std::malloc(rowBytes * image->height));
  if (!image->pixels) {
    std::snprintf(errors->message, sizeof errors->message, "out of memory");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image->pixels + rowBytes * cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      std::snprintf(errors->message, sizeof errors->message, "the data ends early");
      jpeg_destroy_decompress(&cinfo);
      std::free(image->pixels);
      image->pixels = nullptr;
      return false;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

bool DecodeJpeg(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
                DecodedImage& out) {
  JpegErrors errors;
  std::memset(&errors, 0, sizeof errors);
  JpegPlainImage image{};
  const bool decoded = DecodeJpegPlain(bytes, static_cast<unsigned long>(size), limits.maxWidth,
                                       limits.maxHeight, &errors, &image);
  if (!decoded) {
    if (image.tooLarge)
      RefuseSize(image.width, image.height, limits);
    else
      ReportImageFailure(__LINE__, std::string("JPEG: ") + errors.message);
    return false;
  }
  const std::size_t bytesTotal = static_cast<std::size_t>(image.width) * image.height * 4;
  ByteBlock bgra(image.pixels, image.pixels + bytesTotal);
  std::free(image.pixels);
  SetSingleLevel(out, image.width, image.height, std::move(bgra),
                 image.components == 1 ? D3DFMT_L8 : D3DFMT_R8G8B8, D3DXIFF_JPG);
  return true;
}

}  // namespace platform::gfx
