// The sky on a real OpenGL device (Mesa's llvmpipe in CI): the demo tree's sky effects build, and
// a fixture sky drawn with the sky transforms shows the dome colour and the sun where they belong.
// The frame is written as sky_gl_frame.png beside the test's output.
#include "SkyTestSupport.h"

#include "Platform/GraphicsGL/GLTestDevice.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace sky_test {
namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;

std::string DemoFile(const std::string& relative) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/demo/Data/" + relative, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A 4 × 4 opaque TGA of one colour.
std::string FlatTga(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = 4;
  tga[14] = 4;
  tga[16] = 32;
  tga[17] = 0x28;
  for (int i = 0; i < 16; ++i)
    tga +=
        {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r), static_cast<char>(0xFF)};
  return tga;
}

int Channel(std::uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

class SkyGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gl_.Open(kWidth, kHeight)) GTEST_SKIP() << "no OpenGL 3.3 device";
    device_ = gl_.device;
    VertexObject::Device = device_;
    ASSERT_TRUE(tree_.Valid());
    for (const char* effect : {"sky_dome.fx", "sky_object.fx", "sky_object_add.fx",
                               "skyscape_light.fx", "volume_cloud.fx"})
      tree_.WriteFile(std::string("Data/Effects/") + effect,
                      DemoFile(std::string("Effects/") + effect));
  }

  void TearDown() override {
    VertexObject::Device = nullptr;
    gl_.Close();
  }

  std::vector<std::uint32_t> BackBufferPixels() const { return gl_.BackBufferPixels(); }

  gltest::GLTestDevice gl_;
  IDirect3DDevice9* device_ = nullptr;
  platform::TempDataTree tree_;
};

TEST_F(SkyGLTest, EverySkyEffectBuildsAndValidates) {
  for (const char* effect : {"sky_dome.fx", "sky_object.fx", "sky_object_add.fx",
                             "skyscape_light.fx", "volume_cloud.fx"}) {
    VertexObject object;
    ASSERT_EQ(object.LoadEffect(std::string("Data\\Effects\\") + effect), D3D_OK) << effect;
    ASSERT_NE(object.Effect(), nullptr);
    EXPECT_EQ(object.Effect()->ValidateTechnique(object.Effect()->GetCurrentTechnique()), D3D_OK)
        << effect;
  }
}

// The camera looks along −x from the origin (z up) with a quarter-turn field of view; the sun on
// the circle about +z at phase 0 stands at (−100, 0, 0), straight ahead: the middle pixel.
TEST_F(SkyGLTest, FixtureSkyShowsTheDomeColourAndTheSunAtItsPixel) {
  tree_.WriteFile("Data/Textures/dome.tga", FlatTga(255, 255, 255));
  tree_.WriteFile("Data/Textures/sun.tga", FlatTga(250, 200, 10));
  WeatherSpec clear;
  tree_.WriteFile("Data/Clouds/weather.txt", WeatherText({clear}));
  SkyscapeSpec spec;
  spec.radius = 500;
  spec.centre = {0, 0, -50};
  spec.effect = "Data\\Effects\\sky_dome.fx";
  spec.firstEffect = "Data\\Effects\\sky_object.fx";
  spec.secondEffect = "Data\\Effects\\sky_object_add.fx";
  spec.keys[0].gradient.assign(5, Colour{60, 120, 200});
  SameKeys(spec);
  spec.objects.push_back(ObjectSpec{{0, 0, 1}, 10, 100, 0, {"Data\\Textures\\sun.tga"}});
  tree_.WriteFile("Data/Clouds/skyscape1.txt", SkyscapeText(spec));
  RecordingSkyServices services;
  SkyDome sky;
  sky.SetFrameServices(&services);
  sky.Load("skyscape1.txt");
  ASSERT_EQ(sky.Objects().size(), 1u);

  D3DXMATRIX world, view, projection;
  D3DXMatrixIdentity(&world);
  const D3DXVECTOR3 eye(0, 0, 0), at(-1, 0, 0), up(0, 0, 1);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 1.5707964f, 4.0f / 3.0f, 1.0f, 1000.0f);
  // The first frame places the sun; the second draws it there. The glow that the sun's position
  // gives the dome starts only in the third.
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->SetTransform(D3DTS_WORLD, &world);
    device_->SetTransform(D3DTS_VIEW, &view);
    device_->SetTransform(D3DTS_PROJECTION, &projection);
    sky.Render(0.25f);
    device_->EndScene();
    if (frame == 0) device_->Present(nullptr, nullptr, nullptr, nullptr);
  }
  const auto pixels = BackBufferPixels();
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth) * kHeight);

  std::vector<std::uint8_t> rgb;
  for (std::uint32_t p : pixels)
    for (int shift : {16, 8, 0}) rgb.push_back(static_cast<std::uint8_t>(p >> shift));
  EXPECT_NE(stbi_write_png("sky_gl_frame.png", kWidth, kHeight, 3, rgb.data(), kWidth * 3), 0);

  const std::uint32_t sun = pixels[240 * kWidth + 320];
  EXPECT_NEAR(Channel(sun, 16), 250, 1);
  EXPECT_NEAR(Channel(sun, 8), 200, 1);
  EXPECT_NEAR(Channel(sun, 0), 10, 1);
  for (const auto& [x, y] : {std::pair{320u, 40u}, std::pair{40u, 100u}, std::pair{600u, 60u}}) {
    const std::uint32_t dome = pixels[y * kWidth + x];
    EXPECT_NEAR(Channel(dome, 16), 60, 1) << x << "," << y;
    EXPECT_NEAR(Channel(dome, 8), 120, 1) << x << "," << y;
    EXPECT_NEAR(Channel(dome, 0), 200, 1) << x << "," << y;
  }
  device_->Present(nullptr, nullptr, nullptr, nullptr);
}

