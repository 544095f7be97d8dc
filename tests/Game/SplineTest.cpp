#include "Game/Spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Core/KeepAlive.h"
#include "Game/CarPhysics.h"
#include "Game/LevelTestSupport.h"

namespace {

using level_test::StraightSegment;
using level_test::Vec3;
constexpr float kPi = std::numbers::pi_v<float>;

struct SplineTest : ::testing::Test {
  // Reads one path record; the spline is deleted by the fixture.
  CPSpline& ReadPath(const levelbuild::Path& path, bool expectWhole = true) {
    std::vector<std::uint8_t> bytes;
    levelbuild::AppendPath(bytes, path);
    return ReadBytes(bytes, expectWhole);
  }
  CPSpline& ReadBytes(const std::vector<std::uint8_t>& bytes, bool expectWhole = true) {
    auto reader = level_test::ReaderFor(tree, bytes);
    splines.push_back(std::make_unique<CPSpline>());
    EXPECT_EQ(splines.back()->Read(*reader), expectWhole);
    return *splines.back();
  }
  static levelbuild::Path Straight(float length, bool closed, Vec3 from = {0, 0, 0},
                                   Vec3 direction = {1, 0, 0}) {
    return {"c_path", closed, {StraightSegment(from, direction, length)}};
  }

  platform::TempDataTree tree;
  std::vector<std::unique_ptr<CPSpline>> splines;
};

TEST_F(SplineTest, SegmentLengthIsTheChordToTheLastSampleNotTheCurveLength) {
  // Controls on the line from (0,0,0) to (100,0,0) make the curve linear: x(0.9) = 90.
  CPSpline& path =
      ReadPath({"c_path", false, {{{0, 0, 0}, {100.f / 3, 0, 0}, {200.f / 3, 0, 0}, {100, 0, 0}}}});
  ASSERT_EQ(path.segments.size(), 1u);
  EXPECT_NEAR(path.segments[0].length, 90.0f, 1e-3f);
  EXPECT_FLOAT_EQ(path.totalLength, path.segments[0].length);
  EXPECT_EQ(path.GetName(), "c_path");
}

TEST_F(SplineTest, OpenPathDropsTheStepWithoutAnEndAndAClosedPathWrapsIt) {
  // Length 30: steps at 0, 10.5 and 21; the third ends at 31.5, past the end.
  CPSpline& open = ReadPath(Straight(30, false));
  EXPECT_EQ(open.RingSize(), 2u);
  EXPECT_EQ(open.FirstLine()->next->next, open.FirstLine());
  EXPECT_EQ(open.FirstLine()->prev, open.FirstLine()->next);

  CPSpline& closed = ReadPath(Straight(30, true));
  ASSERT_EQ(closed.RingSize(), 3u);
  CPLine* third = closed.FirstLine()->prev;
  // The end wraps to d = 1.5, t = 0.05 of the segment reaching 30 / 0.9.
  EXPECT_NEAR(third->to.x, 1.5f / 0.9f, 1e-3f);
  EXPECT_NEAR(third->from.x, 21.0f / 0.9f, 1e-3f);
  EXPECT_EQ(third->next, closed.FirstLine());
  // One triangle (from, to, to) per line.
  EXPECT_EQ(closed.visualVertices.size(), 9u);
  EXPECT_EQ(closed.visualIndices.back(), 8);
}

TEST_F(SplineTest, LineAnglesFollowTheDirectionInThePlane) {
  struct Case {
    Vec3 from, direction;
    float angle;
  } cases[] = {
      {{0, 0, 0}, {0, 1, 0}, 1.5f * kPi},    // acos(0) + pi
      {{0, 10, 0}, {0, -1, 0}, 0.5f * kPi},  // -acos(0) + pi
      {{10, 0, 0}, {-1, 0, 0}, 0.0f},        // uy = 0: -acos(-1) + pi
  };
  for (const Case& c : cases) {
    CPSpline& path = ReadPath(Straight(20, false, c.from, c.direction));
    EXPECT_NEAR(path.FirstLine()->angle, c.angle, 1e-5f) << c.direction.x << "," << c.direction.y;
  }
}

// The walkers keep separate bests, and the forward one starts from 1e9: any line it finds near
// the position replaces the cursor line. The cases below keep the search square small.
TEST_F(SplineTest, NearestPointGivesTheSignedOffsetFromTheLine) {
  CPSpline& path = ReadPath(Straight(40, false));  // lines along +x
  struct Case {
    D3DXVECTOR3 position;
    float offset;
  } cases[] = {{{5, 5, 0}, -5.0f}, {{5, -5, 0}, 5.0f}};
  for (const Case& c : cases) {
    // Only the first line lies within the search square.
    float radius = 6.0f;
    CPLine* cursor = path.FirstLine();
    float angle = path.FindNearestPoint(c.position, radius, 0, cursor);
    EXPECT_NEAR(radius, c.offset, 1e-4f);
    EXPECT_EQ(cursor, path.FirstLine());
    EXPECT_NEAR(angle, kPi, 1e-6f);
  }
}

TEST_F(SplineTest, CountReportsTheLineStepsBackWhileTheCursorKeepsTheNearest) {
  levelbuild::Path circle{"c_path", true, levelbuild::CircleArcs(0, 0, 0, 60, 0, false)};
  CPSpline& path = ReadPath(circle);
  ASSERT_GT(path.RingSize(), 8u);
  // Searching from two lines back, the forward walker reaches the line under the position.
  CPLine* target = path.FirstLine()->next->next->next->next;
  CPLine* nearest = target->prev->prev;
  float radius = 6.0f;
  path.FindNearestPoint(target->centre, radius, 0, nearest);
  ASSERT_EQ(nearest, target);

  CPLine* cursor = target->prev->prev;
  radius = 6.0f;
  float angle = path.FindNearestPoint(target->centre, radius, 2, cursor);
  EXPECT_EQ(cursor, target);
  EXPECT_EQ(path.cursor, target);
  EXPECT_FLOAT_EQ(angle, target->prev->prev->angle);
}

TEST_F(SplineTest, FarPointOnASmallRingEndsWithTheCursorLine) {
  CPSpline& path = ReadPath(Straight(83.5f, true));  // lines at 0 .. 73.5: eight
  ASSERT_EQ(path.RingSize(), 8u);
  CPLine* cursor = path.FirstLine()->next;
  float radius = 100.0f;
  float angle = path.FindNearestPoint(D3DXVECTOR3(1e6f, 1e6f, 0), radius, 0, cursor);
  EXPECT_EQ(cursor, path.FirstLine()->next);
  EXPECT_FLOAT_EQ(angle, cursor->angle);
}

// The horizontal distance to the nearest line: beside a line, past the last line's end, and
// nothing for a path without lines.
TEST_F(SplineTest, DistanceToTheNearestLineIgnoresHeightAndStopsAtTheEnds) {
  CPSpline& path = ReadPath(Straight(40, false));  // open: lines from x = 0 to about 31.5
  const CPLine* last = path.FirstLine()->prev;
  EXPECT_NEAR(path.DistanceTo(D3DXVECTOR3(5, -8, 30)), 8.0f, 1e-4f);
  EXPECT_NEAR(path.DistanceTo(D3DXVECTOR3(last->to.x + 3, 4, 0)), 5.0f, 1e-4f);
  EXPECT_EQ(ReadPath({"left", false, {}}).DistanceTo(D3DXVECTOR3(1, 2, 3)), 0.0f);
}

TEST_F(SplineTest, PathsWithoutLinesAndZeroLengthSegmentsAreSafe) {
  CPSpline& empty = ReadPath({"left", false, {}});
  EXPECT_EQ(empty.RingSize(), 0u);
  float radius = 50.0f;
  CPLine* cursor = empty.FirstLine();
  EXPECT_EQ(empty.FindNearestPoint(D3DXVECTOR3(0, 0, 0), radius, 3, cursor), 0.0f);
  EXPECT_EQ(radius, 0.0f);

  // A segment collapsed to a point has no length; the next one carries the lines.
  levelbuild::Path mixed{
      "c_path",
      true,
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, StraightSegment({0, 0, 0}, {1, 0, 0}, 30)}};
  CPSpline& path = ReadPath(mixed);
  EXPECT_EQ(path.RingSize(), 3u);
  CPLine* line = path.FirstLine();
  for (std::size_t i = 0; i < path.RingSize(); ++i, line = line->next)
    EXPECT_TRUE(std::isfinite(line->from.x) && std::isfinite(line->to.x));
}

