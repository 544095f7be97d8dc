#pragma once
// Bodies (rigid bodies, rigid particles, animated bodies) and what hangs off them: sensors,
// controllers and resting contacts.
#include "Physics/PhysForward.h"
#include "Physics/PhysGeometry.h"
#include "Physics/PhysPool.h"
#include "Physics/Physics.h"

namespace physics_internal {

class PhysSimulator;
class PhysBodyBase;
class PhysRigidBody;
struct PhysJoint;
struct PhysJointSet;
struct PhysStackInfo;
struct PhysBroadPhaseHandle;
struct PhysEndPoint;
struct PhysShapeSet;
struct PhysStackGroup;

inline constexpr int kPhysHistorySlots = 10;

// Whether a rigid body sleeps.
enum PhysRestState : int32_t {
  kPhysMoving = 0,
  kPhysResting = 1,
};

// What a resting contact stands on.
enum PhysSupportKind : int32_t {
  kPhysSupportNone = 0,      // the slot is free
  kPhysSupportRigid = 1,     // a rigid body or particle
  kPhysSupportAnimated = 2,  // an animated body or the terrain
};

class PhysSensor : public ::PhysSensor {
 public:
  PhysSensor() = default;
  void SetLine(const PhysVec& start, const PhysVec& line);
  PhysVec GetLineStart() const { return start; }
  PhysVec GetLineDirection() const { return direction; }
  float GetHitDepth() const { return hitDepth; }
  PhysVec GetHitNormal() const { return hitNormal; }
  PhysVec GetHitPoint() const { return hitPoint; }
  // Depth and body only: the other hit values keep the last kept hit.
  void ClearHit() {
    hitDepth = 0.0f;
    hitBody = nullptr;
  }
  // Tests every sensor of a list against another body (or the terrain: null body) and keeps
  // each sensor's deepest hit of the step.
  static void Probe(PhysSensor* first, const PhysTransform& ownPose, const PhysShapeSet& other,
                    const PhysTransform& otherPose, PhysBodyBase* otherBody);
  // A sensor copy already in the geometry's frame against that geometry (boxes and meshes).
  static void IntersectGeometry(PhysSensor& local, const PhysGeometry& geometry,
                                const PhysTransform& geometryWorldPose);

  PhysVec start;
  PhysVec line;
  PhysVec direction;
  float length = 0.0f;
  PhysVec hitNormal;
  PhysVec hitPoint;
  float hitDepth = 0.0f;
  int32_t hitMaterial = 0;
  PhysBodyBase* hitBody = nullptr;

  PhysSensor* next = nullptr;
  PhysSensor* prev = nullptr;
  void* ownerList = nullptr;
  bool used = false;
};

class PhysController : public ::PhysController {
 public:
  PhysController() = default;
  // Non-finite values are refused and reported; the previous value stays.
  void SetForce(const PhysVec& f);
  void SetTorque(const PhysVec& t);
  PhysRigidBody* GetBody() const { return body; }

  int32_t period = 0;  // 0: handler every step, 1: every second step
  int32_t countdown = 0;
  PhysControllerHandler* handler = nullptr;
  PhysControllerHandler* jointHandler = nullptr;
  PhysJoint* joint = nullptr;
  PhysRigidBody* body = nullptr;
  PhysVec force;
  PhysVec torque;
  PhysVec reactionForce;
  PhysVec reactionTorque;

  PhysController* next = nullptr;
  PhysController* prev = nullptr;
  void* ownerList = nullptr;
  bool used = false;
};

// One contact point between a resting body and the body that supports it.
struct PhysRestingContact {
  PhysVec pointOnBody;
  PhysVec pointOnSupport;
  PhysVec worldPointOnBody;
  PhysVec worldPointOnSupport;
  PhysVec separation;
  PhysVec normalInSupport;
  PhysVec worldNormal;
  float depth = 0.0f;
  float normalDistance = 0.0f;
  float tangentialDrift = 0.0f;
  int32_t materialOfBody = 0;
  int32_t materialOfSupport = 0;
  PhysSupportKind kind = kPhysSupportNone;
  PhysBodyBase* support = nullptr;
  // Links in the support's restingRefs list.
  PhysBodyBase* refOwner = nullptr;
  PhysRestingContact* next = nullptr;
  PhysRestingContact* prev = nullptr;
  void* ownerList = nullptr;
  PhysRigidBody* body = nullptr;
  int32_t frameStamp = 0;

