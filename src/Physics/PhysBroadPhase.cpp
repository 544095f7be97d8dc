#include "Physics/PhysBroadPhase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

bool PhysBroadPhase::Init(PhysSimulator* simulator, PhysAllocator* allocator, int axisMask,
                          int nonParticleCount, int particleCount, int pairCapacity) {
  simulator_ = simulator;
  allocator_ = allocator;
  axisMask_ = axisMask & 7;
  nonParticleCount_ = nonParticleCount > 0 ? nonParticleCount : 0;
  particleCount_ = particleCount > 0 ? particleCount : 0;
  const int bodies = nonParticleCount_ + particleCount_;
  const size_t n = static_cast<size_t>(nonParticleCount_);
  pairEntryCount_ = n * (n > 0 ? n - 1 : 0) / 2 + n * static_cast<size_t>(particleCount_);
  if (pairEntryCount_ > 0) {
    pairBits_ =
        static_cast<uint8_t*>(PhysAllocZeroed(allocator, pairEntryCount_ * sizeof(uint8_t)));
    if (!pairBits_) return false;
    pairRecords_ =
        static_cast<uint32_t*>(PhysAllocZeroed(allocator, pairEntryCount_ * sizeof(uint32_t)));
    if (!pairRecords_) return false;
  }
  if (!queue_.Init(allocator, bodies, 0)) return false;
  if (!batch_.Init(allocator, bodies, 0)) return false;
  if (!newEndPoints_.Init(allocator, 2 * bodies, 0)) return false;
  if (!snapshot_.Init(allocator, bodies, 0)) return false;
  if (!snapshotBits_.Init(allocator, bodies, 0)) return false;
  if (!snapshotBounds_.Init(allocator, 6 * bodies, 0)) return false;
  if (!byGlobal_.Init(allocator, bodies, 0)) return false;
  if (!newByGlobal_.Init(allocator, bodies, 0)) return false;
  if (!InitRun(allRun_, allocator, bodies) || !InitRun(newRun_, allocator, bodies)) return false;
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
  if (pairBits_) allocator_->Free(pairBits_);
  if (pairRecords_) allocator_->Free(pairRecords_);
  pairBits_ = nullptr;
  pairRecords_ = nullptr;
  pairEntryCount_ = 0;
  queue_.Release();
  batch_.Release();
  newEndPoints_.Release();
  snapshot_.Release();
  snapshotBits_.Release();
  snapshotBounds_.Release();
  byGlobal_.Release();
  newByGlobal_.Release();
  ReleaseRun(allRun_);
  ReleaseRun(newRun_);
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

uint8_t PhysBroadPhase::PairBits(const PhysBodyBase* a, const PhysBodyBase* b) const {
  if (!pairBits_ || a == b || (IsParticleIndex(a->globalIndex) && IsParticleIndex(b->globalIndex)))
    return 0;
  return pairBits_[PairIndex(a->globalIndex, b->globalIndex)];
}

PhysOverlapPair* PhysBroadPhase::PairRecord(const PhysBodyBase* a, const PhysBodyBase* b) const {
  if (!pairRecords_ || a == b ||
      (IsParticleIndex(a->globalIndex) && IsParticleIndex(b->globalIndex)))
    return nullptr;
  uint32_t ref = pairRecords_[PairIndex(a->globalIndex, b->globalIndex)];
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
  uint32_t ref = pairRecords_[index];
  if (!ref) return;
  pairs_.Return(pairs_.Block() + (ref - 1));
  pairRecords_[index] = 0;
}

void PhysBroadPhase::TogglePair(PhysBodyBase* a, PhysBodyBase* b, int axisBit) {
  size_t index = PairIndex(a->globalIndex, b->globalIndex);
  uint8_t old = pairBits_[index];
  uint8_t bits = static_cast<uint8_t>(old ^ axisBit);
  pairBits_[index] = bits;
  if (old == axisMask_) {
    ReleasePairAt(index);
  } else if (bits == axisMask_ &&
             simulator_->GetResponseTable()->GetResponse(a->collisionId, b->collisionId) != 0) {
    if (PhysOverlapPair* pair = TakePair(a, b))
      pairRecords_[index] = static_cast<uint32_t>(pair - pairs_.Block()) + 1;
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
      // The entry keeps its bits; its record reference must not outlive the record.
      pairRecords_[PairIndex(pair->first->globalIndex, pair->second->globalIndex)] = 0;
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
      if (p->body != e->body && p->kind != e->kind &&
          !(IsParticleIndex(p->body->globalIndex) && IsParticleIndex(e->body->globalIndex)))
        TogglePair(p->body, e->body, bit);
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
  for (int k = 0; k < batchCount; ++k) {
    PhysBodyBase* body = batch_[k].body;
    if (!body->minEndPoints[i]) continue;
    newEndPoints_.Append(body->minEndPoints[i]);
    newEndPoints_.Append(body->maxEndPoints[i]);
  }
  // The order one-by-one insertion in batch order would give: at equal values, the new maxima
  // precede everything (the later body first), the new minima follow everything (the earlier
  // body first).
  auto order = [](const PhysEndPoint* a, const PhysEndPoint* b) {
    float ka = SortKey(a->value), kb = SortKey(b->value);
    if (ka != kb) return ka < kb;
    if (a->kind != b->kind) return a->kind == kPhysEndMax;
    int oa = a->body->broadPhaseHandle->batchOrder, ob = b->body->broadPhaseHandle->batchOrder;
    return a->kind == kPhysEndMax ? oa > ob : oa < ob;
  };
  std::sort(newEndPoints_.Data(), newEndPoints_.Data() + newEndPoints_.Count(), order);
  PhysList<PhysEndPoint>& list = axis.sorted;
  PhysEndPoint* at = list.head;  // the first old end point the next new one does not follow
  for (int n = 0; n < newEndPoints_.Count(); ++n) {
    PhysEndPoint* e = newEndPoints_[n];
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

void PhysBroadPhase::FillRun(PhysBroadRun& run, const PhysArray<int>& positions) {
  // Copies the snapshot entries at the positions into the run's arrays, in that order.
  const int capacity = snapshot_.Capacity();
  const float* bounds = snapshotBounds_.Data();
  run.count = positions.Count();
  run.firstParticle = run.count;
  for (int j = 0; j < run.count; ++j) {
    const int s = positions[j];
    for (int side = 0; side < 6; ++side) run.bounds[side][j] = bounds[side * capacity + s];
    run.global[j] = snapshot_[s].globalIndex;
    run.position[j] = s;
    if (snapshot_[s].particle && run.firstParticle == run.count) run.firstParticle = j;
  }
}

bool PhysBroadPhase::InitRun(PhysBroadRun& run, PhysAllocator* allocator, int capacity) {
  for (PhysArray<float>& side : run.storage)
    if (!side.Init(allocator, capacity, 0)) return false;
  if (!run.globalStorage.Init(allocator, capacity, 0)) return false;
  if (!run.positionStorage.Init(allocator, capacity, 0)) return false;
  for (int side = 0; side < 6; ++side) run.bounds[side] = run.storage[side].Data();
  run.global = run.globalStorage.Data();
  run.position = run.positionStorage.Data();
  return true;
}

void PhysBroadPhase::ReleaseRun(PhysBroadRun& run) {
  for (PhysArray<float>& side : run.storage) side.Release();
  run.globalStorage.Release();
  run.positionStorage.Release();
  for (float*& side : run.bounds) side = nullptr;
  run.global = run.position = nullptr;
  run.count = run.firstParticle = 0;
}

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
  const bool complete = WriteBatchBits();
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
    pairRecords_[PairIndex(n->globalIndex, o->globalIndex)] =
        static_cast<uint32_t>(pair - pairs_.Block()) + 1;
}

bool PhysBroadPhase::WriteBatchBits() {
  // The bits of every pair with a new body, written row by row of the pair table so that the
  // writes run along memory: a non-particle body's row holds its pairs with the non-particles of
  // lower index and, in the particle block, with every particle. A pair of two new bodies is
  // written once, in its row; old rows take only new partners. Pairs whose boxes overlap on every
  // axis are noted for their records; false when that list could not grow.
  const PhysBroadSnapshotEntry* entries = snapshot_.Data();
  byGlobal_.Clear();
  newByGlobal_.Clear();
  for (int s = 0; s < snapshot_.Count(); ++s)
    if (entries[s].batchOrder != INT32_MAX) byGlobal_.Append(s);
  std::sort(byGlobal_.Data(), byGlobal_.Data() + byGlobal_.Count(),
            [entries](int a, int b) { return entries[a].globalIndex < entries[b].globalIndex; });
  for (int q = 0; q < byGlobal_.Count(); ++q)
    if (entries[byGlobal_[q]].batchOrder >= 0) newByGlobal_.Append(byGlobal_[q]);
  FillRun(allRun_, byGlobal_);
  FillRun(newRun_, newByGlobal_);
  uint8_t* const bitsTable = pairBits_;
  const uint32_t* const recordTable = pairRecords_;
  uint8_t* const rowBits = snapshotBits_.Data();
  const uint8_t mask = static_cast<uint8_t>(axisMask_);
  const size_t n = static_cast<size_t>(nonParticleCount_);
  const size_t particleBlock = n * (n > 0 ? n - 1 : 0) / 2;
  const size_t p = static_cast<size_t>(particleCount_);
  bool complete = true;
  // Rows come in rising global index, so the partners of lower index only grow in number.
  int lowerAll = 0, lowerNew = 0;
  for (int q = 0; q < allRun_.firstParticle; ++q) {
    const int g = allRun_.global[q];
    while (lowerAll < allRun_.firstParticle && allRun_.global[lowerAll] < g) ++lowerAll;
    while (lowerNew < newRun_.firstParticle && newRun_.global[lowerNew] < g) ++lowerNew;
    const int r = allRun_.position[q];
    const int rowOrder = entries[r].batchOrder;
    const bool rowNew = rowOrder >= 0;
    const PhysBroadRun& partners = rowNew ? allRun_ : newRun_;
    const int lower = rowNew ? lowerAll : lowerNew;
    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
      lo[i] = allRun_.bounds[i][q];
      hi[i] = allRun_.bounds[3 + i][q];
    }
    auto runFrom = [&partners](int start, const float* out[6]) {
      for (int side = 0; side < 6; ++side) out[side] = partners.bounds[side] + start;
    };
    auto writeRun = [&](int start, int end, size_t base, size_t offset) {
      if (end <= start) return;
      const float* sides[6];
      runFrom(start, sides);
      OverlapBits(lo, hi, sides, end - start, mask, rowBits);
      for (int j = start; j < end; ++j) {
        const uint8_t bits = rowBits[j - start];
        const size_t index = base + static_cast<size_t>(partners.global[j]) - offset;
        bitsTable[index] = bits;
        if (recordTable[index]) ReleasePairAt(index);
        if (bits != mask) continue;
        // The later of the two bodies makes the record in its turn.
        const int partner = partners.position[j];
        const int partnerOrder = entries[partner].batchOrder;
        const bool rowWrites = rowOrder > partnerOrder;
        if (!fullPairs_.Append(PhysBroadFullPair{rowWrites ? rowOrder : partnerOrder,
                                                 rowWrites ? r : partner, rowWrites ? partner : r}))
          complete = false;
      }
    };
    const size_t gs = static_cast<size_t>(g);
    writeRun(0, lower, gs * (gs - 1) / 2, 0);
    writeRun(partners.firstParticle, partners.count, particleBlock + gs * p, n);
  }
  return complete;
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
