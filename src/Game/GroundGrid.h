#pragma once
// The static ground of a race: the road collision mesh as a triangle soup in world space, indexed
// by a uniform grid of 4 x 4 unit cells in x and y. It answers the physics library's terrain query
// (the triangles near a body) and the ground height under a point. The vertex and triangle arrays
// are in the library's record layouts (16-byte vertices, 24-byte triangles), which the shadow
// projection reads as well.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Physics/Physics.h"
#include "Platform/Math/D3DMath.h"

// A collision mesh as the grid reads it: vertex positions at the start of each vertex record,
// 16-bit triangle-list indices and the owner object's world matrix.
struct CPGroundMesh {
  const void* vertices = nullptr;
  std::size_t vertexStride = 48;
  std::size_t vertexCount = 0;
  const std::uint16_t* indices = nullptr;
  std::size_t indexCount = 0;
  D3DXMATRIX world;
};

// A visual that can lend its mesh to the ground grid (the road's render object).
class CPGroundMeshSource {
 public:
  // False when the visual has no mesh; the view stays valid until the visual changes.
  virtual bool GetGroundMesh(CPGroundMesh& mesh) = 0;

 protected:
  ~CPGroundMeshSource() = default;
};

struct CPGroundCell {
  std::int32_t count = 0;
  std::vector<std::int32_t> triangles;
};

// The plane predicates of the build, on x and y.
// 0 left of s->e, 1 right, 3 behind s, 2 beyond e, 5 at s, 6 at e, 4 between.
std::int32_t ClassifyPoint2D(const D3DXVECTOR3& p, const D3DXVECTOR3& s, const D3DXVECTOR3& e);
// Inside or on the triangle, whatever its winding.
bool PointInTriangle2D(const D3DXVECTOR3& p, const D3DXVECTOR3& t0, const D3DXVECTOR3& t1,
                       const D3DXVECTOR3& t2);
// The ends count as intersecting; parallel segments never do.
bool SegmentsIntersect2D(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3,
                         const D3DXVECTOR3& p4);
// Rectangle corners a (min, min), b (max, min), c (min, max), d (max, max).
bool TriangleOverlapsRect2D(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                            const D3DXVECTOR3& d, const D3DXVECTOR3& t0, const D3DXVECTOR3& t1,
                            const D3DXVECTOR3& t2);

class CPGroundGrid {
 public:
  static constexpr float kCellSize = 4.0f;
  static constexpr std::int32_t kSpareCells = 10;
  // Room of a body's gathered list; at most kGatherCapacity - 1 ordinals are gathered.
  static constexpr std::int32_t kGatherCapacity = 1000;
  // Cells one query looks at, at most.
  static constexpr std::int32_t kQueryCells = 45;

  // Replaces the grid with the mesh's triangles. Indices beyond the vertices are never tested,
  // and a tail of fewer than three indices is dropped.
  void Build(const CPGroundMesh& mesh);
  // Frees the arrays and the cells; the counts keep their values.
  void Clear();

  void CellOf(float x, float y, std::int32_t& column, std::int32_t& row) const;
  const CPGroundCell& CellAt(std::int32_t column, std::int32_t row) const;
  static bool CellHasTriangle(const CPGroundCell& cell, std::int32_t ordinal);

  // The triangle ordinals of the cells around the box, in cell order, duplicates kept; returns
  // the count (below kGatherCapacity). Writes nothing beyond out[kGatherCapacity - 2]. `capped`
  // tells whether cells were left out for want of room.
  std::int32_t Gather(const PhysVec& boxMin, const PhysVec& boxMax, std::int32_t* out,
                      bool* capped = nullptr) const;
  // The z of the nearest vertex listed in p's cell, within 1000 units; 0 when there is none.
  float GroundHeight(const D3DXVECTOR3& p) const;

  bool HasCells() const { return !cells_.empty(); }
  D3DXVECTOR3 Origin() const { return origin_; }
  std::int32_t Columns() const { return columns_; }
  std::int32_t Rows() const { return rows_; }
  PhysVec* Vertices() { return vertices_.data(); }
  PhysTerrainTriangle* Triangles() { return triangles_.data(); }
  const std::vector<PhysVec>& VertexArray() const { return vertices_; }
  const std::vector<PhysTerrainTriangle>& TriangleArray() const { return triangles_; }
  std::int32_t VertexCount() const { return vertexCount_; }
  std::int32_t TriangleCount() const { return triangleCount_; }

 private:
  D3DXVECTOR3 Vertex(std::int32_t index) const;

  D3DXVECTOR3 origin_{0, 0, 0};
  std::int32_t columns_ = 0;
  std::int32_t rows_ = 0;
  std::vector<CPGroundCell> cells_;  // column-major: column * rows_ + row
  std::vector<PhysVec> vertices_;
  std::vector<PhysTerrainTriangle> triangles_;
  std::int32_t vertexCount_ = 0;
  std::int32_t triangleCount_ = 0;
};
