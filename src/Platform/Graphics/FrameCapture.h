#pragma once
// Screenshots: the next Present of any device hands the frame it is about to show to whoever
// asked, read from the back buffer before the swap. A backend that keeps no pixels (the headless
// one) gives a blank opaque black image of the back buffer's size.

#include <cstdint>
#include <functional>
#include <vector>

#include "Platform/Graphics/D3D9Types.h"

namespace platform::gfx {

struct FrameImage {
  UINT width = 0;
  UINT height = 0;
  // Opaque 0xFFRRGGBB words, rows from the top.
  std::vector<std::uint32_t> pixels;
  // False for the blank image of a backend without pixels.
  bool drawn = false;
};

using FrameCaptureSink = std::function<void(const FrameImage& image)>;

// Served at the next Present, in the order asked.
void RequestFrameCapture(FrameCaptureSink sink);
bool FrameCapturePending();
// Forgets what was asked (the reset for tests).
void ResetFrameCapture();
// The device's part: hands the image to every waiting sink.
void ServeFrameCapture(const FrameImage& image);

// The image as an 8-bit RGB PNG file; false when it cannot be encoded.
bool EncodePng(const FrameImage& image, std::vector<std::uint8_t>& bytes);

}  // namespace platform::gfx
