// Weather: switch times from the engine's generator, the fade, the draw of the next record and the
// overcast blend.
#include "SkyTestSupport.h"

#include "Core/Random.h"

#include <cmath>

namespace sky_test {
namespace {

constexpr float kWeatherFrameTime = 0.25f;  // one sky second with the time scale 4

class SkyWeatherTest : public SkyTest {
 protected:
  void SetUp() override {
    SkyTest::SetUp();
    ResetEngineRandom();
  }
  void TearDown() override {
    ResetEngineRandom();
    SkyTest::TearDown();
  }
  void Frames(SkyDome& sky, int count) {
    for (int i = 0; i < count; ++i) Frame(sky, kWeatherFrameTime);
  }
  // A sky whose keys never move, with the given weather list.
  std::unique_ptr<SkyDome> SkyWithWeather(const std::vector<WeatherSpec>& records,
                                          int objects = 0) {
    WriteWeather(records);
    SkyscapeSpec spec;
    spec.objects.assign(static_cast<std::size_t>(objects), ObjectSpec{});
    spec.keys[0].duration = 100000;
    SameKeys(spec);
    return LoadSky(spec);
  }
};

// mean 100, variation 0.5: t = 50, rand() mod 1000 steps of 0.1 from 50.
TEST_F(SkyWeatherTest, SwitchTimesLieInTenthsAroundTheMean) {
  EngineSrand(1234);
  WeatherRecord record;
  record.meanDuration = 100;
  record.variation = 0.5f;
  float lowest = 1e9f, highest = -1e9f;
  for (int i = 0; i < 5000; ++i) {
    const float time = NewSwitchTime(record);
    ASSERT_GE(time, 50.0f - 1e-4f);
    ASSERT_LE(time, 149.9f + 1e-4f);
    const float tenths = (time - 50.0f) * 10.0f;
    ASSERT_NEAR(tenths, std::round(tenths), 1e-2) << time;
    lowest = std::min(lowest, time);
    highest = std::max(highest, time);
  }
  EXPECT_NEAR(lowest, 50.0f, 0.05f);
  EXPECT_NEAR(highest, 149.9f, 0.05f);
}

// Mends: a spread too small for one step (and a negative one) end at mean − t, t ≥ 0.
TEST_F(SkyWeatherTest, SpreadBelowOneStepGivesTheMeanMinusTheSpread) {
  const struct {
    float mean, variation, expected;
  } cases[] = {{100, 0, 100}, {1, 0.04f, 0.96f}, {100, -0.5f, 100}};
  for (const auto& c : cases) {
    WeatherRecord record;
    record.meanDuration = c.mean;
    record.variation = c.variation;
    EXPECT_FLOAT_EQ(NewSwitchTime(record), c.expected) << c.mean << " " << c.variation;
  }
}

// fadeLength 10 and switchTime 100: up to 10 by time 10, down from time 90 to 0 at time 100.
TEST_F(SkyWeatherTest, FadeRisesAfterTheChangeAndFallsBeforeTheNext) {
  auto sky = SkyWithWeather({WeatherSpec{10, 100, 0, "none", 0, 1, 1}, WeatherSpec{}});
  ASSERT_EQ(sky->SwitchTime(), 100.0f);
  const struct {
    int time;
    float fade;
  } timeline[] = {{1, 1}, {10, 10}, {50, 10}, {90, 10}, {91, 9}, {95, 5}, {100, 0}};
  int now = 0;
  for (const auto& point : timeline) {
    Frames(*sky, point.time - now);
    now = point.time;
    EXPECT_FLOAT_EQ(sky->Fade(), point.fade) << "at " << point.time;
  }
  EXPECT_EQ(sky->WeatherIndex(), 0);
  Frame(*sky, kWeatherFrameTime);  // 101 is past 100: the other record, fading in from 0
  EXPECT_EQ(sky->WeatherIndex(), 1);
  EXPECT_EQ(sky->WeatherTimer(), 0.0f);
  EXPECT_TRUE(sky->FadeIn());
}

// Two records, the second with probability 0: it is accepted only when rand() mod 100 is 0; the
// first (probability 1) is accepted at its first draw.
TEST_F(SkyWeatherTest, RecordOfProbabilityZeroIsAcceptedOnlyOnAZeroRoll) {
  std::vector<WeatherRecord> records(2);
  records[0].probability = 1;
  records[1].probability = 0;
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    EngineSrand(seed);
    const std::int32_t drawn = DrawNextWeather(records, 0);
    // The same rolls by hand: redraw while r is the current record or the roll is above 0.
    EngineSrand(seed);
    std::int32_t expected = -1;
    for (int draw = 0; draw < kMaxWeatherDraws && expected < 0; ++draw) {
      if (EngineRand() % 2 == 0) continue;
      if (EngineRand() % 100 == 0) expected = 1;
    }
    ASSERT_EQ(drawn, expected) << seed;
    EngineSrand(seed);
    EXPECT_EQ(DrawNextWeather(records, 1), 0);
  }
}

// Mend: at most 1000 draws; then the current weather goes on with a new switch time.
TEST_F(SkyWeatherTest, NoAcceptableRecordKeepsTheCurrentWeather) {
  auto sky = SkyWithWeather(
      {WeatherSpec{2, 5, 0, "none", 0, 1, 1}, WeatherSpec{2, 5, 0, "none", 0, 0, -1}});
  Frames(*sky, 6);
  EXPECT_EQ(sky->WeatherIndex(), 0);
  EXPECT_EQ(sky->WeatherTimer(), 0.0f);
  EXPECT_TRUE(sky->FadeIn());
  // Fewer than two records never change and never fade out.
  sky = SkyWithWeather({WeatherSpec{2, 5, 0, "none", 0, 1, 1}});
  Frames(*sky, 20);
  EXPECT_EQ(sky->WeatherIndex(), 0);
  EXPECT_EQ(sky->Fade(), 2.0f);
}

// The first record is current whatever its probability.
TEST_F(SkyWeatherTest, FirstWeatherIsRecordZero) {
  auto sky = SkyWithWeather({WeatherSpec{5, 50, 0, "none", 0, 1, 0}, WeatherSpec{}});
  EXPECT_EQ(sky->WeatherIndex(), 0);
  EXPECT_EQ(sky->Weather().overcastFlag, 1);
  EXPECT_EQ(sky->Fade(), 0.0f);
  EXPECT_TRUE(sky->FadeIn());
}

// Overcast on the blue channel: (100, 150, 200) → (180, 180, 200); fog (90, 100, 110) →
// (90, 90, 110). Halfway through a fade of 10 the colours are halfway, the sun's alpha is
// 255 − 100 and the moon's 255 − 127.5.
TEST_F(SkyWeatherTest, OvercastBlendsColoursAndDimsTheObjects) {
  auto sky = SkyWithWeather({WeatherSpec{10, 100, 0, "none", 0, 1, 1}, WeatherSpec{}}, 2);
  Frames(*sky, 5);
  EXPECT_EQ(sky->Fade(), 5.0f);
  EXPECT_EQ(sky->SourceVertices()[3].diffuse & 0xFFFFFFu, 0x8CA5C8u);    // (140, 165, 200)
  EXPECT_EQ(services_.fogColours.back(), 0xFF5A5F6Eu);                   // (90, 95, 110)
  EXPECT_EQ(sky->Objects()[0]->WorkVertices()[0].diffuse, 0x9B000014u);  // 155
  EXPECT_EQ(sky->Objects()[1]->WorkVertices()[0].diffuse, 0x7F000014u);  // 127
  // Ambient (50, 60, 70) on blue: (50, 50, 70), halfway (50, 55, 70).
  EXPECT_EQ(services_.ambients.back(), 0xFF323746u);
  // The key itself is untouched.
  EXPECT_EQ(sky->Current().fogColour, D3DXVECTOR3(90, 100, 110));
}

TEST_F(SkyWeatherTest, ClearWeatherLeavesTheKeyValuesExact) {
  auto sky = SkyWithWeather({WeatherSpec{}, WeatherSpec{}}, 1);
  Frames(*sky, 5);
  EXPECT_EQ(sky->SourceVertices()[3].diffuse, 0xFF6496C8u);  // (100, 150, 200), alpha 255
  EXPECT_EQ(services_.fogColours.back(), 0xFF5A646Eu);
  EXPECT_EQ(services_.ambients.back(), 0xFF323C46u);
  EXPECT_EQ(sky->Objects()[0]->WorkVertices()[0].diffuse, 0xFF000014u);
}

// Mends: a fade of no length blends at once; no weather list gives an inert weather.
TEST_F(SkyWeatherTest, FadeOfNoLengthIsInstantAndNoWeatherIsInert) {
  auto sky = SkyWithWeather({WeatherSpec{0, 100, 0, "none", 0, 1, 1}, WeatherSpec{}}, 1);
  Frame(*sky, kWeatherFrameTime);
  EXPECT_EQ(services_.fogColours.back(), 0xFF5A5A6Eu);
  EXPECT_EQ(sky->Objects()[0]->WorkVertices()[0].diffuse, 0x37000014u);  // 255 − 200

  tree_.WriteFile("Data/Clouds/weather.txt", "");
  SkyscapeSpec spec;
  sky = LoadSky(spec);
  Frames(*sky, 300);
  EXPECT_EQ(sky->Weather().overcastFlag, 0);
  EXPECT_EQ(sky->WeatherIndex(), 0);
  EXPECT_EQ(services_.fogColours.back(), 0xFF5A646Eu);
}

}  // namespace
}  // namespace sky_test
