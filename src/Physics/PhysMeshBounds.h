#pragma once
// Bounds of a terrain mesh's index list, built once per terrain query and shared by every shape and
// sensor test of the queried body: one box per entry and one per run of consecutive entries. A
// test visits, in index-list order, only the entries whose box meets its own, so its results are
// those of walking the whole list. The arrays grow only when a list is longer than any before.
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

  // Calls visit(entry) for each entry, in list order, whose box meets the query box.
  template <class Visit>
  void ForEach(const PhysBounds& query, Visit&& visit) const {
    for (int run = 0; run < runCount_; ++run) {
      if (!runs_[run].Meets(query)) continue;
      const int end =
          run * kRunLength + kRunLength < count_ ? run * kRunLength + kRunLength : count_;
      for (int i = run * kRunLength; i < end; ++i)
        if (entries_[i].Meets(query)) visit(i);
    }
  }

 private:
  bool Reserve(int count);

  PhysAllocator* allocator_ = nullptr;
  PhysBounds* entries_ = nullptr;
  PhysBounds* runs_ = nullptr;
  int capacity_ = 0;
  int count_ = 0;
  int runCount_ = 0;
  bool hasCornerTriangles_ = false;
};

// Whether simulators build the bounds; off only in tests that compare against walking the list.
bool& PhysMeshBoundsEnabled();

}  // namespace physics_internal