// The demo sky draws: looking north and a little up, the dome covers the upper half at every key.
TEST_F(SkyGLTest, DemoSkyDrawsItsDomeAtEveryKey) {
  for (const char* name :
       {"Clouds/skyscape1.txt", "Clouds/weather1.txt", "Clouds/clouds_clear.txt",
        "Clouds/clouds_grey.txt", "Clouds/cloudlayer1.txt", "Clouds/cloudlayer2.txt",
        "Textures/sky_dome.tga", "Textures/sky_sun.tga", "Textures/sky_moon1.tga",
        "Textures/sky_moon2.tga", "Textures/cloud.tga"})
    tree_.WriteFile(std::string("Data/") + name, DemoFile(name));
  RecordingSkyServices services;
  SkyDome sky;
  sky.SetFrameServices(&services);
  sky.Load("skyscape1.txt");
  ASSERT_EQ(sky.Keys().size(), 4u);
  D3DXMATRIX world, view, projection;
  D3DXMatrixIdentity(&world);
  const D3DXVECTOR3 eye(0, 0, 0), at(0, 1, 0.3f), up(0, 0, 1);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 4.0f / 3.0f, 1.0f, 1000.0f);
  std::vector<std::uint8_t> strip;  // the four keys side by side, a quarter size each
  for (int key = 0; key < 4; ++key) {
    // Twenty frames span the key.
    const float frameTime =
        sky.Keys()[static_cast<std::size_t>(key)].duration / (20.0f * sky.TimeScale());
    for (int frame = 0; frame < 20; ++frame) {
      device_->BeginScene();
      device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
      device_->SetTransform(D3DTS_WORLD, &world);
      device_->SetTransform(D3DTS_VIEW, &view);
      device_->SetTransform(D3DTS_PROJECTION, &projection);
      sky.Render(frameTime);
      device_->EndScene();
      if (frame + 1 < 20) device_->Present(nullptr, nullptr, nullptr, nullptr);
    }
    const auto pixels = BackBufferPixels();
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth) * kHeight);
    EXPECT_NE(pixels[60 * kWidth + 320] & 0xFFFFFFu, 0u) << "key " << key;
    if (strip.empty()) strip.assign(static_cast<std::size_t>(kWidth) * (kHeight / 4) * 3, 0);
    for (UINT y = 0; y < kHeight / 4; ++y)
      for (UINT x = 0; x < kWidth / 4; ++x)
        for (int c = 0; c < 3; ++c)
          strip[(y * kWidth + key * (kWidth / 4) + x) * 3 + static_cast<unsigned>(c)] =
              static_cast<std::uint8_t>(pixels[y * 4 * kWidth + x * 4] >> (16 - 8 * c));
    device_->Present(nullptr, nullptr, nullptr, nullptr);
  }
  EXPECT_NE(stbi_write_png("sky_gl_demo.png", kWidth, kHeight / 4, 3, strip.data(), kWidth * 3), 0);
}

}  // namespace
}  // namespace sky_test