  void Clear();
  // Refreshes the world points, separation, world normal and distances from the two bodies' poses.
  void Update();
  // The support keeps still: a resting rigid body, or an animated body (or the terrain) that did
  // not move.
  bool SupportHolds() const;
};

// Whether the origin lies inside the planar triangle a, b, c widened by 10 % about its centroid.
bool PhysPointInInflatedTriangle(const PhysVec& a, const PhysVec& b, const PhysVec& c);

struct PhysJointSetLinks {
  PhysBodyBase* self = nullptr;
  PhysBodyBase* next = nullptr;
  PhysBodyBase* prev = nullptr;
};

// A body's place in the broad phase's queue of new bodies.
enum PhysQueueState : int32_t {
  kPhysQueueNone = 0,    // not queued (inserted, or outside the broad phase)
  kPhysQueueQueued = 1,  // waiting for the next Update
  kPhysQueueLeft = 2,    // removed while queued: the entry is skipped
};

class PhysBodyBase {
 public:
  void SetActive(bool active, PhysBodyBase* hint);
  bool IsActive() const { return active != 0; }
  void SetClientData(void* data) { clientData = data; }
  void* GetClientData() const { return clientData; }
  PhysGeometry* AddGeometry();
  PhysSensor* AddSensor();
  void RecalcBounds();
  PhysTransform GetWorldTransform() const;
  bool IsInUse() const;
  void UpdateWorldBounds();
  void ClearSensorHits();
  PhysRigidBody* AsRigid();
  // Velocity of the material point at a world offset from the centre; zero for an animated body.
  PhysVec GetPointVelocity(const PhysVec& offset) const;
  int GeometryCount() const { return geometries.count; }

  PhysJointSetLinks jointSetLinks;
  PhysJoint* joints = nullptr;
  void* clientData = nullptr;
  PhysGeometry bound;
  PhysList<PhysGeometry> geometries;
  int32_t globalIndex = 0;
  int32_t collisionId = 0;
  PhysJointSet* jointSet = nullptr;
  int32_t isRigid = 0;
  int32_t active = 1;
  PhysList<PhysSensor> sensors;
  PhysBroadPhaseHandle* broadPhaseHandle = nullptr;
  PhysSimulator* simulator = nullptr;
  PhysVec boundAxes[3] = {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}};
  PhysVec boundCentre;
  PhysVec worldMin;
  PhysVec worldMax;
  PhysEndPoint* maxEndPoints[3] = {nullptr, nullptr, nullptr};
  PhysEndPoint* minEndPoints[3] = {nullptr, nullptr, nullptr};
  PhysList<PhysRestingContact> restingRefs;
  PhysQueueState queueState = kPhysQueueNone;
};

class PhysAnimatedBody : public ::PhysAnimatedBody, public PhysBodyBase {
 public:
  PhysAnimatedBody() { isRigid = 0; }
  // The face's base is a base too: its name and its calls mean the library's own.
  using PhysBodyBase = physics_internal::PhysBodyBase;
  using PhysBodyBase::AddGeometry;
  using PhysBodyBase::AddSensor;
  using PhysBodyBase::GetClientData;
  using PhysBodyBase::GetPointVelocity;
  using PhysBodyBase::IsActive;
  using PhysBodyBase::RecalcBounds;
  using PhysBodyBase::SetActive;
  using PhysBodyBase::SetClientData;
  void SetPosition(const PhysVec& position);
  void SetRotation(const PhysQuat& rotation);

  PhysTransform transform;
  int32_t moved = 0;

  PhysAnimatedBody* next = nullptr;
  PhysAnimatedBody* prev = nullptr;
  void* ownerList = nullptr;
  bool used = false;
};

class PhysRigidBody : public ::PhysRigidBody, public PhysBodyBase {
 public:
  PhysRigidBody() { isRigid = 1; }
  // The face's base is a base too: its name and its calls mean the library's own.
  using PhysBodyBase = physics_internal::PhysBodyBase;
  using PhysBodyBase::AddGeometry;
  using PhysBodyBase::AddSensor;
  using PhysBodyBase::GetClientData;
  using PhysBodyBase::GetPointVelocity;
  using PhysBodyBase::IsActive;
  using PhysBodyBase::RecalcBounds;
  using PhysBodyBase::SetActive;
  using PhysBodyBase::SetClientData;

  void SetMass(float mass);
  void SetInertia(const PhysVec& diagonal);
  PhysVec GetPosition() const { return pose.row[3]; }
  void SetPosition(const PhysVec& position);
  PhysQuat GetRotationQuat() const { return orientation; }
  void SetRotationQuat(const PhysQuat& rotation);
  PhysTransform GetPose() const;
  PhysVec GetVelocity() const { return velocity; }
  void SetVelocity(const PhysVec& v);
  PhysVec GetAngularMomentum() const { return angularMomentum; }
  void SetAngularMomentum(const PhysVec& momentum);
  void SetForceAtPoint(const PhysVec& force, const PhysVec& worldPoint);
  void SetTorque(const PhysVec& torque);
  void ApplyImpulseAtPoint(const PhysVec& impulse, const PhysVec& worldPoint);
  PhysController* AddController(PhysControllerHandler* handler, int period);
  void SetGravityEnabled(bool enabled) { gravityEnabled = enabled ? 1 : 0; }
  bool IsResting() const { return restState == kPhysResting; }

