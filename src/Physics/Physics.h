#pragma once
// The physics library's public interface: the simulator, bodies, geometries, sensors, controllers,
// the response table and the records and callbacks that cross the boundary. Nothing else of
// src/Physics is meant for users of the library.
//
// Everything runs on the caller's thread. Pointers to bodies, geometries, sensors and controllers
// are handles into the simulator's fixed pools: valid until the owning body is freed or the
// simulator destroyed. The classes below are handles only; the library creates and destroys them.
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Records

// w takes no part in any computation: setters keep the caller's w, computed results carry 0.
struct PhysVec {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;
};

// Unit quaternion, scalar part last.
struct PhysQuat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
};

// Rows are vectors: v' = v.x*row0 + v.y*row1 + v.z*row2.
struct PhysMat3 {
  PhysVec row[3];
};

// Rows 0..2: the frame's axes in the parent frame; row 3: the position (w 1).
struct PhysTransform {
  PhysVec row[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// Pool sizes, fixed when the simulator is created.
struct PhysCapacities {
  int32_t rigidBodiesCount = 50;
  int32_t animatedBodiesCount = 50;
  int32_t rigidParticleCount = 50;
  int32_t constraintSetsCount = 50;  // controllers
  int32_t overlapPairsCount = 1225;  // broad-phase pair records
  int32_t geometriesCount = 50;
  int32_t jointsCount = 100;
  int32_t jointSetsCount = 100;
  int32_t reservedCapacity1 = 2000;  // stored, no effect
  int32_t sensorsCount = 100;
  int32_t reservedCapacity2 = 200;  // stored, no effect
  int32_t reservedCapacity3 = -1;   // stored, no effect
};

// The capacities the game creates its worlds with.
inline constexpr PhysCapacities kPhysGameCapacities{500, 1000, 500, 50,   1500, 5000,
                                                    150, 150,  10,  1000, 200,  -1};

class PhysBodyBase;
class PhysGeometry;
class PhysController;

// What a contact report names as a body's kind.
enum PhysBodyKind : int32_t {
  kPhysKindTerrain = 0,
  kPhysKindRigid = 1,  // rigid body or particle
  kPhysKindAnimated = 2,
};

// One reported contact. The record belongs to the library and is overwritten for the next
// contact: the callback copies what it keeps.
struct PhysContactInfo {
  PhysBodyBase* bodyA = nullptr;
  PhysBodyBase* bodyB = nullptr;  // null for a terrain contact
  PhysBodyKind kindA = kPhysKindTerrain;
  PhysBodyKind kindB = kPhysKindTerrain;
  PhysGeometry* geometryA = nullptr;
  PhysGeometry* geometryB = nullptr;  // the terrain mesh geometry for a terrain contact
  int32_t materialA = 0;              // 666 under kPhysResponseReportAnonymous
  int32_t materialB = 0;              // likewise; for the terrain, the triangle's material
  PhysVec localPointA;                // in A's body frame
  PhysVec localPointB;                // in B's body frame, world for the terrain
  PhysVec worldPointA;
  PhysVec worldPointB;
  PhysVec relativeVelocity;  // A's material point minus B's
  PhysVec normal;            // unit, from B toward A
};

// Which test a terrain triangle takes; any other kind keeps it out of every test.
enum PhysTriangleTest : int32_t {
  kPhysTriangleFull = 0,
  kPhysTriangleBoxCorners = 1,  // boxes only: their corners below the triangle
};

struct PhysTerrainTriangle {
  int32_t vertex0 = 0;  // indices into the vertex array of the same query
  int32_t vertex1 = 0;
  int32_t vertex2 = 0;
  int32_t material = 0;  // reported as materialB
  int32_t kind = kPhysTriangleFull;
  int32_t userValue = 0;  // carried, no meaning to the library
};

// Optional timing report of Simulate.
struct PhysPerfReport {
  float results[10] = {};  // cleared by every Simulate; results[0] is the result
  float runningSum = 0.0f;
  uint32_t untouched[9] = {};
  int32_t mode = 0;
  int32_t sampleCount = 0;
};

// The shape a geometry has.
enum PhysShapeType : int32_t {
  kPhysShapeTriangle = 2,
  kPhysShapeBox = 3,
  kPhysShapeSphere = 4,
  kPhysShapeCylinder = 5,
  kPhysShapeTriangleMesh = 6,
  kPhysShapeVertexList = 7,
  kPhysShapeConvexMesh = 8,
};

// ---------------------------------------------------------------------------------------------
// Callbacks and interfaces the caller serves

// Called from inside Simulate for each controller whose countdown ran out; it may read its body
// and sensors and set the controller's force and torque.
class PhysControllerHandler {
 public:
  virtual ~PhysControllerHandler() = default;
  virtual void OnControllerStep(PhysController* controller, float stepSeconds) = 0;
};

class PhysAllocator {
 public:
  virtual ~PhysAllocator() = default;
  virtual void* Alloc(size_t size) = 0;  // null on failure
  virtual void Free(void* block) = 0;
};

// userData is the pointer given with the callback to the simulator.
using PhysContactCallback = void (*)(PhysContactInfo* info, void* userData);
// Asked once per body and step for the static triangles near the body's world box: stores the
// triangle numbers to test (indices into the triangle array), the triangle and vertex arrays and
// the two counts. The arrays stay the caller's; they are read only during this body's test.
using PhysTerrainQueryCallback = void (*)(const PhysVec* boxMin, const PhysVec* boxMax,
                                          int** indices, PhysTerrainTriangle** triangles,
                                          PhysVec** vertices, int* indexCount, int* triangleCount,
                                          PhysBodyBase* body, void* userData);
// Receives every message of the library; the engine connects it to its log.
using PhysLogCallback = void (*)(const char* message, void* userData);

// ---------------------------------------------------------------------------------------------
// Handles

class PhysRigidBody;
class PhysAnimatedBody;

class PhysSensor {
 public:
  // The segment from start to start + line, in the body frame.
  void SetLine(const PhysVec& start, const PhysVec& line);
  PhysVec GetLineStart() const;
  PhysVec GetLineDirection() const;  // unit; zero for a line shorter than 0.001
  // The deepest hit of the current step along the line (0: none), its normal and world point;
  // valid inside the controller handlers of the sensor's body.
  float GetHitDepth() const;
  PhysVec GetHitNormal() const;
  PhysVec GetHitPoint() const;

 protected:
  PhysSensor() = default;
  ~PhysSensor() = default;
};

class PhysController {
 public:
  // Added to the body at every step until set again. Non-finite values are refused and reported;
  // the previous value stays.
  void SetForce(const PhysVec& force);
  void SetTorque(const PhysVec& torque);
  PhysRigidBody* GetBody() const;

 protected:
  PhysController() = default;
  ~PhysController() = default;
};

class PhysGeometry {
 public:
  // Full edge lengths. Negative or non-finite sizes are refused and reported; the previous shape
  // stays.
  void MakeBox(float sizeX, float sizeY, float sizeZ);
  void MakeBoxFromVec(const PhysVec& sizes);
  void MakeCylinder(float diameter, float height);         // axis along local y; refused as MakeBox
  void SetLocalTransform(const PhysTransform& transform);  // placement in the body frame
  void SetMaterialId(int material);                        // 0 to 255; other ids are refused
  int GetMaterialId() const;
  PhysShapeType GetShapeType() const;

 protected:
  PhysGeometry() = default;
  ~PhysGeometry() = default;
};

// Any body: a rigid body, a rigid particle or an animated body.
class PhysBodyBase {
 public:
  // Moves the body in or out of the world's active set and broad phase. The hint may name a body
  // of the same world lying near this one, or be null. Asked inside Simulate, it takes effect
  // when the step ends.
  void SetActive(bool active, PhysBodyBase* hint);
  bool IsActive() const;
  void SetClientData(void* data);
  void* GetClientData() const;
  // A unit box at the body's origin with material 0; null (reported) when the pool is empty.
  PhysGeometry* AddGeometry();
  PhysSensor* AddSensor();  // null (reported) when the pool is empty
  // Recomputes the bound box from the geometries and sensors; call after changing them.
  void RecalcBounds();
  // Velocity of the material point at a world offset from the centre; zero for an animated body.
  PhysVec GetPointVelocity(const PhysVec& offset) const;
  PhysBodyKind GetKind() const { return kind_; }

 protected:
  explicit PhysBodyBase(PhysBodyKind kind) : kind_(kind) {}
  ~PhysBodyBase() = default;

 private:
  PhysBodyKind kind_;
};

// A body the caller moves; it pushes rigid bodies but is not pushed.
class PhysAnimatedBody : public PhysBodyBase {
 public:
  // Non-finite positions and zero or non-finite quaternions are refused and reported.
  void SetPosition(const PhysVec& position);
  void SetRotation(const PhysQuat& rotation);

 protected:
  PhysAnimatedBody() : PhysBodyBase(kPhysKindAnimated) {}
  ~PhysAnimatedBody() = default;
};

// A rigid body or rigid particle. Every setter refuses a value that is not finite (also a mass
// that is not positive, a negative inertia, a zero quaternion), reports it through the log callback
// and keeps the previous value.
class PhysRigidBody : public PhysBodyBase {
 public:
  void SetMass(float mass);
  void SetInertia(const PhysVec& diagonal);  // body frame
  PhysVec GetPosition() const;
  void SetPosition(const PhysVec& position);  // wakes the body
  PhysQuat GetRotationQuat() const;
  void SetRotationQuat(const PhysQuat& rotation);  // wakes the body
  PhysTransform GetPose() const;
  PhysVec GetVelocity() const;
  // Wakes the body, or every rigid body of its joint set.
  void SetVelocity(const PhysVec& velocity);
  PhysVec GetAngularMomentum() const;
  // The angular velocity follows through the inverse inertia; wakes as SetVelocity.
  void SetAngularMomentum(const PhysVec& momentum);
  // Replaces the applied force and sets the applied torque to (worldPoint - position) x force;
  // wakes the body unless every force component is below 1e-6 in magnitude.
  void SetForceAtPoint(const PhysVec& force, const PhysVec& worldPoint);
  // Replaces the applied torque; wakes the body unless every component is below 1e-6.
  void SetTorque(const PhysVec& torque);
  // Adds impulse / mass to the velocity and (worldPoint - position) x impulse to the angular
  // momentum, then wakes the body.
  void ApplyImpulseAtPoint(const PhysVec& impulse, const PhysVec& worldPoint);
  // Period 0: the handler runs at every step of the body; 1: at every second step. Null
  // (reported) when the pool is empty.
  PhysController* AddController(PhysControllerHandler* handler, int period);
  void SetGravityEnabled(bool enabled);  // on by default
  bool IsResting() const;

 protected:
  PhysRigidBody() : PhysBodyBase(kPhysKindRigid) {}
  ~PhysRigidBody() = default;
};

// Response codes: bit 0 resolves a contact, bit 1 reports it; every code is 1 at creation.
enum PhysResponse : int32_t {
  kPhysResponseNone = 0,     // the pair passes through and is never tested
  kPhysResponseResolve = 1,  // bit: the bodies push each other apart
  kPhysResponseReport = 2,   // bit: the contact callback hears of it
  kPhysResponseCollide = 3,  // both
  // Reports only (bit 1 set, bit 0 clear), with 666 as both material ids of a body-pair report;
  // in the terrain column it is a plain report.
  kPhysResponseReportAnonymous = 10,
};

class PhysResponseTable {
 public:
  // Both directions between two collision ids (0 to 63), or an id against the terrain when the
  // other is -1. The code is a PhysResponse.
  void SetResponse(int idA, int idB, int code);
  int GetResponse(int idA, int idB) const;

 protected:
  PhysResponseTable() = default;
  ~PhysResponseTable() = default;
};

class PhysSimulator {
 public:
  // Null capacities select the defaults, a null allocator the built-in one, null gravity no
  // gravity. Returns null (having released everything) when any block cannot be allocated; the
  // log callback, when given, receives the messages from creation on.
  static PhysSimulator* Create(const PhysCapacities* capacities, PhysAllocator* allocator,
                               const PhysVec* gravity, PhysLogCallback log = nullptr,
                               void* logUserData = nullptr);
  // Frees the simulator with every body, geometry, sensor and controller; null does nothing.
  static void Destroy(PhysSimulator* simulator);

  // New bodies are active, at the origin, unrotated, of mass 1; null (reported) when the pool
  // is empty.
  PhysRigidBody* CreateRigidBody();
  PhysRigidBody* CreateRigidParticle();
  PhysAnimatedBody* CreateAnimatedBody();
  // Returns the body with its geometries, sensors and controllers to the pools. A pointer that is
  // not a live body of this simulator is reported and ignored.
  void FreeBody(PhysBodyBase* body);
  PhysResponseTable* GetResponseTable();
  // Material 0 to 255; false and no change for another index.
  bool DefineMaterial(int index, float friction, float restitution);
  // Advances the world by `seconds` in `steps` equal steps (the game passes 1/60 and 1). The
  // controllers, the terrain queries and the contact callback run inside. A step count below 1,
  // or a step too short for its inverse to be finite, runs no step. The report may be null.
  // Returns the frame counter after the call, which counts calls, not steps.
  int Simulate(float seconds, int steps, PhysPerfReport* report);
  // Null switches contact reports off (not the contact responses). Returns the previous callback.
  PhysContactCallback SetContactCallback(PhysContactCallback callback, void* userData = nullptr);
  // While set, the terrain stage asks the callback for triangles. Returns the callback.
  PhysTerrainQueryCallback SetTerrainQueryCallback(PhysTerrainQueryCallback callback,
                                                   void* userData = nullptr);
  // Messages go to the callback when one is set; null stops them.
  void SetLogCallback(PhysLogCallback callback, void* userData);

 protected:
  PhysSimulator() = default;
  ~PhysSimulator() = default;
};

// Inertia diagonals; the box one uses the largest size for all three axes.
PhysVec PhysBoxInertia(const PhysVec& sizes, float mass);
PhysVec PhysBoxInertiaXYZ(float x, float y, float z, float mass);
PhysVec PhysCylinderInertia(float diameter, float height, float mass);
