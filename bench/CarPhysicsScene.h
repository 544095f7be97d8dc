#pragma once
// N cars on a ring road built in code, driven through the car physics layer: about 2 km of road,
// 32,000 triangles, with banked and sloped stretches. Each car is held at full throttle up to
// its maximum forward speed and steered along the ring by the scene. Shared by the benchmark and
// by a short test run.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Game/CarPhysics.h"

struct CarSceneConfig {
  int cars = 13;
  int frames = 18000;  // five minutes at 1/60 s
  int warmupFrames = 120;
  // Capacities for more cars than the game's pools hold (benchmarks only).
  bool largeCapacities = false;
};

struct CarSceneResult {
  std::vector<double> frameMilliseconds;  // after the warm-up
  CPPhysicsProfile profile;               // after the warm-up
  long long allocationsAfterWarmup = 0;   // filled by callers that count them
  int nanFrames = 0;                      // frames in which any car's pose was not finite
  int offRoadCars = 0;                    // at the end: farther than the road's half width
  int firstOffRoadCar = -1;               // the first car to leave the road, and when
  int firstOffRoadFrame = -1;
  float meanSpeed = 0.0f;  // at the end
  int triangles = 0;
  // Pool use against the world's capacities.
  int bodies = 0, geometries = 0, sensors = 0, controllers = 0;
  PhysCapacities capacities;
  double Mean() const;
  double Percentile(double p) const;
};

// The ring road itself, for scenes built on it: its centre-line radius and half width, a point of
// its surface at an angle round the ring and an offset across it (outward positive), and its
// mesh (built once, alive until exit).
constexpr float kCarSceneRingRadius = 318.0f;
constexpr float kCarSceneRoadHalfWidth = 6.0f;
D3DXVECTOR3 CarSceneRoadPoint(float angle, float across);
CPGroundMesh CarSceneRoadMesh();

// The scene's car: its description and the places of its four wheels on the body.
extern const char* const kCarSceneDescription;
extern const D3DXVECTOR3 kCarSceneWheels[4];
// Gives the car every part the car code looks up (wheel anchors, lamps, the painted body, the
// driver's poses with their drawn wheels); `make` makes each part and owns it.
void AddCarSceneParts(CPGameObject* vehicle, const std::function<CPGameObject*(const char*)>& make);

// The ring's surface through the given offsets across it (ascending): a row of quads between
// neighbouring offsets at each of `segments` steps round the ring.
struct CarSceneRingMesh {
  struct Vertex {
    D3DXVECTOR3 position;
    float rest[9] = {};
  };
  CarSceneRingMesh(const std::vector<float>& across, int segments);
  CPGroundMesh View() const;

  std::vector<Vertex> vertices;
  std::vector<std::uint16_t> indices;
};

// Counts heap allocations when the caller installs a counter; null counts nothing.
using CarSceneAllocationCounter = long long (*)();

// Builds the world and the cars, runs the frames on the fixed frame clock, tears it all down.
CarSceneResult RunCarScene(const CarSceneConfig& config,
                           CarSceneAllocationCounter allocations = nullptr);
