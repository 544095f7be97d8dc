/*
 * Turns a road collision mesh into world-space triangles filed by grid cell, then answers which
 * triangles lie near a box and how high the ground is at a point. Build places the vertices first,
 * because their bounds fix the origin and cell counts that CellOf needs to file the triangles.
 * Gather and GroundHeight go back through CellOf and CellAt, so building and querying must map
 * points to cells alike. Cells hold triangle ordinals, and the triangle records in turn index the
 * vertices.
 */
#include "Game/GroundGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::int32_t kClassLeft = 0;
constexpr std::int32_t kClassRight = 1;
constexpr std::int32_t kClassBeyond = 2;
constexpr std::int32_t kClassBehind = 3;
constexpr std::int32_t kClassBetween = 4;
constexpr std::int32_t kClassAtStart = 5;
constexpr std::int32_t kClassAtEnd = 6;

// Triangles whose indices do not name vertices: a kind the library never tests.
constexpr std::int32_t kUntestedTriangle = -1;

// The factor is 1 / kCellSize and must change with it: an offset of 11 gives 2.75, so cell 2.
float CellIndex(float offset) { return std::trunc(offset * 0.25f); }

}  // namespace

std::int32_t ClassifyPoint2D(const D3DXVECTOR3& p, const D3DXVECTOR3& s, const D3DXVECTOR3& e) {
  const float ex = e.x - s.x;
  const float ey = e.y - s.y;
  const float dx = p.x - s.x;
  const float dy = p.y - s.y;
  // The cross product's sign tells the side: with s (0, 0), e (4, 0) and p (1, 2) it is 4 * 2 - 0
  // * 1 = 8, so left. At 0 p is on the line, and the tests below place it along the segment.
  const float g = ex * dy - ey * dx;
  if (g > 0.0f) return kClassLeft;
  if (g < 0.0f) return kClassRight;
  if (dx * ex < 0.0f || dy * ey < 0.0f) return kClassBehind;
  if (dx * dx + dy * dy > ex * ex + ey * ey) return kClassBeyond;
  if (p == s) return kClassAtStart;
  if (p == e) return kClassAtEnd;
  return kClassBetween;
}

// The inside of a clockwise triangle is right of its edges in the given order, that of a
// counterclockwise one in reverse order, so either pass may accept. For (0, 0), (4, 0), (0, 4) the
// point (1, 1) fails the first and passes the second. A point on an edge is not left of it.
bool PointInTriangle2D(const D3DXVECTOR3& p, const D3DXVECTOR3& t0, const D3DXVECTOR3& t1,
                       const D3DXVECTOR3& t2) {
  const bool leftOfForward = ClassifyPoint2D(p, t0, t1) == kClassLeft ||
                             ClassifyPoint2D(p, t1, t2) == kClassLeft ||
                             ClassifyPoint2D(p, t2, t0) == kClassLeft;
  if (!leftOfForward) return true;
  const bool leftOfReverse = ClassifyPoint2D(p, t0, t2) == kClassLeft ||
                             ClassifyPoint2D(p, t2, t1) == kClassLeft ||
                             ClassifyPoint2D(p, t1, t0) == kClassLeft;
  return !leftOfReverse;
}

bool SegmentsIntersect2D(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3,
                         const D3DXVECTOR3& p4) {
  if (std::max(p1.x, p2.x) < std::min(p3.x, p4.x) || std::max(p3.x, p4.x) < std::min(p1.x, p2.x))
    return false;
  if (std::max(p1.y, p2.y) < std::min(p3.y, p4.y) || std::max(p3.y, p4.y) < std::min(p1.y, p2.y))
    return false;
  const float ax = p2.x - p1.x, ay = p2.y - p1.y;
  const float bx = p4.x - p3.x, by = p4.y - p3.y;
  const float cx = p1.x - p3.x, cy = p1.y - p3.y;
  // f is 0 for parallel directions. d / f is the position along p3-p4 and e / f that along p1-p2;
  // a positive f lets both be checked without dividing. For (0, 0)-(4, 0) and (1, -1)-(1, 1), f is
  // 8, d 4 and e 2: halfway along the second, a quarter along the first.
  float f = by * ax - bx * ay;
  if (f == 0.0f) return false;
  float d = cy * ax - cx * ay;
  float e = cy * bx - cx * by;
  if (f < 0.0f) {
    d = -d;
    e = -e;
    f = -f;
  }
  return d >= 0.0f && d <= f && e >= 0.0f && e <= f;
}

