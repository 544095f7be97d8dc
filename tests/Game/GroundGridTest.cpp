// The ground grid: its build from a mesh, the plane predicates, the terrain gather and the ground
// height.
#include <gtest/gtest.h>

#include <vector>

#include "CarPhysicsTestSupport.h"
#include "Game/GroundGrid.h"

namespace {

using car_test::GroundMeshData;

D3DXVECTOR3 P(float x, float y, float z = 0) { return D3DXVECTOR3(x, y, z); }

TEST(GroundPredicates, ClassifyPointAgainstASegment) {
  struct Case {
    D3DXVECTOR3 p;
    std::int32_t expected;
  };
  // Segment (0,0) -> (4,0).
  const Case cases[] = {
      {P(1, 1), 0},     // left
      {P(1, -1), 1},    // right
      {P(-1, 0), 3},    // behind the start
      {P(5, 0), 2},     // beyond the end
      {P(0, 0), 5},     // at the start
      {P(4, 0), 6},     // at the end
      {P(2, 0), 4},     // between
      {P(0, 0, 1), 4},  // the start in x and y only: between
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyPoint2D(c.p, P(0, 0), P(4, 0)), c.expected) << c.p.x << "," << c.p.y;
  }
}

TEST(GroundPredicates, SegmentsIntersectWithTheirEndsCounting) {
  struct Case {
    D3DXVECTOR3 a, b, c, d;
    bool expected;
  };
  const Case cases[] = {
      {P(0, 0), P(2, 2), P(0, 2), P(2, 0), true},    // crossing
      {P(0, 0), P(2, 0), P(2, 0), P(2, 3), true},    // end on end
      {P(0, 0), P(2, 0), P(1, 0), P(1, 3), true},    // end on the middle
      {P(0, 0), P(2, 0), P(0, 1), P(2, 1), false},   // parallel
      {P(0, 0), P(4, 0), P(1, 0), P(3, 0), false},   // collinear overlap counts as parallel
      {P(0, 0), P(1, 1), P(2, 0), P(3, -5), false},  // x extents apart
      {P(0, 0), P(4, 4), P(3, 0), P(4, 1), false},   // extents overlap, lines miss
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SegmentsIntersect2D(c.a, c.b, c.c, c.d), c.expected)
        << c.a.x << "," << c.a.y << " " << c.c.x << "," << c.c.y;
    EXPECT_EQ(SegmentsIntersect2D(c.c, c.d, c.a, c.b), c.expected) << "swapped";
  }
}

TEST(GroundPredicates, PointInTriangleWhateverItsWinding) {
  const D3DXVECTOR3 t0 = P(0, 0), t1 = P(4, 0), t2 = P(0, 4);
  for (bool reversed : {false, true}) {
    auto in = [&](const D3DXVECTOR3& p) {
      return reversed ? PointInTriangle2D(p, t0, t2, t1) : PointInTriangle2D(p, t0, t1, t2);
    };
    EXPECT_TRUE(in(P(1, 1)));
    EXPECT_TRUE(in(P(2, 0)));  // on an edge
    EXPECT_TRUE(in(P(0, 0)));  // a corner
    EXPECT_FALSE(in(P(3, 3)));
    EXPECT_FALSE(in(P(6, 0)));  // on an edge's line, beyond it
  }
}

class GroundGridTest : public ::testing::Test {
 protected:
  void Build(const GroundMeshData& mesh) { grid.Build(mesh.View()); }
  bool Listed(std::int32_t column, std::int32_t row, std::int32_t ordinal) const {
    return CPGroundGrid::CellHasTriangle(grid.CellAt(column, row), ordinal);
  }
  CPGroundGrid grid;
};

TEST_F(GroundGridTest, BoundsHoldTheOriginAndSpareCellsLieBeyondTheMaximum) {
  GroundMeshData mesh;
  mesh.Triangle(P(10, 12, 3), P(20, 12, 3), P(20, 30, 5));
  Build(mesh);
  EXPECT_EQ(grid.Origin(), P(0, 0, 0));
  // ceil(20 / 4) + 10 and ceil(30 / 4) + 10.
  EXPECT_EQ(grid.Columns(), 15);
  EXPECT_EQ(grid.Rows(), 18);
  // The world matrix moves the vertices before the bounds: x - 50 gives an origin at -40.
  D3DXMatrixTranslation(&mesh.world, -50, 0, 0);
  Build(mesh);
  EXPECT_FLOAT_EQ(grid.Origin().x, -40.0f);
  EXPECT_FLOAT_EQ(grid.VertexArray()[0].x, -40.0f);
  EXPECT_EQ(grid.TriangleArray()[0].vertex2, 2);
}

TEST_F(GroundGridTest, ATriangleCoveringACellWithoutTouchingItsInsideIsListed) {
  GroundMeshData mesh;
  // Cell (2, 2) spans 8..12 in x and y; the triangle's vertices all lie outside it.
  mesh.Triangle(P(0, 0), P(40, 0), P(0, 40));
  Build(mesh);
  EXPECT_TRUE(Listed(2, 2, 0));
  EXPECT_FALSE(Listed(8, 8, 0));  // beyond the hypotenuse
}

