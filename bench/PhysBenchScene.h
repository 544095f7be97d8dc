#pragma once
// The comparison scene: a bumpy terrain, unit boxes dropped in a grid (some stacked) and box cars
// on four spring sensors. The terrain, the placements, the car controller and the measures are
// shared by every engine that runs the scene.
#include <cmath>
#include <cstdint>
#include <vector>

#include "Physics/Physics.h"

// Vector helpers of the scene (the library keeps its own to itself).
inline PhysVec BenchV(float x, float y, float z) { return PhysVec{x, y, z, 0.0f}; }
inline PhysVec operator+(const PhysVec& a, const PhysVec& b) {
  return BenchV(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline PhysVec operator-(const PhysVec& a, const PhysVec& b) {
  return BenchV(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline PhysVec operator*(const PhysVec& a, float s) { return BenchV(a.x * s, a.y * s, a.z * s); }
inline PhysVec& operator+=(PhysVec& a, const PhysVec& b) { return a = a + b; }
inline float BenchDot(const PhysVec& a, const PhysVec& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline PhysVec BenchCross(const PhysVec& a, const PhysVec& b) {
  return BenchV(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float BenchLengthSq(const PhysVec& a) { return BenchDot(a, a); }
inline PhysVec BenchNormalize(const PhysVec& a) {
  float l = std::sqrt(BenchLengthSq(a));
  return l > 0.0f ? a * (1.0f / l) : PhysVec{};
}
// v.x * row0 + v.y * row1 + v.z * row2.
inline PhysVec BenchMulRows(const PhysVec& v, const PhysVec* rows) {
  return rows[0] * v.x + rows[1] * v.y + rows[2] * v.z;
}
inline PhysVec BenchPosition(const PhysTransform& t) {
  return BenchV(t.row[3].x, t.row[3].y, t.row[3].z);
}
inline PhysVec BenchTransformPoint(const PhysVec& p, const PhysTransform& t) {
  return BenchMulRows(p, t.row) + BenchPosition(t);
}

// Resting: boxes dropped in a grid (some stacked) fall asleep. Thrown: the boxes fly at each other
// from two sides, spinning, and keep every body awake for the first seconds.
enum class BenchScene { Resting = 0, Thrown = 1 };

struct BenchConfig {
  int boxes = 50;
  int cars = 8;
  int steps = 1200;
  int terrainCells = 128;  // per side (1 m cells); two triangles per cell
  BenchScene scene = BenchScene::Resting;
};

// The settings both engines run with; each engine prints how it maps them.
inline constexpr float kBenchStep = 1.0f / 60.0f;
inline constexpr float kBenchFriction = 0.5f;
inline constexpr float kBenchRestitution = 0.4f;

// A height field over a uniform grid, triangulated two triangles per cell.
class BenchTerrain {
 public:
  void Build(int cells, float cellSize);
  // Height of the triangulated surface (what the engines collide with).
  float SurfaceHeight(float x, float y) const;
  float HalfExtent() const { return 0.5f * cells_ * cellSize_; }
  float MinHeight() const { return minHeight_; }
  // Triangle numbers of the cells under a box, into indices (reused storage).
  void Query(const PhysVec& boxMin, const PhysVec& boxMax, std::vector<int>& indices) const;

  std::vector<PhysVec> vertices;
  std::vector<PhysTerrainTriangle> triangles;
  std::vector<int> vertexIndices;  // three per triangle, for meshes that want a plain index list

 private:
  float VertexHeight(int i, int j) const {
    return vertices[static_cast<size_t>(j * (cells_ + 1) + i)].z;
  }
  int cells_ = 0;
  float cellSize_ = 1.0f;
  float origin_ = 0.0f;
  float minHeight_ = 0.0f;
};

struct BenchPlacement {
  PhysVec position;
  float yaw = 0.0f;  // about +z
  PhysVec velocity;
  PhysVec angularVelocity;
};

// Box centres: a grid of columns over the terrain, every fourth column three boxes high.
std::vector<BenchPlacement> BenchPlaceBoxes(const BenchTerrain& terrain, int count);
// The thrown scene: two halves of a grid facing each other, each box moving toward the centre,
// upward and spinning.
std::vector<BenchPlacement> BenchThrowBoxes(const BenchTerrain& terrain, int count);
std::vector<BenchPlacement> BenchBoxes(const BenchTerrain& terrain, const BenchConfig& config);
// Cars on a ring around the centre, heading along it.
std::vector<BenchPlacement> BenchPlaceCars(const BenchTerrain& terrain, int count);

// The car: a 2 x 1 x 0.5 box of 10 kg with four downward sensors of length 1.
inline constexpr float kBenchCarMass = 10.0f;
inline constexpr float kBenchCarSize[3] = {2.0f, 1.0f, 0.5f};
inline constexpr float kBenchWheelX = 0.8f;
inline constexpr float kBenchWheelY = 0.4f;
inline constexpr float kBenchWheelLength = 1.0f;
inline constexpr float kBenchCarRing = 18.0f;  // radius of the circle the cars drive

struct BenchWheelHit {
  float depth = 0.0f;  // 0: no hit
  PhysVec normal;
  PhysVec point;
  PhysVec pointVelocity;  // body velocity at the hit point
};

struct BenchCarState {
  PhysVec position;
  PhysVec velocity;
  PhysVec angularVelocity;
  PhysVec forward;  // the body's x axis in the world
  PhysVec right;    // the body's y axis
  BenchWheelHit wheels[4];
};

// Springs, dampers, side grip, drive and steering toward a circle round the centre.
void BenchDriveCar(const BenchCarState& state, PhysVec& force, PhysVec& torque);

struct BenchResult {
  std::vector<double> stepMilliseconds;
  uint64_t poseHash = 0;     // of every body's pose after the last step (our library only)
  double asleepAt10s = 0.0;  // share of the boxes
  double asleepAt20s = 0.0;
  double maxPenetration =
      0.0;  // deepest box corner below the terrain surface, sampled every 30 steps
  bool sawNaN = false;
  int escaped = 0;  // bodies off the terrain, far below it or flung away
  double Mean() const;
  double Percentile(double p) const;
  double Worst() const;
};

// FNV-1a over the bits of the pose rows, in body order.
uint64_t BenchHashPoses(const std::vector<PhysTransform>& poses);

// Shared measures over one box pose (rotation rows and position).
double BenchBoxPenetration(const BenchTerrain& terrain, const PhysTransform& pose, float halfSize);
bool BenchEscaped(const BenchTerrain& terrain, const PhysVec& position);

BenchResult BenchRunKelvane(const BenchTerrain& terrain, const BenchConfig& config);