// A vertex in the rectangle or a corner in the triangle settles it early; the edge tests catch a
// sliver that crosses the cell with neither. Borders count, so a triangle touching a cell's edge
// is listed there too.
bool TriangleOverlapsRect2D(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                            const D3DXVECTOR3& d, const D3DXVECTOR3& t0, const D3DXVECTOR3& t1,
                            const D3DXVECTOR3& t2) {
  const D3DXVECTOR3* triangle[3] = {&t0, &t1, &t2};
  for (const D3DXVECTOR3* t : triangle) {
    if (a.x <= t->x && t->x <= b.x && a.y <= t->y && t->y <= c.y) return true;
  }
  const D3DXVECTOR3* corners[4] = {&a, &b, &c, &d};
  for (const D3DXVECTOR3* corner : corners) {
    if (PointInTriangle2D(*corner, t0, t1, t2)) return true;
  }
  const D3DXVECTOR3* rectEdges[4][2] = {{&a, &b}, {&b, &d}, {&c, &d}, {&c, &a}};
  const D3DXVECTOR3* triEdges[3][2] = {{&t0, &t1}, {&t1, &t2}, {&t2, &t0}};
  for (const auto& r : rectEdges) {
    for (const auto& t : triEdges) {
      if (SegmentsIntersect2D(*r[0], *r[1], *t[0], *t[1])) return true;
    }
  }
  return false;
}

void CPGroundGrid::Build(const CPGroundMesh& mesh) {
  Clear();
  const std::size_t vertexCount = mesh.vertices ? mesh.vertexCount : 0;
  const std::size_t triangleCount = mesh.indices ? mesh.indexCount / 3 : 0;
  vertices_.assign(vertexCount, PhysVec{});
  triangles_.assign(triangleCount, PhysTerrainTriangle{-1, -1, -1, 0, 0, 0});
  vertexCount_ = static_cast<std::int32_t>(vertexCount);
  triangleCount_ = static_cast<std::int32_t>(triangleCount);

  // The bounds start at 0, so they always hold the world origin.
  D3DXVECTOR3 low(0, 0, 0), high(0, 0, 0);
  const auto* bytes = static_cast<const unsigned char*>(mesh.vertices);
  const D3DXMATRIX& m = mesh.world;
  for (std::size_t i = 0; i < vertexCount; ++i) {
    float local[3];
    std::memcpy(local, bytes + i * mesh.vertexStride, sizeof local);
    const float x = local[0] * m._11 + local[1] * m._21 + local[2] * m._31 + m._41;
    const float y = local[0] * m._12 + local[1] * m._22 + local[2] * m._32 + m._42;
    const float z = local[0] * m._13 + local[1] * m._23 + local[2] * m._33 + m._43;
    vertices_[i] = PhysVec{x, y, z, 0.0f};
    low = D3DXVECTOR3(std::min(low.x, x), std::min(low.y, y), std::min(low.z, z));
    high = D3DXVECTOR3(std::max(high.x, x), std::max(high.y, y), std::max(high.z, z));
  }
  origin_ = low;
  // An extent of 100 gives 25 + 10 = 35 columns. The spare cells keep the mesh clear of the last
  // row and column, which the loops below leave unfilled.
  columns_ = static_cast<std::int32_t>(std::ceil((high.x - low.x) * 0.25f)) + kSpareCells;
  rows_ = static_cast<std::int32_t>(std::ceil((high.y - low.y) * 0.25f)) + kSpareCells;
  cells_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_),
                CPGroundCell{});

  for (std::size_t t = 0; t < triangleCount; ++t) {
    const std::int32_t index[3] = {mesh.indices[3 * t], mesh.indices[3 * t + 1],
                                   mesh.indices[3 * t + 2]};
    PhysTerrainTriangle& triangle = triangles_[t];
    // A rejected triangle keeps its slot, so ordinals still match the index list, but it is filed
    // in no cell and the queries never meet it.
    if (index[0] >= vertexCount_ || index[1] >= vertexCount_ || index[2] >= vertexCount_) {
      // A broken mesh: the library must never read past the vertex array.
      triangle = PhysTerrainTriangle{0, 0, 0, 0, kUntestedTriangle, 0};
      continue;
    }
    triangle.vertex0 = index[0];
    triangle.vertex1 = index[1];
    triangle.vertex2 = index[2];
    const D3DXVECTOR3 v[3] = {Vertex(index[0]), Vertex(index[1]), Vertex(index[2])};
    std::int32_t cmin = columns_, cmax = -1, rmin = rows_, rmax = -1;
    for (const D3DXVECTOR3& p : v) {
      std::int32_t c, r;
      CellOf(p.x, p.y, c, r);
      cmin = std::min(cmin, c);
      cmax = std::max(cmax, c);
      rmin = std::min(rmin, r);
      rmax = std::max(rmax, r);
    }
    const auto ordinal = static_cast<std::int32_t>(t);
    // The upper end is exclusive: the cells tested run from one before the smallest cell to the
    // largest.
    for (std::int32_t row = std::max(0, rmin - 1); row < std::min(rows_ - 1, rmax + 1); ++row) {
      // The start one cell early is for shared borders: a vertex at offset 12 falls in cell 3 but
      // also touches the right edge of cell 2.
      for (std::int32_t column = std::max(0, cmin - 1); column < std::min(columns_ - 1, cmax + 1);
           ++column) {
        CPGroundCell& cell = cells_[static_cast<std::size_t>(column) * rows_ + row];
        const float x0 = origin_.x + kCellSize * column, x1 = x0 + kCellSize;
        const float y0 = origin_.y + kCellSize * row, y1 = y0 + kCellSize;
        const D3DXVECTOR3 a(x0, y0, 0), b(x1, y0, 0), c(x0, y1, 0), d(x1, y1, 0);
        if (!CellHasTriangle(cell, ordinal) &&
            TriangleOverlapsRect2D(a, b, c, d, v[0], v[1], v[2])) {
          ++cell.count;
          cell.triangles.push_back(ordinal);
        }
      }
    }
  }
}

