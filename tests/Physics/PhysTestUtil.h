#pragma once
// Shared helpers of the physics tests: an allocator that counts and can fail, and a log sink.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Physics/PhysSimulator.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

class CountingAllocator : public PhysAllocator {
 public:
  void* Alloc(size_t size) override {
    ++allocCalls;
    if (failAt >= 0 && allocCalls - 1 == failAt) return nullptr;
    void* p = std::malloc(size);
    if (p) live.insert(p);
    return p;
  }
  void Free(void* block) override {
    ++freeCalls;
    if (live.erase(block) == 0) ++unknownFrees;
    std::free(block);
  }
  int allocCalls = 0;
  int freeCalls = 0;
  int unknownFrees = 0;
  int failAt = -1;  // index of the allocation to refuse
  std::set<void*> live;
};

struct LogCapture {
  std::vector<std::string> messages;
  static void Sink(const char* message, void* user) {
    static_cast<LogCapture*>(user)->messages.emplace_back(message);
  }
  bool Saw(const std::string& m) const {
    for (const auto& s : messages)
      if (s == m) return true;
    return false;
  }
};

inline PhysCapacities SmallCapacities() {
  PhysCapacities c;
  c.rigidBodiesCount = 8;
  c.animatedBodiesCount = 4;
  c.rigidParticleCount = 4;
  c.constraintSetsCount = 8;
  c.overlapPairsCount = 64;
  c.geometriesCount = 32;
  c.jointsCount = 2;
  c.jointSetsCount = 2;
  c.sensorsCount = 8;
  return c;
}

}  // namespace physics_internal
