/*
 * Builds the scenes for the comparison, measures their outcome and runs them in our library. One
 * generated height field supplies the triangles to collide with and the surface height used for
 * placing and measuring bodies, so BenchTerrain::Build must come before everything else. The
 * placement functions and the car controller know nothing of either engine, which lets the Bullet
 * run use them too. BenchRunKelvane creates the simulator, places boxes and cars, times each step,
 * samples the bodies between steps and hashes the final poses. It passes the terrain to the query
 * callback through a static, so two runs must not overlap.
 */
#include "PhysBenchScene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

// ---------------------------------------------------------------------------------------------
// Terrain

void BenchTerrain::Build(int cells, float cellSize) {
  cells_ = cells;
  cellSize_ = cellSize;
  // Centres the grid on the world origin: 10 cells of size 1 start at -5 and end at 5.
  origin_ = -0.5f * cells * cellSize;
  vertices.clear();
  triangles.clear();
  vertexIndices.clear();
  minHeight_ = 1e9f;
  // A grid of n cells has n + 1 vertices along each side, hence the <= in both loops. Vertices are
  // stored row by row, the order the at lambda below relies on.
  for (int j = 0; j <= cells; ++j) {
    for (int i = 0; i <= cells; ++i) {
      float x = origin_ + i * cellSize;
      float y = origin_ + j * cellSize;
      // The amplitudes add up to 0.33, so no height leaves the range -0.33 to 0.33.
      float h =
          0.25f * std::sin(0.4f * x) * std::cos(0.33f * y) + 0.08f * std::sin(1.3f * x + 0.9f * y);
      vertices.push_back(PhysVec{x, y, h, 0.0f});
      minHeight_ = std::min(minHeight_, h);
    }
  }
  auto at = [&](int i, int j) { return j * (cells + 1) + i; };
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      int v00 = at(i, j), v10 = at(i + 1, j), v11 = at(i + 1, j + 1), v01 = at(i, j + 1);
      // Both triangles share the diagonal from v00 to v11 and wind counterclockwise seen from
      // above. Cell c owns triangles 2c and 2c + 1, a numbering Query depends on, and
      // SurfaceHeight depends on the choice of diagonal.
      triangles.push_back(PhysTerrainTriangle{v00, v10, v11, 0, 0, 0});
      triangles.push_back(PhysTerrainTriangle{v00, v11, v01, 0, 0, 0});
      // The same two triangles as a flat index list, the form Bullet's mesh takes.
      int quad[6] = {v00, v10, v11, v00, v11, v01};
      vertexIndices.insert(vertexIndices.end(), quad, quad + 6);
    }
  }
}

// Interpolates on the triangle under the point, not across the whole cell, so the result lies on
// the surface the bodies really touch. With h00 = 0, h10 = 1 and h11 = 3, the point fx = 0.5, fy =
// 0.25 gives 0 + 0.5 * 1 + 0.25 * 2 = 1.
float BenchTerrain::SurfaceHeight(float x, float y) const {
  float u = (x - origin_) / cellSize_;
  float v = (y - origin_) / cellSize_;
  // The clamp puts a point on the far edge into the last cell with a fraction of 1. For points
  // beyond the grid only the cell is clamped, so the border triangle's plane is extended outwards.
  int i = std::clamp(static_cast<int>(std::floor(u)), 0, cells_ - 1);
  int j = std::clamp(static_cast<int>(std::floor(v)), 0, cells_ - 1);
  float fx = u - i, fy = v - j;
  float h00 = VertexHeight(i, j), h10 = VertexHeight(i + 1, j), h11 = VertexHeight(i + 1, j + 1),
        h01 = VertexHeight(i, j + 1);
  // On or below the diagonal the point is in triangle v00, v10, v11; above it, in v00, v11, v01.
  // Both formulas agree on the diagonal itself.
  if (fx >= fy) return h00 + fx * (h10 - h00) + fy * (h11 - h10);
  return h00 + fy * (h01 - h00) + fx * (h11 - h01);
}