void CPGroundGrid::Clear() {
  cells_ = {};
  vertices_ = {};
  triangles_ = {};
}

// Points off the grid go to a border cell: with 35 columns an offset of 1000 gives 250, held to
// 34, while NaN fails both comparisons and ends at 0.
void CPGroundGrid::CellOf(float x, float y, std::int32_t& column, std::int32_t& row) const {
  const float c = CellIndex(x - origin_.x);
  const float r = CellIndex(y - origin_.y);
  // Compared as floats first, so a far or NaN point cannot overflow the conversion.
  column = c >= static_cast<float>(columns_ - 1) ? columns_ - 1
           : c > 0.0f                            ? static_cast<std::int32_t>(c)
                                                 : 0;
  row = r >= static_cast<float>(rows_ - 1) ? rows_ - 1
        : r > 0.0f                         ? static_cast<std::int32_t>(r)
                                           : 0;
  // Before the first Build the dimensions are 0, which makes the upper limit above -1.
  column = std::max(column, 0);
  row = std::max(row, 0);
}

const CPGroundCell& CPGroundGrid::CellAt(std::int32_t column, std::int32_t row) const {
  static const CPGroundCell kEmpty;
  // Clear leaves the dimensions as they were, so the range checks alone would let a call index an
  // empty vector.
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_ || cells_.empty()) return kEmpty;
  return cells_[static_cast<std::size_t>(column) * rows_ + row];
}

bool CPGroundGrid::CellHasTriangle(const CPGroundCell& cell, std::int32_t ordinal) {
  return std::find(cell.triangles.begin(), cell.triangles.end(), ordinal) != cell.triangles.end();
}

