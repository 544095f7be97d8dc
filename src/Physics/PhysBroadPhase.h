#pragma once
// Sweep and prune over the world axes: sorted end-point lists re-sorted by insertion every step,
// and overlap pair records for pairs overlapping on all axes. Whether two boxes overlap on an axis
// is read from their end points' ranks in that axis's list, so no state is kept per pair of bodies.
#include "Physics/PhysForward.h"
#include <cstdint>

#include "Physics/PhysPool.h"
#include "Physics/Physics.h"

namespace physics_internal {

class PhysBodyBase;
class PhysSimulator;

enum PhysEndKind : int32_t {
  kPhysEndMin = 0,
  kPhysEndMax = 1,
};

struct PhysEndPoint {
  PhysEndKind kind = kPhysEndMin;
  float value = 0.0f;
  PhysBodyBase* body = nullptr;
  PhysEndPoint* next = nullptr;
  PhysEndPoint* prev = nullptr;
  void* ownerList = nullptr;
  bool used = false;
  int32_t rank = 0;  // rises along the sorted list (gaps allowed)
};

struct PhysBroadPhaseHandle {
  PhysBodyBase* body = nullptr;
  int32_t batchOrder = -1;  // place among the bodies inserted by the running Update, else -1
  PhysBroadPhaseHandle* next = nullptr;
  PhysBroadPhaseHandle* prev = nullptr;
  void* ownerList = nullptr;
  bool used = false;
};

struct PhysOverlapPair {
  PhysBodyBase* first = nullptr;
  PhysBodyBase* second = nullptr;
  PhysOverlapPair* next = nullptr;
  PhysOverlapPair* prev = nullptr;
  void* ownerList = nullptr;
  bool used = false;
};

// One body of the handle list as the direct pair state of an Update reads it.
struct PhysBroadSnapshotEntry {
  PhysBodyBase* body = nullptr;
  int32_t globalIndex = 0;
  int32_t batchOrder = -1;  // -1 for a body inserted before this Update
  bool particle = false;
};

// A pair of a new body whose boxes overlap on every axis: the body that makes its record (the
// later one to enter) and the other, by snapshot position.
struct PhysBroadFullPair {
  int32_t writerOrder = 0;
  int32_t writerPosition = 0;
  int32_t partnerPosition = 0;
};

// A new end point and the keys that order it among the others of its batch.
struct PhysMergeKey {
  float key = 0.0f;
  PhysEndKind kind = kPhysEndMin;
  int32_t order = 0;
  PhysEndPoint* endPoint = nullptr;
};

struct PhysQueuedBody {
  PhysBodyBase* body = nullptr;
  PhysBodyBase* hint = nullptr;
};

struct PhysBroadAxis {
  int index = 0;
  int bit = 0;
  PhysPool<PhysEndPoint> endPoints;
  PhysList<PhysEndPoint> sorted;  // ascending from the head
};

// The simulator's own static triangle mesh and its four-way box tree; empty unless filled by its
// owner.
struct PhysTriangleTreeNode {
  int32_t index = 0;
  int32_t children[4] = {-1, -1, -1, -1};
  PhysVec boxMin;
  PhysVec boxMax;
  const int32_t* triangles = nullptr;
  int32_t triangleCount = 0;
};

struct PhysTriangleTree {
  const PhysVec* vertices = nullptr;
  const PhysTerrainTriangle* triangles = nullptr;
  const PhysTriangleTreeNode* nodes = nullptr;
  int32_t nodeCount = 0;
  int32_t root = -1;

  // Appends the index of every leaf whose box meets the query box.
  void Query(int node, const PhysVec& boxMin, const PhysVec& boxMax, PhysArray<int>& results,
             int depth = 0) const;
};

// The record number (index + 1) of each pair that has a record, by pair index: open addressing
// sized from the pair capacity, so it grows with the pairs that can exist rather than with the
// square of the body count. Taking and dropping never allocate.
class PhysPairRecordMap {
 public:
  bool Init(PhysAllocator* allocator, int pairCapacity);
  void Release();
  uint32_t Find(size_t key) const;  // 0 when the pair has no record
  void Set(size_t key, uint32_t record);
  uint32_t Take(size_t key);  // removes the entry; returns its record (0 when none)

