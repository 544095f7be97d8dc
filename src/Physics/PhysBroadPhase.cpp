#include "Physics/PhysBroadPhase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "Physics/PhysBody.h"
#include "Physics/PhysSimulator.h"

namespace physics_internal {

namespace {

// Pair order of a directly made record: rigid body, then particle, then animated body.
int PairRank(const PhysBodyBase* b) {
  if (!b->isRigid) return 2;
  return static_cast<const PhysRigidBody*>(b)->isParticle ? 1 : 0;
}

float PhysCompOf(const PhysVec& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

bool HasEndPoints(const PhysBodyBase* b) {
  return b->minEndPoints[0] || b->minEndPoints[1] || b->minEndPoints[2];
}

}  // namespace

bool PhysPairRecordMap::Init(PhysAllocator* allocator, int pairCapacity) {
  allocator_ = allocator;
  // At most half full, so probes stay short.
  size_t size = 16;
  shift_ = 60;
  while (size < 2 * static_cast<size_t>(pairCapacity > 0 ? pairCapacity : 0)) {
    size *= 2;
    --shift_;
  }
  slots_ = static_cast<Slot*>(PhysAllocZeroed(allocator, size * sizeof(Slot)));
  if (!slots_) return false;
  mask_ = size - 1;
  return true;
}

void PhysPairRecordMap::Release() {
  if (slots_) allocator_->Free(slots_);
  slots_ = nullptr;
  mask_ = 0;
}

uint32_t PhysPairRecordMap::Find(size_t key) const {
  if (!slots_) return 0;
  for (size_t i = Home(key);; i = (i + 1) & mask_) {
    if (!slots_[i].record) return 0;
    if (slots_[i].key == key) return slots_[i].record;
  }
}

void PhysPairRecordMap::Set(size_t key, uint32_t record) {
  if (!slots_ || !record) return;
  for (size_t i = Home(key);; i = (i + 1) & mask_) {
    if (!slots_[i].record || slots_[i].key == key) {
      slots_[i] = Slot{key, record};
      return;
    }
  }
}

uint32_t PhysPairRecordMap::Take(size_t key) {
  if (!slots_) return 0;
  size_t i = Home(key);
  while (slots_[i].record && slots_[i].key != key) i = (i + 1) & mask_;
  const uint32_t record = slots_[i].record;
  if (!record) return 0;
  // Backward-shift deletion: pull later entries of the probe run into the hole.
  for (size_t j = (i + 1) & mask_; slots_[j].record; j = (j + 1) & mask_) {
    const size_t home = Home(slots_[j].key);
    // Move j into the hole unless its home lies cyclically in (i, j].
    if (((j - home) & mask_) >= ((j - i) & mask_)) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = Slot{0, 0};
  return record;
}

bool PhysBroadPhase::Init(PhysSimulator* simulator, PhysAllocator* allocator, int axisMask,
                          int nonParticleCount, int particleCount, int pairCapacity) {
  simulator_ = simulator;
  allocator_ = allocator;
  axisMask_ = axisMask & 7;
  nonParticleCount_ = nonParticleCount > 0 ? nonParticleCount : 0;
  particleCount_ = particleCount > 0 ? particleCount : 0;
  const int bodies = nonParticleCount_ + particleCount_;
  if (!pairRecords_.Init(allocator, pairCapacity)) return false;
  if (!queue_.Init(allocator, bodies, 0)) return false;
  if (!batch_.Init(allocator, bodies, 0)) return false;
  if (!newEndPoints_.Init(allocator, 2 * bodies, 0)) return false;
  if (!snapshot_.Init(allocator, bodies, 0)) return false;
  if (!snapshotBits_.Init(allocator, bodies, 0)) return false;
  if (!snapshotBounds_.Init(allocator, 6 * bodies, 0)) return false;
  if (!sweepOrder_.Init(allocator, bodies, 0)) return false;
  if (!sweepActive_.Init(allocator, bodies, 0)) return false;
  // Grows (doubling) when a batch has more boxes overlapping on every axis.
  if (!fullPairs_.Init(allocator, pairCapacity > 0 ? pairCapacity : 1, -1)) return false;
  if (!handles_.Init(allocator, bodies)) return false;
  if (!pairs_.Init(allocator, pairCapacity)) return false;
  for (int i = 0; i < 3; ++i) {
    axes_[i].index = i;
    axes_[i].bit = 1 << i;
    if ((axisMask_ & axes_[i].bit) && !axes_[i].endPoints.Init(allocator, 2 * bodies)) return false;
  }
  built_ = true;
  return true;
}

void PhysBroadPhase::Release() {
  pairRecords_.Release();
  queue_.Release();
  batch_.Release();
  newEndPoints_.Release();
  snapshot_.Release();
  snapshotBits_.Release();
  snapshotBounds_.Release();
  sweepOrder_.Release();
  sweepActive_.Release();
  fullPairs_.Release();
  handles_.Release();
  pairs_.Release();
  for (PhysBroadAxis& axis : axes_) {
    axis.endPoints.Release();
    axis.sorted = PhysList<PhysEndPoint>{};
  }
  handleList_ = PhysList<PhysBroadPhaseHandle>{};
  activePairs_ = PhysList<PhysOverlapPair>{};
  built_ = false;
}

size_t PhysBroadPhase::PairIndex(int globalA, int globalB) const {
  size_t lo = static_cast<size_t>(globalA < globalB ? globalA : globalB);
  size_t hi = static_cast<size_t>(globalA < globalB ? globalB : globalA);
  size_t n = static_cast<size_t>(nonParticleCount_);
  if (hi < n) return hi * (hi - 1) / 2 + lo;
  return n * (n > 0 ? n - 1 : 0) / 2 + lo * static_cast<size_t>(particleCount_) + (hi - n);
}

uint8_t PhysBroadPhase::AxisBits(const PhysBodyBase* a, const PhysBodyBase* b, int skipBit) const {
  uint8_t bits = 0;
  for (const PhysBroadAxis& axis : axes_) {
    const int i = axis.index;
    if (!(axisMask_ & axis.bit) || axis.bit == skipBit) continue;
    const PhysEndPoint *aMin = a->minEndPoints[i], *aMax = a->maxEndPoints[i];
    const PhysEndPoint *bMin = b->minEndPoints[i], *bMax = b->maxEndPoints[i];
    if (!aMin || !aMax || !bMin || !bMax) continue;
    if (aMin->rank < bMax->rank && bMin->rank < aMax->rank)
      bits = static_cast<uint8_t>(bits | axis.bit);
  }
  return bits;
}

uint8_t PhysBroadPhase::PairBits(const PhysBodyBase* a, const PhysBodyBase* b) const {
  if (!built_ || a == b || (IsParticleIndex(a->globalIndex) && IsParticleIndex(b->globalIndex)))
    return 0;
  return AxisBits(a, b, 0);
}

PhysOverlapPair* PhysBroadPhase::PairRecord(const PhysBodyBase* a, const PhysBodyBase* b) const {
  if (!built_ || a == b || (IsParticleIndex(a->globalIndex) && IsParticleIndex(b->globalIndex)))
    return nullptr;
  uint32_t ref = pairRecords_.Find(PairIndex(a->globalIndex, b->globalIndex));
  return ref ? pairs_.Block() + (ref - 1) : nullptr;
}

PhysOverlapPair* PhysBroadPhase::TakePair(PhysBodyBase* first, PhysBodyBase* second) {
  if (pairs_.UsedCount() >= pairs_.Capacity()) {
    simulator_->Report("Overlap Pair buffer full. Increase buffer size.\n");
    return nullptr;
  }
  PhysOverlapPair* pair = pairs_.Take();
  pair->first = first;
  pair->second = second;
  activePairs_.PushFront(pair);
  return pair;
}

void PhysBroadPhase::ReleasePairAt(size_t index) {
  uint32_t ref = pairRecords_.Take(index);
  if (!ref) return;
  pairs_.Return(pairs_.Block() + (ref - 1));
}

void PhysBroadPhase::TogglePair(PhysBodyBase* a, PhysBodyBase* b, int axisBit,
                                bool nowOverlapping) {
  const uint8_t others = AxisBits(a, b, axisBit);
  const uint8_t old = static_cast<uint8_t>(others | (nowOverlapping ? 0 : axisBit));
  const uint8_t bits = static_cast<uint8_t>(others | (nowOverlapping ? axisBit : 0));
  const size_t index = PairIndex(a->globalIndex, b->globalIndex);
  if (old == axisMask_) {
    ReleasePairAt(index);
  } else if (bits == axisMask_ &&
             simulator_->GetResponseTable()->GetResponse(a->collisionId, b->collisionId) != 0) {
    if (PhysOverlapPair* pair = TakePair(a, b))
      pairRecords_.Set(index, static_cast<uint32_t>(pair - pairs_.Block()) + 1);
  }
}

void PhysBroadPhase::AddBody(PhysBodyBase* body, PhysBodyBase* hint) {
  if (!built_ || body->broadPhaseHandle) return;
  if (body->queueState == kPhysQueueNone && !queue_.Append(PhysQueuedBody{body, hint})) {
    // Full only after many frees between two steps: drop the emptied entries and try again.
    int kept = 0;
    for (int i = 0; i < queue_.Count(); ++i)
      if (queue_[i].body) queue_[kept++] = queue_[i];
    queue_.Truncate(kept);
    if (!queue_.Append(PhysQueuedBody{body, hint})) return;
  }
  PhysBroadPhaseHandle* handle = handles_.Take();
  if (!handle) return;
  handle->body = body;
  handleList_.PushFront(handle);
  body->broadPhaseHandle = handle;
  body->queueState = kPhysQueueQueued;
  // The end points the queued bodies will take get their memory now, not in the next step.
  for (PhysBroadAxis& axis : axes_)
    if (axisMask_ & axis.bit) axis.endPoints.Prefault(2 * queue_.Count());
}

void PhysBroadPhase::RemoveBody(PhysBodyBase* body) {
  if (!body->broadPhaseHandle) return;
  if (body->queueState == kPhysQueueQueued) body->queueState = kPhysQueueLeft;
  for (PhysBroadAxis& axis : axes_) {
    int i = axis.index;
    PhysEndPoint* ends[2] = {body->minEndPoints[i], body->maxEndPoints[i]};
    for (PhysEndPoint* e : ends)
      if (e) axis.endPoints.Return(e);  // also unlinks it from the sorted list
    body->minEndPoints[i] = body->maxEndPoints[i] = nullptr;
  }
  handles_.Return(body->broadPhaseHandle);
  body->broadPhaseHandle = nullptr;
  for (PhysOverlapPair* pair = activePairs_.head; pair;) {
    PhysOverlapPair* next = pair->next;
    if (pair->first == body || pair->second == body) {
      // The record reference must not outlive the record.
      pairRecords_.Take(PairIndex(pair->first->globalIndex, pair->second->globalIndex));
      pairs_.Return(pair);
    }
    pair = next;
  }
}

void PhysBroadPhase::ForgetQueued(const PhysBodyBase* body) {
  for (int i = 0; i < queue_.Count(); ++i)
    if (queue_[i].body == body) queue_[i].body = nullptr;
  for (int i = 0; i < queue_.Count(); ++i)
    if (queue_[i].hint == body) queue_[i].hint = nullptr;
}

void PhysBroadPhase::SortAxis(PhysBroadAxis& axis) {
  const int bit = axis.bit;
  PhysList<PhysEndPoint>& list = axis.sorted;
  PhysEndPoint* e = list.head ? list.head->next : nullptr;
  while (e) {
    PhysEndPoint* following = e->next;
    PhysEndPoint* p = e->prev;
    while (p && p->value > e->value &&
           !(e->kind == kPhysEndMax && p->kind == kPhysEndMin && p->body == e->body)) {
      // A minimum passing a maximum starts an overlap on this axis; a maximum passing a minimum
      // ends one.
      if (p->body != e->body && p->kind != e->kind &&
          !(IsParticleIndex(p->body->globalIndex) && IsParticleIndex(e->body->globalIndex)))
        TogglePair(p->body, e->body, bit, e->kind == kPhysEndMin);
      std::swap(p->rank, e->rank);
      p = p->prev;
    }
    if (p != e->prev) {
      // Move e to just after p (or to the head).
      PhysEndPoint* before = e->prev;
      before->next = e->next;
      if (e->next)
        e->next->prev = before;
      else
        list.tail = before;
      if (p) {
        e->prev = p;
        e->next = p->next;
        p->next->prev = e;
        p->next = e;
      } else {
        e->prev = nullptr;
        e->next = list.head;
        list.head->prev = e;
        list.head = e;
      }
    }
    e = following;
  }
}

void PhysBroadPhase::InsertEndPoint(PhysBroadAxis& axis, PhysEndPoint* e, PhysEndPoint* start) {
  PhysList<PhysEndPoint>& list = axis.sorted;
  // A minimum follows equal values, a maximum precedes them.
  auto goesAfter = [e](const PhysEndPoint* o) {
    return e->kind == kPhysEndMin ? o->value <= e->value : o->value < e->value;
  };
  PhysEndPoint* at = start ? start : list.tail;
  if (at && goesAfter(at)) {
    while (at->next && goesAfter(at->next)) at = at->next;
  } else {
    while (at && !goesAfter(at)) at = at->prev;
  }
  e->ownerList = &list;
  ++list.count;
  if (!at) {
    e->prev = nullptr;
    e->next = list.head;
    if (list.head)
      list.head->prev = e;
    else
      list.tail = e;
    list.head = e;
    return;
  }
  e->prev = at;
  e->next = at->next;
  if (at->next)
    at->next->prev = e;
  else
    list.tail = e;
  at->next = e;
}

bool PhysBroadPhase::TakeEndPoints(PhysBodyBase* body) {
  for (PhysBroadAxis& axis : axes_) {
    if (!(axisMask_ & axis.bit)) continue;
    PhysEndPoint* lo = axis.endPoints.Take();
    PhysEndPoint* hi = axis.endPoints.Take();
    if (!lo || !hi) {
      // Two end points per body are reserved, so this cannot happen; stay consistent if it does.
      if (lo) axis.endPoints.Return(lo);
      if (hi) axis.endPoints.Return(hi);
      continue;
    }
    *lo = PhysEndPoint{kPhysEndMin, 0.0f, body, nullptr, nullptr, nullptr, true};
    *hi = PhysEndPoint{kPhysEndMax, 0.0f, body, nullptr, nullptr, nullptr, true};
    body->minEndPoints[axis.index] = lo;
    body->maxEndPoints[axis.index] = hi;
  }
  body->UpdateWorldBounds();
  return HasEndPoints(body);
}

namespace {

// Where a new end point goes relative to an existing one: a minimum follows equal values, a
// maximum precedes them.
bool GoesAfter(const PhysEndPoint* e, const PhysEndPoint* o) {
  return e->kind == kPhysEndMin ? o->value <= e->value : o->value < e->value;
}

// NaN sorts last, so the comparison below stays a strict weak order whatever the values.
float SortKey(float v) { return v == v ? v : INFINITY; }

}  // namespace

void PhysBroadPhase::MergeEndPoints(PhysBroadAxis& axis, int batchCount) {
  newEndPoints_.Clear();
  const int i = axis.index;
  // The sort reads keys copied beside each end point rather than chasing its body and handle.
  for (int k = 0; k < batchCount; ++k) {
    PhysBodyBase* body = batch_[k].body;
    if (!body->minEndPoints[i]) continue;
    const int32_t order = body->broadPhaseHandle->batchOrder;
    for (PhysEndPoint* e : {body->minEndPoints[i], body->maxEndPoints[i]})
      newEndPoints_.Append(PhysMergeKey{SortKey(e->value), e->kind, order, e});
  }
  // The order one-by-one insertion in batch order would give: at equal values, the new maxima
  // precede everything (the later body first), the new minima follow everything (the earlier
  // body first).
  auto order = [](const PhysMergeKey& a, const PhysMergeKey& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.kind != b.kind) return a.kind == kPhysEndMax;
    return a.kind == kPhysEndMax ? a.order > b.order : a.order < b.order;
  };
  std::sort(newEndPoints_.Data(), newEndPoints_.Data() + newEndPoints_.Count(), order);
  PhysList<PhysEndPoint>& list = axis.sorted;
  PhysEndPoint* at = list.head;  // the first old end point the next new one does not follow
  for (int n = 0; n < newEndPoints_.Count(); ++n) {
    PhysEndPoint* e = newEndPoints_[n].endPoint;
    while (at && GoesAfter(e, at)) at = at->next;
    e->ownerList = &list;
    ++list.count;
    e->next = at;
    e->prev = at ? at->prev : list.tail;
    if (e->prev)
      e->prev->next = e;
    else
      list.head = e;
    if (at)
      at->prev = e;
    else
      list.tail = e;
  }
}

namespace {

// Bits of one body's box against a run of boxes held one array per axis side.
void OverlapBits(const float lo[3], const float hi[3], const float* const bounds[6], int count,
                 uint8_t mask, uint8_t* out) {
  const float lx = lo[0], ly = lo[1], lz = lo[2], hx = hi[0], hy = hi[1], hz = hi[2];
  const float *minX = bounds[0], *minY = bounds[1], *minZ = bounds[2];
  const float *maxX = bounds[3], *maxY = bounds[4], *maxZ = bounds[5];
  for (int j = 0; j < count; ++j)
    out[j] = static_cast<uint8_t>(
        ((static_cast<int>(lx < maxX[j]) & static_cast<int>(hx > minX[j])) |
         ((static_cast<int>(ly < maxY[j]) & static_cast<int>(hy > minY[j])) << 1) |
         ((static_cast<int>(lz < maxZ[j]) & static_cast<int>(hz > minZ[j])) << 2)) &
        mask);
}

}  // namespace

void PhysBroadPhase::SetBatchPairs(int batchCount) {
  // One pass over the handle list copies what the direct state reads into contiguous arrays.
  // Axes outside the mask get an endless interval, so their bit comes out set and is masked off;
  // a body without end points gets an order no new body reaches.
  snapshot_.Clear();
  const int capacity = snapshot_.Capacity();
  float* bounds = snapshotBounds_.Data();  // min x, y, z then max x, y, z, capacity floats each
  for (PhysBroadPhaseHandle* h = handleList_.head; h && snapshot_.Count() < capacity; h = h->next) {
    PhysBodyBase* b = h->body;
    const int s = snapshot_.Count();
    for (int i = 0; i < 3; ++i) {
      bounds[i * capacity + s] = b->minEndPoints[i] ? b->minEndPoints[i]->value : -INFINITY;
      bounds[(3 + i) * capacity + s] = b->maxEndPoints[i] ? b->maxEndPoints[i]->value : INFINITY;
    }
    snapshot_.Append(PhysBroadSnapshotEntry{b, b->globalIndex,
                                            HasEndPoints(b) ? h->batchOrder : INT32_MAX,
                                            IsParticleIndex(b->globalIndex)});
  }
  fullPairs_.Clear();
  const bool complete = GatherFullPairs();
  if (complete) {
    // The records in the order one-by-one insertion makes them: by the later body's turn, then by
    // the other body's place in the handle list.
    std::sort(fullPairs_.Data(), fullPairs_.Data() + fullPairs_.Count(),
              [](const PhysBroadFullPair& x, const PhysBroadFullPair& y) {
                return x.writerOrder != y.writerOrder ? x.writerOrder < y.writerOrder
                                                      : x.partnerPosition < y.partnerPosition;
              });
    for (int i = 0; i < fullPairs_.Count(); ++i) {
      const PhysBroadFullPair& f = fullPairs_[i];
      TakeDirectPair(snapshot_[f.writerPosition].body, snapshot_[f.partnerPosition].body);
    }
    return;
  }
  // The list of full pairs could not grow: find them again body by body, in the same order.
  uint8_t* const overlap = snapshotBits_.Data();
  const float* const sides[6] = {bounds,
                                 bounds + capacity,
                                 bounds + 2 * capacity,
                                 bounds + 3 * capacity,
                                 bounds + 4 * capacity,
                                 bounds + 5 * capacity};
  const uint8_t mask = static_cast<uint8_t>(axisMask_);
  for (int k = 0; k < batchCount; ++k) {
    PhysBodyBase* n = batch_[k].body;
    if (!HasEndPoints(n)) continue;
    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
      lo[i] = n->minEndPoints[i] ? n->minEndPoints[i]->value : -INFINITY;
      hi[i] = n->maxEndPoints[i] ? n->maxEndPoints[i]->value : INFINITY;
    }
    OverlapBits(lo, hi, sides, snapshot_.Count(), mask, overlap);
    const bool selfParticle = IsParticleIndex(n->globalIndex);
    for (int s = 0; s < snapshot_.Count(); ++s) {
      if (overlap[s] != mask) continue;
      const PhysBroadSnapshotEntry& o = snapshot_[s];
      if (o.batchOrder >= k || (selfParticle && o.particle)) continue;
      TakeDirectPair(n, o.body);
    }
  }
}

void PhysBroadPhase::TakeDirectPair(PhysBodyBase* n, PhysBodyBase* o) {
  PhysBodyBase* first = PairRank(o) < PairRank(n) ? o : n;
  PhysBodyBase* second = first == n ? o : n;
  if (PhysOverlapPair* pair = TakePair(first, second))
    pairRecords_.Set(PairIndex(n->globalIndex, o->globalIndex),
                     static_cast<uint32_t>(pair - pairs_.Block()) + 1);
}

bool PhysBroadPhase::GatherFullPairs() {
  // The pairs with a new body whose boxes overlap on every axis, noted for their records: a sweep
  // along one axis over the boxes in the order of their lower bounds, so the work grows with the
  // boxes and the pairs overlapping on that axis rather than with the square of the boxes. False
  // when that list could not grow (or no axis is swept), and the pairs are found body by body.
  int axis = 0;
  while (axis < 3 && !(axisMask_ & (1 << axis))) ++axis;
  if (axis == 3) return false;
  const PhysBroadSnapshotEntry* entries = snapshot_.Data();
  const int capacity = snapshot_.Capacity();
  const float* const bounds = snapshotBounds_.Data();
  const float* const lo = bounds + axis * capacity;
  const float* const hi = bounds + (3 + axis) * capacity;
  auto overlaps = [bounds, capacity](int a, int b) {
    for (int i = 0; i < 3; ++i) {
      const float* mins = bounds + i * capacity;
      const float* maxes = bounds + (3 + i) * capacity;
      if (!(mins[a] < maxes[b] && maxes[a] > mins[b])) return false;
    }
    return true;
  };
  sweepOrder_.Clear();
  // A box with NaN on the swept axis overlaps nothing.
  for (int s = 0; s < snapshot_.Count(); ++s)
    if (entries[s].batchOrder != INT32_MAX && lo[s] == lo[s] && hi[s] == hi[s])
      sweepOrder_.Append(s);
  std::sort(sweepOrder_.Data(), sweepOrder_.Data() + sweepOrder_.Count(),
            [lo](int a, int b) { return lo[a] < lo[b]; });
  sweepActive_.Clear();
  bool complete = true;
  for (int q = 0; q < sweepOrder_.Count(); ++q) {
    const int s = sweepOrder_[q];
    // Boxes ending at or before this one's start meet neither it nor any later one.
    for (int k = 0; k < sweepActive_.Count();) {
      if (hi[sweepActive_[k]] <= lo[s]) {
        sweepActive_[k] = sweepActive_[sweepActive_.Count() - 1];
        sweepActive_.Truncate(sweepActive_.Count() - 1);
      } else {
        ++k;
      }
    }
    const PhysBroadSnapshotEntry& self = entries[s];
    for (int k = 0; k < sweepActive_.Count(); ++k) {
      const int o = sweepActive_[k];
      const PhysBroadSnapshotEntry& other = entries[o];
      if ((self.batchOrder < 0 && other.batchOrder < 0) || (self.particle && other.particle) ||
          !overlaps(s, o))
        continue;
      // The later of the two bodies makes the record in its turn.
      const bool selfWrites = self.batchOrder > other.batchOrder;
      if (!fullPairs_.Append(PhysBroadFullPair{selfWrites ? self.batchOrder : other.batchOrder,
                                               selfWrites ? s : o, selfWrites ? o : s}))
        complete = false;
    }
    sweepActive_.Append(s);
  }
  return complete;
}

void PhysBroadPhase::Renumber(PhysBroadAxis& axis) {
  int32_t rank = 0;
  for (PhysEndPoint* e = axis.sorted.head; e; e = e->next) e->rank = rank++;
}

void PhysBroadPhase::InsertBatch() {
  batch_.Clear();
  for (int q = 0; q < queue_.Count(); ++q) {
    PhysBodyBase* body = queue_[q].body;
    if (!body) continue;
    if (body->queueState != kPhysQueueQueued || !body->IsInUse()) {
      // Left while queued: it may be queued afresh when it comes back.
      body->queueState = kPhysQueueNone;
      continue;
    }
    body->queueState = kPhysQueueNone;
    body->broadPhaseHandle->batchOrder = batch_.Count();
    TakeEndPoints(body);
    batch_.Append(queue_[q]);  // at most one entry per body: cannot overflow
  }
  const int count = batch_.Count();
  if (count == 0) return;
  for (PhysBroadAxis& axis : axes_) {
    if (!(axisMask_ & axis.bit)) continue;
    if (count <= kPhysBroadWalkLimit) {
      // A few bodies walk in from the tail or their hint; more are sorted and merged in one pass.
      for (int k = 0; k < count; ++k) {
        PhysBodyBase* body = batch_[k].body;
        PhysBodyBase* hint = batch_[k].hint;
        int i = axis.index;
        if (!body->minEndPoints[i]) continue;
        // A hint of this batch not yet walked in has end points outside the list.
        bool useHint = hint && hint != body && hint->minEndPoints[i] &&
                       hint->minEndPoints[i]->ownerList == &axis.sorted &&
                       PhysCompOf(hint->worldMin, i) != 0.0f;
        InsertEndPoint(axis, body->minEndPoints[i], useHint ? hint->minEndPoints[i] : nullptr);
        InsertEndPoint(axis, body->maxEndPoints[i], useHint ? hint->maxEndPoints[i] : nullptr);
      }
    } else {
      MergeEndPoints(axis, count);
    }
    Renumber(axis);
  }
  SetBatchPairs(count);
  for (int k = 0; k < count; ++k) batch_[k].body->broadPhaseHandle->batchOrder = -1;
}

void PhysBroadPhase::Update() {
  if (!built_) return;
  for (PhysBroadAxis& axis : axes_)
    if (axisMask_ & axis.bit) SortAxis(axis);
  InsertBatch();
  queue_.Clear();
}

}  // namespace physics_internal