// Lists the triangles of every cell the box overlaps in x and y; its z range is ignored. With an
// origin of -5 and cells of 1, x from -0.5 to 0.5 covers columns 4 and 5. A box wholly off the
// grid leaves a lower bound above its upper one, and the list stays empty.
void BenchTerrain::Query(const PhysVec& boxMin, const PhysVec& boxMax,
                         std::vector<int>& indices) const {
  indices.clear();
  int i0 = std::max(0, static_cast<int>(std::floor((boxMin.x - origin_) / cellSize_)));
  int j0 = std::max(0, static_cast<int>(std::floor((boxMin.y - origin_) / cellSize_)));
  int i1 = std::min(cells_ - 1, static_cast<int>(std::floor((boxMax.x - origin_) / cellSize_)));
  int j1 = std::min(cells_ - 1, static_cast<int>(std::floor((boxMax.y - origin_) / cellSize_)));
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      int cell = j * cells_ + i;
      indices.push_back(2 * cell);
      indices.push_back(2 * cell + 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Placements and the car

std::vector<BenchPlacement> BenchPlaceBoxes(const BenchTerrain& terrain, int count) {
  // Every fourth column is a stack of three and the others are single boxes, so four columns hold
  // six. The first loop only counts columns, to size the square grid: 50 boxes need 33 columns (48
  // in the first 32), which gives a side of 6.
  std::vector<BenchPlacement> out;
  int columns = 0;
  for (int placed = 0; placed < count; ++columns) placed += (columns % 4 == 0) ? 3 : 1;
  int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(columns))));
  const float spacing = 2.5f;
  // Centres the grid: a side of 6 runs from -6.25 to 6.25.
  const float start = -0.5f * spacing * (side - 1);
  for (int c = 0; static_cast<int>(out.size()) < count; ++c) {
    float x = start + spacing * (c % side);
    float y = start + spacing * (c / side);
    float ground = terrain.SurfaceHeight(x, y);
    int height = (c % 4 == 0) ? 3 : 1;
    // The lowest box centre is 1 above the ground, so a unit box starts with its underside 0.5 up.
    // The step of 1.02 leaves a gap of 0.02 between stacked boxes, and the second condition cuts
    // the last stack short once count is reached.
    for (int k = 0; k < height && static_cast<int>(out.size()) < count; ++k)
      out.push_back(BenchPlacement{BenchV(x, y, ground + 1.0f + 1.02f * k), 0.1f * (c % 7),
                                   PhysVec{}, PhysVec{}});
  }
  return out;
}

// Sets the boxes on a square grid split at x = 0 and sends the two halves at each other.
// Positions, yaw and spin depend only on the index, so each engine gets the same throw.
std::vector<BenchPlacement> BenchThrowBoxes(const BenchTerrain& terrain, int count) {
  std::vector<BenchPlacement> out;
  int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  const float spacing = 1.6f;
  const float start = -0.5f * spacing * (side - 1);
  for (int c = 0; c < count; ++c) {
    float x = start + spacing * (c % side);
    float y = start + spacing * (c / side);
    // Leave a gap between the halves so they meet in flight.
    x += x < 0.0f ? -3.0f : 3.0f;
    BenchPlacement p;
    // Neighbouring boxes start 2, 3.5 and 5 above the ground, in turn.
    p.position = BenchV(x, y, terrain.SurfaceHeight(x, y) + 2.0f + 1.5f * (c % 3));
    p.yaw = 0.1f * (c % 7);
    // The halves approach at 6 each, a closing speed of 12, and are thrown upwards at 4 so that
    // they are airborne when they meet.
    p.velocity = BenchV(x < 0.0f ? 6.0f : -6.0f, y < 0.0f ? 1.0f : -1.0f, 4.0f);
    p.angularVelocity = BenchV(0.5f * (c % 3), 0.3f * (c % 5) - 0.6f, 1.0f);
    out.push_back(p);
  }
  return out;
}

// The one place where the scene picks its layout; both engines call it.
std::vector<BenchPlacement> BenchBoxes(const BenchTerrain& terrain, const BenchConfig& config) {
  return config.scene == BenchScene::Thrown ? BenchThrowBoxes(terrain, config.boxes)
                                            : BenchPlaceBoxes(terrain, config.boxes);
}

