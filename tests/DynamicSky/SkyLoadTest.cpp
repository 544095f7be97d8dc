// Skyscape files and the dome mesh.
#include "SkyTestSupport.h"

#include <cmath>

namespace sky_test {
namespace {

class SkyLoadTest : public SkyTest {};

// n = 64: rings 0 to 16 of 65 vertices; step = 5.625 degrees.
TEST_F(SkyLoadTest, DomeOfSixtyFourSegmentsHasSeventeenRingsAndFourRingsPerBand) {
  SkyscapeSpec spec;
  spec.radius = 100;
  spec.heightFactor = 0.5f;
  spec.centre = {1, 2, 3};
  auto sky = LoadSky(spec);
  EXPECT_EQ(sky->SourceVertices().size(), 1105u);
  EXPECT_EQ(sky->Indices().size(), 6144u);
  EXPECT_EQ(sky->RingsPerBand(), 4);  // 64 / (4·5 − 4)
  const auto& v = sky->SourceVertices();
  // Ring 0, vertex 0: on the horizon, along +x.
  EXPECT_NEAR(v[0].position.x, 101, 1e-4);
  EXPECT_NEAR(v[0].position.y, 2, 1e-4);
  EXPECT_NEAR(v[0].position.z, 3, 1e-4);
  // Ring 1, vertex 16 (a quarter turn): elevation angle 90 − 5.625 degrees from the zenith.
  const float a = 1.5707964f - 5.625f * 0.017453292f;
  const CPSkyVertex& quarter = v[65 + 16];
  EXPECT_NEAR(quarter.position.x, 1, 1e-3);
  EXPECT_NEAR(quarter.position.y, 100 * std::sin(a) + 2, 1e-3);
  EXPECT_NEAR(quarter.position.z, std::cos(a) * 0.5f * 100 + 3, 1e-3);
  EXPECT_FLOAT_EQ(quarter.u0, 2.0f * 16 / 64);
  EXPECT_FLOAT_EQ(quarter.v0, 1.5f / 17);
  // The last vertex of a ring repeats the first position with u = 2.
  EXPECT_NEAR(v[64].position.x, v[0].position.x, 1e-3);
  EXPECT_FLOAT_EQ(v[64].u0, 2.0f);
  // Top ring: at the zenith.
  EXPECT_NEAR(v[16 * 65].position.z, 50 + 3, 1e-3);
  // Normals point toward the origin; every vertex starts half-transparent white.
  D3DXVECTOR3 inward;
  const D3DXVECTOR3 negated = -quarter.position;
  D3DXVec3Normalize(&inward, &negated);
  EXPECT_NEAR(quarter.normal.x, inward.x, 1e-6);
  EXPECT_NEAR(quarter.normal.z, inward.z, 1e-6);
  EXPECT_EQ(v[500].diffuse, 0x80FFFFFFu);
  // The first quad of ring 0: (a, b, b + 1) and (a, b + 1, a + 1).
  const std::vector<std::uint16_t> firstQuad(sky->Indices().begin(), sky->Indices().begin() + 6);
  EXPECT_EQ(firstQuad, (std::vector<std::uint16_t>{0, 65, 66, 0, 66, 1}));
}

TEST_F(SkyLoadTest, SegmentsNotDivisibleByFourStopBelowTheTop) {
  SkyscapeSpec spec;
  spec.segments = 62;
  auto sky = LoadSky(spec);
  // 62 / 4 = 15: 16 rings of 63 vertices, the last at 15 × (360 / 62) = 87.1 degrees.
  ASSERT_EQ(sky->SourceVertices().size(), 16u * 63u);
  EXPECT_FLOAT_EQ(sky->SourceVertices().back().v0, 1.5f * 15 / 16);
  EXPECT_GT(std::hypot(sky->SourceVertices()[15 * 63].position.x,
                       sky->SourceVertices()[15 * 63].position.y),
            10.0f);
  EXPECT_EQ(sky->RingsPerBand(), 3);  // 62 / 16
}

// Mend: more than 200 segments would overflow the buffers and the 16-bit indices.
TEST_F(SkyLoadTest, SegmentsAboveTwoHundredAreClampedToFillTheBuffersExactly) {
  SkyscapeSpec spec;
  spec.segments = 100000;
  auto sky = LoadSky(spec);
  EXPECT_EQ(sky->Segments(), 200);
  EXPECT_EQ(sky->SourceVertices().size(), 10251u);
  EXPECT_EQ(sky->Indices().size(), 60000u);
  EXPECT_EQ(*std::max_element(sky->Indices().begin(), sky->Indices().end()), 10250);
}

TEST_F(SkyLoadTest, KeysAreReadInFileOrderWithTheirUnits) {
  SkyscapeSpec spec;
  spec.colourCount = 2;
  spec.objects.push_back(ObjectSpec{});
  KeySpec key;
  key.duration = 12;
  key.domeAlpha = 200;
  key.domeAngleDegrees = 90;
  key.overcastChannel = 2;
  key.gradient = {{1, 2, 3}, {4, 5, 6}};
  key.sun = {10, 11, 12};
  key.ambient = {20, 21, 22};
  key.spareA = {30, 31, 32};
  key.spareB = {40, 41, 42};
  key.fog = {50, 51, 52};
  key.fogStart = 7;
  key.fogEnd = 8;
  key.spareValue = 9;
  key.objects = {{180, 1, 2.5f, 1}};
  spec.keys = {key, KeySpec{}};
  auto sky = LoadSky(spec);
  ASSERT_EQ(sky->Keys().size(), 2u);
  const SkyKey& k = sky->Keys()[0];
  EXPECT_EQ(k.duration, 12);
  EXPECT_EQ(k.domeAlpha, 200);
  EXPECT_FLOAT_EQ(k.domeAngle, 1.5707964f);
  EXPECT_EQ(k.overcastChannel, 1);
  EXPECT_EQ(k.gradient[1], D3DXVECTOR3(4, 5, 6));
  EXPECT_EQ(k.sunColour, D3DXVECTOR3(10, 11, 12));
  EXPECT_EQ(k.ambientColour, D3DXVECTOR3(20, 21, 22));
  EXPECT_EQ(k.spareColourA, D3DXVECTOR3(30, 31, 32));
  EXPECT_EQ(k.spareColourB, D3DXVECTOR3(40, 41, 42));
  EXPECT_EQ(k.fogColour, D3DXVECTOR3(50, 51, 52));
  EXPECT_EQ(k.fogStart, 7);
  EXPECT_EQ(k.fogEnd, 8);
  EXPECT_EQ(k.spareValue, 9);
  EXPECT_FLOAT_EQ(k.objectAngles[0], 3.1415927f);
  EXPECT_EQ(k.objectEffects[0], 1);
  EXPECT_EQ(k.objectScales[0], 2.5f);
  EXPECT_EQ(k.objectAdvance[0], 1);
  // The first transition began: the first key's effect is selected.
  EXPECT_EQ(sky->Objects()[0]->EffectIndex(), 1);
  EXPECT_EQ(sky->TimeScale(), 4.0f);
}

TEST_F(SkyLoadTest, BoostLightDoublesSunAndAmbientAsRead) {
  SkyscapeSpec spec;
  spec.keys[0].boostLight = 1;
  spec.keys[0].sun = {200, 10, 0};
  spec.keys[0].ambient = {30, 40, 50};
  SameKeys(spec);
  auto sky = LoadSky(spec);
  EXPECT_EQ(sky->Keys()[0].sunColour, D3DXVECTOR3(400, 20, 0));
  EXPECT_EQ(sky->Keys()[0].ambientColour, D3DXVECTOR3(60, 80, 100));
  // The frame clamps the doubled colour.
  Frame(*sky, 0.25f);
  EXPECT_EQ(sky->Current().sunColour.x, 255.0f);
  EXPECT_EQ(services_.sunLight.Diffuse.r, 0.0f);  // no object: no sun light
}

// Start keys and clamped values, as a table: (start key, key count) → key index.
TEST_F(SkyLoadTest, StartKeyOutsideTheKeysStartsAtZero) {
  const struct {
    int startKey;
    std::size_t keys;
    int expected;
  } cases[] = {{1, 2, 1}, {2, 2, 0}, {5, 2, 0}, {-1, 2, 0}, {0, 1, 0}};
  for (const auto& c : cases) {
    SkyscapeSpec spec;
    spec.startKey = c.startKey;
    spec.keys.assign(c.keys, KeySpec{});
    EXPECT_EQ(LoadSky(spec)->KeyIndex(), c.expected) << c.startKey << " of " << c.keys;
  }
}

TEST_F(SkyLoadTest, OutOfRangeChannelsAndEffectsAreClamped) {
  SkyscapeSpec spec;
  spec.objects.push_back(ObjectSpec{});
  spec.keys[0].overcastChannel = 7;
  spec.keys[0].objects = {{0, 5, 1, 0}};
  KeySpec low;
  low.overcastChannel = -2;
  low.objects = {{0, -3, 1, 0}};
  spec.keys[1] = low;
  auto sky = LoadSky(spec);
  EXPECT_EQ(sky->Keys()[0].overcastChannel, 2);
  EXPECT_EQ(sky->Keys()[0].objectEffects[0], 1);
  EXPECT_EQ(sky->Keys()[1].overcastChannel, 0);
  EXPECT_EQ(sky->Keys()[1].objectEffects[0], 0);
}

TEST_F(SkyLoadTest, TexturesAndEffectsAreLoadedByTheNamesAsWritten) {
  SkyscapeSpec spec;
  spec.objects.push_back(ObjectSpec{});
  auto sky = LoadSky(spec);
  EXPECT_NE(sky->Texture(), nullptr);
  EXPECT_NE(sky->Effect(), nullptr);
  EXPECT_NE(sky->AltEffect(), nullptr);
  EXPECT_NE(sky->Objects()[0]->Texture(), nullptr);
  EXPECT_NE(sky->Objects()[0]->Effect(), nullptr);
  // The volume cloud looks for its own files, which this tree lacks.
  EXPECT_EQ(sky->Volume().Texture(), nullptr);
}

// The alternate effect is loaded in every case, the missing file included.
TEST_F(SkyLoadTest, MissingSkyscapeLoadsOnlyTheLightEffectAndDrawsNothing) {
  SkyDome sky;
  sky.SetFrameServices(&services_);
  sky.Load("skyscape9.txt");
  EXPECT_NE(sky.AltEffect(), nullptr);
  EXPECT_TRUE(sky.Keys().empty());
  EXPECT_TRUE(sky.SourceVertices().empty());
  Frame(sky, 0.25f);
  EXPECT_TRUE(DrawLogReader(gfx_.device).Draws().empty());
  EXPECT_TRUE(DrawLogReader(gfx_.device).Entries(LogKind::Clear).empty());
  EXPECT_TRUE(services_.fogColours.empty());
  EXPECT_TRUE(services_.ambients.empty());
  EXPECT_EQ(services_.lightApplications, 0);
}

// Mend: every sky starts without the previous sky's sun (and so without its glow).
TEST_F(SkyLoadTest, NewSkyStartsWithTheSunPositionAtZero) {
  SkyDome::SunPosition = D3DXVECTOR3(5, 6, 7);
  SkyDome sky;
  EXPECT_EQ(SkyDome::SunPosition, D3DXVECTOR3());
}

}  // namespace
}  // namespace sky_test
