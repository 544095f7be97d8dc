#include "Physics/PhysBroadPhase.h"

#include <cstring>

#include "Physics/PhysBody.h"
#include "Physics/PhysSimulator.h"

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
    pairBits_ = static_cast<uint8_t*>(allocator->Alloc(pairEntryCount_ * sizeof(uint8_t)));
    if (!pairBits_) return false;
    pairRecords_ = static_cast<uint32_t*>(allocator->Alloc(pairEntryCount_ * sizeof(uint32_t)));
    if (!pairRecords_) return false;
    std::memset(pairBits_, 0, pairEntryCount_ * sizeof(uint8_t));
    std::memset(pairRecords_, 0, pairEntryCount_ * sizeof(uint32_t));
  }
  if (!queue_.Init(allocator, bodies, 0)) return false;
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

void PhysBroadPhase::SetPairDirect(PhysBodyBase* n, PhysBodyBase* b) {
  uint8_t bits = 0;
  for (const PhysBroadAxis& axis : axes_) {
    if (!(axisMask_ & axis.bit)) continue;
    int i = axis.index;
    if (n->minEndPoints[i]->value < b->maxEndPoints[i]->value &&
        n->maxEndPoints[i]->value > b->minEndPoints[i]->value)
      bits = static_cast<uint8_t>(bits | axis.bit);
  }
  size_t index = PairIndex(n->globalIndex, b->globalIndex);
  pairBits_[index] = bits;
  ReleasePairAt(index);
  if (bits != axisMask_) return;
  PhysBodyBase* first = PairRank(b) < PairRank(n) ? b : n;
  PhysBodyBase* second = first == n ? b : n;
  if (PhysOverlapPair* pair = TakePair(first, second))
    pairRecords_[index] = static_cast<uint32_t>(pair - pairs_.Block()) + 1;
}

void PhysBroadPhase::AddBody(PhysBodyBase* body, PhysBodyBase* hint) {
  if (!built_ || body->broadPhaseHandle) return;
  if (body->queueState == 0 && !queue_.Append(PhysQueuedBody{body, hint})) {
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
  body->queueState = 1;
}

void PhysBroadPhase::RemoveBody(PhysBodyBase* body) {
  if (!body->broadPhaseHandle) return;
  if (body->queueState == 1) body->queueState = 2;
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
    while (p && p->value > e->value && !(e->kind == 1 && p->kind == 0 && p->body == e->body)) {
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
    return e->kind == 0 ? o->value <= e->value : o->value < e->value;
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

void PhysBroadPhase::InsertBody(PhysBodyBase* body, PhysBodyBase* hint) {
  body->queueState = 0;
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
    *lo = PhysEndPoint{0, 0.0f, body, nullptr, nullptr, nullptr, true};
    *hi = PhysEndPoint{1, 0.0f, body, nullptr, nullptr, nullptr, true};
    body->minEndPoints[axis.index] = lo;
    body->maxEndPoints[axis.index] = hi;
  }
  body->UpdateWorldBounds();
  for (PhysBroadAxis& axis : axes_) {
    int i = axis.index;
    if (!body->minEndPoints[i]) continue;
    bool useHint =
        hint && hint != body && hint->minEndPoints[i] && PhysCompOf(hint->worldMin, i) != 0.0f;
    InsertEndPoint(axis, body->minEndPoints[i], useHint ? hint->minEndPoints[i] : nullptr);
    InsertEndPoint(axis, body->maxEndPoints[i], useHint ? hint->maxEndPoints[i] : nullptr);
  }
  for (PhysBroadPhaseHandle* h = handleList_.head; h; h = h->next) {
    PhysBodyBase* other = h->body;
    if (other == body || !HasEndPoints(other)) continue;
    if (IsParticleIndex(other->globalIndex) && IsParticleIndex(body->globalIndex)) continue;
    SetPairDirect(body, other);
  }
}

void PhysBroadPhase::Update() {
  if (!built_) return;
  for (PhysBroadAxis& axis : axes_)
    if (axisMask_ & axis.bit) SortAxis(axis);
  for (int i = 0; i < queue_.Count(); ++i) {
    PhysBodyBase* body = queue_[i].body;
    if (!body) continue;
    if (body->queueState == 2 || !body->IsInUse()) {
      // Left while queued: it may be queued afresh when it comes back.
      body->queueState = 0;
      continue;
    }
    InsertBody(body, queue_[i].hint);
  }
  queue_.Clear();
}