// Spreads the cars evenly on a circle, drawn in to 0.6 of the half extent when the terrain is
// small. The extra quarter turn of yaw points each car along the circle: at angle 0 it stands on
// the x axis and faces +y, the counterclockwise direction BenchDriveCar steers for.
std::vector<BenchPlacement> BenchPlaceCars(const BenchTerrain& terrain, int count) {
  std::vector<BenchPlacement> out;
  const float radius = std::min(kBenchCarRing, 0.6f * terrain.HalfExtent());
  for (int i = 0; i < count; ++i) {
    float a = 6.2831853f * i / std::max(1, count);
    float x = radius * std::cos(a), y = radius * std::sin(a);
    out.push_back(BenchPlacement{BenchV(x, y, terrain.SurfaceHeight(x, y) + 1.0f), a + 1.5707963f,
                                 PhysVec{}, PhysVec{}});
  }
  return out;
}

// Turns the wheel hits into one force at the centre of mass and one torque about it. Both are
// cleared first, so a car with no wheel on the ground gets zero for each and is neither driven nor
// steered.
void BenchDriveCar(const BenchCarState& s, PhysVec& force, PhysVec& torque) {
  const float stiffness = 490.0f, damping = 40.0f, grip = 6.0f, drive = 5.0f;
  force = PhysVec{};
  torque = PhysVec{};
  int grounded = 0;
  for (const BenchWheelHit& w : s.wheels) {
    if (w.depth <= 0.0f) continue;
    ++grounded;
    PhysVec arm = w.point - s.position;
    // Positive when the contact point moves away from the surface, negative when it moves into it.
    // Subtracting the damping term therefore strengthens the spring while it compresses and
    // weakens it on the rebound.
    float closing = BenchDot(w.pointVelocity, w.normal);
    PhysVec f = w.normal * (stiffness * w.depth - damping * closing);
    // Opposes sideways slip, so the car follows its heading and doesn't slide off it.
    f += s.right * (-grip * BenchDot(w.pointVelocity, s.right));
    // The push fades with speed and reaches zero at 5, which sets the cruising speed; above that
    // it brakes.
    f += s.forward * (drive - 1.0f * BenchDot(w.pointVelocity, s.forward));
    force += f;
    torque += BenchCross(arm, f);
  }
  if (grounded == 0) return;
  // Steer along the ring, pulled back onto it when off.
  PhysVec flat = BenchV(s.position.x, s.position.y, 0.0f);
  PhysVec radial = BenchNormalize(flat);
  // Positive outside the ring, negative inside.
  float off = std::sqrt(BenchLengthSq(flat)) - kBenchCarRing;
  // Blends the counterclockwise tangent with a pull towards the ring. At 2 outside, the inward
  // part is 0.6 against a tangent of 1; the clamp caps it at 1, so the car never aims more than 45
  // degrees away from the tangent.
  PhysVec wanted = BenchNormalize(BenchV(-radial.y, radial.x, 0.0f) -
                                  radial * std::clamp(0.3f * off, -1.0f, 1.0f));
  // The z of the cross product is positive when the wanted direction lies to the left, which is
  // also the sense of a positive torque about z. The yaw rate term below damps the turn so that
  // the heading doesn't swing past.
  float turn = BenchCross(s.forward, wanted).z;
  torque.z += 30.0f * turn - 15.0f * s.angularVelocity.z;
}

// ---------------------------------------------------------------------------------------------
// Measures

double BenchResult::Mean() const {
  if (stepMilliseconds.empty()) return 0.0;
  double sum = 0.0;
  for (double v : stepMilliseconds) sum += v;
  return sum / static_cast<double>(stepMilliseconds.size());
}

// Nearest-rank percentile: for 600 samples and p = 0.95 the rank is 570, index 569. It sorts a
// copy, because the order of stepMilliseconds matters elsewhere: element 0 is the inserting step.
double BenchResult::Percentile(double p) const {
  if (stepMilliseconds.empty()) return 0.0;
  std::vector<double> sorted = stepMilliseconds;
  std::sort(sorted.begin(), sorted.end());
  size_t index = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
  return sorted[std::min(index, sorted.size() - 1)];
}

