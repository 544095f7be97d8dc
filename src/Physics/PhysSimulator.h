#pragma once
// The simulator: owns every pool, list, table and callback of one physics world.
#include "Physics/PhysForward.h"
#include <cstdint>

#include "Physics/PhysBody.h"
#include "Physics/PhysBroadPhase.h"
#include "Physics/PhysConstraintRow.h"
#include "Physics/PhysGeometry.h"
#include "Physics/PhysJoint.h"
#include "Physics/PhysNarrowPhase.h"
#include "Physics/PhysPool.h"
#include "Physics/PhysStack.h"
#include "Physics/Physics.h"

namespace physics_internal {

inline constexpr int kPhysCollisionIds = 64;
inline constexpr int kPhysMaterialCount = 256;

class PhysResponseTable : public ::PhysResponseTable {
 public:
  PhysResponseTable() = default;
  void Reset();
  // Both directions between two ids, or an id against the terrain when the other is -1.
  void SetResponse(int idA, int idB, int code) { StoreResponse(idA, idB, code); }
  void StoreResponse(int idA, int idB, int code);
  int GetResponse(int idA, int idB) const;

 private:
  int32_t codes_[kPhysCollisionIds][kPhysCollisionIds] = {};
  int32_t terrain_[kPhysCollisionIds] = {};
};

// A SetActive asked for inside Simulate, applied when the step is over.
struct PhysPendingActivation {
  PhysBodyBase* body = nullptr;
  PhysBodyBase* hint = nullptr;
  bool active = false;
};

struct PhysMaterial {
  float friction = 0.5f;
  float restitution = 0.4f;
  float third = 1.0f;
};

enum PhysProfilePhase {
  kPhysPhaseVelocity = 0,
  kPhysPhaseIntegrate = 1,
  kPhysPhaseJointControllers = 2,
  kPhysPhaseStackSolveInner = 3,
  kPhysPhaseStackSolve = 4,
  kPhysPhaseBroadPhase = 5,
  kPhysPhaseBodyPairs = 6,
  kPhysPhaseTerrain = 7,
  kPhysPhaseTerrainQuery = 8,
  kPhysPhaseCount = 9,
};

class PhysProfiler {
 public:
  void Calibrate();
  void Reset();
  void Record(int phase);
  float Total() const;
  float phaseSeconds[kPhysPhaseCount] = {};

 private:
  int32_t shift_ = 0;
  int64_t overhead_ = 0;
  int64_t frequency_ = 0;
  int64_t last_ = 0;
};

class PhysSimulator : public ::PhysSimulator {
 public:
  // Null capacities select the defaults, a null allocator the built-in one, null gravity no
  // gravity. Returns null (having released everything) when any block cannot be allocated; the log
  // callback, when given, receives the messages from creation on.
  static PhysSimulator* Create(const PhysCapacities* capacities, PhysAllocator* allocator,
                               const PhysVec* gravity, PhysLogCallback log = nullptr,
                               void* logUserData = nullptr);
  static void Destroy(PhysSimulator* simulator);

  PhysRigidBody* CreateRigidBody() { return NewBody(false); }
  PhysRigidBody* CreateRigidParticle() { return NewBody(true); }
  PhysAnimatedBody* CreateAnimatedBody();
  void FreeBody(PhysBodyBase* body);
  // As FreeBody, for a face whose address is checked before anything is read.
  void FreeBodyFace(::PhysBodyBase* face);
  PhysResponseTable* GetResponseTable() { return &responseTable_; }
  bool DefineMaterial(int index, float friction, float restitution);
  bool GetMaterial(int index, float& friction, float& restitution, float& third) const;
  int Simulate(float seconds, int steps, PhysPerfReport* report);
  PhysContactCallback SetContactCallback(PhysContactCallback callback, void* userData = nullptr);
  PhysTerrainQueryCallback SetTerrainQueryCallback(PhysTerrainQueryCallback callback,
                                                   void* userData = nullptr);
  // Messages go to the callback when one is set; null stops them.
  void SetLogCallback(PhysLogCallback callback, void* userData);

  // Library internals.
  PhysRigidBody* NewBody(bool particle);
  void Report(const char* message);
  bool IsStepping() const { return stepping_; }
  // Whether the address is a live body of this simulator's pools; the body is not read before.
  bool OwnsLiveBody(const PhysBodyBase* body) const;
  // The live body of this simulator behind a face; null for any other address, which is not read.
  PhysBodyBase* LiveBody(const ::PhysBodyBase* face) const;
  // Callbacks and handlers run while the broad phase walks its pairs; activity changes wait for the
  // end.
  void DeferActivation(PhysBodyBase* body, bool active, PhysBodyBase* hint);
  const PhysCapacities& Capacities() const { return capacities_; }
  PhysAllocator* Allocator() { return allocator_; }
  PhysBroadPhase& BroadPhase() { return broadPhase_; }
  PhysAnimatedBody* TerrainBody() { return &terrainBody_; }
  int FrameCounter() const { return frameCounter_; }
  int HistorySlot() const { return historySlot_; }
  float StepSeconds() const { return stepSeconds_; }
  const PhysVec& Gravity() const { return gravity_; }
  const PhysVec& GravityDirection() const { return gravityDirection_; }
  float GravityMagnitude() const { return gravityMagnitude_; }
  float RestThreshold() const { return restThreshold_; }
  float InverseStepSeconds() const { return inverseStepSeconds_; }
  // Material of an id, the id clamped into the table.
  const PhysMaterial& MaterialAt(int index) const;
  PhysStackGroup* NewStackGroup(PhysStackInfo* record);
  void ReleaseJoint(PhysJoint* joint);
  void ResolveContact(PhysBodyBase* a, PhysBodyBase* b, PhysConstraintRow& contact);
  bool AddContactRow(const PhysConstraintRow& row);
  void SolveConstraints(float unused, int iterations);
  void ApplySetCorrections(PhysJointSet& set);
  // Stack internals.
  void ReleaseStackRecord(PhysStackInfo* record, bool clearContacts);
  void SplitStackGroup(PhysStackGroup* group);
  void AddToSolveSet(PhysRigidBody* body);
  void ClearSolveSet();
  bool SolveSetPassesRestWindow();
  void SleepSolveSet(bool checkContacts);
  void CollectSolveSet(PhysStackGroup* group);
  void CollectStackRecord(PhysStackInfo* record, bool addAll);

