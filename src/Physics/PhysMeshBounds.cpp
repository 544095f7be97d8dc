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
  if (allocator_ && block_) allocator_->Free(block_);
  block_ = nullptr;
  bounds_ = firstRuns_ = lastRuns_ = nullptr;
  firstEntry_ = lastEntry_ = byLast_ = slotOfEntry_ = tableKeys_ = tableSlots_ = nullptr;
  capacity_ = distinct_ = tableMask_ = 0;
}

bool PhysMeshBounds::Reserve(int count) {
  if (count <= capacity_) return true;
  if (!allocator_) return false;
  int next = capacity_ > 0 ? capacity_ : 256;
  while (next < count) next = next > INT_MAX / 8 ? count : next * 2;
  if (next > INT_MAX / 8) return false;
  // The table stays at most half full.
  int table = 1;
  while (table < 2 * next) table *= 2;
  const size_t n = static_cast<size_t>(next);
  const size_t runs = n / kRunLength + 1;
  // One block: the boxes first (the widest alignment), then the integer arrays.
  const size_t boundsBytes = sizeof(PhysBounds) * (n + 2 * runs);
  const size_t intCount = 4 * n + 2 * static_cast<size_t>(table);
  auto* block =
      static_cast<unsigned char*>(allocator_->Alloc(boundsBytes + sizeof(int) * intCount));
  if (!block) return false;
  Release();
  block_ = block;
  bounds_ = reinterpret_cast<PhysBounds*>(block);
  firstRuns_ = bounds_ + n;
  lastRuns_ = firstRuns_ + runs;
  int* ints = reinterpret_cast<int*>(block + boundsBytes);
  firstEntry_ = ints;
  lastEntry_ = firstEntry_ + n;
  byLast_ = lastEntry_ + n;
  slotOfEntry_ = byLast_ + n;
  tableKeys_ = slotOfEntry_ + n;
  tableSlots_ = tableKeys_ + table;
  tableMask_ = table - 1;
  capacity_ = next;
  return true;
}

// The slot of a triangle number, made when the number is new.
int PhysMeshBounds::SlotOf(int triangle, int entry) {
  unsigned h = (static_cast<unsigned>(triangle) * 2654435761u) & static_cast<unsigned>(tableMask_);
  while (tableKeys_[h] >= 0) {
    if (tableKeys_[h] == triangle) return tableSlots_[h];
    h = (h + 1) & static_cast<unsigned>(tableMask_);
  }
  const int slot = distinct_++;
  tableKeys_[h] = triangle;
  tableSlots_[h] = slot;
  firstEntry_[slot] = entry;
  return slot;
}

bool PhysMeshBounds::Build(const PhysGeometry& mesh) {
  distinct_ = 0;
  hasCornerTriangles_ = false;
  if (!mesh.meshIndexBegin || !mesh.meshTriangles || !mesh.meshVertices ||
      mesh.meshIndexEnd <= mesh.meshIndexBegin)
    return true;
  const ptrdiff_t length = mesh.meshIndexEnd - mesh.meshIndexBegin;
  if (length > INT_MAX / 8 || !Reserve(static_cast<int>(length))) return false;
  const int count = static_cast<int>(length);
  for (int i = 0; i <= tableMask_; ++i) tableKeys_[i] = -1;
  for (int i = 0; i < count; ++i) {
    const int number = mesh.meshIndexBegin[i];
    const PhysTerrainTriangle* tri = PhysMeshTriangle(mesh, number);
    if (!tri) {
      slotOfEntry_[i] = -1;
      continue;
    }
    const int before = distinct_;
    const int slot = SlotOf(number, i);
    slotOfEntry_[i] = slot;
    lastEntry_[slot] = i;
    if (slot < before) continue;
    if (tri->kind == kPhysTriangleBoxCorners) hasCornerTriangles_ = true;
    bounds_[slot] = TriangleBounds(mesh.meshVertices[tri->vertex0], mesh.meshVertices[tri->vertex1],
                                   mesh.meshVertices[tri->vertex2]);
  }
  // The last entries in list order: a triangle's last entry is where a walk from the end first
  // meets it.
  int k = distinct_;
  for (int i = count - 1; i >= 0; --i) {
    const int slot = slotOfEntry_[i];
    if (slot >= 0 && lastEntry_[slot] == i) byLast_[--k] = slot;
  }
  for (int run = 0; run * kRunLength < distinct_; ++run) {
    firstRuns_[run] = EmptyBounds();
    lastRuns_[run] = EmptyBounds();
  }
  for (int u = 0; u < distinct_; ++u) {
    Widen(firstRuns_[u / kRunLength], bounds_[u]);
    Widen(lastRuns_[u / kRunLength], bounds_[byLast_[u]]);
  }
  return true;
}

}  // namespace physics_internal
