/*
 * Runs the vertex effects on a single vertex at a time and checks the colour or texture
 * coordinates that come out. Effects take their time step from the global FrameDeltaTime, which
 * the fixture's Apply sets before each call. They keep state between calls, so the order and
 * length of the steps within a test matter and each expected value builds on the ones before.
 */
#include <gtest/gtest.h>

#include "Core/FrameValues.h"
#include "Core/Random.h"
#include "Render/VertexEffect.h"

namespace {

class VertexEffectTest : public ::testing::Test {
 protected:
  // Random numbers and frame values are global, so they are reset to keep one test's outcome from
  // depending on which ran earlier.
  VertexEffectTest() {
    ResetEngineRandom();
    ResetFrameValues();
  }
  ~VertexEffectTest() override { ResetFrameValues(); }

  // Applies the effect to one vertex after a time step.
  CPVertex Apply(CPVertexEffect& effect, float seconds, CPVertex vertex = CPVertex{}) {
    FrameDeltaTime = seconds;
    CPVertex out;
    effect.Apply(&out, &vertex, 1);
    return out;
  }
};

TEST_F(VertexEffectTest, FactoryAcceptsExactlyTheKnownNamesAndParameterCounts) {
  struct Case {
    const char* name;
    std::vector<std::string> parameters;
    bool made;
  };
  // Effect names match in any case. A wrong count, a trailing comma, an exponent or an unknown
  // name gives null instead of an effect with defaults.
  const Case cases[] = {
      {"FADE", {"0.5"}, true},
      {"fade", {"0.5", "1"}, false},
      {"fade", {"abc"}, false},
      {"fade", {"1e5"}, false},  // not a plain number
      {"movingtex", {"0.1", "0.2"}, true},
      {"movingtex", {"0.1,"}, false},
      {"flick", {"3", "10", "200"}, true},
      {"anim", {"4", "2", "8"}, true},
      {"anim", {"0", "2", "8"}, false},
      {"anim", {"257", "1", "8"}, false},
      {"environment", {"0"}, false},
      {"environment", {"100"}, true},
      {"sparkle", {"1"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CreateVertexEffect(c.name, c.parameters) != nullptr, c.made) << c.name;
}

// 100 units of alpha go per second: 255, 155 (0x9B), 55 (0x37), then 0, where it stays instead of
// wrapping below zero. The step of 0 seconds after Reset shows the restored value without fading
// it again.
TEST_F(VertexEffectTest, FadeLowersTheAlphaToZeroAndResetRestoresIt) {
  auto fade = CreateVertexEffect("fade", {"100"});
  EXPECT_EQ(Apply(*fade, 1.0f).diffuse, 0x9BFFFFFFu);  // 155
  EXPECT_EQ(Apply(*fade, 1.0f).diffuse, 0x37FFFFFFu);  // 55
  EXPECT_EQ(Apply(*fade, 1.0f).diffuse, 0x00FFFFFFu);
  EXPECT_EQ(Apply(*fade, 1.0f).diffuse, 0x00FFFFFFu);
  fade->Reset();
  EXPECT_EQ(Apply(*fade, 0.0f).diffuse, 0xFFFFFFFFu);
}

TEST_F(VertexEffectTest, MovingTexKeepsExactlyOneAndWrapsAbove) {
  MovingTexEffect moving(0.5f, 0.0f);
  moving.offsets[0] = 0.75f;
  EXPECT_EQ(Apply(moving, 0.5f).u, 1.0f);  // 0.75 + 0.25: only values above 1 are reduced
  // 1.0 + 0.5 x 1.0 = 1.5, which is above 1 and comes down to 0.5.
  EXPECT_EQ(Apply(moving, 1.0f).u, 0.5f);
  // Negative offsets are lifted into range: -2.25 + 3 = 0.75.
  moving.offsets[0] = -2.25f;
  moving.Step(0.0f);
  EXPECT_EQ(moving.offsets[0], 0.75f);
  // At this size neighbouring floats lie much further apart than 1, so a loop subtracting 1 would
  // change nothing and never end.
  moving.offsets[0] = 1e30f;  // far beyond: reduced arithmetically, not step by step
  moving.Step(0.0f);
  EXPECT_GE(moving.offsets[0], 0.0f);
  EXPECT_LE(moving.offsets[0], 1.0f);
}

TEST_F(VertexEffectTest, AnimShowsTheCellOfTheFrameAndWrapsAround) {
  // Four columns, two rows, 8 frames per second. A cell is 1/4 wide and 1/2 high, so corner (1, 1)
  // of column 0, row 1 lands on u = 0.25, v = 1.0.
  auto anim = CreateVertexEffect("anim", {"4", "2", "8"});
  CPVertex corner;
  corner.u = 1.0f, corner.v = 1.0f;
  // 0.5 s x 8 frames per second = frame 4: column 0 of row 1.
  CPVertex out = Apply(*anim, 0.5f, corner);
  EXPECT_FLOAT_EQ(out.u, 0.25f);
  EXPECT_FLOAT_EQ(out.v, 1.0f);
  out = Apply(*anim, 0.5f, CPVertex{});
  EXPECT_FLOAT_EQ(out.u, 0.0f);  // 1.0 s: frame 8 wraps to 0
  EXPECT_FLOAT_EQ(out.v, 0.0f);
  // Time may run backwards past zero. Frame -1 wraps to 7, which is column 3 of row 1, so u = 3/4
  // and v = 1/2.
  out = Apply(*anim, -1.125f, CPVertex{});  // -0.125 s: frame -1 is the last cell
  EXPECT_FLOAT_EQ(out.u, 0.75f);
  EXPECT_FLOAT_EQ(out.v, 0.5f);
}

TEST_F(VertexEffectTest, EnvironmentDerivesSecondCoordinatesFromPositionAndNormal) {
  auto environment = CreateVertexEffect("environment", {"100"});
  CPVertex v;
  // With the normal along z the result is the position over the parameter: 50 / 100 = 0.5 and -100
  // / 100 = -1.
  v.x = 50, v.y = -100, v.nz = 1;
  const CPVertex out = Apply(*environment, 0.0f, v);
  EXPECT_FLOAT_EQ(out.u2, 0.5f);
  EXPECT_FLOAT_EQ(out.v2, -1.0f);
}

TEST_F(VertexEffectTest, FlickScalesTheStoredAlphaBetweenLowAndHigh) {
  auto flick = CreateVertexEffect("flick", {"7", "100", "200"});
  CPVertex v;
  v.diffuse = 0xFF102030;
  for (int i = 0; i < 20; ++i) {
    const D3DCOLOR out = Apply(*flick, 0.05f, v).diffuse;
    // The colour bits come out white whatever the input holds; only the alpha flickers.
    EXPECT_EQ(out & 0x00FFFFFFu, 0x00FFFFFFu);
    EXPECT_GE(out >> 24, 100u);
    EXPECT_LE(out >> 24, 200u);
  }
  // The clone takes over the current state, so one more equal step on each gives the same alpha.
  std::unique_ptr<CPVertexEffect> copy(flick->Clone());
  EXPECT_EQ(Apply(*copy, 0.05f, v).diffuse, Apply(*flick, 0.05f, v).diffuse);
}

}  // namespace
