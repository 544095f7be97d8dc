/*
 * Copies and frees chains of linked spawn requests with loops instead of recursion, each request
 * owning the one after it through next.
 */
#include "Render/ParticleSpawnDesc.h"

CPParticleSpawnDesc::~CPParticleSpawnDesc() { DeleteChain(next); }

void CPParticleSpawnDesc::DeleteChain(CPParticleSpawnDesc* chain) {
  // Unlinked one at a time so a long chain cannot exhaust the stack.
  while (chain) {
    CPParticleSpawnDesc* rest = chain->next;
    // The destructor calls back into this function with next, so clearing it first makes that
    // nested call end at once.
    chain->next = nullptr;
    delete chain;
    chain = rest;
  }
}

namespace {
void CopyValues(CPParticleSpawnDesc& target, const CPParticleSpawnDesc& source) {
  target.typeName = source.typeName;
  target.position = source.position;
  target.velocity = source.velocity;
  target.acceleration = source.acceleration;
  target.startSize = source.startSize;
  target.sizeRate = source.sizeRate;
  target.lifetime = source.lifetime;
  target.fades = source.fades;
  target.streak = source.streak;
}
}  // namespace

CPParticleSpawnDesc* CPParticleSpawnDesc::CopyChain(const CPParticleSpawnDesc* chain) {
  CPParticleSpawnDesc* head = nullptr;
  CPParticleSpawnDesc** tail = &head;
  for (; chain; chain = chain->next) {
    *tail = new CPParticleSpawnDesc;
    CopyValues(**tail, *chain);
    tail = &(*tail)->next;
  }
  return head;
}

void CPParticleSpawnDesc::Assign(const CPParticleSpawnDesc& source) {
  if (&source == this) return;
  CopyValues(*this, source);
  // Copied before the old chain is deleted, since source may itself be a link of that chain, as in
  // a.Assign(*a.next).
  CPParticleSpawnDesc* copy = CopyChain(source.next);
  DeleteChain(next);
  next = copy;
}