  PhysPool<PhysGeometry> geometryPool;
  PhysPool<PhysSensor> sensorPool;
  PhysPool<PhysController> controllerPool;
  PhysPool<PhysJoint> jointPool;
  PhysPool<PhysJointSet> jointSetPool;
  PhysPool<PhysStackInfo> stackInfoPool;
  PhysPool<PhysStackGroup> stackGroupPool;
  PhysPool<PhysRigidBody> rigidPool;
  PhysPool<PhysRigidBody> particlePool;
  PhysPool<PhysAnimatedBody> animatedPool;
  PhysList<PhysRigidBody> activeRigid;
  PhysList<PhysRigidBody> inactiveRigid;
  PhysList<PhysAnimatedBody> activeAnimated;
  PhysList<PhysAnimatedBody> inactiveAnimated;
  PhysList<PhysRigidBody> activeParticles;
  PhysList<PhysRigidBody> inactiveParticles;
  PhysList<PhysJointSet> activeJointSets;
  PhysList<PhysStackGroup> activeStackGroups;
  PhysStackGroup groundedList;
  PhysJointSet solveSet;
  PhysArray<void*> groupsToSolve;
  PhysArray<void*> splitScratch;
  PhysArray<PhysConstraintRow> jointRows;
  PhysArray<PhysConstraintRow> contactRows;
  PhysArray<int> terrainLeaves;
  PhysArray<int> terrainIndices;
  PhysMeshBounds terrainBounds;  // of the body's terrain query being tested
  PhysArray<PhysPendingActivation> pendingActivations;
  PhysProfiler profiler;
  PhysNarrowScratch narrowScratch;  // the narrow phase's work storage, one per simulator
  PhysConstraintRow contact;        // the contact record the two contact stages reuse
  int restCheckCount = 0;
  // Solver flags: penetration correction on, and the last iteration (supports take no impulse).
  int32_t penetrationCorrection = 0;
  bool lastIteration = false;

 private:
  PhysSimulator() = default;
  ~PhysSimulator() = default;
  bool Build(const PhysCapacities& capacities, PhysAllocator* allocator, const PhysVec* gravity);
  void ReleaseAll();
  void Step(PhysPerfReport* report);
  void ClearSensorHitsStage();
  void UpdateWorldBoxesStage();
  void DetectBodyPairs();
  void DetectTerrain();
  void ClearForceSums();
  void ApplyJointDamping();
  void UpdateVelocities();
  void SolveJointSets();
  void UpdateStacks();
  void SolveStacks();
  void RestAndIntegrate();
  void RunJointControllers();
  void ApplyPendingActivations();
  void ReleaseBodyAttachments(PhysBodyBase* body);
  void ApplyContactNow(PhysConstraintRow& contact);
  void PushApart(PhysBodyBase* a, PhysBodyBase* b, const PhysConstraintRow& contact);
  void ReportContact(const PhysConstraintRow& contact, int code, bool terrain);
  bool QueryOwnMesh(const PhysVec& boxMin, const PhysVec& boxMax);

  PhysCapacities capacities_;
  PhysPerfReport* report_ = nullptr;
  PhysVec gravity_;
  PhysVec gravityDirection_;
  float gravityMagnitude_ = 0.0f;
  float gravityMagnitude03_ = 0.0f;
  int32_t frameCounter_ = 0;
  float stepSeconds_ = 0.0f;
  float inverseStepSeconds_ = 0.0f;
  int32_t historySlot_ = 0;
  float restThreshold_ = 1.0f;
  int32_t logLevel_ = 0;
  PhysMaterial materials_[kPhysMaterialCount];
  PhysDefaultAllocator defaultAllocator_;
  PhysAllocator* allocator_ = nullptr;
  PhysBroadPhase broadPhase_;
  PhysResponseTable responseTable_;
  PhysAnimatedBody terrainBody_;
  PhysContactCallback contactCallback_ = nullptr;
  void* contactUserData_ = nullptr;
  PhysTerrainQueryCallback terrainQueryCallback_ = nullptr;
  void* terrainQueryUserData_ = nullptr;
  PhysLogCallback logCallback_ = nullptr;
  void* logUserData_ = nullptr;
  void* breakageCallback_ = nullptr;
  void* pairCallbacks_[2] = {nullptr, nullptr};
  bool stepping_ = false;
  PhysContactInfo
      contactInfo_;  // the report handed to the contact callback, overwritten per contact
  char message_[256] = {};
};

}  // namespace physics_internal
