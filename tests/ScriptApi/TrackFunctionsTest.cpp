// The track, checkpoint and light functions as scripts call them on the small level: the
// checkpoint marker and the minimap's indicator, the level's size, the race path's lines and the
// direction at the player, and the sun light.

#include <cmath>
#include <limits>

#include "Game/ChaseCamera.h"
#include "Game/Vehicle.h"
#include "ScriptApiWorld.h"

namespace scriptapi_test {
namespace {

class TrackFunctions : public ScriptApiWorld {
 protected:
  void SetUp() override {
    ScriptApiWorld::SetUp();
    ASSERT_EQ(Run("function join(...) local t = {} for i = 1, select('#', ...) do "
                  "t[i] = tostring((select(i, ...))) end return table.concat(t, ' ') end"),
              "");
  }
  int SayShowCount() {
    int count = 0;
    for (const std::string& command : Commands("main")) count += command == "say_show:";
    return count;
  }
  CPSpline& Path() { return *CPLevel::Instance->racePath; }
  // The line of the path whose centre is nearest the point in x and y.
  CPLine* NearestLine(CPSpline& path, const D3DXVECTOR3& point) {
    CPLine* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (const auto& line : path.lines) {
      const float dx = line->centre.x - point.x, dy = line->centre.y - point.y;
      if (dx * dx + dy * dy < bestDistance) {
        bestDistance = dx * dx + dy * dy;
        best = line.get();
      }
    }
    return best;
  }
  std::string Closest(float x, float y, int k) {
    char call[160];
    std::snprintf(call, sizeof call, "join(GetClosestLineCenter(%.9g, %.9g, 0, %d))",
                  static_cast<double>(x), static_cast<double>(y), k);
    return Eval(call);
  }
  static std::string Join(std::initializer_list<double> values) {
    std::string text;
    for (double value : values) {
      char number[64];
      std::snprintf(number, sizeof number, "%.14g", value);
      text += (text.empty() ? "" : " ") + std::string(number);
    }
    return text;
  }
};

TEST_F(TrackFunctions, CheckpointMarkerShowsTheFirstMarkerOnEveryCallAndMovesWhereAsked) {
  StartSmallRace();
  CPLevel& level = *CPLevel::Instance;
  ASSERT_EQ(level.checkMarkers.size(), 2u);
  CPGameObject* first = level.checkMarkers.front().object.Get();
  EXPECT_FALSE(first->isVisible);

  // Before any marker is shown there is nothing to move.
  ASSERT_EQ(Run("ChangeCheckpointPosition(100, 50)"), "");
  EXPECT_EQ(first->position, D3DXVECTOR3(0, 60, 3));

  const int before = SayShowCount();
  ASSERT_EQ(Run("ShowCheckPoint() ShowCheckPoint()"), "");
  EXPECT_EQ(SayShowCount(), before + 2);
  EXPECT_EQ(level.shownCheckMarker.Get(), first);
  EXPECT_TRUE(first->isVisible);
  EXPECT_EQ(level.miniMap->target.Get(), first);
  EXPECT_FALSE(level.checkMarkers.back().object->isVisible);

  ASSERT_EQ(Run("ChangeCheckpointPosition(100, 50)"), "");
  EXPECT_EQ(first->position, D3DXVECTOR3(100, 50, 0));
  EXPECT_EQ(first->worldMatrix._41, 100.0f);
  EXPECT_EQ(first->worldMatrix._42, 50.0f);
  // Still the same marker, at its new place.
  ASSERT_EQ(Run("ShowCheckPoint()"), "");
  EXPECT_EQ(level.shownCheckMarker.Get(), first);
  EXPECT_EQ(first->position, D3DXVECTOR3(100, 50, 0));

  // A stopped race has no minimap: nothing happens.
  ASSERT_EQ(Run("StopLevel()"), "");
  const int stopped = SayShowCount();
  ASSERT_EQ(Run("ShowCheckPoint()"), "");
  EXPECT_EQ(SayShowCount(), stopped);
  EXPECT_EQ(level.shownCheckMarker.Get(), first);
}

TEST_F(TrackFunctions, CheckpointBeforeTheRaceOrWithoutMarkersClearsTheIndicator) {
  LoadSmallLevel();
  CPLevel& level = *CPLevel::Instance;
  // Not started: the next marker is the list's end, as for a level without markers.
  level.miniMap->target = level.checkMarkers.front().object;
  level.shownCheckMarker = level.checkMarkers.front().object;
  ASSERT_EQ(Run("ShowCheckPoint()"), "");
  EXPECT_EQ(level.shownCheckMarker.Get(), nullptr);
  EXPECT_EQ(level.miniMap->target.Get(), nullptr);
  EXPECT_EQ(SayShowCount(), 0);
  ASSERT_EQ(Run("ChangeCheckpointPosition(1, 2)"), "");

  // Without a level nothing is shown, sized or lit.
  ASSERT_EQ(Run("DeleteLevel() ShowCheckPoint() ChangeCheckpointPosition(1, 2) SetLight(1)"), "");
  EXPECT_EQ(SayShowCount(), 0);
  EXPECT_EQ(Eval("join(GetLevelSize())"), "0 0");
  EXPECT_EQ(Eval("select('#', GetLight())"), "15");
  EXPECT_EQ(Eval("GetSplineLineCount()"), "1");
}

TEST_F(TrackFunctions, LevelSizeAndLightRoundTrip) {
  LoadSmallLevel();
  CPLevel& level = *CPLevel::Instance;
  EXPECT_EQ(Eval("join(GetLevelSize())"), "1000 1000");
  level.mapHeight = 250.5f;
  EXPECT_EQ(Eval("join(GetLevelSize())"), "1000 250.5");

  ASSERT_EQ(Run("SetLight(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)"), "");
  EXPECT_EQ(Eval("join(GetLight())"), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
  // Diffuse, specular, ambient, direction.
  EXPECT_EQ(level.sunLight.Diffuse.a, 4.0f);
  EXPECT_EQ(level.sunLight.Specular.r, 5.0f);
  EXPECT_EQ(level.sunLight.Ambient.b, 11.0f);
  EXPECT_EQ(level.sunLight.Direction.z, 15.0f);
  // Missing values read as 0.
  ASSERT_EQ(Run("SetLight(0.5)"), "");
  EXPECT_EQ(Eval("join(GetLight())"), "0.5 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
}

TEST_F(TrackFunctions, SplineLinePointWalksNextFromTheFirstLine) {
  LoadSmallLevel();
  CPSpline& path = Path();
  const CPLine* first = path.firstLine;
  const long long ring = static_cast<long long>(path.RingSize());
  ASSERT_GT(ring, 4);
  auto centre = [](const CPLine* line) {
    return Join({line->centre.x, line->centre.y, line->centre.z});
  };
  struct Row {
    std::string n;
    const CPLine* line;
  } const rows[] = {
      {"0", first},
      {"-3", first},
      {"1", first->next},
      {"2", first->next->next},
      {"2.9", first->next->next},
      {std::to_string(ring + 2), first->next->next},  // round the ring
      {"1e300", nullptr},                             // saturated: ends, wherever it lands
  };
  for (const Row& row : rows) {
    const std::string result = Eval("join(GetSplineLinePoint(" + row.n + "))");
    if (row.line) {
      EXPECT_EQ(result, centre(row.line)) << row.n;
    }
  }
  // Without a path (the race stopped) the point is the origin.
  ASSERT_EQ(Run("StartLevel() StopLevel()"), "");
  EXPECT_EQ(Eval("join(GetSplineLinePoint(2))"), "0 0 0");
}

TEST_F(TrackFunctions, ClosestLineCenterTakesTheFirstLineStrictlyWithinTwentyThenMovesK) {
  LoadSmallLevel();
  CPSpline& path = Path();
  // The top of the ring, away from the first line, centred at (0, 60) so that distances are
  // exact: its neighbours lie over 22 units from points 19 or 20 above it.
  CPLine* top = NearestLine(path, D3DXVECTOR3(0, 60, 0));
  ASSERT_NE(top, path.firstLine);
  top->centre = D3DXVECTOR3(0, 60, top->centre.z);
  auto expected = [&](const CPLine* line) {
    float radius = 20.0f;
    CPLine* cursor = const_cast<CPLine*>(line);
    const float direction = path.FindNearestPoint(line->centre, radius, 0, cursor) - 1.5707964f;
    return Join({line->centre.x, line->centre.y, 0.5, direction});
  };
  const int ring = static_cast<int>(path.RingSize());
  struct Row {
    float y;
    int k;
    const CPLine* line;  // null: no results
  } const rows[] = {
      {79, 0, top},
      {80, 0, nullptr},  // strict
      {79, 2, top->prev->prev},
      {79, -1, top->next},
      {79, ring, top},  // a whole turn
      {79, -ring - 1, top->next},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Closest(0, row.y, row.k), row.line ? expected(row.line) : "")
        << row.y << " " << row.k;

  // Near only the first line, which is never tested: 19 units out from its centre.
  const D3DXVECTOR3 c = path.firstLine->centre;
  const float r = std::hypot(c.x, c.y);
  EXPECT_EQ(Closest(c.x * (r + 19) / r, c.y * (r + 19) / r, 0), "");
  // Hostile points and moves end.
  EXPECT_EQ(Eval("select('#', GetClosestLineCenter(0/0, 0/0, 0, 0))"), "0");
  EXPECT_EQ(Eval("select('#', GetClosestLineCenter(0, 79, 0, -2^31))"), "4");
  EXPECT_EQ(Eval("select('#', GetClosestLineCenter(0, 79, 0, 1e300))"), "4");
}

TEST_F(TrackFunctions, PlayerSplineAngleWrapsIntoOneTurn) {
  StartSmallRace();
  CPLevel& level = *CPLevel::Instance;
  CPSpline& path = Path();
  level.followHeading = 1.25f;
  struct Row {
    float lineAngle;
    float result;
  } const rows[] = {
      {1.0f, 1.0f},
      {-0.5f, -0.5f + 6.2831855f},
      {7.0f, 7.0f - 6.2831855f},
      {6.2831855f, 6.2831855f},
  };
  for (const Row& row : rows) {
    for (const auto& line : path.lines) line->angle = row.lineAngle;
    EXPECT_EQ(Eval("join(GetPlayerSplineAngle())"), Join({1.25, row.result})) << row.lineAngle;
  }
  // Angles no number of turns brings into range end.
  for (float angle : {1e30f, std::numeric_limits<float>::infinity()}) {
    for (const auto& line : path.lines) line->angle = angle;
    EXPECT_EQ(Eval("select('#', GetPlayerSplineAngle(true))"), "2");
  }
  // Without a path: the heading and 0.
  ASSERT_EQ(Run("StopLevel()"), "");
  EXPECT_EQ(Eval("join(GetPlayerSplineAngle())"), "1.25 0");
}

TEST_F(TrackFunctions, PlayerSplineAngleStartsFromTheNewPathAfterTheLevelIsReplaced) {
  StartSmallRace();
  CPSpline* oldPath = CPLevel::Instance->racePath.Get();
  for (const auto& line : oldPath->lines) line->angle = 3.0f;
  EXPECT_EQ(Eval("select(2, GetPlayerSplineAngle())"), "3");

  ASSERT_EQ(Run("DeleteLevel()"), "");
  StartSmallRace();
  CPSpline& path = Path();
  for (const auto& line : path.lines) line->angle = 2.0f;
  // The search runs on the new ring, and leaves the path's cursor on one of its lines, wherever
  // the new path lies (it may take the freed path's address).
  EXPECT_EQ(Eval("select(2, GetPlayerSplineAngle())"), "2");
  bool ownLine = false;
  for (const auto& line : path.lines) ownLine |= line.get() == path.cursor;
  EXPECT_TRUE(ownLine);
  EXPECT_EQ(Eval("select(2, GetPlayerSplineAngle(true))"), "2");
}

}  // namespace
}  // namespace scriptapi_test
