/*
 * Exercises a physics world from Create to Destroy: capacities, gravity, the pools behind bodies
 * and their parts, materials, responses, callbacks and refused calls. A test builds its own world
 * and reads the outcome from return values, global indices or captured messages. Returned pool
 * places come back last in, first out, and unused ones follow in array order, so pointers and
 * indices can be predicted. Log captures and allocators reach Create by address and must outlive
 * the world.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"
#include "Physics/PhysTestUtil.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

namespace {

// Ends a world through the static Destroy instead of delete. unique_ptr skips its deleter on null,
// so a failed Create needs no extra care. Locals die in reverse order, so a log handed to Create
// has to be declared before the pointer.
struct SimulatorSimDeleter {
  void operator()(PhysSimulator* s) const { PhysSimulator::Destroy(s); }
};
using SimulatorSimPtr = std::unique_ptr<PhysSimulator, SimulatorSimDeleter>;

TEST(PhysSimulator, NullCapacitiesSelectTheDefaults) {
  SimulatorSimPtr sim(PhysSimulator::Create(nullptr, nullptr, nullptr));
  ASSERT_TRUE(sim);
  const PhysCapacities& c = sim->Capacities();
  EXPECT_EQ(c.rigidBodiesCount, 50);
  // 1225 is 50 x 49 / 2, the number of distinct pairs among 50 bodies.
  EXPECT_EQ(c.overlapPairsCount, 1225);
  EXPECT_EQ(c.reservedCapacity1, 2000);
  EXPECT_EQ(c.reservedCapacity3, -1);
  EXPECT_EQ(sim->FrameCounter(), 0);
  EXPECT_EQ(sim->GravityMagnitude(), 0.0f);
}

// Gravity is kept as a length and a unit direction: (0, 0, -9.8) becomes 9.8 and z = -1.
TEST(PhysSimulator, GameCapacitiesBuildAndGravityIsStored) {
  PhysVec g{0, 0, -9.8f, 0};
  SimulatorSimPtr sim(PhysSimulator::Create(&kPhysGameCapacities, nullptr, &g));
  ASSERT_TRUE(sim);
  EXPECT_FLOAT_EQ(sim->GravityMagnitude(), 9.8f);
  EXPECT_FLOAT_EQ(sim->GravityDirection().z, -1.0f);
  // A zero vector has no direction, and dividing by its length would give NaN; the stored
  // direction must be zero instead.
  PhysVec zero{};
  SimulatorSimPtr still(PhysSimulator::Create(nullptr, nullptr, &zero));
  EXPECT_EQ(still->GravityDirection().x, 0.0f);
  EXPECT_EQ(still->GravityDirection().z, 0.0f);
  EXPECT_EQ(still->GravityMagnitude(), 0.0f);
}

TEST(PhysSimulator, GravityThatIsNotANumberLeavesTheWorldWithout) {
  // In the second case only x is NaN while z is an ordinary -9.8; the whole vector is still
  // dropped, not just the bad component.
  const PhysVec cases[] = {{0, 0, -INFINITY, 0}, {std::nanf(""), 0, -9.8f, 0}};
  for (const PhysVec& g : cases) {
    // A fresh log for each case, so the message of the first cannot satisfy the check of the
    // second.
    LogCapture log;
    SimulatorSimPtr wild(PhysSimulator::Create(nullptr, nullptr, &g, &LogCapture::Sink, &log));
    ASSERT_TRUE(wild);
    EXPECT_TRUE(log.Saw("Gravity is not finite; the world has no gravity.\n"));
    EXPECT_EQ(wild->GravityDirection().z, 0.0f);
    EXPECT_EQ(wild->GravityMagnitude(), 0.0f);
    PhysRigidBody* body = wild->CreateRigidBody();
    // A few real steps, because a non-finite gravity would show up in velocity and position only
    // once it is integrated.
    for (int i = 0; i < 3; ++i) wild->Simulate(1.0f / 60, 1, nullptr);
    EXPECT_TRUE(PhysIsFinite(body->GetPosition()));
    EXPECT_EQ(body->GetVelocity().z, 0.0f);
  }
}

// There is nothing to compare: the test passes when the call returns.
TEST(PhysSimulator, DestroyNullDoesNothing) { PhysSimulator::Destroy(nullptr); }

// Each pool used here has one place, so the first request succeeds and the second must give null.
// The messages name the capacity to raise.
TEST(PhysSimulator, ExhaustedPoolsReturnNullWithTheirMessages) {
  LogCapture log;
  PhysCapacities c{};
  c.rigidBodiesCount = 1;
  c.animatedBodiesCount = 1;
  c.rigidParticleCount = 1;
  c.constraintSetsCount = 1;
  c.geometriesCount = 1;
  c.sensorsCount = 1;
  SimulatorSimPtr sim(PhysSimulator::Create(&c, nullptr, nullptr, &LogCapture::Sink, &log));
  ASSERT_TRUE(sim);

  PhysRigidBody* body = sim->CreateRigidBody();
  ASSERT_TRUE(body);
  EXPECT_EQ(sim->CreateRigidBody(), nullptr);
  EXPECT_TRUE(log.Saw("Run out of RigidBodies. Increase 'rigidBodiesCount'.\n"));

  ASSERT_TRUE(sim->CreateRigidParticle());
  EXPECT_EQ(sim->CreateRigidParticle(), nullptr);
  // Particles share the RigidBodies wording, so the quoted capacity name is what tells the two
  // pools apart.
  EXPECT_TRUE(log.Saw("Run out of RigidBodies. Increase 'rigidParticleCount'.\n"));

  ASSERT_TRUE(sim->CreateAnimatedBody());
  EXPECT_EQ(sim->CreateAnimatedBody(), nullptr);

  ASSERT_TRUE(body->AddGeometry());
  EXPECT_EQ(body->AddGeometry(), nullptr);
  EXPECT_TRUE(log.Saw("Run out of Geometries. Increase 'geometriesCount'.\n"));

  ASSERT_TRUE(body->AddSensor());
  EXPECT_EQ(body->AddSensor(), nullptr);
  EXPECT_TRUE(log.Saw("Run out of Sensors. Increase 'sensorsCount'.\n"));

  // A null handler is accepted. Controllers draw on 'constraintSetsCount', not on a capacity named
  // after them.
  ASSERT_TRUE(body->AddController(nullptr, 0));
  EXPECT_EQ(body->AddController(nullptr, 0), nullptr);
  EXPECT_TRUE(log.Saw("Run out of Controllers. Increase 'constraintSetsCount'.\n"));
}

// A capacity of zero does not make Create fail; it gives a pool whose first request already
// returns null, while the rigid pool beside it still serves its one body.
TEST(PhysSimulator, ZeroCapacityPoolHandsOutNothing) {
  PhysCapacities c{};
  c.rigidBodiesCount = 1;
  c.animatedBodiesCount = 0;
  c.rigidParticleCount = 0;
  SimulatorSimPtr sim(PhysSimulator::Create(&c, nullptr, nullptr));
  ASSERT_TRUE(sim);
  EXPECT_TRUE(sim->CreateRigidBody());
  EXPECT_EQ(sim->CreateRigidBody(), nullptr);
  EXPECT_EQ(sim->CreateRigidParticle(), nullptr);
  EXPECT_EQ(sim->CreateAnimatedBody(), nullptr);
}

// Negative counts behave like empty pools, whereas counts too large to serve make Create return
// null.
TEST(PhysSimulator, NegativeAndAbsurdCapacitiesAreSafe) {
  PhysCapacities c = SmallCapacities();
  c.rigidBodiesCount = -5;
  c.overlapPairsCount = -1;
  SimulatorSimPtr sim(PhysSimulator::Create(&c, nullptr, nullptr));
  ASSERT_TRUE(sim);
  EXPECT_EQ(sim->CreateRigidBody(), nullptr);
  PhysAnimatedBody* a = sim->CreateAnimatedBody();
  PhysAnimatedBody* b = sim->CreateAnimatedBody();
  // Animated bodies are numbered after the rigid ones. A rigid count of -5 must add nothing to
  // that offset, so the first index is 0 and not -5.
  EXPECT_EQ(a->globalIndex, 0);
  a->AddGeometry();
  b->AddGeometry();
  a->RecalcBounds();
  b->RecalcBounds();
  sim->Simulate(1.0f / 60, 1, nullptr);  // overlapping, but no pair record can be made
  EXPECT_EQ(sim->BroadPhase().ActivePairs().count, 0);
  // The pair's bits are kept apart from the pair records: with no record available, the overlap
  // found by the step can still be read here.
  EXPECT_EQ(sim->BroadPhase().PairBits(a, b), 7);
  c = SmallCapacities();
  // The two counts add up to 4,000,000,000, more than a signed 32-bit integer can hold, so sizes
  // and index offsets derived from them could wrap.
  c.animatedBodiesCount = 2000000000;
  c.rigidBodiesCount = 2000000000;
  EXPECT_EQ(PhysSimulator::Create(&c, nullptr, nullptr), nullptr);
}

TEST(PhysSimulator, PoolsHandOutInArrayOrderAndReuseLastInFirstOut) {
  PhysCapacities c = SmallCapacities();
  SimulatorSimPtr sim(PhysSimulator::Create(&c, nullptr, nullptr));
  PhysRigidBody* a = sim->CreateRigidBody();
  PhysRigidBody* b = sim->CreateRigidBody();
  PhysRigidBody* d = sim->CreateRigidBody();
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(d, a + 2);
  EXPECT_EQ(a->globalIndex, 0);
  EXPECT_EQ(d->globalIndex, 2);
  // After these two calls d lies on top of a in the free list, so the next requests give d, then
  // a, before any place not yet used.
  sim->FreeBody(a);
  sim->FreeBody(d);
  EXPECT_EQ(sim->CreateRigidBody(), d);  // the one returned last comes back first
  EXPECT_EQ(sim->CreateRigidBody(), a);

  PhysAnimatedBody* anim = sim->CreateAnimatedBody();
  // Global indices run through the pools in the order rigid, animated, particle, each starting
  // where the previous capacity ends. They depend on capacities, not on how many bodies are alive.
  EXPECT_EQ(anim->globalIndex, c.rigidBodiesCount);
  PhysRigidBody* particle = sim->CreateRigidParticle();
  EXPECT_EQ(particle->globalIndex, c.rigidBodiesCount + c.animatedBodiesCount);
  EXPECT_EQ(particle->isParticle, 1);

  PhysGeometry* g1 = b->AddGeometry();
  PhysGeometry* g2 = b->AddGeometry();
  // Freeing a body also gives its geometries back, g1 first and then g2. The same record must come
  // back with an empty geometry list.
  sim->FreeBody(b);
  PhysRigidBody* again = sim->CreateRigidBody();
  EXPECT_EQ(again, b);
  EXPECT_EQ(again->GeometryCount(), 0);
  // The geometries went back in list order, so the last one returned comes first.
  EXPECT_EQ(again->AddGeometry(), g2);
  EXPECT_EQ(again->AddGeometry(), g1);
}

TEST(PhysSimulator, AllocatorSeesEveryBlockFreedAfterDestroy) {
  CountingAllocator alloc;
  PhysVec g{0, 0, -9.8f, 0};
  PhysCapacities c = SmallCapacities();
  // A raw pointer, because Destroy has to run before the allocator's books are checked.
  PhysSimulator* sim = PhysSimulator::Create(&c, &alloc, &g);
  ASSERT_TRUE(sim);
  EXPECT_GT(alloc.allocCalls, 10);
  PhysRigidBody* body = sim->CreateRigidBody();
  body->AddGeometry();
  body->AddSensor();
  // Steps are run so that blocks requested while simulating, if there are any, are counted too.
  for (int i = 0; i < 5; ++i) sim->Simulate(1.0f / 60, 1, nullptr);
  PhysSimulator::Destroy(sim);
  EXPECT_TRUE(alloc.live.empty());
  EXPECT_EQ(alloc.freeCalls, alloc.allocCalls);
  // Counts frees of blocks this allocator did not hand out; equal call totals alone would not
  // reveal them.
  EXPECT_EQ(alloc.unknownFrees, 0);
}

// A first run counts the allocations Create makes, then Create is repeated with each one failing
// in turn. Every block obtained before the failure must be returned, whichever point it stops at.
// Both runs need the same capacities, or the count would not cover the same sequence.
TEST(PhysSimulator, InjectedAllocationFailureGivesCleanNull) {
  CountingAllocator probe;
  PhysCapacities c = SmallCapacities();
  PhysSimulator::Destroy(PhysSimulator::Create(&c, &probe, nullptr));
  const int allocations = probe.allocCalls;
  // With a count of zero the loop below would run no case and the test would pass without checking
  // anything.
  ASSERT_GT(allocations, 0);
  for (int fail = 0; fail < allocations; ++fail) {
    CountingAllocator alloc;
    alloc.failAt = fail;
    LogCapture log;
    PhysSimulator* sim = PhysSimulator::Create(&c, &alloc, nullptr, &LogCapture::Sink, &log);
    // EXPECT rather than ASSERT, so the remaining failure points are still tried and the Destroy
    // below is reached even if a world came back.
    EXPECT_EQ(sim, nullptr) << "failure at allocation " << fail;
    EXPECT_TRUE(alloc.live.empty()) << "failure at allocation " << fail;
    EXPECT_TRUE(log.Saw("Failed to allocate memory.\n"));
    PhysSimulator::Destroy(sim);
  }
}

TEST(PhysSimulator, MaterialsAndTheirBounds) {
  SimulatorSimPtr sim(PhysSimulator::Create(nullptr, nullptr, nullptr));
  float f, r, t;
  // Material 7 was not defined by this test, so these are the values a new world starts with.
  ASSERT_TRUE(sim->GetMaterial(7, f, r, t));
  EXPECT_FLOAT_EQ(f, 0.5f);
  EXPECT_FLOAT_EQ(r, 0.4f);
  EXPECT_FLOAT_EQ(t, 1.0f);
  EXPECT_TRUE(sim->DefineMaterial(0, 0.2f, 0.0f));
  ASSERT_TRUE(sim->GetMaterial(0, f, r, t));
  EXPECT_FLOAT_EQ(f, 0.2f);
  EXPECT_FLOAT_EQ(r, 0.0f);
  // Defining a material with only two values sets the third to 0; the initial 1 does not survive.
  EXPECT_FLOAT_EQ(t, 0.0f);
  // 256 and -1 lie just outside the accepted ids. The return value reports it, for reading as well
  // as for writing.
  EXPECT_FALSE(sim->DefineMaterial(256, 1, 1));
  EXPECT_FALSE(sim->DefineMaterial(-1, 1, 1));
  EXPECT_FALSE(sim->GetMaterial(256, f, r, t));
}

// Index -1 selects the terrain. One write must be visible with the indices in either order, and
// terrain entries must not share storage with those of index 0.
TEST(PhysSimulator, ResponseTableBothWaysAndTerrainColumn) {
  SimulatorSimPtr sim(PhysSimulator::Create(nullptr, nullptr, nullptr));
  PhysResponseTable* table = sim->GetResponseTable();
  EXPECT_EQ(table->GetResponse(3, 4), 1);
  EXPECT_EQ(table->GetResponse(3, -1), 1);
  EXPECT_EQ(table->GetResponse(-1, -1), 0);
  table->SetResponse(3, 4, 2);
  EXPECT_EQ(table->GetResponse(4, 3), 2);
  table->SetResponse(0, -1, 3);
  EXPECT_EQ(table->GetResponse(-1, 0), 3);
  // The write to (0, -1) above must not spill into (0, 0), which keeps its initial 1.
  EXPECT_EQ(table->GetResponse(0, 0), 1);
  table->SetResponse(-1, 5, 10);
  EXPECT_EQ(table->GetResponse(5, -1), 10);
  table->SetResponse(-1, -1, 7);  // no change anywhere
  table->SetResponse(64, 0, 7);   // outside the table: ignored
  table->SetResponse(0, -2, 7);
  EXPECT_EQ(table->GetResponse(0, 0), 1);
  // Reading outside the table gives 0, not the initial 1 of ordinary pairs.
  EXPECT_EQ(table->GetResponse(64, 0), 0);
}

TEST(PhysSimulator, CallbacksReturnWhatTheyShould) {
  SimulatorSimPtr sim(PhysSimulator::Create(nullptr, nullptr, nullptr));
  auto cb1 = [](PhysContactInfo*, void*) {};
  auto cb2 = [](PhysContactInfo*, void*) {};
  EXPECT_EQ(sim->SetContactCallback(cb1), nullptr);
  // The contact setter returns the callback it replaces, hence null on the first call. The cast
  // turns the captureless lambda into the function pointer it was stored as.
  EXPECT_EQ(sim->SetContactCallback(cb2), static_cast<PhysContactCallback>(cb1));
  EXPECT_EQ(sim->SetContactCallback(nullptr), static_cast<PhysContactCallback>(cb2));
  auto tq = [](const PhysVec*, const PhysVec*, int**, PhysTerrainTriangle**, PhysVec**, int*, int*,
               ::PhysBodyBase*, void*) {};
  // Unlike the contact setter, this one returns the callback just passed in, not the previous one.
  EXPECT_EQ(sim->SetTerrainQueryCallback(tq), static_cast<PhysTerrainQueryCallback>(tq));
}

// FreeBody must recognise freed, misaligned, null and never used places, log one message for each
// and leave live bodies alone. The pool an address falls in decides the wording.
TEST(PhysSimulator, FreeBodyRejectsInvalidBodiesWithoutTouchingThem) {
  LogCapture log;
  PhysCapacities c = SmallCapacities();
  SimulatorSimPtr sim(PhysSimulator::Create(&c, nullptr, nullptr, &LogCapture::Sink, &log));
  PhysRigidBody* body = sim->CreateRigidBody();
  PhysRigidBody* particle = sim->CreateRigidParticle();
  PhysAnimatedBody* anim = sim->CreateAnimatedBody();
  sim->FreeBody(body);
  sim->FreeBody(body);
  EXPECT_TRUE(log.Saw("Trying to Free invalid RigidBody.\n"));
  sim->FreeBody(particle);
  sim->FreeBody(particle);
  EXPECT_TRUE(log.Saw("Trying to Free invalid RigidParticle.\n"));
  sim->FreeBody(anim);
  sim->FreeBody(anim);
  EXPECT_TRUE(log.Saw("Trying to Free invalid AnimatedBody.\n"));
  // The double free of the animated body left this same text in the log, so it is cleared before
  // the terrain body is tried.
  log.messages.clear();
  sim->FreeBody(sim->TerrainBody());
  EXPECT_TRUE(log.Saw("Trying to Free invalid AnimatedBody.\n"));
  // An address inside a live record but not at its start is not a body.
  PhysRigidBody* live = sim->CreateRigidBody();
  log.messages.clear();
  // Converted to the base type first, so that the byte offset counts from the address FreeBody
  // expects.
  PhysBodyBase* base = live;
  sim->FreeBody(reinterpret_cast<PhysBodyBase*>(reinterpret_cast<char*>(base) + 8));
  EXPECT_TRUE(log.Saw("Trying to Free invalid RigidBody.\n"));
  EXPECT_TRUE(live->IsInUse());
  sim->FreeBody(nullptr);
  // One message from the shifted address and one from null: freeing null is reported as well.
  EXPECT_EQ(log.messages.size(), 2u);
  // Places of each pool never handed out are named by their pool too.
  const struct {
    PhysBodyBase* place;
    const char* message;
  } unmade[] = {{live + 1, "Trying to Free invalid RigidBody.\n"},
                {particle + 1, "Trying to Free invalid RigidParticle.\n"},
                {anim + 1, "Trying to Free invalid AnimatedBody.\n"}};
  for (const auto& row : unmade) {
    log.messages.clear();
    sim->FreeBody(row.place);
    // Comparing the whole list also proves that exactly one message was logged.
    EXPECT_EQ(log.messages, std::vector<std::string>{row.message});
    EXPECT_FALSE(sim->OwnsLiveBody(row.place));
  }
}

// Elements are made on first hand-out, in the order a free list of the whole block gives.
TEST(PhysPool, HandsOutReturnedElementsFirstThenUnmadeOnesInOrder) {
  // A minimal pool element. The initial value 7 shows later that the element was really
  // constructed when handed out.
  struct Item {
    Item* next = nullptr;
    Item* prev = nullptr;
    void* ownerList = nullptr;
    bool used = false;
    int value = 7;
  };
  PhysDefaultAllocator allocator;
  PhysPool<Item> pool;
  ASSERT_TRUE(pool.Init(&allocator, 3));
  // Places not made yet count as free.
  EXPECT_EQ(pool.FreeCount(), 3);
  Item* a = pool.Take();
  Item* b = pool.Take();
  EXPECT_EQ(a, pool.Block());
  EXPECT_EQ(b, pool.Block() + 1);
  EXPECT_EQ(b->value, 7);
  EXPECT_EQ(pool.ElementOf(pool.Block() + 2), nullptr);  // not made yet
  // Spans judges by address alone, while ElementOf also requires that the element has been made.
  EXPECT_TRUE(pool.Spans(pool.Block() + 2));
  pool.Return(a);
  // Of three places only b is out: the returned a and the unmade third make 2.
  EXPECT_EQ(pool.FreeCount(), 2);
  EXPECT_EQ(pool.Take(), a);
  Item* c = pool.Take();
  EXPECT_EQ(c, pool.Block() + 2);
  EXPECT_EQ(pool.ElementOf(c), c);
  EXPECT_EQ(pool.Take(), nullptr);
  EXPECT_EQ(pool.FreeCount(), 0);
  pool.Release();
}

// Runs inside a step and tries the three calls that would pull the world away under the solver or
// nest steps. Each must return without effect, otherwise the code after it would work on a dead
// world.
class FreeingHandler : public PhysControllerHandler {
 public:
  void OnControllerStep(::PhysController* face, float) override {
    PhysController* controller = static_cast<PhysController*>(face);
    PhysSimulator* sim = controller->GetBody()->simulator;
    sim->FreeBody(controller->GetBody());
    sim->Simulate(1.0f / 60, 1, nullptr);  // no step inside a step
    PhysSimulator::Destroy(sim);           // nor the world under it
    ++calls;
  }
  int calls = 0;
};

TEST(PhysSimulator, FreeBodyInsideAHandlerIsRefused) {
  LogCapture log;
  PhysCapacities c = SmallCapacities();
  SimulatorSimPtr sim(PhysSimulator::Create(&c, nullptr, nullptr, &LogCapture::Sink, &log));
  PhysRigidBody* body = sim->CreateRigidBody();
  FreeingHandler handler;
  body->AddController(&handler, 0);
  sim->Simulate(1.0f / 60, 1, nullptr);
  // Had the nested Simulate run, it would have called the handler again.
  EXPECT_EQ(handler.calls, 1);
  EXPECT_TRUE(body->IsInUse());
  EXPECT_TRUE(log.Saw("Trying to Free a body inside Simulate.\n"));
  EXPECT_TRUE(log.Saw("Trying to Simulate inside Simulate.\n"));
  EXPECT_TRUE(log.Saw("Trying to Destroy a simulator inside Simulate.\n"));
  // The refused inner step does not advance the counter either.
  EXPECT_EQ(sim->FrameCounter(), 1);
  sim->FreeBody(body);  // after the step it works
  EXPECT_FALSE(body->IsInUse());
}

// Each world holds its own sink and context, so a message from one must not reach the log of the
// other. A rigid capacity of zero makes a single request enough to cause a message.
TEST(PhysSimulator, TwoSimulatorsKeepTheirOwnMessages) {
  LogCapture logA, logB;
  PhysCapacities c{};
  c.rigidBodiesCount = 0;
  SimulatorSimPtr a(PhysSimulator::Create(&c, nullptr, nullptr, &LogCapture::Sink, &logA));
  SimulatorSimPtr b(PhysSimulator::Create(&c, nullptr, nullptr));
  b->SetLogCallback(&LogCapture::Sink, &logB);
  EXPECT_EQ(a->CreateRigidBody(), nullptr);
  // Exactly one message also shows that creating the world with these capacities logged nothing.
  EXPECT_EQ(logA.messages.size(), 1u);
  EXPECT_TRUE(logB.messages.empty());
  b->SetLogCallback(nullptr, nullptr);
  EXPECT_EQ(b->CreateRigidBody(), nullptr);  // no sink: nothing delivered, nothing breaks
  EXPECT_TRUE(logB.messages.empty());
}

}  // namespace

}  // namespace physics_internal