TEST_F(GroundGridTest, AOneCellTriangleIsTestedAgainstItsCellAndTheLowerNeighbours) {
  GroundMeshData mesh;
  mesh.Triangle(P(40, 40), P(41, 40), P(40, 41));  // extends the bounds
  // All in cell (2, 2) (8..12), one vertex on its lower-left corner.
  mesh.Triangle(P(8, 8), P(10, 9), P(9, 10));
  // All in cell (5, 5) (20..24), touching nothing but its own cell.
  mesh.Triangle(P(21, 21), P(22, 21), P(21, 22));
  Build(mesh);
  // The closed rectangles of the three lower neighbours hold the corner vertex.
  for (auto cell : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}})
    EXPECT_TRUE(Listed(cell.first, cell.second, 1)) << cell.first << "," << cell.second;
  EXPECT_FALSE(Listed(3, 2, 1));
  EXPECT_TRUE(Listed(5, 5, 2));
  EXPECT_FALSE(Listed(4, 4, 2));
  EXPECT_EQ(grid.CellAt(5, 5).count, 1);
}

TEST_F(GroundGridTest, IndicesBeyondTheVerticesAndATailOfIndicesAreNeverTested) {
  GroundMeshData mesh;
  mesh.Triangle(P(0, 0), P(4, 0), P(0, 4));
  mesh.indices.insert(mesh.indices.end(), {0, 1, 77, 0, 1});  // a bad triangle and a tail
  Build(mesh);
  ASSERT_EQ(grid.TriangleCount(), 2);
  EXPECT_EQ(grid.TriangleArray()[1].vertex2, 0);
  EXPECT_NE(grid.TriangleArray()[1].kind, kPhysTriangleFull);
  for (std::int32_t c = 0; c < grid.Columns(); ++c)
    for (std::int32_t r = 0; r < grid.Rows(); ++r) EXPECT_FALSE(Listed(c, r, 1));
}

TEST_F(GroundGridTest, CellLookupClampsAndTruncates) {
  Build(car_test::FlatGround(20, 4));  // origin (-20, -20), 10 + 10 cells a side
  std::int32_t c = 0, r = 0;
  grid.CellOf(-20.0f, -16.5f, c, r);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(r, 0);
  grid.CellOf(-1000.0f, 1e30f, c, r);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(r, grid.Rows() - 1);
}

TEST_F(GroundGridTest, GatherStopsBeforeTheListWouldReachAThousand) {
  // 600 triangles in cell (0, 0) and 600 in cell (1, 0), then 1200 in cell (5, 0).
  GroundMeshData mesh;
  auto fill = [&](float x, int count) {
    for (int i = 0; i < count; ++i) mesh.Triangle(P(x + 1, 1), P(x + 2, 1), P(x + 1, 2));
  };
  fill(0, 600);
  fill(4, 600);
  fill(20, 1200);
  Build(mesh);
  std::vector<std::int32_t> out(CPGroundGrid::kGatherCapacity, -1);
  // A box over cells 0 and 1: the second cell would make 1200, so only the first is gathered.
  PhysVec low{0.5f, 0.5f, 0}, high{5.0f, 1.5f, 0};
  bool capped = false;
  EXPECT_EQ(grid.Gather(low, high, out.data(), &capped), 600);
  EXPECT_TRUE(capped);
  // A dense cell alone fills the list to 999.
  low = {21, 1, 0};
  high = {22, 2, 0};
  EXPECT_EQ(grid.Gather(low, high, out.data(), &capped), 999);
  EXPECT_TRUE(capped);
  EXPECT_EQ(out[998], 1200 + 998);
  EXPECT_EQ(out[999], -1);
}

TEST_F(GroundGridTest, GatherKeepsDuplicatesAndBoundsItsCellList) {
  GroundMeshData mesh = car_test::FlatGround(40, 8);
  Build(mesh);
  std::vector<std::int32_t> out(CPGroundGrid::kGatherCapacity, -1);
  // A box inside one cell looks at that cell and its eight neighbours.
  PhysVec low{1, 1, 0}, high{2, 2, 0};
  bool capped = true;
  const std::int32_t count = grid.Gather(low, high, out.data(), &capped);
  EXPECT_GT(count, 0);
  EXPECT_FALSE(capped);
  std::vector<std::int32_t> sorted(out.begin(), out.begin() + count);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_NE(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "triangles over several "
                                                                        "cells come once per cell";
  // A box over the whole ground: only 45 cells are looked at, and the list stays bounded.
  low = {-1000, -1000, 0};
  high = {1000, 1000, 0};
  EXPECT_LT(grid.Gather(low, high, out.data()), CPGroundGrid::kGatherCapacity);
}

TEST_F(GroundGridTest, GroundHeightIsTheNearestVertexZOrZeroOffTheMesh) {
  GroundMeshData mesh;
  mesh.Triangle(P(4, 4, 2), P(7, 4, 3), P(4, 7, 5));
  Build(mesh);
  EXPECT_FLOAT_EQ(grid.GroundHeight(P(6.5f, 4.5f, 0)), 3.0f);
  EXPECT_FLOAT_EQ(grid.GroundHeight(P(4, 4, 2)), 2.0f);  // on a vertex
  EXPECT_FLOAT_EQ(grid.GroundHeight(P(30, 30, 0)), 0.0f);
  EXPECT_FLOAT_EQ(grid.GroundHeight(P(5, 5, 2000)), 0.0f);  // every vertex 1000 or more away
  CPGroundGrid empty;
  EXPECT_FLOAT_EQ(empty.GroundHeight(P(1, 1, 1)), 0.0f);
}

}  // namespace
