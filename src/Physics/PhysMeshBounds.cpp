#include "Physics/PhysMeshBounds.h"

#include <climits>
#include <cmath>
#include <limits>

#include "Physics/PhysGeometry.h"

namespace physics_internal {

bool& PhysMeshBoundsEnabled() {
  static bool enabled = true;
  return enabled;
}

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Entry boxes are widened by this share of their largest coordinate, plus as much again: the
// triangle tests round, and no entry they would count may be left out.
constexpr float kMargin = 1e-4f;

PhysBounds EmptyBounds() {
  PhysBounds b;
  b.lo = PhysVec{kInfinity, kInfinity, kInfinity, 0.0f};
  b.hi = PhysVec{-kInfinity, -kInfinity, -kInfinity, 0.0f};
  return b;
}

void Widen(PhysBounds& b, const PhysBounds& o) {
  b.lo.x = o.lo.x < b.lo.x ? o.lo.x : b.lo.x;
  b.lo.y = o.lo.y < b.lo.y ? o.lo.y : b.lo.y;
  b.lo.z = o.lo.z < b.lo.z ? o.lo.z : b.lo.z;
  b.hi.x = o.hi.x > b.hi.x ? o.hi.x : b.hi.x;
  b.hi.y = o.hi.y > b.hi.y ? o.hi.y : b.hi.y;
  b.hi.z = o.hi.z > b.hi.z ? o.hi.z : b.hi.z;
}

float Least(float a, float b, float c) {
  const float ab = a < b ? a : b;
  return ab < c ? ab : c;
}
float Most(float a, float b, float c) {
  const float ab = a > b ? a : b;
  return ab > c ? ab : c;
}

PhysBounds TriangleBounds(const PhysVec& a, const PhysVec& b, const PhysVec& c) {
  PhysBounds r;
  // A broken vertex (NaN or infinite: the sum minus itself is then NaN) meets every query: its
  // test decides, as it would without bounds.
  const float sum = a.x + a.y + a.z + b.x + b.y + b.z + c.x + c.y + c.z;
  if (!(sum - sum == 0.0f)) {
    r.lo = PhysVec{-kInfinity, -kInfinity, -kInfinity, 0.0f};
    r.hi = PhysVec{kInfinity, kInfinity, kInfinity, 0.0f};
    return r;
  }
  r.lo = PhysVec{Least(a.x, b.x, c.x), Least(a.y, b.y, c.y), Least(a.z, b.z, c.z), 0.0f};
  r.hi = PhysVec{Most(a.x, b.x, c.x), Most(a.y, b.y, c.y), Most(a.z, b.z, c.z), 0.0f};
  const float largest = Most(Most(-r.lo.x, -r.lo.y, -r.lo.z), Most(r.hi.x, r.hi.y, r.hi.z), 0.0f);
  const float m = kMargin * (1.0f + largest);
  r.lo = PhysVec{r.lo.x - m, r.lo.y - m, r.lo.z - m, 0.0f};
  r.hi = PhysVec{r.hi.x + m, r.hi.y + m, r.hi.z + m, 0.0f};
  return r;
}

}  // namespace

void PhysMeshBounds::Release() {
  if (allocator_) {
    if (entries_) allocator_->Free(entries_);
    if (runs_) allocator_->Free(runs_);
  }
  entries_ = runs_ = nullptr;
  capacity_ = count_ = runCount_ = 0;
}

bool PhysMeshBounds::Reserve(int count) {
  if (count <= capacity_) return true;
  if (!allocator_) return false;
  int next = capacity_ > 0 ? capacity_ : 256;
  while (next < count) next = next > INT_MAX / 2 ? count : next * 2;
  const size_t runCount = static_cast<size_t>(next / kRunLength + 1);
  auto* entries = static_cast<PhysBounds*>(allocator_->Alloc(sizeof(PhysBounds) * next));
  auto* runs = static_cast<PhysBounds*>(allocator_->Alloc(sizeof(PhysBounds) * runCount));
  if (!entries || !runs) {
    if (entries) allocator_->Free(entries);
    if (runs) allocator_->Free(runs);
    return false;
  }
  Release();
  entries_ = entries;
  runs_ = runs;
  capacity_ = next;
  return true;
}

bool PhysMeshBounds::Build(const PhysGeometry& mesh) {
  count_ = runCount_ = 0;
  hasCornerTriangles_ = false;
  if (!mesh.meshIndexBegin || !mesh.meshTriangles || !mesh.meshVertices ||
      mesh.meshIndexEnd <= mesh.meshIndexBegin)
    return true;
  const ptrdiff_t length = mesh.meshIndexEnd - mesh.meshIndexBegin;
  if (length > INT_MAX / 2 || !Reserve(static_cast<int>(length))) return false;
  count_ = static_cast<int>(length);
  runCount_ = (count_ + kRunLength - 1) / kRunLength;
  for (int run = 0; run < runCount_; ++run) runs_[run] = EmptyBounds();
  for (int i = 0; i < count_; ++i) {
    const PhysTerrainTriangle* tri = PhysMeshTriangle(mesh, mesh.meshIndexBegin[i]);
    if (!tri) {
      entries_[i] = EmptyBounds();
      continue;
    }
    if (tri->kind == kPhysTriangleBoxCorners) hasCornerTriangles_ = true;
    entries_[i] = TriangleBounds(mesh.meshVertices[tri->vertex0], mesh.meshVertices[tri->vertex1],
                                 mesh.meshVertices[tri->vertex2]);
    Widen(runs_[i / kRunLength], entries_[i]);
  }
  return true;
}

}  // namespace physics_internal