TEST_F(SplineTest, TruncatedRecordKeepsTheWholeSegmentsAndReportsFailure) {
  std::vector<std::uint8_t> bytes;
  levelbuild::Path two{
      "c_path",
      false,
      {StraightSegment({0, 0, 0}, {1, 0, 0}, 30), StraightSegment({33, 0, 0}, {1, 0, 0}, 30)}};
  levelbuild::AppendPath(bytes, two);
  bytes.resize(bytes.size() - 1);
  CPSpline& path = ReadBytes(bytes, false);
  EXPECT_EQ(path.segments.size(), 1u);
}

TEST_F(SplineTest, AHugePathIsSampledOverItsFirstStepsOnly) {
  // 1e15 units: stepping a float distance by 10.5 stalls past 2^24 * 10.5, and the whole length
  // would be 1e14 lines. Each step here is a distinct line on the straight segment.
  CPSpline& path = ReadPath(Straight(1e15f, false));
  EXPECT_EQ(path.RingSize(), CPSpline::kMaxLineSteps);
  EXPECT_EQ(path.FirstLine()->prev->next, path.FirstLine());
}

struct SlopedGround : CPPhysics {
  float GetGroundHeight(float x, float y, float z) override { return 0.5f * x + y; }
};

TEST_F(SplineTest, FitToGroundTakesTheHeightsOfTheEndsAndCentre) {
  CPSpline& path = ReadPath(Straight(30, false, {0, 2, 7}));
  SlopedGround ground;
  path.FitToGround();
  CPLine* line = path.FirstLine();
  EXPECT_FLOAT_EQ(line->from.z, 0.5f * line->from.x + 2);
  EXPECT_FLOAT_EQ(line->to.z, 0.5f * line->to.x + 2);
  EXPECT_FLOAT_EQ(line->centre.z, 0.5f * line->centre.x + 2);
}

}  // namespace
