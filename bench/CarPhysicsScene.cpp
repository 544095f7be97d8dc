/*
 * Builds a ring road and a set of cars on it, drives them at a fixed 1/60 s per frame and times
 * each physics update. RunCarScene sets the capacities, the ground and the world in that order,
 * adds the cars, then in each frame steers them, updates the physics and checks their positions.
 * The same height and bank functions shape the mesh and place the cars, so the two agree.
 * Settings, frame values and the random generator are global state, reset before the scene is
 * built; settings and frame values are reset again at the end.
 */
#include "CarPhysicsScene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Random.h"
#include "Core/Settings.h"
#include "Game/Car.h"
#include "Game/GroundGrid.h"
#include "Render/GameObject.h"

namespace {

constexpr float kRingPi = std::numbers::pi_v<float>;
constexpr float kRingRadius = kCarSceneRingRadius;  // about 2 km round
constexpr float kRoadHalfWidth = kCarSceneRoadHalfWidth;
constexpr int kSegments = 2000;  // one metre each
// Eight strips need nine vertices per row: 2000 x 9 = 18000 vertices, within the reach of 16-bit
// indices, and 2000 x 8 x 2 = 32000 triangles.
constexpr int kStrips = 8;       // across the road
constexpr float kRingCarMass = 40.0f;
constexpr float kFrame = 1.0f / 60.0f;

// The road's height along the ring (three hills) and its bank (two banked stretches).
float RoadHeight(float angle) { return 6.0f * std::sin(3.0f * angle); }
float RoadBank(float angle) { return 0.12f * std::sin(2.0f * angle); }

// Nine ascending offsets from -6 to 6 in steps of 1.5; the loop includes kStrips so that the outer
// edge gets its vertices.
std::vector<float> RoadAcross() {
  std::vector<float> across;
  for (int k = 0; k <= kStrips; ++k)
    across.push_back(-kRoadHalfWidth + 2.0f * kRoadHalfWidth * k / kStrips);
  return across;
}

// Owns the vehicle, its parts and its physics data. The car pointer is not owned: it comes from
// CreateCar and is used only while that CPPhysics exists.
struct SceneCar {
  std::unique_ptr<CPGameObject> vehicle;
  std::vector<std::unique_ptr<CPGameObject>> parts;
  std::unique_ptr<CPPhysicData> data;
  CPCar* car = nullptr;
};

// Spreads the cars evenly round the ring over three lanes at -3, 0 and 3 from the centre line. Car
// 5 of 13 starts 5/13 of the way round in lane 3, at radius 321. The added 1.0 starts it above the
// road surface, so it drops onto it.
void MakeCar(SceneCar& sceneCar, int index, int count, CPPhysics& physics) {
  const float angle = 2.0f * kRingPi * static_cast<float>(index) / static_cast<float>(count);
  const float lane = (index % 3 - 1) * 3.0f;
  const float r = kRingRadius + lane;
  const D3DXVECTOR3 at(r * std::cos(angle), r * std::sin(angle),
                       RoadHeight(angle) + lane * std::tan(RoadBank(angle)) + 1.0f);
  // Facing along the ring, counter-clockwise: the model's -y is the ring's tangent.
  const float heading = angle + kRingPi;
  // A rotation about z, stored by half angles. At angle 0 the heading is pi, giving (0, 0, 1, 0):
  // a half turn that takes the model's -y to +y, the ring's tangent there.
  const D3DXQUATERNION turn(0, 0, std::sin(0.5f * heading), std::cos(0.5f * heading));

  char name[32];
  std::snprintf(name, sizeof name, "car%d", index);
  sceneCar.vehicle = std::make_unique<CPGameObject>(name);
  CPGameObject* vehicle = sceneCar.vehicle.get();
  vehicle->description.Parse(kCarSceneDescription);
  AddCarSceneParts(vehicle, [&](const char* partName) {
    sceneCar.parts.push_back(std::make_unique<CPGameObject>(partName));
    return sceneCar.parts.back().get();
  });
  sceneCar.data = std::make_unique<CPPhysicData>(vehicle);
  sceneCar.data->SetMassProperties(2.0f, 1.0f, 4.0f, kRingCarMass);
  sceneCar.data->AddBox({0, 0, 0}, {0, 0, 0, 1}, 2.0f, 1.0f, 4.0f, kRingCarMass);
  vehicle->physicData = sceneCar.data.get();
  vehicle->SetPosition(at);
  vehicle->SetOrientation(turn);
  vehicle->UpdateTransform();
  physics.AddObject(vehicle);
  physics.CreateObjectBody(vehicle, true, 1);
  sceneCar.car = physics.CreateCar(vehicle, false, "", 0);
}

// Steers toward a point ten metres ahead on the ring's centre line; full throttle up to the
// car's maximum forward speed, coasting above it.
void Drive(CPPhysics& physics, SceneCar& sceneCar) {
  CPGameObject* vehicle = sceneCar.vehicle.get();
  CPCar* car = sceneCar.car;
  if (!car) return;
  const D3DXVECTOR3& p = vehicle->position;
  // Ten metres of arc are 10 / 318, about 0.031 radians. The sum may pass pi without harm, as only
  // its sine and cosine are used.
  const float angle = std::atan2(p.y, p.x) + 10.0f / kRingRadius;
  const D3DXVECTOR3 target(kRingRadius * std::cos(angle), kRingRadius * std::sin(angle), 0.0f);
  D3DXVECTOR3 toTarget(target.x - p.x, target.y - p.y, 0.0f);
  D3DXVec3Normalize(&toTarget, &toTarget);
  D3DXMATRIX rotation;
  D3DXMatrixRotationQuaternion(&rotation, &vehicle->rotation);
  // The second row of a D3DX rotation matrix is the turned y axis, so its negative is the way the
  // car faces. Height is dropped because steering is worked out in the ground plane.
  D3DXVECTOR3 forward(-rotation._21, -rotation._22, 0.0f);
  D3DXVec3Normalize(&forward, &forward);
  // Positive steering turns toward -x of the body: to the right, seen from above.
  const float leftward = forward.x * toTarget.y - forward.y * toTarget.x;
  // For unit vectors leftward is the sine of the angle to the target. A target to the left at sine
  // 0.1 gives -0.2, and full steering is reached at sine 0.5, 30 degrees off.
  const float steering = std::clamp(-2.0f * leftward, -1.0f, 1.0f);
  const float throttle = car->speed < car->maxFrontSpeed ? 1.0f : 0.0f;
  physics.SetCarControls(vehicle, throttle, steering);
}

// Measures in the ground plane only; height plays no part. The edge itself counts as road, and a
// NaN position fails the comparison and so counts as off it.
bool OnRoad(const D3DXVECTOR3& p) {
  const float fromCentreLine = std::fabs(std::sqrt(p.x * p.x + p.y * p.y) - kRingRadius);
  return fromCentreLine <= kRoadHalfWidth;
}

bool Finite(const D3DXVECTOR3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Built on the first call and kept until exit, so runs share one mesh and the views handed out
// stay valid.
const CarSceneRingMesh& Road() {
  static const CarSceneRingMesh road(RoadAcross(), kSegments);
  return road;
}

}  // namespace

// The tangent turns the bank angle into a slope across the road. At angle pi/4 and offset 6 the
// centre line is at 4.24 and the bank is 0.12, adding 0.72, so the point lies at height 4.97 and
// radius 324.
D3DXVECTOR3 CarSceneRoadPoint(float angle, float across) {
  const float r = kRingRadius + across;
  return D3DXVECTOR3(r * std::cos(angle), r * std::sin(angle),
                     RoadHeight(angle) + across * std::tan(RoadBank(angle)));
}

const char* const kCarSceneDescription = R"(<car>
  <physics>
    <geometry><wheels count="4" x="0" y="0" length="1.5" radius="0.5"/></geometry>
    <params>
      <wheels spring1="140" spring2="150" damping="150"/>
      <speed max_front_speed="30" max_rear_speed="15"/>
      <acceleration front="100" back="100" brake="100"/>
      <friction front="100" back="240" slide="0.9"/>
    </params>
  </physics>
</car>)";
// The front wheels come first, at negative y, because the car faces -y.
const D3DXVECTOR3 kCarSceneWheels[4] = {
    {0.9f, -1.4f, 0.0f}, {-0.9f, -1.4f, 0.0f}, {0.9f, 1.4f, 0.0f}, {-0.9f, 1.4f, 0.0f}};

