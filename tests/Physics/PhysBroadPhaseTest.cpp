/*
 * Drives the broad phase through real simulators and reads back its state: the sorted end point
 * list of each axis, the per-axis overlap bits of a pair, and the records of overlapping pairs.
 * Boxes are added with a helper, wait in a queue, and enter the lists at the next step or Update,
 * so records of new bodies are checked after one. Small scenes pin down single rules, the batch
 * tests compare two ways of inserting the same bodies, and a seeded random run compares the
 * records with overlaps found by brute force.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"
#include "Physics/PhysTestUtil.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

namespace {

// Simulators are made by Create, possibly from a caller's allocator, so the smart pointer must
// give them back through Destroy instead of delete.
struct BroadPhaseSimDeleter {
  void operator()(PhysSimulator* s) const { PhysSimulator::Destroy(s); }
};
using BroadPhaseSimPtr = std::unique_ptr<PhysSimulator, BroadPhaseSimDeleter>;
constexpr float kDt = 1.0f / 60.0f;

// Rigid and Particle are both PhysRigidBody objects from different create calls; Animated is a
// PhysAnimatedBody. The casts below depend on this split.
enum class Kind { Rigid, Particle, Animated };

// Returns null when the simulator has no body left to give. If no geometry can be added, the body
// comes back without a box and without its position, so a test's capacities need one geometry for
// each body. A size of 0 gives a flat box whose minimum equals its maximum.
PhysBodyBase* MakeBox(PhysSimulator* sim, Kind kind, PhysVec pos, float size = 1.0f) {
  PhysBodyBase* body = nullptr;
  if (kind == Kind::Animated) {
    body = sim->CreateAnimatedBody();
  } else {
    body = kind == Kind::Particle ? sim->CreateRigidParticle() : sim->CreateRigidBody();
  }
  if (!body) return nullptr;
  PhysGeometry* g = body->AddGeometry();
  if (!g) return body;
  g->MakeBox(size, size, size);
  // The bounds are recalculated once the box has its size, since an empty geometry says nothing
  // about the extent.
  body->RecalcBounds();
  pos.w = 1.0f;
  if (kind == Kind::Animated)
    static_cast<PhysAnimatedBody*>(body)->SetPosition(pos);
  else
    static_cast<PhysRigidBody*>(body)->SetPosition(pos);
  return body;
}

// Particles also have isRigid set, so this one flag is enough to pick the cast. Only the pose is
// set here; the end point lists follow in a later step.
void MoveTo(PhysBodyBase* body, PhysVec pos) {
  // Callers pass the result of vector arithmetic, so w is forced to 1 to make it a position.
  pos.w = 1.0f;
  if (body->isRigid)
    static_cast<PhysRigidBody*>(body)->SetPosition(pos);
  else
    static_cast<PhysAnimatedBody*>(body)->SetPosition(pos);
}

// Orders each pair by address, so a record compares equal whichever body is first. The set drops
// that order, and it would also hide a pair recorded twice.
std::set<std::pair<PhysBodyBase*, PhysBodyBase*>> RecordPairs(PhysSimulator* sim) {
  std::set<std::pair<PhysBodyBase*, PhysBodyBase*>> out;
  for (PhysOverlapPair* p = sim->BroadPhase().ActivePairs().head; p; p = p->next)
    out.insert(std::minmax(p->first, p->second));
  return out;
}

// Each body in the broad phase owns a minimum and a maximum end point on every axis, so 3 bodies
// must give lists of 6. Equal neighbours are accepted; only a falling value fails.
bool SortedAndComplete(PhysSimulator* sim, int expectedBodies) {
  for (int axis = 0; axis < 3; ++axis) {
    const PhysList<PhysEndPoint>& list = sim->BroadPhase().AxisList(axis);
    if (list.count != 2 * expectedBodies) return false;
    int n = 0;
    for (const PhysEndPoint* e = list.head; e; e = e->next, ++n)
      if (e->next && e->next->value < e->value) return false;
    // Walking the links and comparing with the stored count catches both a broken chain and a
    // stale count.
    if (n != list.count) return false;
  }
  return true;
}

class PhysBroadPhaseFixture : public ::testing::Test {
 protected:
  // May be called repeatedly in one test: the old simulator is replaced, but the log keeps its
  // earlier messages. The ASSERT leaves only this function, not the calling test.
  void Make(int pairCapacity = 64) {
    caps = SmallCapacities();
    caps.overlapPairsCount = pairCapacity;
    sim.reset(PhysSimulator::Create(&caps, nullptr, nullptr, &LogCapture::Sink, &log));
    ASSERT_TRUE(sim);
  }
  void Step() { sim->Simulate(kDt, 1, nullptr); }
  PhysCapacities caps;
  LogCapture log;
  // Declared last so that it is destroyed first, while the log whose address was given to Create
  // still exists.
  BroadPhaseSimPtr sim;
};

TEST_F(PhysBroadPhaseFixture, OverlapRulesByKindAndContact) {
  struct Case {
    const char* name;
    Kind a, b;
    float gap;  // distance between the centres along x, boxes of size 1
    bool expectRecord;
  };
  // With unit boxes, a gap of 0.9 leaves an overlap of 0.1. At 1.0 the faces meet at x = 0.5, and
  // because the comparison is strict that makes no record. Two particles never get one, however
  // deep they overlap.
  const Case cases[] = {
      {"rigid bodies overlapping", Kind::Rigid, Kind::Rigid, 0.9f, true},
      {"rigid bodies only touching", Kind::Rigid, Kind::Rigid, 1.0f, false},
      {"rigid bodies apart", Kind::Rigid, Kind::Rigid, 1.5f, false},
      {"two particles", Kind::Particle, Kind::Particle, 0.5f, false},
      {"rigid and particle", Kind::Rigid, Kind::Particle, 0.5f, true},
      {"two animated bodies", Kind::Animated, Kind::Animated, 0.5f, true},
      {"animated and particle", Kind::Animated, Kind::Particle, 0.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    PhysBodyBase* a = MakeBox(sim.get(), c.a, PhysV(0, 0, 0));
    PhysBodyBase* b = MakeBox(sim.get(), c.b, PhysV(c.gap, 0, 0));
    // Both bodies are still queued here, so this step tests the path where a pair is found on
    // insertion.
    Step();
    EXPECT_EQ(RecordPairs(sim.get()).size(), c.expectRecord ? 1u : 0u);
    // Also when the second body arrives by sorting rather than by insertion.
    MoveTo(b, PhysV(c.gap + 5, 0, 0));
    Step();
    // Five units further away no case overlaps, so a record made on insertion must have been
    // released.
    EXPECT_TRUE(RecordPairs(sim.get()).empty());
    MoveTo(b, PhysV(c.gap, 0, 0));
    Step();
    Step();  // rigid bodies' world boxes follow their pose in the next step
    EXPECT_EQ(RecordPairs(sim.get()).size(), c.expectRecord ? 1u : 0u);
    (void)a;
  }
}

TEST_F(PhysBroadPhaseFixture, DirectRecordsOrderTheBodiesByKind) {
  Make();
  // Created in the order particle, animated, rigid, while the records must read rigid, particle,
  // animated. The order inside a record therefore comes from the kinds and not from the order of
  // arrival.
  PhysBodyBase* particle = MakeBox(sim.get(), Kind::Particle, PhysV(0, 0, 0));
  PhysBodyBase* animated = MakeBox(sim.get(), Kind::Animated, PhysV(0.2f, 0, 0));
  PhysBodyBase* rigid = MakeBox(sim.get(), Kind::Rigid, PhysV(0.4f, 0, 0));
  Step();
  std::map<std::pair<PhysBodyBase*, PhysBodyBase*>, bool> seen;
  for (PhysOverlapPair* p = sim->BroadPhase().ActivePairs().head; p; p = p->next) {
    if (p->first == rigid) {
      EXPECT_TRUE(p->second == particle || p->second == animated);
    }
    if (p->second == rigid) ADD_FAILURE() << "a rigid body comes first";
    if (p->first == animated) ADD_FAILURE() << "a particle comes before an animated body";
    // The key keeps the order of the record, unlike RecordPairs, so the final lookup also proves
    // that the particle comes first.
    seen[{p->first, p->second}] = true;
  }
  // The centres are at 0, 0.2 and 0.4, so all three pairs of unit boxes overlap.
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen.count({particle, animated}));
}

TEST_F(PhysBroadPhaseFixture, ResponseCodeZeroSuppressesOnlyPairsMadeBySorting) {
  Make();
  sim->GetResponseTable()->SetResponse(1, 2, 0);
  PhysBodyBase* a = MakeBox(sim.get(), Kind::Animated, PhysV(0, 0, 0));
  PhysBodyBase* b = MakeBox(sim.get(), Kind::Animated, PhysV(3, 0, 0));
  a->collisionId = 1;
  b->collisionId = 2;
  // The boxes enter 3 apart, so inserting them finds no overlap and the later move is left to the
  // sort.
  Step();
  MoveTo(b, PhysV(0.5f, 0, 0));  // moves into a: the sort finds it
  Step();
  EXPECT_TRUE(RecordPairs(sim.get()).empty());
  // One bit for each axis: 1 + 2 + 4 = 7. The bits track the overlap on all three axes even though
  // the response code withheld the record.
  EXPECT_EQ(sim->BroadPhase().PairBits(a, b), 7);
  // Placed over both a and b. Its id gives it code 0 against a, the same as b has.
  PhysBodyBase* c = MakeBox(sim.get(), Kind::Animated, PhysV(0.2f, 0, 0));
  c->collisionId = 2;
  Step();  // inserted over a: the direct state gives it a record anyway
  auto pairs = RecordPairs(sim.get());
  EXPECT_TRUE(pairs.count(std::minmax(a, c)));
  // The insertion of c must not revive the pair that the sort left without a record.
  EXPECT_FALSE(pairs.count(std::minmax(a, b)));
}

TEST_F(PhysBroadPhaseFixture, PairPoolExhaustionReportsAndSkipsThePair) {
  // Room for a single record, which the first two boxes take up.
  Make(1);
  MakeBox(sim.get(), Kind::Animated, PhysV(0, 0, 0));
  MakeBox(sim.get(), Kind::Animated, PhysV(0.5f, 0, 0));
  Step();
  EXPECT_EQ(RecordPairs(sim.get()).size(), 1u);
  EXPECT_FALSE(log.Saw("Overlap Pair buffer full. Increase buffer size.\n"));
  MakeBox(sim.get(), Kind::Animated, PhysV(20, 0, 0));
  // The second pair starts apart, at 20 and 25, so it asks for a record only after the move to
  // 20.5.
  PhysBodyBase* d = MakeBox(sim.get(), Kind::Animated, PhysV(25, 0, 0));
  Step();
  MoveTo(d, PhysV(20.5f, 0, 0));
  Step();
  EXPECT_TRUE(log.Saw("Overlap Pair buffer full. Increase buffer size.\n"));
  // The earlier record stays, and the pair that found the pool empty is left out.
  EXPECT_EQ(RecordPairs(sim.get()).size(), 1u);
}

TEST_F(PhysBroadPhaseFixture, DeactivatedWhileQueuedNeverGetsEndPoints) {
  Make();
  PhysBodyBase* other = MakeBox(sim.get(), Kind::Animated, PhysV(0, 0, 0));
  PhysBodyBase* b = MakeBox(sim.get(), Kind::Animated, PhysV(0.5f, 0, 0));
  // In this scene queueState reads 1 while the body waits, 2 once it has been switched off while
  // waiting, and 0 when the step has dealt with it.
  EXPECT_EQ(b->queueState, 1);
  b->SetActive(false, nullptr);
  EXPECT_EQ(b->queueState, 2);
  // Switching on and off repeatedly must not queue the body twice. A second insertion would leave
  // six end points on an axis where two bodies need four.
  b->SetActive(true, other);
  b->SetActive(false, nullptr);
  b->SetActive(true, other);
  Step();
  EXPECT_EQ(b->queueState, 0);
  EXPECT_TRUE(SortedAndComplete(sim.get(), 2));  // inserted once
  EXPECT_EQ(RecordPairs(sim.get()).size(), 1u);

  // Left while queued and kept out over a step: it comes back normally later.
  PhysBodyBase* c = MakeBox(sim.get(), Kind::Animated, PhysV(0.7f, 0, 0));
  c->SetActive(false, nullptr);
  Step();
  // A null end point is how a body outside the broad phase is recognised, here and in the tests
  // below.
  EXPECT_EQ(c->minEndPoints[0], nullptr);
  c->SetActive(true, nullptr);
  Step();
  EXPECT_NE(c->minEndPoints[0], nullptr);
  EXPECT_TRUE(SortedAndComplete(sim.get(), 3));
  // The boxes at 0, 0.5 and 0.7 overlap pairwise, which makes three records.
  EXPECT_EQ(RecordPairs(sim.get()).size(), 3u);
}

TEST_F(PhysBroadPhaseFixture, FullQueueNeverOverflowsAndBodiesStillArrive) {
  Make();
  // The most bodies that can exist at one time, all kinds together.
  const int capacity = caps.rigidBodiesCount + caps.animatedBodiesCount + caps.rigidParticleCount;
  // No step runs inside the loop, so nothing drains the queue. Three times the capacity would
  // overflow it if the entries of freed bodies were left to pile up.
  for (int i = 0; i < 3 * capacity; ++i) {
    PhysBodyBase* b = MakeBox(sim.get(), Kind::Rigid, PhysV(float(i), 0, 0));
    ASSERT_TRUE(b);
    sim->FreeBody(b);
    EXPECT_LE(sim->BroadPhase().QueueCount(), capacity);
  }
  PhysBodyBase* last = MakeBox(sim.get(), Kind::Rigid, PhysV(0, 0, 0));
  Step();
  EXPECT_NE(last->minEndPoints[0], nullptr);
  // Only the last body has end points: none of those freed while queued may have entered the
  // lists.
  EXPECT_TRUE(SortedAndComplete(sim.get(), 1));
}

TEST_F(PhysBroadPhaseFixture, FreeingAndDeactivatingReleaseRecords) {
  Make();
  PhysBodyBase* a = MakeBox(sim.get(), Kind::Rigid, PhysV(0, 0, 0));
  PhysBodyBase* b = MakeBox(sim.get(), Kind::Rigid, PhysV(0.5f, 0, 0));
  PhysBodyBase* c = MakeBox(sim.get(), Kind::Rigid, PhysV(-0.6f, 0, 0));
  Step();
  EXPECT_EQ(RecordPairs(sim.get()).size(), 2u);  // b and c are 1.1 apart: each overlaps only a
  b->SetActive(false, nullptr);
  // The record goes as soon as the body is switched off, without a step; the same holds for
  // freeing c below.
  EXPECT_EQ(RecordPairs(sim.get()).size(), 1u);
  EXPECT_EQ(sim->BroadPhase().PairRecord(a, b), nullptr);
  EXPECT_NE(sim->BroadPhase().PairRecord(a, c), nullptr);
  sim->FreeBody(c);
  EXPECT_TRUE(RecordPairs(sim.get()).empty());
  // The hint is another body already in place. It must not change the outcome, which is one record
  // and complete lists.
  b->SetActive(true, a);  // with a hint
  Step();
  EXPECT_EQ(RecordPairs(sim.get()).size(), 1u);
  EXPECT_TRUE(SortedAndComplete(sim.get(), 2));
}

// Many bodies new in one Update are sorted and merged into the axis lists; a few walk in one by
// one. Both must give the same lists, pair bits and records, in the same order, ties included:
// the boxes sit on a half-unit grid (touching and equal faces), some are flat (minimum equals
// maximum), and all three kinds take part.
TEST(PhysBroadPhaseBatch, ManyNewBodiesMatchOneByOneInsertion) {
  PhysCapacities caps = SmallCapacities();
  // The limits fit exactly: 4 rigid bodies placed first plus 36 from the specs make 40, and with
  // 12 particles and 12 animated bodies there are 64 bodies and 64 geometries.
  caps.rigidBodiesCount = 40;
  caps.rigidParticleCount = 12;
  caps.animatedBodiesCount = 12;
  caps.geometriesCount = 64;
  // Cannot run out: 64 bodies form 2016 pairs, less 66 pairs of two particles, which leaves 1950.
  caps.overlapPairsCount = 2000;
  struct Spec {
    Kind kind;
    PhysVec at;
    float size;
  };
  // Drawn once and used for both worlds. Drawing them separately could differ, since C++ leaves
  // open in which order the three cell calls of one position are evaluated.
  std::vector<Spec> specs;
  std::mt19937 rng(7u);
  std::uniform_int_distribution<int> cell(0, 6), pick(0, 9);
  for (int i = 0; i < 60; ++i) {
    int k = i % 10;
    Kind kind = k < 6 ? Kind::Rigid : (k < 8 ? Kind::Particle : Kind::Animated);
    float size = pick(rng) == 0 ? 0.0f : 1.0f;
    specs.push_back({kind, PhysV(0.5f * cell(rng), 0.5f * cell(rng), 0.5f * cell(rng)), size});
  }
  // The chunk sets how many bodies may gather before an Update. With 1000 all 60 arrive together
  // at the end; with kPhysBroadWalkLimit they come in groups small enough to be walked in. Update
  // is called directly, so no simulation step moves the bodies in between.
  auto build = [&](BroadPhaseSimPtr& sim, std::vector<PhysBodyBase*>& bodies, int chunk) {
    sim.reset(PhysSimulator::Create(&caps, nullptr, nullptr));
    ASSERT_TRUE(sim);
    // A few bodies already inside, so the new ones meet old end points of equal value.
    for (int i = 0; i < 4; ++i)
      bodies.push_back(MakeBox(sim.get(), Kind::Rigid, PhysV(0.5f * i, 1.0f, 0.5f)));
    sim->BroadPhase().Update();
    for (size_t i = 0; i < specs.size(); ++i) {
      PhysBodyBase* b = MakeBox(sim.get(), specs[i].kind, specs[i].at, specs[i].size);
      ASSERT_NE(b, nullptr);
      bodies.push_back(b);
      // With a chunk of 4, for example, this updates after indices 3, 7, 11 and so on; the Update
      // after the loop takes the rest.
      if (static_cast<int>(i % chunk) == chunk - 1) sim->BroadPhase().Update();
    }
    sim->BroadPhase().Update();
  };
  BroadPhaseSimPtr merged, walked;
  std::vector<PhysBodyBase*> mergedBodies, walkedBodies;
  build(merged, mergedBodies, 1000);
  build(walked, walkedBodies, kPhysBroadWalkLimit);
  // The two worlds hold different objects, so bodies are matched by their place in the order of
  // creation.
  auto indexIn = [](const std::vector<PhysBodyBase*>& bodies, const PhysBodyBase* b) {
    return static_cast<int>(std::find(bodies.begin(), bodies.end(), b) - bodies.begin());
  };
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(axis);
    const PhysEndPoint* m = merged->BroadPhase().AxisList(axis).head;
    const PhysEndPoint* w = walked->BroadPhase().AxisList(axis).head;
    EXPECT_EQ(merged->BroadPhase().AxisList(axis).count, 2 * 64);
    for (; m && w; m = m->next, w = w->next) {
      // Compares position by position, so end points of equal value must also come in the same
      // order in both worlds.
      ASSERT_EQ(indexIn(mergedBodies, m->body), indexIn(walkedBodies, w->body));
      ASSERT_EQ(m->kind, w->kind);
      // Checks the backward links too, and that the last element is the tail.
      ASSERT_EQ(m->next ? m->next->prev : merged->BroadPhase().AxisList(axis).tail, m);
    }
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(w, nullptr);
  }
  // Every pair's bits are its boxes' overlaps per axis (both strict); pairs of two particles have
  // no entry.
  for (size_t a = 0; a < mergedBodies.size(); ++a)
    for (size_t b = a + 1; b < mergedBodies.size(); ++b) {
      const PhysBodyBase* p = mergedBodies[a];
      const PhysBodyBase* q = mergedBodies[b];
      uint8_t expected = 0;
      // isRigid is tested before the cast, because only rigid bodies have isParticle.
      const bool bothParticles = p->isRigid && q->isRigid &&
                                 static_cast<const PhysRigidBody*>(p)->isParticle &&
                                 static_cast<const PhysRigidBody*>(q)->isParticle;
      // Strictness matters for flat boxes: one at 0.5 lies inside a box from 0 to 1 and sets the
      // bit, while two flat boxes at 0.5 do not, as 0.5 < 0.5 is false.
      for (int axis = 0; axis < 3 && !bothParticles; ++axis)
        if (PhysComp(p->worldMin, axis) < PhysComp(q->worldMax, axis) &&
            PhysComp(p->worldMax, axis) > PhysComp(q->worldMin, axis))
          expected = static_cast<uint8_t>(expected | (1 << axis));
      ASSERT_EQ(merged->BroadPhase().PairBits(p, q), expected) << a << " " << b;
      ASSERT_EQ(walked->BroadPhase().PairBits(walkedBodies[a], walkedBodies[b]), expected);
    }
  const PhysOverlapPair* m = merged->BroadPhase().ActivePairs().head;
  const PhysOverlapPair* w = walked->BroadPhase().ActivePairs().head;
  int records = 0;
  // Walks both lists together, so the order of the records and of the bodies within them must
  // agree, not just the set of pairs.
  for (; m && w; m = m->next, w = w->next, ++records) {
    ASSERT_EQ(indexIn(mergedBodies, m->first), indexIn(walkedBodies, w->first));
    ASSERT_EQ(indexIn(mergedBodies, m->second), indexIn(walkedBodies, w->second));
  }
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(w, nullptr);
  // Keeps the comparison from passing on nearly empty lists.
  EXPECT_GT(records, 20);
}

// Ten boxes piled on one spot overlap pairwise (45 pairs) with room for 4 records: the records made
// and the "buffer full" reports must be those of one-by-one insertion, also when the list of
// overlapping pairs that a batch gathers cannot grow (then the pairs are found body by body).
TEST(PhysBroadPhaseBatch, PiledBodiesGetTheirRecordsInInsertionOrder) {
  PhysCapacities caps = SmallCapacities();
  caps.rigidBodiesCount = 12;
  caps.geometriesCount = 16;
  caps.overlapPairsCount = 4;
  // The allocator and the log come before the simulator, so they are still alive when it is
  // destroyed.
  struct World {
    CountingAllocator allocator;
    LogCapture log;
    BroadPhaseSimPtr sim;
    std::vector<PhysBodyBase*> bodies;
  };
  auto build = [&](World& w, int chunk, bool starve) {
    w.sim.reset(PhysSimulator::Create(&caps, &w.allocator, nullptr, &LogCapture::Sink, &w.log));
    ASSERT_TRUE(w.sim);
    // Set only after Create, so the world itself is complete and the shortage strikes what is
    // requested later.
    if (starve) w.allocator.failAt = w.allocator.allocCalls;  // nothing more can be allocated
    for (int i = 0; i < 10; ++i) {
      // The outermost centres are 0.45 apart, so each unit box overlaps all the others.
      w.bodies.push_back(MakeBox(w.sim.get(), Kind::Rigid, PhysV(0.05f * i, 0, 0)));
      // A chunk of 1 updates after every body; a chunk of 100 is never reached by ten bodies, so
      // all wait for the last Update.
      if (i % chunk == chunk - 1) w.sim->BroadPhase().Update();
    }
    w.sim->BroadPhase().Update();
  };
  World single, batch, starved;
  build(single, 1, false);
  build(batch, 100, false);
  build(starved, 100, true);
  // Turns records into creation indices but keeps list order and body order, so worlds with
  // different addresses can be compared exactly.
  auto records = [](World& w) {
    std::vector<std::pair<int, int>> out;
    for (PhysOverlapPair* p = w.sim->BroadPhase().ActivePairs().head; p; p = p->next) {
      auto at = [&w](PhysBodyBase* b) {
        return static_cast<int>(std::find(w.bodies.begin(), w.bodies.end(), b) - w.bodies.begin());
      };
      out.emplace_back(at(p->first), at(p->second));
    }
    return out;
  };
  EXPECT_EQ(records(single).size(), 4u);
  EXPECT_EQ(records(batch), records(single));
  EXPECT_EQ(records(starved), records(single));
  // 45 overlapping pairs less the 4 that got a record leave 41 reports.
  EXPECT_EQ(single.log.messages.size(), 41u);
  EXPECT_EQ(batch.log.messages, single.log.messages);
  EXPECT_EQ(starved.log.messages, single.log.messages);
}

// Hands out blocks full of leftovers, as a reused heap would.
struct DirtyAllocator : CountingAllocator {
  void* Alloc(size_t size) override {
    void* p = CountingAllocator::Alloc(size);
    // A null result is passed on untouched. Otherwise the block is filled with non-zero bytes, so
    // code that counts on zeroed memory reads wrong values and shows up in the tests.
    if (p) std::memset(p, 0xA5, size);
    return p;
  }
};

// The game's capacities (1500 non-particles, 500 particles) would make 1.9 million pairs: the
// world's storage must not grow with them. It starts without pairs, from the library's own
// allocator and from a caller's that hands out leftovers.
TEST(PhysBroadPhaseTable, GameCapacitiesKeepNoStateForEveryPair) {
  struct SizingAllocator : DirtyAllocator {
    void* Alloc(size_t size) override {
      // Adds up every request and never subtracts, so the total bounds what the world holds at any
      // one time.
      bytes += size;
      return DirtyAllocator::Alloc(size);
    }
    size_t bytes = 0;
  };
  SizingAllocator dirty;
  // The casts give both entries the same type, which the braced list needs.
  for (PhysAllocator* alloc :
       {static_cast<PhysAllocator*>(nullptr), static_cast<PhysAllocator*>(&dirty)}) {
    PhysSimulator* sim = PhysSimulator::Create(&kPhysGameCapacities, alloc, nullptr);
    ASSERT_TRUE(sim);
    PhysBodyBase* first = sim->CreateRigidParticle();
    PhysBodyBase* second = sim->CreateAnimatedBody();
    PhysBodyBase* last = nullptr;
    // Brings the world to 1000 bodies, so that pairs of early and late bodies can be asked for.
    for (int i = 0; i < 998; ++i) last = sim->CreateAnimatedBody();
    ASSERT_TRUE(last);
    // No Update has run, so each pair must read as not overlapping. From the dirty allocator this
    // holds only if the table was initialised.
    EXPECT_EQ(sim->BroadPhase().PairBits(first, second), 0);
    EXPECT_EQ(sim->BroadPhase().PairBits(first, last), 0);
    EXPECT_EQ(sim->BroadPhase().PairRecord(second, last), nullptr);
    PhysSimulator::Destroy(sim);
  }
  EXPECT_GT(dirty.allocCalls, 0);
  // Destroy must have returned every block to the caller's allocator.
  EXPECT_TRUE(dirty.live.empty());
  // A table of five bytes per pair took 9.4 MB on its own; the whole world now takes 5.6 MB.
  EXPECT_LT(dirty.bytes, 6u << 20);
}

// ------------------------------------------------------------------------------------------
// Property: the records always equal the brute-force set of strict overlaps.

struct Mover {
  PhysBodyBase* body = nullptr;
  Kind kind = Kind::Rigid;
  // The test's own copy. It is turned round at the border, then either given to the body as its
  // velocity or, for animated bodies, used to move them directly.
  PhysVec velocity;
};

// Compares the values held in the end points, not the poses, so the records are judged against
// what the broad phase sorted. Both bodies must have end points, otherwise this reads through
// null.
bool Overlaps(const PhysBodyBase* a, const PhysBodyBase* b) {
  for (int i = 0; i < 3; ++i)
    if (!(a->minEndPoints[i]->value < b->maxEndPoints[i]->value &&
          a->maxEndPoints[i]->value > b->minEndPoints[i]->value))
      return false;
  return true;
}

// Keeps a model of which records must exist and checks it after each step. From 1000 records up,
// the pool cannot run out, since 42 bodies form at most 861 pairs, and the records must match
// exactly. Below that they only have to be a subset, with each gap explained by a full pool.
void RunProperty(int pairCapacity, unsigned seed) {
  PhysCapacities caps = SmallCapacities();
  caps.rigidBodiesCount = 24;
  caps.animatedBodiesCount = 8;
  caps.rigidParticleCount = 10;
  caps.geometriesCount = 64;
  caps.overlapPairsCount = pairCapacity;
  LogCapture log;
  BroadPhaseSimPtr sim(PhysSimulator::Create(&caps, nullptr, nullptr, &LogCapture::Sink, &log));
  ASSERT_TRUE(sim);
  PhysResponseTable* table = sim->GetResponseTable();
  table->SetResponse(1, 2, 0);
  table->SetResponse(3, 3, 0);

  std::mt19937 rng(seed);
  auto uniform = [&](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
  };
  auto chance = [&](float p) { return uniform(0, 1) < p; };
  const float extent = 6.0f;

  std::vector<Mover> movers;
  // Bodies queued since the last step. Only their insertion can create a record for a pair with
  // response code 0.
  std::set<PhysBodyBase*> fresh;
  // What must be remembered between steps: pairs with code 0 that hold a record, and overlapping
  // pairs that went without one.
  std::set<std::pair<PhysBodyBase*, PhysBodyBase*>> codeZeroHeld, missingBefore;

  auto spawn = [&](Kind kind) {
    PhysVec pos =
        PhysV(uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent));
    PhysBodyBase* b = MakeBox(sim.get(), kind, pos, uniform(0.5f, 2.5f));
    // Random spawning can use up the capacity, in which case there is simply no new body.
    if (!b) return;
    // Ids 0 to 3 make both suppressed combinations, 1 with 2 and 3 with 3, turn up often.
    b->collisionId = static_cast<int>(rng() % 4);
    Mover m;
    m.body = b;
    m.kind = kind;
    m.velocity = PhysV(uniform(-3, 3), uniform(-3, 3), uniform(-3, 3));
    if (kind != Kind::Animated) static_cast<PhysRigidBody*>(b)->SetVelocity(m.velocity);
    movers.push_back(m);
    fresh.insert(b);
  };
  // Called when a body is freed or switched off, since its pairs end there. A later body could
  // also reuse the address and inherit stale entries.
  auto forget = [&](PhysBodyBase* b) {
    for (auto* set : {&codeZeroHeld, &missingBefore})
      for (auto it = set->begin(); it != set->end();)
        it = (it->first == b || it->second == b) ? set->erase(it) : std::next(it);
  };
  for (int i = 0; i < 14; ++i) spawn(Kind::Rigid);
  for (int i = 0; i < 6; ++i) spawn(Kind::Particle);
  for (int i = 0; i < 5; ++i) spawn(Kind::Animated);

  size_t recordsSeen = 0, codeZeroSeen = 0, particlePairsSeen = 0;
  for (int step = 0; step < 500; ++step) {
    // Coherent motion, bouncing inside the region.
    for (Mover& m : movers) {
      if (!m.body->IsActive()) continue;
      PhysVec p = m.body->GetWorldTransform().row[3];
      for (int k = 0; k < 3; ++k) {
        float c = PhysComp(p, k), v = PhysComp(m.velocity, k);
        // Turns only a body that is still heading outwards. At 6.1 with speed +2 it becomes -2;
        // one step later it is at about 6.07, still outside, but is not turned again and so gets
        // back in.
        if ((c > extent && v > 0) || (c < -extent && v < 0)) PhysSetComp(m.velocity, k, -v);
      }
      if (m.kind == Kind::Animated)
        MoveTo(m.body, p + m.velocity * kDt);
      else
        static_cast<PhysRigidBody*>(m.body)->SetVelocity(m.velocity);
    }
    // Removals, re-activations and new bodies.
    if (chance(0.05f) && !movers.empty()) {
      size_t i = rng() % movers.size();
      forget(movers[i].body);
      fresh.erase(movers[i].body);
      sim->FreeBody(movers[i].body);
      movers.erase(movers.begin() + static_cast<long>(i));
    }
    if (chance(0.08f) && !movers.empty()) {
      Mover& m = movers[rng() % movers.size()];
      if (m.body->IsActive()) {
        m.body->SetActive(false, nullptr);
        forget(m.body);
        if (chance(0.3f)) {  // back again before the next step
          // The hint is any mover, even the body itself or one outside the broad phase, and the
          // records must not depend on it.
          m.body->SetActive(true, movers[rng() % movers.size()].body);
          fresh.insert(m.body);
        }
      } else {
        m.body->SetActive(true, chance(0.5f) ? movers[rng() % movers.size()].body : nullptr);
        fresh.insert(m.body);
      }
    }
    if (chance(0.06f))
      spawn(chance(0.3f) ? Kind::Particle : (chance(0.2f) ? Kind::Animated : Kind::Rigid));

    // Any message logged during the step counts as a report of a full pool.
    size_t messagesBefore = log.messages.size();
    sim->Simulate(kDt, 1, nullptr);
    bool poolFullThisStep = log.messages.size() > messagesBefore;

    std::vector<PhysBodyBase*> inPhase;
    for (Mover& m : movers)
      if (m.body->minEndPoints[0]) inPhase.push_back(m.body);
    // After a step, each newly queued body has been inserted unless it was switched off again.
    for (PhysBodyBase* b : fresh) ASSERT_TRUE(b->minEndPoints[0] || !b->IsActive());
    std::set<std::pair<PhysBodyBase*, PhysBodyBase*>> expected, codeZeroNow;
    for (size_t i = 0; i < inPhase.size(); ++i) {
      for (size_t j = i + 1; j < inPhase.size(); ++j) {
        PhysBodyBase* a = inPhase[i];
        PhysBodyBase* b = inPhase[j];
        if (a->isRigid && b->isRigid && static_cast<PhysRigidBody*>(a)->isParticle &&
            static_cast<PhysRigidBody*>(b)->isParticle)
          continue;
        if (!Overlaps(a, b)) continue;
        // The key refers to a and b themselves, which live until the end of this pass; the sets
        // store copies.
        auto key = std::minmax(a, b);
        if (table->GetResponse(a->collisionId, b->collisionId) == 0) {
          // Only a record made by inserting one of them over the other survives, while they
          // overlap.
          if (fresh.count(a) || fresh.count(b) || codeZeroHeld.count(key)) {
            codeZeroNow.insert(key);
            expected.insert(key);
          }
          continue;
        }
        expected.insert(key);
      }
    }
    // Cleared only now, because the expectations above needed to know which bodies were new.
    fresh.clear();
    auto records = RecordPairs(sim.get());
    if (pairCapacity >= 1000) {
      ASSERT_EQ(records, expected) << "step " << step;
    } else {
      ASSERT_LE(records.size(), static_cast<size_t>(pairCapacity));
      std::set<std::pair<PhysBodyBase*, PhysBodyBase*>> missing;
      for (const auto& key : records) ASSERT_TRUE(expected.count(key)) << "step " << step;
      for (const auto& key : expected)
        if (!records.count(key)) missing.insert(key);
      // A pair lacks its record only when the pool was full as it began to overlap.
      for (const auto& key : missing)
        ASSERT_TRUE(poolFullThisStep || missingBefore.count(key)) << "step " << step;
      missingBefore = missing;
      // A pair with code 0 that found the pool full holds no record, so it must not be expected in
      // the next step.
      for (auto it = codeZeroNow.begin(); it != codeZeroNow.end();)
        it = records.count(*it) ? std::next(it) : codeZeroNow.erase(it);
    }
    codeZeroHeld = codeZeroNow;
    recordsSeen += records.size();
    codeZeroSeen += codeZeroNow.size();
    for (const auto& key : records)
      if ((key.first->isRigid && static_cast<PhysRigidBody*>(key.first)->isParticle) ||
          (key.second->isRigid && static_cast<PhysRigidBody*>(key.second)->isParticle))
        ++particlePairsSeen;
    ASSERT_TRUE(SortedAndComplete(sim.get(), static_cast<int>(inPhase.size()))) << "step " << step;
  }
  // The run must have exercised what it checks.
  EXPECT_GT(recordsSeen, 500u);
  EXPECT_GT(particlePairsSeen, 0u);
  // With a tiny pool such records may never be obtained, so they are required only in the large
  // one.
  if (pairCapacity >= 1000) {
    EXPECT_GT(codeZeroSeen, 0u);
  }
  if (pairCapacity < 1000) {
    EXPECT_TRUE(log.Saw("Overlap Pair buffer full. Increase buffer size.\n"));
  }
}

TEST(PhysBroadPhaseProperty, RecordsEqualBruteForceOverlaps) {
  // Fixed seeds make a failure repeatable, and the trace names the seed that caused it.
  for (unsigned seed : {1234u, 7u, 42u}) {
    SCOPED_TRACE(seed);
    RunProperty(2000, seed);
  }
}

// A pool of 3 is soon exhausted by this crowd, which takes the subset branch of the check.
TEST(PhysBroadPhaseProperty, SmallPairPoolKeepsRecordsASubset) { RunProperty(3, 99u); }

}  // namespace

}  // namespace physics_internal