double BenchResult::Worst() const {
  double worst = 0.0;
  for (double v : stepMilliseconds) worst = std::max(worst, v);
  return worst;
}

// Mixes in the poses one byte at a time, by exclusive or and then a multiply, so the order of the
// bodies counts and a change in a single bit shows. Bytes are taken by shifting, which makes the
// result independent of the machine's byte order. The w of each row is left out.
uint64_t BenchHashPoses(const std::vector<PhysTransform>& poses) {
  uint64_t hash = 1469598103934665603ull;
  for (const PhysTransform& t : poses)
    for (const PhysVec& row : t.row)
      for (float f : {row.x, row.y, row.z}) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        for (int k = 0; k < 4; ++k) {
          hash ^= (bits >> (8 * k)) & 0xffu;
          hash *= 1099511628211ull;
        }
      }
  return hash;
}

// Returns how far the deepest corner lies below the surface, measured along z, or 0 if none does.
// h is half the box's edge. Only corners are tested, so a crest pressing into the middle of a face
// goes unnoticed.
double BenchBoxPenetration(const BenchTerrain& terrain, const PhysTransform& pose, float h) {
  double deepest = 0.0;
  for (int c = 0; c < 8; ++c) {
    // The three bits of c choose the signs: c = 5 is the corner (h, -h, h).
    PhysVec local = BenchV((c & 1) ? h : -h, (c & 2) ? h : -h, (c & 4) ? h : -h);
    PhysVec p = BenchTransformPoint(local, pose);
    // Past the edge SurfaceHeight only extends the border triangle, so a corner there has no
    // ground to be measured against.
    if (std::fabs(p.x) > terrain.HalfExtent() || std::fabs(p.y) > terrain.HalfExtent()) continue;
    deepest = std::max(deepest, static_cast<double>(terrain.SurfaceHeight(p.x, p.y) - p.z));
  }
  return deepest;
}

// A body counts as escaped when it is more than 5 past the edge, more than 5 below the lowest
// vertex, or above 200. Comparisons with NaN are false, so a NaN position is not counted here; the
// sampling reports it through sawNaN.
bool BenchEscaped(const BenchTerrain& terrain, const PhysVec& p) {
  const float edge = terrain.HalfExtent() + 5.0f;
  return std::fabs(p.x) > edge || std::fabs(p.y) > edge || p.z < terrain.MinHeight() - 5.0f ||
         p.z > 200.0f;
}

// ---------------------------------------------------------------------------------------------
// Our library