void AddCarSceneParts(CPGameObject* vehicle,
                      const std::function<CPGameObject*(const char*)>& make) {
  auto part = [&](CPGameObject* parent, const char* name, const D3DXVECTOR3& p) {
    CPGameObject* made = make(name);
    made->SetPosition(p);
    parent->AddChild(made);
    return made;
  };
  const char* wheels[4] = {"w0", "w1", "w2", "w3"};
  for (int i = 0; i < 4; ++i) part(vehicle, wheels[i], kCarSceneWheels[i]);
  for (const char* name : {"stoplights", "stoplights2", "backlights", "backlights2", "car2"})
    part(vehicle, name, {0, 0, 0});
  CPGameObject* bike = part(vehicle, "bike", {0, 0, 0});
  part(vehicle, "bike01", {0, 0, 0});
  // The bike sits at the vehicle's origin, so the places of wheels 0 and 2, front and rear on the
  // +x side, serve here unchanged.
  part(bike, "w0_", kCarSceneWheels[0]);
  part(bike, "w0_01", kCarSceneWheels[0]);
  part(bike, "w2_", kCarSceneWheels[2]);
  part(bike, "w2_01", kCarSceneWheels[2]);
}

CPGroundMesh CarSceneRoadMesh() { return Road().View(); }

// Lays the vertices out row by row, so point k of row s has index s * columns + k. Segments times
// columns must not exceed 65536, or the 16-bit indices would wrap.
CarSceneRingMesh::CarSceneRingMesh(const std::vector<float>& across, int segments) {
  const int columns = static_cast<int>(across.size());
  for (int s = 0; s < segments; ++s) {
    const float angle = 2.0f * kRingPi * static_cast<float>(s) / static_cast<float>(segments);
    for (float offset : across) vertices.push_back({CarSceneRoadPoint(angle, offset)});
  }
  for (int s = 0; s < segments; ++s) {
    // The last row joins back to row 0, which closes the ring without a duplicate row at the seam.
    const int next = (s + 1) % segments;
    for (int k = 0; k + 1 < columns; ++k) {
      // Each quad is split along its diagonal from a to b + 1. With nine columns, s = 1 and k = 2
      // give a = 11 and b = 20, so the triangles are 11, 20, 21 and 11, 21, 12. For ascending
      // offsets both run clockwise seen from above.
      const auto a = static_cast<std::uint16_t>(s * columns + k);
      const auto b = static_cast<std::uint16_t>(next * columns + k);
      indices.insert(indices.end(),
                     {a, b, static_cast<std::uint16_t>(b + 1), a, static_cast<std::uint16_t>(b + 1),
                      static_cast<std::uint16_t>(a + 1)});
    }
  }
}

