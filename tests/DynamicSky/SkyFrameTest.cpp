// The sky frame over a test clock: frame time 0.25 s with the time scale 4, one sky second a frame.
#include "SkyTestSupport.h"

#include <cmath>
#include <cstring>

namespace sky_test {
namespace {

constexpr float kSkyFrameTime = 0.25f;
constexpr float kDegrees = 0.017453292f;

DWORD Bits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct Rgb {
  unsigned r, g, b;
  bool operator==(const Rgb&) const = default;
};
Rgb ColourOf(D3DCOLOR c) { return {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF}; }
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << '(' << c.r << ", " << c.g << ", " << c.b << ')';
}

class SkyFrameTest : public SkyTest {
 protected:
  void Frames(SkyDome& sky, int count) {
    for (int i = 0; i < count; ++i) Frame(sky, kSkyFrameTime);
  }
};

TEST_F(SkyFrameTest, KeyChangesOnTheFrameThatPassesItsDuration) {
  SkyscapeSpec spec;
  spec.keys = {KeySpec{}, KeySpec{}};  // 60 sky seconds each
  SameKeys(spec);
  auto sky = LoadSky(spec);
  Frames(*sky, 60);
  EXPECT_EQ(sky->KeyIndex(), 0);  // elapsed 60 is not past 60
  Frame(*sky, kSkyFrameTime);
  EXPECT_EQ(sky->KeyIndex(), 1);
  EXPECT_EQ(sky->Elapsed(), 0.0f);
  Frames(*sky, 61);
  EXPECT_EQ(sky->KeyIndex(), 0);  // after the last key the cycle starts again
}

TEST_F(SkyFrameTest, KeyValuesMoveLinearlyAndJumpToTheNextKeyExactly) {
  SkyscapeSpec spec;
  KeySpec first, second;
  first.fogStart = 10;
  second.fogStart = 70;
  first.sun = {0, 0, 0};
  second.sun = {60, 120, 240};
  first.domeAlpha = 0;
  second.domeAlpha = 600;  // the alpha is clamped, its rate is not
  spec.keys = {first, second};
  auto sky = LoadSky(spec);
  Frames(*sky, 30);
  EXPECT_NEAR(sky->Current().fogStart, 40, 1e-3);
  EXPECT_NEAR(sky->Current().sunColour.y, 60, 1e-3);
  EXPECT_NEAR(sky->Current().domeAlpha, 255, 1e-3);
  Frames(*sky, 31);
  EXPECT_EQ(sky->Current().fogStart, 70);
  EXPECT_EQ(sky->Current().sunColour, D3DXVECTOR3(60, 120, 240));
}

// 350 degrees at the last key, 10 at key 0: forward by 20 degrees across the end of the cycle.
TEST_F(SkyFrameTest, OrbitTurnsForwardAcrossTheEndOfTheCycle) {
  SkyscapeSpec spec;
  spec.objects.push_back(ObjectSpec{});
  KeySpec first, last;
  first.objects = {{10, 0, 1, 0}};
  last.objects = {{350, 0, 1, 0}};
  spec.keys = {first, last};
  spec.startKey = 1;
  auto sky = LoadSky(spec);
  Frames(*sky, 30);
  EXPECT_NEAR(sky->Current().objectAngles[0], 360 * kDegrees, 1e-4);
  // One key: the object orbits once per duration.
  spec.keys = {first};
  spec.startKey = 0;
  sky = LoadSky(spec);
  EXPECT_NEAR(sky->Rates().objectAngles[0], 6.2831855f / 60, 1e-6);
}

// The sun at (−100, 0, 0) (axis +z, phase 0: the point (100, 0, 0) turned by π). The horizon
// vertex toward it (j = 32 of 64) has the normal (1, 0, 0): d = −1, glow 56. The opposite vertex
// (j = 0) faces away: d = 1, no glow.
TEST_F(SkyFrameTest, SunGlowBrightensTheDomeTowardTheSunOnly) {
  SkyscapeSpec spec;
  spec.objects.push_back(ObjectSpec{{0, 0, 1}, 10, 100, 0, {"Data\\Textures\\sun.tga"}});
  spec.keys[0].gradient.assign(5, Colour{100, 150, 220});
  SameKeys(spec);
  auto sky = LoadSky(spec);
  // Frame 1 draws the sun, frame 2 publishes its position, frame 3 glows.
  Frames(*sky, 2);
  EXPECT_NEAR(SkyDome::SunPosition.x, -10000, 0.05);
  EXPECT_EQ(ColourOf(sky->SourceVertices()[32].diffuse), (Rgb{100, 150, 220}));
  Frame(*sky, kSkyFrameTime);
  EXPECT_EQ(ColourOf(sky->SourceVertices()[32].diffuse), (Rgb{156, 206, 255}));
  EXPECT_EQ(ColourOf(sky->SourceVertices()[0].diffuse), (Rgb{100, 150, 220}));
  EXPECT_EQ(sky->SourceVertices()[32].diffuse >> 24, 255u);
  // The uploaded copy carries the colours.
  const auto draws = LastFrameDraws();
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(ColourOf(VertexAt<SkyVertex>(draws[0], 32).diffuse), (Rgb{156, 206, 255}));
}

TEST_F(SkyFrameTest, NegativeGradientShowsZeroWhileTheKeyKeepsIt) {
  SkyscapeSpec spec;
  spec.keys[0].gradient.assign(5, Colour{-50, 10, 10});
  SameKeys(spec);
  auto sky = LoadSky(spec);
  Frame(*sky, kSkyFrameTime);
  EXPECT_EQ(ColourOf(sky->SourceVertices()[0].diffuse), (Rgb{0, 10, 10}));
  EXPECT_EQ(sky->Current().gradient[0].x, -50.0f);
}

// C = 2 on 64 segments: B = 16, one band over rings 0 to 15 and the top ring 16. From (0, 0, 0)
// to (160, 80, 16) the band steps by (10, 5, 1) before each ring, so the top ring ends one step
// past the last colour.
TEST_F(SkyFrameTest, TwoColourBandIsSteppedBeforeEachRing) {
  SkyscapeSpec spec;
  spec.colourCount = 2;
  spec.keys[0].gradient = {{0, 0, 0}, {160, 80, 16}};
  SameKeys(spec);
  auto sky = LoadSky(spec);
  ASSERT_EQ(sky->RingsPerBand(), 16);
  Frame(*sky, kSkyFrameTime);
  const auto draws = LastFrameDraws();
  ASSERT_FALSE(draws.empty());
  const struct {
    int ring;
    Rgb colour;
  } table[] = {{0, {10, 5, 1}},
               {1, {20, 10, 2}},
               {7, {80, 40, 8}},
               {15, {160, 80, 16}},
               {16, {170, 85, 17}}};
  for (const auto& row : table)
    EXPECT_EQ(ColourOf(VertexAt<SkyVertex>(draws[0], row.ring * 65 + 3).diffuse), row.colour)
        << "ring " << row.ring;
}

TEST_F(SkyFrameTest, FogAndAmbientReachTheRendererAndTheDomeDraw) {
  SkyscapeSpec spec;
  spec.keys[0].fog = {90, 100, 110};
  spec.keys[0].fogStart = 12.5f;
  spec.keys[0].fogEnd = 480;
  spec.keys[0].ambient = {51, 102, 255};
  SameKeys(spec);
  auto sky = LoadSky(spec);
  Frame(*sky, kSkyFrameTime);
  ASSERT_EQ(services_.fogColours.size(), 1u);
  EXPECT_EQ(services_.fogColours[0], 0xFF5A646Eu);
  ASSERT_EQ(services_.ambients.size(), 1u);
  EXPECT_EQ(services_.ambients[0], 0xFF3366FFu);
  EXPECT_FLOAT_EQ(services_.ambientValues.g, 0.4f);
  const auto draws = LastFrameDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(RenderState(draws[0], D3DRS_FOGCOLOR), 0xFF5A646Eu);
  EXPECT_EQ(RenderState(draws[0], D3DRS_FOGSTART), Bits(12.5f));
  EXPECT_EQ(RenderState(draws[0], D3DRS_FOGEND), Bits(480));
  EXPECT_EQ(RenderState(draws[0], D3DRS_AMBIENT), 0xFF3366FFu);
}

TEST_F(SkyFrameTest, WithoutObjectsNoSunLightIsSetAndTheSunPositionStaysZero) {
  auto sky = LoadSky(SkyscapeSpec{});
  Frames(*sky, 3);
  EXPECT_EQ(services_.fogColours.size(), 3u);
  EXPECT_EQ(services_.ambients.size(), 3u);
  EXPECT_EQ(services_.lightApplications, 0);
  EXPECT_EQ(SkyDome::SunPosition, D3DXVECTOR3());
}

// (255, 128, 0) / 255 → bytes 255, 128, 0 → ÷ 256.
TEST_F(SkyFrameTest, SunLightIsQuantisedQueuedAndApplied) {
  SkyscapeSpec spec;
  spec.objects.push_back(ObjectSpec{});
  spec.keys[0].sun = {255, 128, 0};
  SameKeys(spec);
  auto sky = LoadSky(spec);
  Frames(*sky, 2);
  EXPECT_EQ(services_.sunLight.Diffuse.r, 0.99609375f);
  EXPECT_EQ(services_.sunLight.Diffuse.g, 0.5f);
  EXPECT_EQ(services_.sunLight.Diffuse.b, 0.0f);
  EXPECT_EQ(services_.sunLight.Diffuse.a, 0.0f);
  EXPECT_EQ(services_.sunLight.Specular.r, 0.99609375f);
  // Axis +x, phase 0, orbit 0: the sun stands at (0, 0, 100) and shines down.
  EXPECT_NEAR(services_.sunLight.Direction.z, -1.0f, 1e-5);
  EXPECT_EQ(services_.lightApplications, 2);
  ASSERT_EQ(services_.applied.size(), 1u);
  EXPECT_TRUE(services_.queued.empty());
  // The sun's own draw sees the light on the device.
  const auto draws = LastFrameDraws();
  ASSERT_EQ(draws.size(), 2u);
  ASSERT_EQ(draws[1].lights.size(), 1u);
  EXPECT_EQ(draws[1].lights[0].light.Diffuse.r, 0.99609375f);
  // Without a level the record is not there to write.
  services_.levelExists = false;
  Frame(*sky, kSkyFrameTime);
  EXPECT_EQ(services_.lightApplications, 2);
}

TEST_F(SkyFrameTest, DomeTurnsAboutYAroundItsCentreAndDepthIsClearedAfterTheDraws) {
  SkyscapeSpec spec;
  spec.centre = {10, 0, 0};
  spec.keys[0].domeAngleDegrees = 90;
  SameKeys(spec);
  auto sky = LoadSky(spec);
  Frame(*sky, kSkyFrameTime);
  // Vertex 0 at centre + (500, 0, 0), turned by −90 degrees about Y: centre + (0, 0, 500).
  const auto draws = LastFrameDraws();
  ASSERT_EQ(draws.size(), 1u);
  const SkyVertex v = VertexAt<SkyVertex>(draws[0], 0);
  EXPECT_NEAR(v.position.x, 10, 1e-3);
  EXPECT_NEAR(v.position.z, 500, 1e-3);
  EXPECT_EQ(sky->SourceVertices()[0].position.x, 510.0f);
  // One depth clear, after the frame's last draw.
  const auto entries = DrawLogReader(gfx_.device).Entries();
  std::size_t lastDraw = 0, clears = 0, lastClear = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].frame != entries.back().frame) continue;
    if (entries[i].kind == LogKind::Draw) lastDraw = i;
    if (entries[i].kind == LogKind::Clear) {
      ++clears;
      lastClear = i;
      EXPECT_EQ(entries[i].clearFlags, static_cast<DWORD>(D3DCLEAR_ZBUFFER));
      EXPECT_EQ(entries[i].clearZ, 1.0f);
    }
  }
  EXPECT_EQ(clears, 1u);
  EXPECT_GT(lastClear, lastDraw);
}

}  // namespace
}  // namespace sky_test
