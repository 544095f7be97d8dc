// Screenshots on a real context: the next Present hands over the back buffer as it is about to be
// shown, rows from the top, and the PNG of it decodes to the same pixels.
#include <gtest/gtest.h>

#include <optional>

#include "Platform/Graphics/FrameCapture.h"
#include "Platform/Graphics/ImageCodec.h"
#include "Platform/GraphicsGL/GLTestDevice.h"

namespace {

using namespace platform::gfx;

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;
constexpr D3DCOLOR kClearColour = 0xFF336699u;
constexpr D3DCOLOR kCornerColour = 0xFFE01010u;

class GLFrameCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFrameCapture();
    if (!device_.Open(kWidth, kHeight)) GTEST_SKIP() << "no OpenGL 3.3 context";
  }
  void TearDown() override { ResetFrameCapture(); }

  // Clears the frame, the top-left 8x4 pixels in another colour, and presents it.
  void DrawAndPresent() {
    IDirect3DDevice9* device = device_.device;
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColour, 1.0f, 0), D3D_OK);
    const D3DRECT corner{0, 0, 8, 4};
    ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, kCornerColour, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }

  gltest::GLTestDevice device_;
};

TEST_F(GLFrameCapture, TheNextPresentGivesTheClearedFrameOnceAndItsPngDecodesAlike) {
  std::optional<FrameImage> captured;
  int served = 0;
  RequestFrameCapture([&](const FrameImage& image) {
    captured = image;
    ++served;
  });
  DrawAndPresent();
  DrawAndPresent();
  ASSERT_TRUE(captured.has_value());
  EXPECT_EQ(served, 1);
  EXPECT_TRUE(captured->drawn);
  ASSERT_EQ(captured->width, kWidth);
  ASSERT_EQ(captured->height, kHeight);
  ASSERT_EQ(captured->pixels.size(), static_cast<std::size_t>(kWidth) * kHeight);
  // Row 0 is the top: the corner rectangle sits in the first rows, the clear colour elsewhere.
  EXPECT_EQ(captured->pixels[0], kCornerColour);
  EXPECT_EQ(captured->pixels[3 * kWidth + 7], kCornerColour);
  EXPECT_EQ(captured->pixels[4 * kWidth + 7], kClearColour);
  EXPECT_EQ(captured->pixels[(kHeight - 1) * kWidth + kWidth - 1], kClearColour);

  std::vector<std::uint8_t> png;
  ASSERT_TRUE(EncodePng(*captured, png));
  DecodedImage decoded;
  ASSERT_TRUE(DecodeImageFile(png.data(), png.size(), decoded));
  ASSERT_EQ(decoded.info.Width, kWidth);
  ASSERT_EQ(decoded.info.Height, kHeight);
  ASSERT_EQ(decoded.format, D3DFMT_A8R8G8B8);
  const auto* words = reinterpret_cast<const std::uint32_t*>(decoded.levels[0].data());
  EXPECT_TRUE(std::equal(captured->pixels.begin(), captured->pixels.end(), words));
}

TEST(FrameCapturePng, AnImageWithoutPixelsIsNotEncoded) {
  FrameImage image;
  image.width = 2;
  image.height = 2;
  image.pixels.assign(3, 0xFF000000u);
  std::vector<std::uint8_t> png;
  EXPECT_FALSE(EncodePng(image, png));
  image.width = 0;
  image.pixels.clear();
  EXPECT_FALSE(EncodePng(image, png));
}

}  // namespace