// The mesh points into this object's vectors, so the object must outlive it and the vectors must
// not grow meanwhile. The stride skips the unused rest of each vertex, and the world matrix is the
// identity because the points are already in world coordinates.
CPGroundMesh CarSceneRingMesh::View() const {
  CPGroundMesh mesh;
  mesh.vertices = vertices.data();
  mesh.vertexStride = sizeof(Vertex);
  mesh.vertexCount = vertices.size();
  mesh.indices = indices.data();
  mesh.indexCount = indices.size();
  D3DXMatrixIdentity(&mesh.world);
  return mesh;
}

double CarSceneResult::Mean() const {
  if (frameMilliseconds.empty()) return 0.0;
  double total = 0.0;
  for (double ms : frameMilliseconds) total += ms;
  return total / static_cast<double>(frameMilliseconds.size());
}

// Takes the nearest rank for p from 0 to 1, without interpolation: for five values and p = 0.5,
// 0.5 * 4 + 0.5 truncates to index 2, the median. It sorts a copy, so the recorded times keep
// their frame order.
double CarSceneResult::Percentile(double p) const {
  if (frameMilliseconds.empty()) return 0.0;
  std::vector<double> sorted = frameMilliseconds;
  std::sort(sorted.begin(), sorted.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

CarSceneResult RunCarScene(const CarSceneConfig& config, CarSceneAllocationCounter allocations) {
  ResetSettingVariables();
  ResetFrameValues();
  ResetEngineRandom();
  SettingWeightDiv = 1;
  CarSceneResult result;
  const CarSceneRingMesh& road = Road();
  result.triangles = static_cast<int>(road.indices.size() / 3);

  // Declared outside the block below so that the vehicles outlive the physics that refers to them.
  std::vector<SceneCar> cars(static_cast<std::size_t>(config.cars));
  {
    CPPhysics physics;
    PhysCapacities capacities = kPhysGameCapacities;
    if (config.largeCapacities) {
      // max only ever raises the game's capacities: 200 cars ask for at least 208 constraint sets
      // and 3200 overlap pairs.
      capacities.constraintSetsCount = std::max(capacities.constraintSetsCount, config.cars + 8);
      capacities.overlapPairsCount = std::max(capacities.overlapPairsCount, config.cars * 16);
    }
    result.capacities = capacities;
    physics.SetWorldCapacities(capacities);
    physics.BuildGroundGrid(road.View());
    physics.CreateWorld();
    for (int i = 0; i < config.cars; ++i)
      MakeCar(cars[static_cast<std::size_t>(i)], i, config.cars, physics);
    for (const SceneCar& c : cars) {
      if (!c.car) continue;
      // Counts one body and one geometry for each car that was created; controllers and sensors
      // are asked of the car itself.
      ++result.bodies;
      ++result.geometries;
      result.controllers += c.car->HasControl() ? 1 : 0;
      for (int w = 0; w < CPCar::kMaxWheels; ++w) result.sensors += c.car->Sensor(w) ? 1 : 0;
    }

    // Reserved ahead, because growth of this vector during the loop would be counted among the
    // frames' allocations.
    result.frameMilliseconds.reserve(static_cast<std::size_t>(config.frames));
    long long allocationsAtWarmup = 0;
    for (int frame = 0; frame < config.warmupFrames + config.frames; ++frame) {
      const bool measured = frame >= config.warmupFrames;
      if (frame == config.warmupFrames) {
        // The profile and the allocation count start at the first measured frame, so they cover
        // the same frames as the recorded times.
        SetPhysicsProfile(&result.profile);
        if (allocations) allocationsAtWarmup = allocations();
      }
      ++FrameNumber;
      // A fixed step instead of the wall clock, so the simulated time does not depend on the
      // machine's speed.
      FrameDeltaTime = kFrame;
      FrameSpawnCount = 0;
      for (SceneCar& c : cars) Drive(physics, c);
      const auto start = std::chrono::steady_clock::now();
      physics.Update();
      const auto end = std::chrono::steady_clock::now();
      if (measured)
        result.frameMilliseconds.push_back(
            std::chrono::duration<double, std::milli>(end - start).count());
      // One flag for all cars, so a frame adds at most one to nanFrames however many positions are
      // broken.
      bool finite = true;
      for (std::size_t i = 0; i < cars.size(); ++i) {
        const D3DXVECTOR3& p = cars[i].vehicle->position;
        finite = finite && Finite(p);
        // Recorded once per run; if several cars leave in the same frame, the lowest index is
        // kept.
        if (result.firstOffRoadCar < 0 && !OnRoad(p)) {
          result.firstOffRoadCar = static_cast<int>(i);
          result.firstOffRoadFrame = frame;
        }
      }
      if (!finite) ++result.nanFrames;
    }
    // Detached before the result is returned, since the profile pointer leads into this local
    // object.
    SetPhysicsProfile(nullptr);
    if (allocations) result.allocationsAfterWarmup = allocations() - allocationsAtWarmup;

    float speeds = 0.0f;
    for (const SceneCar& c : cars) {
      if (!OnRoad(c.vehicle->position)) ++result.offRoadCars;
      if (c.car) speeds += c.car->speed;
    }
    // A vehicle without a car adds no speed but still counts in the divisor.
    result.meanSpeed = cars.empty() ? 0.0f : speeds / static_cast<float>(cars.size());
  }
  for (SceneCar& c : cars) {
    // The vehicle was given the addresses of its parts and its data, so it goes first while they
    // still exist. Default destruction of SceneCar would run the other way round.
    c.vehicle.reset();
    c.parts.clear();
    c.data.reset();
  }
  DeleteKeptObjects();
  ResetSettingVariables();
  ResetFrameValues();
  return result;
}