namespace {

// Connects the simulator's terrain callback to BenchTerrain. The terrain pointer and the index
// buffer are statics that the callback reads, so Terrain() must be set before the first Simulate.
struct KelvaneTerrainQuery {
  static const BenchTerrain*& Terrain() {
    static const BenchTerrain* terrain = nullptr;
    return terrain;
  }
  static std::vector<int>& Indices() {
    static std::vector<int> indices;
    return indices;
  }
  // Hands out pointers into the shared buffer and the terrain's own arrays, copying neither; the
  // next query overwrites the indices. The index count covers this box only, while the triangle
  // count is that of the whole terrain.
  static void Query(const PhysVec* boxMin, const PhysVec* boxMax, int** indices,
                    PhysTerrainTriangle** triangles, PhysVec** vertices, int* indexCount,
                    int* triangleCount, PhysBodyBase*, void*) {
    const BenchTerrain* t = Terrain();
    std::vector<int>& out = Indices();
    t->Query(*boxMin, *boxMax, out);
    *indices = out.data();
    *triangles = const_cast<PhysTerrainTriangle*>(t->triangles.data());
    *vertices = const_cast<PhysVec*>(t->vertices.data());
    *indexCount = static_cast<int>(out.size());
    *triangleCount = static_cast<int>(t->triangles.size());
  }
};

// Adapts one simulator car to BenchDriveCar. The body, its inertia and all four sensors must be
// filled in before the first step, since the callback uses them unchecked.
class KelvaneCar : public PhysControllerHandler {
 public:
  PhysRigidBody* body = nullptr;
  float inertia = 1.0f;
  PhysSensor* wheels[4] = {};
  void OnControllerStep(PhysController* controller, float) override {
    BenchCarState s;
    PhysTransform pose = body->GetPose();
    s.position = body->GetPosition();
    s.velocity = body->GetVelocity();
    // The car's inertia is the same on every axis, so the angular velocity is L / I.
    s.angularVelocity = body->GetAngularMomentum() * (1.0f / inertia);
    s.forward = pose.row[0];
    s.right = pose.row[1];
    for (int i = 0; i < 4; ++i) {
      BenchWheelHit& w = s.wheels[i];
      // The sensors supply the values the Bullet side derives from its rays. A wheel without depth
      // is skipped before its normal and point are read.
      w.depth = wheels[i]->GetHitDepth();
      if (w.depth <= 0.0f) continue;
      w.normal = wheels[i]->GetHitNormal();
      w.point = wheels[i]->GetHitPoint();
      w.pointVelocity = body->GetPointVelocity(w.point - s.position);
    }
    PhysVec force, torque;
    BenchDriveCar(s, force, torque);
    controller->SetForce(force);
    controller->SetTorque(torque);
  }
};

// Rotation about z, with the scalar part last. A quaternion holds half the angle, so a yaw of pi
// gives (0, 0, 1, 0), up to rounding.
PhysQuat YawQuat(float yaw) { return PhysQuat{0, 0, std::sin(0.5f * yaw), std::cos(0.5f * yaw)}; }

// Lets unique_ptr release the simulator through Destroy, the counterpart of Create, and not
// through delete.
struct SimDeleter {
  void operator()(PhysSimulator* s) const { PhysSimulator::Destroy(s); }
};

}  // namespace

