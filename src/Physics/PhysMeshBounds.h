#pragma once
// Bounds of a terrain mesh's index list, built once per terrain query and shared by every shape and
// sensor test of the queried body. A list may name a triangle more than once (a triangle in several
// cells of the caller's grid); a test of the same triangle gives the same result each time, so
// contacts (the deepest wins, the earlier on ties) need only each triangle's first entry and
// sensors (the last crossed wins) only its last. Each distinct triangle gets one box, and runs of
// consecutive ones a box each; a test visits only the triangles whose box meets its own, so its
// results are those of walking the whole list. The arrays grow only when a list is longer than any
// before.
#include "Physics/PhysForward.h"
#include <cstdint>

#include "Physics/Physics.h"

namespace physics_internal {

class PhysGeometry;

struct PhysBounds {
  PhysVec lo;
  PhysVec hi;
  // NaN bounds never separate, so an entry with a broken vertex reaches its test.
  bool Meets(const PhysBounds& o) const {
    return !(lo.x > o.hi.x || hi.x < o.lo.x || lo.y > o.hi.y || hi.y < o.lo.y || lo.z > o.hi.z ||
             hi.z < o.lo.z);
  }
};

// Shorter lists are walked whole by bodies without sensors.
inline constexpr int kPhysMeshBoundsMinimum = 32;

class PhysMeshBounds {
 public:
  static constexpr int kRunLength = 8;

  PhysMeshBounds() = default;
  PhysMeshBounds(const PhysMeshBounds&) = delete;
  PhysMeshBounds& operator=(const PhysMeshBounds&) = delete;
  ~PhysMeshBounds() { Release(); }
  void Init(PhysAllocator* allocator) { allocator_ = allocator; }
  void Release();
  // False when the storage cannot grow: callers then walk the whole list.
  bool Build(const PhysGeometry& mesh);
  bool HasCornerTriangles() const { return hasCornerTriangles_; }

  // Calls visit(entry) with each distinct triangle's first entry, in list order, when its box
  // meets the query box.
  template <class Visit>
  void ForEachFirst(const PhysBounds& query, Visit&& visit) const {
    for (int run = 0; run < distinct_; run += kRunLength) {
      if (!firstRuns_[run / kRunLength].Meets(query)) continue;
      const int end = run + kRunLength < distinct_ ? run + kRunLength : distinct_;
      for (int u = run; u < end; ++u)
        if (bounds_[u].Meets(query)) visit(firstEntry_[u]);
    }
  }

  // Calls found(entry) with each distinct triangle's last entry, from the end of the list back,
  // when its box meets the query box, until found returns true.
  template <class Found>
  void FindLast(const PhysBounds& query, Found&& found) const {
    for (int run = (distinct_ - 1) / kRunLength * kRunLength; run >= 0; run -= kRunLength) {
      if (!lastRuns_[run / kRunLength].Meets(query)) continue;
      const int end = run + kRunLength < distinct_ ? run + kRunLength : distinct_;
      for (int k = end - 1; k >= run; --k) {
        const int u = byLast_[k];
        if (bounds_[u].Meets(query) && found(lastEntry_[u])) return;
      }
    }
  }

 private:
  bool Reserve(int count);
  int SlotOf(int triangle, int entry);

  PhysAllocator* allocator_ = nullptr;
  void* block_ = nullptr;
  // Per distinct triangle, in order of first entry.
  PhysBounds* bounds_ = nullptr;
  int* firstEntry_ = nullptr;
  int* lastEntry_ = nullptr;
  // Distinct triangles in order of last entry, and the runs' boxes of both orders.
  int* byLast_ = nullptr;
  PhysBounds* firstRuns_ = nullptr;
  PhysBounds* lastRuns_ = nullptr;
  // Per entry: its triangle's slot, -1 for an entry no test reaches.
  int* slotOfEntry_ = nullptr;
  // Open-addressed triangle number -> slot, -1 free.
  int* tableKeys_ = nullptr;
  int* tableSlots_ = nullptr;
  int tableMask_ = 0;
  int capacity_ = 0;
  int distinct_ = 0;
  bool hasCornerTriangles_ = false;
};

// Whether simulators build the bounds; off only in tests that compare against walking the list.
bool& PhysMeshBoundsEnabled();

}  // namespace physics_internal
