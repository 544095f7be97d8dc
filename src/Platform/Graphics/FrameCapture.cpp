/*
 * Queues callbacks that want a picture of the screen, hands them all the same image when a frame
 * is served, and drops them, so a request gets at most one frame. Separately, packs such an image
 * into PNG bytes in memory.
 */
#include "Platform/Graphics/FrameCapture.h"

#include <png.h>

#include <utility>

namespace platform::gfx {
namespace {

std::vector<FrameCaptureSink>& Waiting() {
  static std::vector<FrameCaptureSink> sinks;
  return sinks;
}

}  // namespace

void RequestFrameCapture(FrameCaptureSink sink) {
  if (sink) Waiting().push_back(std::move(sink));
}

bool FrameCapturePending() { return !Waiting().empty(); }

void ResetFrameCapture() { Waiting().clear(); }

void ServeFrameCapture(const FrameImage& image) {
  // A sink may ask for the next frame: it waits for the next Present.
  std::vector<FrameCaptureSink> sinks = std::exchange(Waiting(), {});
  // Walks the local list, because a sink that calls RequestFrameCapture grows the shared one,
  // which could invalidate this loop.
  for (const FrameCaptureSink& sink : sinks) sink(image);
}

bool EncodePng(const FrameImage& image, std::vector<std::uint8_t>& bytes) {
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits.
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  if (image.width == 0 || image.height == 0 || image.pixels.size() != count) return false;
  std::vector<std::uint8_t> rgb(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t pixel = image.pixels[i];
    // Drops the top byte: 0xFF102030 becomes 10 20 30 in hex.
    rgb[i * 3] = static_cast<std::uint8_t>(pixel >> 16);
    rgb[i * 3 + 1] = static_cast<std::uint8_t>(pixel >> 8);
    rgb[i * 3 + 2] = static_cast<std::uint8_t>(pixel);
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // First the size, then the bytes.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  bytes.resize(size);
  const bool written =
      png_image_write_to_memory(&png, bytes.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&png);
  if (!written) return false;
  // The second call sets size to the length actually written.
  bytes.resize(size);
  return true;
}

}  // namespace platform::gfx