// Plays the same scene as BenchRunBullet with the same sampling rhythm, and also fills in the pose
// hash.
BenchResult BenchRunKelvane(const BenchTerrain& terrain, const BenchConfig& config) {
  BenchResult result;
  const int bodies = config.boxes + config.cars;
  PhysCapacities caps;
  // Capacities are handed over at creation, so they are worked out from the scene with a little to
  // spare. 2000 boxes and 8 cars make 2008 bodies, 16 * 2008 + 64 = 32192 overlap pairs and 36
  // sensors.
  caps.rigidBodiesCount = bodies + 8;
  caps.animatedBodiesCount = 4;
  caps.rigidParticleCount = 0;
  caps.constraintSetsCount = config.cars + 4;
  caps.overlapPairsCount = 16 * bodies + 64;
  caps.geometriesCount = bodies + 8;
  caps.sensorsCount = 4 * config.cars + 4;
  PhysVec gravity{0, 0, -9.8f, 0};
  std::unique_ptr<PhysSimulator, SimDeleter> sim(PhysSimulator::Create(&caps, nullptr, &gravity));
  // A failed creation is reported through sawNaN, so the table shows trouble for the run; its step
  // times stay empty.
  if (!sim) {
    result.sawNaN = true;
    return result;
  }
  KelvaneTerrainQuery::Terrain() = &terrain;
  sim->SetTerrainQueryCallback(&KelvaneTerrainQuery::Query);
  sim->DefineMaterial(0, kBenchFriction, kBenchRestitution);

  std::vector<PhysRigidBody*> boxes;
  for (const BenchPlacement& p : BenchBoxes(terrain, config)) {
    PhysRigidBody* b = sim->CreateRigidBody();
    b->AddGeometry()->MakeBox(1, 1, 1);
    b->RecalcBounds();
    b->SetMass(1.0f);
    PhysVec inertia = PhysBoxInertia(BenchV(1, 1, 1), 1.0f);
    b->SetInertia(inertia);
    b->SetRotationQuat(YawQuat(p.yaw));
    b->SetPosition(PhysVec{p.position.x, p.position.y, p.position.z, 1});
    b->SetVelocity(p.velocity);
    // The library takes angular momentum, not angular velocity. A cube's inertia is equal on all
    // axes, so scaling by x alone is enough.
    b->SetAngularMomentum(p.angularVelocity * inertia.x);
    boxes.push_back(b);
  }
  std::vector<std::unique_ptr<KelvaneCar>> cars;
  for (const BenchPlacement& p : BenchPlaceCars(terrain, config.cars)) {
    auto car = std::make_unique<KelvaneCar>();
    PhysRigidBody* b = sim->CreateRigidBody();
    b->AddGeometry()->MakeBox(kBenchCarSize[0], kBenchCarSize[1], kBenchCarSize[2]);
    const float corners[4][2] = {{kBenchWheelX, kBenchWheelY},
                                 {kBenchWheelX, -kBenchWheelY},
                                 {-kBenchWheelX, kBenchWheelY},
                                 {-kBenchWheelX, -kBenchWheelY}};
    for (int i = 0; i < 4; ++i) {
      car->wheels[i] = b->AddSensor();
      // The second argument is the ray's extent from its start, not its end point. The corners and
      // the length are those of the Bullet rays.
      car->wheels[i]->SetLine(BenchV(corners[i][0], corners[i][1], 0),
                              BenchV(0, 0, -kBenchWheelLength));
    }
    b->RecalcBounds();
    b->SetMass(kBenchCarMass);
    PhysVec inertia =
        PhysBoxInertia(BenchV(kBenchCarSize[0], kBenchCarSize[1], kBenchCarSize[2]), kBenchCarMass);
    b->SetInertia(inertia);
    // Kept so that OnControllerStep can turn angular momentum back into angular velocity.
    car->inertia = inertia.x;
    b->SetRotationQuat(YawQuat(p.yaw));
    b->SetPosition(PhysVec{p.position.x, p.position.y, p.position.z, 1});
    car->body = b;
    // The simulator gets a raw pointer while the vector owns the car. The car lives on the heap,
    // so its address holds when the vector grows.
    b->AddController(car.get(), 0);
    cars.push_back(std::move(car));
  }

  // Runs between timed steps. Penetration and sleep are measured on the boxes only; the cars are
  // just checked for values that aren't finite.
  auto sample = [&](int step) {
    for (PhysRigidBody* b : boxes) {
      PhysVec p = b->GetPosition();
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) result.sawNaN = true;
      result.maxPenetration =
          std::max(result.maxPenetration, BenchBoxPenetration(terrain, b->GetPose(), 0.5f));
    }
    for (auto& c : cars) {
      PhysVec p = c->body->GetPosition();
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) result.sawNaN = true;
    }
    if (step == 600 || step == 1200) {
      int asleep = 0;
      for (PhysRigidBody* b : boxes) asleep += b->IsResting() ? 1 : 0;
      double share =
          boxes.empty() ? 0.0 : static_cast<double>(asleep) / static_cast<double>(boxes.size());
      (step == 600 ? result.asleepAt10s : result.asleepAt20s) = share;
    }
  };
  result.stepMilliseconds.reserve(static_cast<size_t>(config.steps));
  for (int step = 1; step <= config.steps; ++step) {
    auto t0 = std::chrono::steady_clock::now();
    sim->Simulate(kBenchStep, 1, nullptr);
    auto t1 = std::chrono::steady_clock::now();
    result.stepMilliseconds.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    if (step % 30 == 0 || step == config.steps) sample(step);
  }
  std::vector<PhysTransform> poses;
  // Boxes first, then cars, in order of creation: the hash depends on the order, so changing it
  // would make hashes incomparable with earlier runs.
  for (PhysRigidBody* b : boxes) poses.push_back(b->GetPose());
  for (auto& c : cars) poses.push_back(c->body->GetPose());
  result.poseHash = BenchHashPoses(poses);
  for (PhysRigidBody* b : boxes) result.escaped += BenchEscaped(terrain, b->GetPosition()) ? 1 : 0;
  for (auto& c : cars) result.escaped += BenchEscaped(terrain, c->body->GetPosition()) ? 1 : 0;
  // The terrain belongs to the caller and may go away after the return, so the static must not
  // keep pointing at it. No step follows that could still query it.
  KelvaneTerrainQuery::Terrain() = nullptr;
  return result;
}
