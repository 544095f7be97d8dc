// Image files of every kind through the decoder behind texture creation.
#include "FuzzTarget.h"
#include "Platform/Graphics/ImageCodec.h"
#include "Platform/Graphics/PixelFormat.h"

using namespace platform::gfx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A smaller limit than a device's keeps each run fast; the checks are the same.
  constexpr UINT kLimit = 1024;
  DecodedImage image;
  if (!DecodeImageFile(data, size, image, kLimit, kLimit)) return 0;
  FUZZ_CHECK(image.info.Width >= 1 && image.info.Width <= kLimit);
  FUZZ_CHECK(image.info.Height >= 1 && image.info.Height <= kLimit);
  FUZZ_CHECK(image.levels.size() == static_cast<std::size_t>(image.faces) * image.levelCount);
  for (UINT face = 0; face < image.faces; ++face)
    for (UINT level = 0; level < image.levelCount; ++level)
      FUZZ_CHECK(image.levels[face * image.levelCount + level].size() ==
                 LevelBytes(image.format, image.Width(level), image.Height(level)));
  return 0;
}
