#include "Physics/PhysBroadPhase.h"

#include "Physics/PhysBody.h"

bool PhysBroadPhase::Init(PhysSimulator* simulator, PhysAllocator* allocator, int axisMask, int nonParticleCount,
                          int particleCount, int pairCapacity) {
  simulator_ = simulator;
  allocator_ = allocator;
  axisMask_ = axisMask;
  nonParticleCount_ = nonParticleCount;
  particleCount_ = particleCount;
  if (!handles_.Init(allocator, nonParticleCount + particleCount)) return false;
  if (!pairs_.Init(allocator, pairCapacity)) return false;
  built_ = true;
  return true;
}

void PhysBroadPhase::Release() {
  handles_.Release();
  pairs_.Release();
  handleList_ = PhysList<PhysBroadPhaseHandle>{};
  activePairs_ = PhysList<PhysOverlapPair>{};
  built_ = false;
}

void PhysBroadPhase::AddBody(PhysBodyBase* body, PhysBodyBase*) {
  if (body->broadPhaseHandle) return;
  PhysBroadPhaseHandle* h = handles_.Take();
  if (!h) return;
  h->body = body;
  handleList_.PushFront(h);
  body->broadPhaseHandle = h;
}

void PhysBroadPhase::RemoveBody(PhysBodyBase* body) {
  if (!body->broadPhaseHandle) return;
  handles_.Return(body->broadPhaseHandle);
  body->broadPhaseHandle = nullptr;
}

void PhysBroadPhase::ForgetQueued(const PhysBodyBase*) {}
void PhysBroadPhase::Update() {}
uint8_t PhysBroadPhase::PairBits(const PhysBodyBase*, const PhysBodyBase*) const { return 0; }
PhysOverlapPair* PhysBroadPhase::PairRecord(const PhysBodyBase*, const PhysBodyBase*) const { return nullptr; }