 private:
  struct Slot {
    uint64_t key;
    uint32_t record;  // 0: empty
  };
  size_t Home(size_t key) const {
    return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  PhysAllocator* allocator_ = nullptr;
  Slot* slots_ = nullptr;
  size_t mask_ = 0;
  int shift_ = 64;
};

// Up to this many bodies new in one Update walk into the axis lists one by one; more are merged.
inline constexpr int kPhysBroadWalkLimit = 8;

class PhysBroadPhase {
 public:
  // False when any block cannot be allocated (the caller releases what was built).
  bool Init(PhysSimulator* simulator, PhysAllocator* allocator, int axisMask, int nonParticleCount,
            int particleCount, int pairCapacity);
  void Release();

  void AddBody(PhysBodyBase* body, PhysBodyBase* hint);
  void RemoveBody(PhysBodyBase* body);
  void ForgetQueued(const PhysBodyBase* body);
  void Update();

  PhysList<PhysOverlapPair>& ActivePairs() { return activePairs_; }
  const PhysList<PhysEndPoint>& AxisList(int axis) const { return axes_[axis].sorted; }
  int AxisMask() const { return axisMask_; }
  bool IsBuilt() const { return built_; }
  // Pair-state access for tests and checks: the axes on which the two boxes overlap in the lists'
  // order, and the record of a pair (null when none).
  uint8_t PairBits(const PhysBodyBase* a, const PhysBodyBase* b) const;
  PhysOverlapPair* PairRecord(const PhysBodyBase* a, const PhysBodyBase* b) const;
  int QueueCount() const { return queue_.Count(); }

  PhysTriangleTree staticMesh;

 private:
  size_t PairIndex(int globalA, int globalB) const;
  bool IsParticleIndex(int globalIndex) const { return globalIndex >= nonParticleCount_; }
  uint8_t AxisBits(const PhysBodyBase* a, const PhysBodyBase* b, int skipBit) const;
  void TogglePair(PhysBodyBase* a, PhysBodyBase* b, int axisBit, bool nowOverlapping);
  PhysOverlapPair* TakePair(PhysBodyBase* first, PhysBodyBase* second);
  void ReleasePairAt(size_t index);
  void SortAxis(PhysBroadAxis& axis);
  bool TakeEndPoints(PhysBodyBase* body);
  void InsertEndPoint(PhysBroadAxis& axis, PhysEndPoint* e, PhysEndPoint* start);
  void MergeEndPoints(PhysBroadAxis& axis, int batchCount);
  void SetBatchPairs(int batchCount);
  bool GatherFullPairs();
  static void Renumber(PhysBroadAxis& axis);
  void TakeDirectPair(PhysBodyBase* n, PhysBodyBase* o);
  void InsertBatch();

  PhysSimulator* simulator_ = nullptr;
  PhysAllocator* allocator_ = nullptr;
  int axisMask_ = 0;
  int nonParticleCount_ = 0;
  int particleCount_ = 0;
  bool built_ = false;
  PhysPairRecordMap pairRecords_;
  PhysArray<PhysQueuedBody> queue_;
  // Scratch of one Update's insertions, sized once at Init.
  PhysArray<PhysQueuedBody> batch_;
  PhysArray<PhysMergeKey> newEndPoints_;
  PhysArray<PhysBroadSnapshotEntry> snapshot_;
  PhysArray<uint8_t> snapshotBits_;
  PhysArray<float> snapshotBounds_;
  PhysArray<int> sweepOrder_;  // snapshot entries with end points, by their lower bound
  PhysArray<int> sweepActive_;
  PhysArray<PhysBroadFullPair> fullPairs_;
  PhysPool<PhysBroadPhaseHandle> handles_;
  PhysList<PhysBroadPhaseHandle> handleList_;
  PhysPool<PhysOverlapPair> pairs_;
  PhysList<PhysOverlapPair> activePairs_;
  PhysBroadAxis axes_[3];
};

}  // namespace physics_internal