std::int32_t CPGroundGrid::Gather(const PhysVec& boxMin, const PhysVec& boxMax, std::int32_t* out,
                                  bool* capped) const {
  if (capped) *capped = false;
  if (cells_.empty()) return 0;
  std::int32_t listed[kQueryCells][2];
  std::int32_t listedCount = 0;
  auto list = [&](std::int32_t column, std::int32_t row) {
    if (listedCount >= kQueryCells) return;
    for (std::int32_t i = 0; i < listedCount; ++i) {
      if (listed[i][0] == column && listed[i][1] == row) return;
    }
    listed[listedCount][0] = column;
    listed[listedCount][1] = row;
    ++listedCount;
  };
  // The corners and the centre are listed before the surrounding cells, so they keep their place
  // when a large box uses up the cell limit.
  const float samples[5][2] = {{boxMin.x, boxMin.y},
                               {boxMax.x, boxMax.y},
                               {boxMin.x, boxMax.y},
                               {boxMax.x, boxMin.y},
                               {0.5f * (boxMin.x + boxMax.x), 0.5f * (boxMin.y + boxMax.y)}};
  std::int32_t cmin = columns_, cmax = -1, rmin = rows_, rmax = -1;
  for (const auto& s : samples) {
    std::int32_t c, r;
    CellOf(s[0], s[1], c, r);
    list(c, r);
    cmin = std::min(cmin, c);
    cmax = std::max(cmax, c);
    rmin = std::min(rmin, r);
    rmax = std::max(rmax, r);
  }
  // Adds a ring of one cell around the box: 7 x 3 cells become 9 x 5, exactly 45, and a bigger box
  // loses the last ones in row order. At the border the clamp folds outside cells onto the edge,
  // and list drops the repeats.
  for (std::int32_t row = rmin - 1; row <= rmax + 1 && listedCount < kQueryCells; ++row) {
    for (std::int32_t column = cmin - 1; column <= cmax + 1; ++column) {
      list(std::clamp(column, 0, columns_ - 1), std::clamp(row, 0, rows_ - 1));
    }
  }

  std::int32_t count = 0;
  for (std::int32_t i = 0; i < listedCount; ++i) {
    const CPGroundCell& cell = CellAt(listed[i][0], listed[i][1]);
    const auto size = static_cast<std::int32_t>(cell.triangles.size());
    // A cell goes in whole or not at all, unless it could never fit. With 600 ordinals held, a
    // cell of 450 ends the gathering at 600, while one of 1200 lends 399 and ends it at 999. Later
    // cells are not tried, even small ones.
    if (count + size >= kGatherCapacity) {
      // A cell that alone overflows the list still lends what fits, rather than nothing.
      if (size >= kGatherCapacity) {
        const std::int32_t room = kGatherCapacity - 1 - count;
        std::copy_n(cell.triangles.begin(), room, out + count);
        count += room;
      }
      if (capped) *capped = true;
      break;
    }
    std::copy(cell.triangles.begin(), cell.triangles.end(), out + count);
    count += size;
  }
  return count;
}

// The result is a vertex's own height, not interpolated across the triangle. Distance is taken in
// all three axes, so where one road passes over another p.z helps decide which one answers.
float CPGroundGrid::GroundHeight(const D3DXVECTOR3& p) const {
  if (cells_.empty()) return 0.0f;
  std::int32_t column, row;
  CellOf(p.x, p.y, column, row);
  const CPGroundCell& cell = CellAt(column, row);
  float best = 1000.0f;
  float height = 0.0f;
  for (std::int32_t ordinal : cell.triangles) {
    const PhysTerrainTriangle& t = triangles_[static_cast<std::size_t>(ordinal)];
    for (std::int32_t index : {t.vertex0, t.vertex1, t.vertex2}) {
      const D3DXVECTOR3 v = Vertex(index);
      const D3DXVECTOR3 d = v - p;
      const float square = D3DXVec3LengthSq(&d);
      const float distance = square < 1e-6f ? 0.0f : std::sqrt(square);
      if (distance < best) {
        best = distance;
        height = v.z;
      }
    }
  }
  return height;
}

// There is no range check: the index must come from a triangle that Build accepted, as those of
// the filed triangles do.
D3DXVECTOR3 CPGroundGrid::Vertex(std::int32_t index) const {
  const PhysVec& v = vertices_[static_cast<std::size_t>(index)];
  return D3DXVECTOR3(v.x, v.y, v.z);
}
