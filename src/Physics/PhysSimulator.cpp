/*
 * Builds and tears down a physics world, hands out and takes back its bodies, and keeps its
 * materials, response codes and callbacks. Create allocates the object and lets Build size every
 * pool from the capacities; if any step fails, the partly built world goes through the same
 * ReleaseAll that Destroy uses. Bodies live in fixed pools, so a pointer can be checked by its
 * address before its contents are read. The stepping_ flag guards the world during a step:
 * destroying it or freeing a body is refused, and activity changes can be queued for later.
 */
#include "Physics/PhysSimulator.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "Physics/PhysMath.h"

namespace physics_internal {

namespace {

constexpr int kPointerArrayCapacity = 1000;
constexpr int kPointerArrayStep = 100;
constexpr int kRowArrayCapacity = 100;
constexpr int kRowArrayStep = 100;
constexpr int kLeafArrayCapacity = 100;
constexpr int kIndexArrayCapacity = 200;
// The queue starts with no storage and grows in steps of this size.
constexpr int kPendingActivationStep = 16;
// At 16,777,216 per pool, the sums of pool sizes formed in Build stay far inside a 32-bit integer.
constexpr int32_t kMaxCapacity = 1 << 24;

}  // namespace

// Every pair and every id against the terrain starts with code 1. The member initializers give 0,
// so this has to run before the table is used.
void PhysResponseTable::Reset() {
  for (auto& row : codes_)
    for (auto& c : row) c = 1;
  for (auto& c : terrain_) c = 1;
}

namespace {
// The terrain id -1 is not valid here, so callers test for it separately.
bool ValidId(int id) { return id >= 0 && id < kPhysCollisionIds; }
}  // namespace

// Stores one code for an unordered pair. (3, 5, 2) writes both [3][5] and [5][3], while (3, -1, 2)
// and (-1, 3, 2) both write the terrain entry of 3. Two ids of -1 change nothing.
void PhysResponseTable::StoreResponse(int idA, int idB, int code) {
  // Ids outside the table are ignored rather than written out of bounds.
  if (idA != -1 && !ValidId(idA)) return;
  if (idB != -1 && !ValidId(idB)) return;
  if (idA != -1) {
    if (idB == -1) {
      terrain_[idA] = code;
    } else {
      codes_[idA][idB] = code;
      codes_[idB][idA] = code;
    }
  } else if (idB != -1) {
    terrain_[idB] = code;
  }
}

// Returns 0 for an id out of range and for terrain against terrain. Pairs need no ordering because
// StoreResponse fills both halves.
int PhysResponseTable::GetResponse(int idA, int idB) const {
  if (idA != -1 && !ValidId(idA)) return 0;
  if (idB != -1 && !ValidId(idB)) return 0;
  if (idA != -1 && idB != -1) return codes_[idA][idB];
  if (idA != -1) return terrain_[idA];
  if (idB != -1) return terrain_[idB];
  return 0;
}

PhysSimulator* PhysSimulator::Create(const PhysCapacities* capacities, PhysAllocator* allocator,
                                     const PhysVec* gravity, PhysLogCallback log,
                                     void* logUserData) {
  // The nothrow form returns null on failure, which the next line turns into a null result for the
  // caller.
  PhysSimulator* sim = new (std::nothrow) PhysSimulator();
  if (!sim) return nullptr;
  // The log has to be in place before Build, which can already report a problem.
  sim->logCallback_ = log;
  sim->logUserData_ = logUserData;
  sim->logLevel_ = log ? 1 : 0;
  if (!sim->Build(capacities ? *capacities : PhysCapacities{}, allocator, gravity)) {
    sim->Report("Failed to allocate memory.\n");
    // Build stops at its first failure, so this also runs over pools that were never initialized.
    sim->ReleaseAll();
    delete sim;
    return nullptr;
  }
  return sim;
}

// Returns false at the first failure and leaves what was already allocated for Create to release.
// The capacities are clamped before anything is sized from them.
bool PhysSimulator::Build(const PhysCapacities& capacities, PhysAllocator* allocator,
                          const PhysVec* gravity) {
  capacities_ = capacities;
  // Negative counts size empty pools; counts beyond any real world cannot be indexed and fail.
  int32_t* counts[] = {&capacities_.rigidBodiesCount,   &capacities_.animatedBodiesCount,
                       &capacities_.rigidParticleCount, &capacities_.constraintSetsCount,
                       &capacities_.overlapPairsCount,  &capacities_.geometriesCount,
                       &capacities_.jointsCount,        &capacities_.jointSetsCount,
                       &capacities_.sensorsCount};
  for (int32_t* count : counts) {
    if (*count < 0) *count = 0;
    if (*count > kMaxCapacity) return false;
  }
  // The default allocator is a member, so it lives as long as the simulator.
  allocator_ = allocator ? allocator : &defaultAllocator_;
  responseTable_.Reset();

  gravity_ = gravity ? *gravity : PhysVec{};
  if (!PhysIsFinite(gravity_)) {
    // A force that is not a number would turn every falling body's pose into one.
    Report("Gravity is not finite; the world has no gravity.\n");
    gravity_ = PhysVec{};
  }
  float lengthSq = PhysLengthSq(gravity_);
  float length = std::sqrt(lengthSq);
  // Gravity too weak to normalize keeps its magnitude but gets a zero direction: (0, -0.0005, 0)
  // has a squared length of 2.5e-7, below 1e-6. Finite components can still overflow when squared;
  // then both direction and magnitude become zero. For (0, -9.81, 0) the direction is (0, -1, 0)
  // and the magnitude 9.81.
  bool usable = std::isfinite(length) && !(lengthSq < 1e-6f || length == 0.0f);
  gravityDirection_ =
      usable ? PhysV(gravity_.x, gravity_.y, gravity_.z) * (1.0f / length) : PhysVec{};
  gravityMagnitude_ = std::isfinite(length) ? length : 0.0f;
  gravityMagnitude03_ = 0.3f * gravityMagnitude_;

  const PhysCapacities& c = capacities_;
  if (!rigidPool.Init(allocator_, c.rigidBodiesCount)) return false;
  if (!animatedPool.Init(allocator_, c.animatedBodiesCount)) return false;
  if (!particlePool.Init(allocator_, c.rigidParticleCount)) return false;
  // Rigid and animated bodies are counted together, matching the global indices, where particles
  // come after both.
  int nonParticles = c.rigidBodiesCount + c.animatedBodiesCount;
  int particles = c.rigidParticleCount;
  if (!broadPhase_.Init(this, allocator_, 7, nonParticles, particles, c.overlapPairsCount))
    return false;
  frameCounter_ = 0;
  groundedList = PhysStackGroup{};
  groundedList.owner = this;
  // This group is a member and not a pool element. The flag keeps ReleaseBodyAttachments from
  // returning it to stackGroupPool when it runs empty.
  groundedList.grounded = 1;
  terrainBody_.transform = PhysTransform{};

  for (PhysMaterial& m : materials_) m = PhysMaterial{};

  if (!terrainLeaves.Init(allocator_, kLeafArrayCapacity, kLeafArrayCapacity)) return false;
  if (!terrainIndices.Init(allocator_, kIndexArrayCapacity, kIndexArrayCapacity)) return false;
  terrainBounds.Init(allocator_);
  // Empty until a callback first changes a body's activity.
  pendingActivations.Init(allocator_, 0, kPendingActivationStep);

  // One record for each rigid body and particle; animated bodies have no stack record. The group
  // pool gets 100 places more.
  int stackRecords = particles + c.rigidBodiesCount;
  if (!jointPool.Init(allocator_, c.jointsCount)) return false;
  if (!jointSetPool.Init(allocator_, c.jointSetsCount)) return false;
  if (!stackInfoPool.Init(allocator_, stackRecords)) return false;
  if (!stackGroupPool.Init(allocator_, stackRecords + 100)) return false;
  if (!controllerPool.Init(allocator_, c.constraintSetsCount)) return false;
  if (!sensorPool.Init(allocator_, c.sensorsCount)) return false;
  if (!geometryPool.Init(allocator_, c.geometriesCount)) return false;
  if (!groupsToSolve.Init(allocator_, kPointerArrayCapacity, kPointerArrayStep)) return false;
  if (!splitScratch.Init(allocator_, kPointerArrayCapacity, kPointerArrayStep)) return false;
  if (!jointRows.Init(allocator_, kRowArrayCapacity, kRowArrayStep)) return false;
  if (!contactRows.Init(allocator_, kRowArrayCapacity, kRowArrayStep)) return false;
  if (!narrowScratch.Init(allocator_)) return false;
  // A lambda without captures converts to a plain function pointer, so the simulator travels as
  // the user pointer.
  narrowScratch.SetReporter(
      [](const char* message, void* self) { static_cast<PhysSimulator*>(self)->Report(message); },
      this);

  contactCallback_ = nullptr;
  terrainQueryCallback_ = nullptr;
  breakageCallback_ = nullptr;
  pairCallbacks_[0] = pairCallbacks_[1] = nullptr;
  // The terrain body stands for the static terrain in contacts; its bound geometry is the terrain
  // mesh.
  terrainBody_.globalIndex = -1;
  terrainBody_.simulator = this;
  terrainBody_.active = 1;
  terrainBody_.isRigid = 0;
  terrainBody_.clientData = nullptr;
  // Compared with squared speeds in the rest tests, so 1 corresponds to a speed of 1.
  restThreshold_ = 1.0f;
  profiler.Calibrate();
  return true;
}

// Shared by Destroy and by a failed Create. The simulator object itself is left for the caller to
// delete.
void PhysSimulator::ReleaseAll() {
  // Bodies go back without the per-body clean-up: every pool is released below.
  profiler = PhysProfiler{};
  terrainLeaves.Release();
  terrainIndices.Release();
  terrainBounds.Release();
  pendingActivations.Release();
  broadPhase_.Release();
  rigidPool.Release();
  animatedPool.Release();
  particlePool.Release();
  jointRows.Release();
  contactRows.Release();
  groupsToSolve.Release();
  splitScratch.Release();
  narrowScratch.Release();
  geometryPool.Release();
  sensorPool.Release();
  stackGroupPool.Release();
  stackInfoPool.Release();
  controllerPool.Release();
  jointPool.Release();
  jointSetPool.Release();
  // The body lists point into the pool blocks released above, so they are emptied here.
  activeRigid = inactiveRigid = activeParticles = inactiveParticles = PhysList<PhysRigidBody>{};
  activeAnimated = inactiveAnimated = PhysList<PhysAnimatedBody>{};
}

// Null is accepted. When refused during a step the simulator stays alive, and the caller has to
// destroy it again afterwards.
void PhysSimulator::Destroy(PhysSimulator* simulator) {
  if (!simulator) return;
  if (simulator->stepping_) {
    // A callback or handler must not pull the world out from under its own step.
    simulator->Report("Trying to Destroy a simulator inside Simulate.\n");
    return;
  }
  simulator->ReleaseAll();
  delete simulator;
}

void PhysSimulator::SetLogCallback(PhysLogCallback callback, void* userData) {
  logCallback_ = callback;
  logUserData_ = userData;
  // A null callback also lowers the level to 0, and Report checks both.
  logLevel_ = callback ? 1 : 0;
}

// The text is copied into a 256-byte member and cut at 255 characters. The callback gets a pointer
// to that buffer, which the next report overwrites, so it must copy what it wants to keep.
void PhysSimulator::Report(const char* message) {
  // The fixed format prints percent signs in the message literally.
  std::snprintf(message_, sizeof(message_), "%s", message);
  if (logCallback_ && logLevel_ >= 1) logCallback_(message_, logUserData_);
}

// An index out of range changes nothing and returns false. Defining a material sets its third
// value to 0, while an undefined one keeps the default of 1.
bool PhysSimulator::DefineMaterial(int index, float friction, float restitution) {
  if (index < 0 || index >= kPhysMaterialCount) return false;
  materials_[index] = PhysMaterial{friction, restitution, 0.0f};
  return true;
}

// On false the three outputs are left as they were.
bool PhysSimulator::GetMaterial(int index, float& friction, float& restitution,
                                float& third) const {
  if (index < 0 || index >= kPhysMaterialCount) return false;
  friction = materials_[index].friction;
  restitution = materials_[index].restitution;
  third = materials_[index].third;
  return true;
}

// Returns the callback that was set before, so a caller can restore it. The earlier user data is
// overwritten and not returned.
PhysContactCallback PhysSimulator::SetContactCallback(PhysContactCallback callback,
                                                      void* userData) {
  PhysContactCallback previous = contactCallback_;
  contactCallback_ = callback;
  contactUserData_ = userData;
  return previous;
}

PhysTerrainQueryCallback PhysSimulator::SetTerrainQueryCallback(PhysTerrainQueryCallback callback,
                                                                void* userData) {
  terrainQueryCallback_ = callback;
  terrainQueryUserData_ = userData;
  return callback;
}

// Serves both rigid bodies and particles, which share a type but have their own pools and active
// lists. An exhausted pool is reported and gives null; it does not grow here.
PhysRigidBody* PhysSimulator::NewBody(bool particle) {
  PhysPool<PhysRigidBody>& pool = particle ? particlePool : rigidPool;
  PhysRigidBody* body = pool.Take();
  if (!body) {
    Report(particle ? "Run out of RigidBodies. Increase 'rigidParticleCount'.\n"
                    : "Run out of RigidBodies. Increase 'rigidBodiesCount'.\n");
    return nullptr;
  }
  *body = PhysRigidBody{};
  // Everything from here on must follow the assignment above, which wipes whatever an earlier use
  // of this place left behind.
  body->used = true;
  body->ResetRestWindow();
  (particle ? activeParticles : activeRigid).PushBack(body);
  body->isParticle = particle ? 1 : 0;
  // The position inside the pool's block fixes the index, so a reused place gets the same one
  // again.
  int index = static_cast<int>(body - pool.Block());
  // Indices are unique across the pools: with 100 rigid and 20 animated places, place 3 becomes 3
  // as a rigid body, 103 as an animated body and 123 as a particle.
  body->globalIndex =
      particle ? capacities_.rigidBodiesCount + capacities_.animatedBodiesCount + index : index;
  body->simulator = this;
  return body;
}

// Follows the same steps as NewBody. Its indices begin right after the rigid range.
PhysAnimatedBody* PhysSimulator::CreateAnimatedBody() {
  PhysAnimatedBody* body = animatedPool.Take();
  if (!body) {
    Report("Run out of AnimatedBodies. Increase 'animatedBodiesCount'.\n");
    return nullptr;
  }
  *body = PhysAnimatedBody{};
  body->used = true;
  activeAnimated.PushBack(body);
  body->globalIndex = capacities_.rigidBodiesCount + static_cast<int>(body - animatedPool.Block());
  body->simulator = this;
  return body;
}

// A joint sits in the lists of both its bodies, threaded through nextOfA for one and nextOfB for
// the other. It is unlinked from both, then its controllers go back, and the joint itself goes
// last because its fields are read until then.
void PhysSimulator::ReleaseJoint(PhysJoint* joint) {
  // Unlink the joint from both bodies' joint lists.
  PhysBodyBase* owners[2] = {joint->bodyA, joint->bodyB};
  for (PhysBodyBase* owner : owners) {
    // A joint may have no body on one side.
    if (!owner) continue;
    // Walking the address of the link instead of the joint lets the first entry be removed like
    // any other.
    PhysJoint** link = &owner->joints;
    while (*link) {
      PhysJoint* j = *link;
      // Neighbouring joints may hold this body on different sides, so the side is chosen anew at
      // each step.
      PhysJoint** nextLink = (j->bodyA == owner) ? &j->nextOfA : &j->nextOfB;
      if (j == joint) {
        *link = *nextLink;
        break;
      }
      link = nextLink;
    }
  }
  while (PhysController* c = joint->controllers.head) controllerPool.Return(c);
  jointPool.Return(joint);
}

// Takes apart everything that refers to a body before its place is reused. The loops on a list
// head end only because Return and Clear unlink the element they are given. Animated bodies are
// done once the resting contacts of others are cleared; rigid ones also give up controllers, stack
// record and their own contacts.
void PhysSimulator::ReleaseBodyAttachments(PhysBodyBase* body) {
  while (PhysSensor* s = body->sensors.head) sensorPool.Return(s);
  // The body leaves the broad phase while its geometries still exist.
  broadPhase_.RemoveBody(body);
  while (PhysGeometry* g = body->geometries.head) geometryPool.Return(g);
  while (body->joints) ReleaseJoint(body->joints);
  // Contacts of other bodies resting on this one.
  while (PhysRestingContact* rc = body->restingRefs.head) rc->Clear();
  body->jointSet = nullptr;
  PhysRigidBody* rigid = body->AsRigid();
  if (!rigid) return;
  while (PhysController* c = rigid->controllers.head) controllerPool.Return(c);
  if (PhysStackInfo* record = rigid->stackNode) {
    // The group is read before the record goes back to its pool.
    PhysStackGroup* group = record->group;
    stackInfoPool.Return(record);
    // Returning the record has already taken it out of the members, so a count of zero means this
    // body was the last one.
    if (group && !group->grounded && group->members.count == 0) stackGroupPool.Return(group);
    rigid->stackNode = nullptr;
  }
  // Clearing the body's own contacts also takes them off the restingRefs lists of the bodies it
  // rested on.
  for (PhysRestingContact& rc : rigid->restingContacts) rc.Clear();
}

// The pools are asked by address first, and the used flag is read only on a match. The terrain
// body is in no pool, so it gives null.
PhysBodyBase* PhysSimulator::LiveBody(const ::PhysBodyBase* face) const {
  if (PhysRigidBody* r = rigidPool.ElementOf(face)) return r->used ? r : nullptr;
  if (PhysRigidBody* p = particlePool.ElementOf(face)) return p->used ? p : nullptr;
  if (PhysAnimatedBody* a = animatedPool.ElementOf(face)) return a->used ? a : nullptr;
  return nullptr;
}

// Only finds the pool the face belongs to. Whether the body is in use is left to FreeBody, which
// also picks the message.
void PhysSimulator::FreeBodyFace(::PhysBodyBase* face) {
  if (PhysRigidBody* r = rigidPool.PlaceFor(face)) return FreeBody(r);
  if (PhysRigidBody* p = particlePool.PlaceFor(face)) return FreeBody(p);
  if (PhysAnimatedBody* a = animatedPool.PlaceFor(face)) return FreeBody(a);
  Report("Trying to Free invalid RigidBody.\n");
}

bool PhysSimulator::OwnsLiveBody(const PhysBodyBase* body) const {
  if (const PhysRigidBody* r = rigidPool.ElementOf(body)) return r->used;
  if (const PhysRigidBody* p = particlePool.ElementOf(body)) return p->used;
  if (const PhysAnimatedBody* a = animatedPool.ElementOf(body)) return a->used;
  return false;
}

// Only records the request. If the queue cannot grow, the request is dropped and reported.
void PhysSimulator::DeferActivation(PhysBodyBase* body, bool active, PhysBodyBase* hint) {
  if (!pendingActivations.Append(PhysPendingActivation{body, hint, active}))
    Report("Failed to allocate memory.\n");
}

void PhysSimulator::ApplyPendingActivations() {
  // In call order, so the last request for a body decides its state.
  for (int i = 0; i < pendingActivations.Count(); ++i) {
    const PhysPendingActivation& p = pendingActivations[i];
    // The queued pointers still name bodies that were not freed during the step, since FreeBody
    // refuses while stepping_ is set.
    p.body->SetActive(p.active, p.hint);
  }
  pendingActivations.Clear();
}

// Refuses during a step and for anything that is not a body in use, with a message naming the
// kind. Accepted bodies are detached from the world first and returned to their pool last.
void PhysSimulator::FreeBody(PhysBodyBase* body) {
  if (stepping_) {
    // Callbacks and handlers run inside the step; the lists they walk must not change under them.
    Report("Trying to Free a body inside Simulate.\n");
    return;
  }
  // Recognise the body by its address alone before reading anything from it.
  PhysRigidBody* rigid = rigidPool.ElementOf(body);
  PhysRigidBody* particle = rigid ? nullptr : particlePool.ElementOf(body);
  PhysAnimatedBody* animated = (rigid || particle) ? nullptr : animatedPool.ElementOf(body);
  if (rigid && !rigid->used) {
    Report("Trying to Free invalid RigidBody.\n");
    return;
  }
  // A place never handed out is named by its pool like a freed one.
  if ((particle && !particle->used) || (!rigid && !particle && particlePool.Spans(body))) {
    Report("Trying to Free invalid RigidParticle.\n");
    return;
  }
  // A rigid body or particle that gets this far is in use, so only the animated case and unknown
  // addresses remain. The terrain body lies outside the pools and is named as animated.
  if (!rigid && !particle && (!animated || !animated->used)) {
    Report(animated || animatedPool.Spans(body) || body == &terrainBody_
               ? "Trying to Free invalid AnimatedBody.\n"
               : "Trying to Free invalid RigidBody.\n");
    return;
  }
  broadPhase_.ForgetQueued(body);
  // This reads the body's lists, so it has to run before the place is returned below.
  ReleaseBodyAttachments(body);
  if (rigid) rigidPool.Return(rigid);
  if (particle) particlePool.Return(particle);
  if (animated) animatedPool.Return(animated);
}

// Returns null when the pool is exhausted, leaving the record in its old group. Without a record
// the new group starts empty.
PhysStackGroup* PhysSimulator::NewStackGroup(PhysStackInfo* record) {
  PhysStackGroup* group = stackGroupPool.Take();
  if (!group) return nullptr;
  *group = PhysStackGroup{};
  group->used = true;
  group->owner = this;
  activeStackGroups.PushBack(group);
  if (record) {
    // The record must leave its old list before it joins the new one. The list pointer is untyped,
    // hence the cast.
    if (record->ownerList) static_cast<PhysList<PhysStackInfo>*>(record->ownerList)->Remove(record);
    group->members.PushBack(record);
    record->group = group;
  }
  return group;
}

}  // namespace physics_internal
