#pragma once
// Records that cross the physics library's interface.
#include <cstddef>
#include <cstdint>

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

struct PhysCapacities {
  int32_t rigidBodiesCount = 50;
  int32_t animatedBodiesCount = 50;
  int32_t rigidParticleCount = 50;
  int32_t constraintSetsCount = 50;
  int32_t overlapPairsCount = 1225;
  int32_t geometriesCount = 50;
  int32_t jointsCount = 100;
  int32_t jointSetsCount = 100;
  int32_t reservedCapacity1 = 2000;
  int32_t sensorsCount = 100;
  int32_t reservedCapacity2 = 200;
  int32_t reservedCapacity3 = -1;
};

// The capacities the game creates its worlds with.
inline constexpr PhysCapacities kPhysGameCapacities{500, 1000, 500, 50,   1500, 5000,
                                                    150, 150,  10,  1000, 200,  -1};

class PhysBodyBase;
class PhysGeometry;
class PhysController;

struct PhysContactInfo {
  PhysBodyBase* bodyA = nullptr;
  PhysBodyBase* bodyB = nullptr;  // null for a terrain contact
  int32_t kindA = 0;              // 1 rigid body or particle, 2 animated body
  int32_t kindB = 0;              // as kindA, 0 terrain
  PhysGeometry* geometryA = nullptr;
  PhysGeometry* geometryB = nullptr;
  int32_t materialA = 0;
  int32_t materialB = 0;
  PhysVec localPointA;
  PhysVec localPointB;
  PhysVec worldPointA;
  PhysVec worldPointB;
  PhysVec relativeVelocity;
  PhysVec normal;  // unit, from B toward A
};

struct PhysTerrainTriangle {
  int32_t vertex0 = 0;
  int32_t vertex1 = 0;
  int32_t vertex2 = 0;
  int32_t material = 0;
  int32_t kind = 0;  // 0 full test, 1 box corner test, others skipped
  int32_t userValue = 0;
};

struct PhysPerfReport {
  float results[10] = {};  // results[0] is the result
  float runningSum = 0.0f;
  uint32_t untouched[9] = {};
  int32_t mode = 0;
  int32_t sampleCount = 0;
};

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

using PhysContactCallback = void (*)(PhysContactInfo* info);
using PhysTerrainQueryCallback = void (*)(const PhysVec* boxMin, const PhysVec* boxMax,
                                          int** indices, PhysTerrainTriangle** triangles,
                                          PhysVec** vertices, int* indexCount, int* triangleCount,
                                          PhysBodyBase* body);
// Receives every message of the library; the engine connects it to its log.
using PhysLogCallback = void (*)(const char* message, void* userData);

// Inertia diagonals; the box one uses the largest size for all three axes.
PhysVec PhysBoxInertia(const PhysVec& sizes, float mass);
PhysVec PhysBoxInertiaXYZ(float x, float y, float z, float mass);
PhysVec PhysCylinderInertia(float diameter, float height, float mass);