  // Library internals.
  void Wake();
  void WakeJointSet();
  void Sleep();
  void ZeroMotion();
  void ResetRestWindow();
  void SetMomentumAndRate(const PhysVec& momentum);
  void ApplyContactImpulse(const PhysVec& impulse, const PhysVec& offset, int slot);
  void UpdateVelocity(float dt, int slot);
  void UpdateAngularVelocity(float dt);
  void Integrate(float dt, int slot);
  void UpdateDerived();
  void GatherForces(float dt);
  bool CheckResting(float dt);
  void UpdateRest();
  int TestSupport();
  bool IsMoving() const;
  bool RestingContactsHold();
  bool TestRestWindow();
  int RevalidateRestingContacts();
  bool SharesJointWith(const PhysBodyBase* other) const;
  void AddRestingContact(const PhysRestingContact& contact);
  void JoinStack(const PhysRestingContact& candidate);
  bool CreateStackInfo(const PhysRestingContact& candidate);
  bool CreateSupportStackInfo(PhysStackGroup* group);
  int BuildRestingRows(bool addAll);

  float mass = 1.0f;
  float inverseMass = 1.0f;
  PhysMat3 inverseInertiaBody = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  PhysMat3 inertiaBody = {};
  PhysVec appliedForce;
  PhysVec appliedTorque;
  PhysRestState restState = kPhysMoving;
  int32_t gravityEnabled = 1;
  PhysVec gravityForce;
  PhysVec controllerForce;
  PhysVec controllerTorque;
  PhysVec torqueSum;
  PhysVec forceSum;
  PhysVec acceleration;
  PhysQuat orientation;
  PhysVec angularMomentum;
  PhysTransform pose;
  PhysVec velocity;
  PhysVec angularVelocity;
  PhysQuat quaternionRate{0, 0, 0, 0};
  PhysMat3 inverseInertiaWorld = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  float speed = 0.0f;
  int32_t restCounter = 0;
  PhysStackInfo* stackNode = nullptr;
  int32_t pushed = 0;
  int32_t pushedThisStep = 0;
  PhysList<PhysController> controllers;
  PhysRestingContact restingContacts[3];
  PhysVec velocityHistory[kPhysHistorySlots];
  PhysVec angularVelocityHistory[kPhysHistorySlots];
  int32_t supportCount = 0;
  int32_t supportSlots[3] = {0, 0, 0};
  PhysVec supportDirection;
  int32_t isParticle = 0;
  int32_t visited = 0;
  // Per-step solver accumulators.
  PhysVec velocityCorrectionSum;
  int32_t velocityCorrectionCount = 0;
  PhysVec momentumCorrectionSum;
  int32_t momentumCorrectionCount = 0;
  PhysVec velocityChangeHistory[kPhysHistorySlots];
  PhysVec angularVelocityChangeHistory[kPhysHistorySlots];
  float restSpeedLimit = 0.2f;
  PhysVec restWindowPosition;
  PhysQuat restWindowOrientation;
  PhysVec restWindowVelocity;
  PhysVec restWindowAngularVelocity;
  int32_t restWindowSteps = 0;

  PhysRigidBody* next = nullptr;
  PhysRigidBody* prev = nullptr;
  void* ownerList = nullptr;
  bool used = false;
};

inline PhysRigidBody* PhysBodyBase::AsRigid() {
  return isRigid ? static_cast<PhysRigidBody*>(this) : nullptr;
}

// The public face of a body, and the body behind a face (the caller vouches for the face).
inline ::PhysBodyBase* PhysFace(PhysBodyBase* body) {
  if (!body) return nullptr;
  if (body->isRigid) return static_cast<PhysRigidBody*>(body);
  return static_cast<PhysAnimatedBody*>(body);
}
inline PhysBodyBase* PhysInner(::PhysBodyBase* face) {
  if (!face) return nullptr;
  if (face->GetKind() == kPhysKindRigid)
    return static_cast<PhysRigidBody*>(static_cast<::PhysRigidBody*>(face));
  return static_cast<PhysAnimatedBody*>(static_cast<::PhysAnimatedBody*>(face));
}
inline const PhysBodyBase* PhysInner(const ::PhysBodyBase* face) {
  return PhysInner(const_cast<::PhysBodyBase*>(face));
}

}  // namespace physics_internal
