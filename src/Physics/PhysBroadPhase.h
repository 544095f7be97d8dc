#pragma once
// Sweep and prune over the world axes: sorted end-point lists re-sorted by insertion every step,
// a packed pair-state table of axis bits, and overlap pair records for pairs overlapping on all
// axes.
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

// Snapshot entries copied in one order, one array per axis side (min x, y, z, max x, y, z).
struct PhysBroadRun {
  PhysArray<float> storage[6];
  PhysArray<int32_t> globalStorage;
  PhysArray<int32_t> positionStorage;
  float* bounds[6] = {};
  int32_t* global = nullptr;
  int32_t* position = nullptr;  // in the snapshot
  int count = 0;
  int firstParticle = 0;  // entries from here on are particles
};

// A pair of a new body whose boxes overlap on every axis: the body that makes its record (the
// later one to enter) and the other, by snapshot position.
struct PhysBroadFullPair {
  int32_t writerOrder = 0;
  int32_t writerPosition = 0;
  int32_t partnerPosition = 0;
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
  // Pair-state access for tests and checks: the axis bits and the record of a pair (null when
  // none).
  uint8_t PairBits(const PhysBodyBase* a, const PhysBodyBase* b) const;
  PhysOverlapPair* PairRecord(const PhysBodyBase* a, const PhysBodyBase* b) const;
  int QueueCount() const { return queue_.Count(); }

  PhysTriangleTree staticMesh;

 private:
  size_t PairIndex(int globalA, int globalB) const;
  bool IsParticleIndex(int globalIndex) const { return globalIndex >= nonParticleCount_; }
  void TogglePair(PhysBodyBase* a, PhysBodyBase* b, int axisBit);
  PhysOverlapPair* TakePair(PhysBodyBase* first, PhysBodyBase* second);
  void ReleasePairAt(size_t index);
  void SortAxis(PhysBroadAxis& axis);
  bool TakeEndPoints(PhysBodyBase* body);
  void InsertEndPoint(PhysBroadAxis& axis, PhysEndPoint* e, PhysEndPoint* start);
  void MergeEndPoints(PhysBroadAxis& axis, int batchCount);
  void SetBatchPairs(int batchCount);
  bool WriteBatchBits();
  void TakeDirectPair(PhysBodyBase* n, PhysBodyBase* o);
  void FillRun(PhysBroadRun& run, const PhysArray<int>& positions);
  static bool InitRun(PhysBroadRun& run, PhysAllocator* allocator, int capacity);
  static void ReleaseRun(PhysBroadRun& run);
  void InsertBatch();

  PhysSimulator* simulator_ = nullptr;
  PhysAllocator* allocator_ = nullptr;
  int axisMask_ = 0;
  int nonParticleCount_ = 0;
  int particleCount_ = 0;
  bool built_ = false;
  // Packed pair state: one byte of axis bits and a record number (index + 1, 0 for none) per pair.
  size_t pairEntryCount_ = 0;
  uint8_t* pairBits_ = nullptr;
  uint32_t* pairRecords_ = nullptr;
  PhysArray<PhysQueuedBody> queue_;
  // Scratch of one Update's insertions, sized once at Init.
  PhysArray<PhysQueuedBody> batch_;
  PhysArray<PhysEndPoint*> newEndPoints_;
  PhysArray<PhysBroadSnapshotEntry> snapshot_;
  PhysArray<uint8_t> snapshotBits_;
  PhysArray<float> snapshotBounds_;
  PhysArray<int> byGlobal_;     // snapshot entries with end points, by global index
  PhysArray<int> newByGlobal_;  // the new ones among them
  PhysBroadRun allRun_;
  PhysBroadRun newRun_;
  PhysArray<PhysBroadFullPair> fullPairs_;
  PhysPool<PhysBroadPhaseHandle> handles_;
  PhysList<PhysBroadPhaseHandle> handleList_;
  PhysPool<PhysOverlapPair> pairs_;
  PhysList<PhysOverlapPair> activePairs_;
  PhysBroadAxis axes_[3];
};

}  // namespace physics_internal
