/*
 * Builds a ring-road race in code and drives it with the game's own AI, physics, race and shot
 * code, timing those four parts of each frame separately. RunRaceScene constructs a RaceScene,
 * whose constructor resets the global settings, installs its clock and links, and then builds the
 * ground, paths, cars, checkpoints and shot templates. Run advances the frame globals and the
 * manual clock, updates the four parts in a fixed order and hashes the car poses. The destructor
 * takes the globals down again, so scenes must follow one another and never overlap. The result
 * methods at the end reduce the recorded frames to single figures.
 */
#include "RaceFrameScene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <iterator>
#include <numbers>
#include <string>

#include "CarPhysicsScene.h"
#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Random.h"
#include "Core/Settings.h"
#include "Files/FileReader.h"
#include "Game/AITask.h"
#include "Game/Car.h"
#include "Game/CarPhysics.h"
#include "Game/ChaseCamera.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/PhysicData.h"
#include "Game/Shot.h"
#include "Game/ShotLink.h"
#include "Game/ShotSpawner.h"
#include "Game/Spline.h"
#include "Game/Vehicle.h"
#include "LevelBuild.h"
#include "Platform/Clock/Clock.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Render/Camera.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kArcs = 24;
constexpr float kSideLane = 4.0f;  // the "left" and "right" paths, off the centre line
constexpr int kCheckpoints = 4;
constexpr float kCheckpointTime = 30.0f;
constexpr float kCarMass = 40.0f;
constexpr int kAIDrivenVehicles = 11;  // vehicles 0-10; 11 is the player's after the finish
constexpr std::int32_t kPaceMin = 5, kPaceMax = 40;

// The level's ground: the ring road (eight strips of 1.5 units, as the car scene's) with verges of
// 114 units on both sides continuing its surface, so a car that runs wide still has ground under
// it and an empty terrain query means a fault, not the edge of the world.
constexpr int kGroundSegments = 2000;
// The strips widen from 1.5 units on the road to 30 at the outer edge, so each 114-unit verge
// costs only seven of them.
const std::vector<float> kGroundAcross = {-120,  -90, -60,   -40, -30,  -20, -12,  -6,
                                          -4.5f, -3,  -1.5f, 0,   1.5f, 3,   4.5f, 6,
                                          12,    20,  30,    40,  60,   90,  120};

// Built on the first call and shared by later scenes. It lives until the program ends, so the view
// given to the physics outlasts each scene.
const CarSceneRingMesh& Ground() {
  static const CarSceneRingMesh ground(kGroundAcross, kGroundSegments);
  return ground;
}

levelbuild::Vec3 ToVec(const D3DXVECTOR3& p) { return {p.x, p.y, p.z}; }

// A closed ring of cubic arcs at the offset across the road, counter-clockwise seen from above.
levelbuild::Path RingPath(const char* name, float across) {
  levelbuild::Path path{name, true, {}};
  const float step = 2.0f * kPi / kArcs;
  // Handle length that makes a cubic curve follow a circle: 4/3 * tan(step / 4) times the radius.
  // With 24 arcs the step is 15 degrees and the handle about 0.087 of the radius. Changing kArcs
  // adapts it by itself.
  const float reach = 4.0f / 3.0f * std::tan(step / 4.0f) * (kCarSceneRingRadius + across);
  for (int i = 0; i < kArcs; ++i) {
    const float a0 = step * static_cast<float>(i);
    const float a1 = a0 + step;
    const D3DXVECTOR3 p0 = CarSceneRoadPoint(a0, across);
    const D3DXVECTOR3 p3 = CarSceneRoadPoint(a1, across);
    // (-sin, cos) is the counter-clockwise tangent, so c1 lies forward of p0 and c2 back from p3.
    // Neighbouring arcs share the tangent at their joint, which keeps the ring smooth. The tangent
    // has no z, so each handle keeps the height of its end point.
    const D3DXVECTOR3 c1 = p0 + reach * D3DXVECTOR3(-std::sin(a0), std::cos(a0), 0.0f);
    const D3DXVECTOR3 c2 = p3 - reach * D3DXVECTOR3(-std::sin(a1), std::cos(a1), 0.0f);
    path.segments.push_back({ToVec(p0), ToVec(c1), ToVec(c2), ToVec(p3)});
  }
  return path;
}

// Takes the path through a file in the temporary tree, so the spline comes from the game's own
// reading code and not from a shortcut. The spline is registered with KeepUntilExit; callers must
// not delete it.
CPSpline* ReadPath(platform::TempDataTree& tree, const levelbuild::Path& path) {
  std::vector<std::uint8_t> bytes;
  levelbuild::AppendPath(bytes, path);
  const std::string file = path.name + ".bin";
  tree.WriteFile(file, bytes);
  CPFileReader reader(file);
  reader.Load();
  auto* spline = new CPSpline();
  KeepUntilExit(spline);
  spline->Read(reader);
  return spline;
}

// Walks the ring once. The lines are linked in a circle, so RingSize and not a null pointer ends
// the loop. An empty path gives null, and of two equally near lines the earlier one wins. Squared
// distances are enough for comparing.
CPLine* NearestLine(const CPSpline& path, const D3DXVECTOR3& at) {
  CPLine* best = nullptr;
  float bestDistance = 0.0f;
  CPLine* first = path.FirstLine();
  CPLine* line = first;
  for (std::size_t i = 0; line && i < path.RingSize(); ++i, line = line->next) {
    const D3DXVECTOR3 d = line->centre - at;
    const float distance = D3DXVec3LengthSq(&d);
    if (!best || distance < bestDistance) {
      best = line;
      bestDistance = distance;
    }
  }
  return best;
}

// Shots test the race's vehicles and the level as the game's link does; impacts push the car.
class RaceShotLink : public CPShotLink {
 public:
  bool HitVehicles(CPLevel& level, CPHitQuery& query) override { return level.HitVehicles(query); }
  bool CrossInterfaceRay(CPLevel& level, CPHitQuery& query) override {
    return level.CrossInterfaceRay(query);
  }
  void ApplyImpulseAtPoint(CPGameObject& object, const D3DXVECTOR3& impulse,
                           const D3DXVECTOR3& point) override {
    // Objects that are not vehicles get no push. ApplyImpulse takes the point first, the reverse
    // of this method's parameters.
    if (auto* vehicle = dynamic_cast<CPVehicle*>(&object)) vehicle->ApplyImpulse(point, impulse);
  }
};

// The AI's own output with the throttle cut at the car's top speed.
class GovernedDriveOutput : public AIDriveOutput {
 public:
  void SetDriveControls(CPVehicle& vehicle, float throttle, float steering) override {
    const CPCar* car = vehicle.GetCar();
    // Steering passes through unchanged, and so does the throttle of a vehicle without a car. The
    // cut applies from exactly the top speed on.
    if (car && car->speed >= car->maxFrontSpeed) throttle = 0.0f;
    AIDriveOutput::SetDriveControls(vehicle, throttle, steering);
  }
};

// With D3DX row vectors, the second row of the rotation matrix is the body's y axis in the world.
// The model faces along -y, hence the signs. MakeCar's heading and the steering in Hold rely on
// the same convention.
D3DXVECTOR3 ForwardOf(const CPGameObject& object) {
  D3DXMATRIX rotation;
  D3DXMatrixRotationQuaternion(&rotation, &object.rotation);
  return D3DXVECTOR3(-rotation._21, -rotation._22, -rotation._23);
}

// Infinities fail as well as NaN, so nanCount covers both.
bool Finite(const CPGameObject& object) {
  const D3DXVECTOR3& p = object.position;
  const D3DXQUATERNION& q = object.rotation;
  for (float v : {p.x, p.y, p.z, q.x, q.y, q.z, q.w})
    if (!std::isfinite(v)) return false;
  return true;
}

// FNV-1a: xor first, then multiply. The hash is updated in place, so the result depends on the
// order of the calls, and raw bytes make even the smallest rounding difference visible.
void HashBytes(std::uint64_t& hash, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
}

class RaceScene {
 public:
  // The resets come before everything else, so settings, frame values and random numbers left by
  // an earlier scene can't change this one; the comparison of two equal runs depends on it. The
  // config needs at least one car, because cars_[0] is used as the player without a check.
  explicit RaceScene(const RaceSceneConfig& config) : config_(config) {
    ResetSettingVariables();
    ResetFrameValues();
    ResetEngineRandom();
    SettingWeightDiv = 1;
    // The config's difficulty reaches the game through this setting.
    SettingCamSpeed = config.difficulty;
    SettingRolling = 0;
    platform::SetClock(&clock_);
    SetShotLink(&shotLink_);
    if (config.governAI) SetAIDriveOutput(&governed_);
    gameData_.roundsNumber = 1000;  // nobody finishes within the run
    gameData_.levelStarted = true;

    physics_->BuildGroundGrid(Ground().View());
    physics_->CreateWorld();
    level_ = new CPLevel();
    level_->racePath = ReadPath(tree_, RingPath("c_path", 0.0f));
    level_->leftPath = ReadPath(tree_, RingPath("left", kSideLane));
    level_->rightPath = ReadPath(tree_, RingPath("right", -kSideLane));
    // The race runs along prev: +1 when that is counter-clockwise.
    const CPLine* first = level_->racePath->FirstLine();
    const D3DXVECTOR3 along = first->prev->centre - first->centre;
    // The z of the cross product of position and direction, with the ring centred on the origin.
    // At (r, 0) a step toward +y gives a positive value, so +1 for counter-clockwise. Every later
    // angle offset is multiplied by this sign.
    raceSign_ = first->centre.x * along.y - first->centre.y * along.x > 0.0f ? 1.0f : -1.0f;

    auto* camera = new CPCamera();
    KeepUntilExit(camera);
    level_->chaseCamera = camera;
    camera->SetDistance(CPLevel::kCameraStartDistance);
    level_->rollingMode = false;
    level_->updateTime = true;
    level_->levelTime = 1e9f;

    // Set before FillDrivers, which takes no count of its own, and large enough for each car. The
    // drivers must be there before MakeCar gives them their paths.
    ai_->transportCount = std::max(AI_Task::kDefaultTransportCount, config.cars);
    ai_->FillDrivers();
    for (int i = 0; i < config.cars; ++i) MakeCar(i);
    // Has to wait for the loop above, since it starts at the line nearest to the player.
    level_->pathCursor = NearestLine(*level_->racePath, cars_[0]->position);

    const float startAngle = std::atan2(first->centre.y, first->centre.x);
    level_->finishPoint = first->centre;
    // Points outward from the ring's centre, so it lies across the road and not along it.
    level_->finishLine = 8.0f * D3DXVECTOR3(std::cos(startAngle), std::sin(startAngle), 0.0f);
    for (int i = 0; i < kCheckpoints; ++i) {
      // The half step keeps the gates off the finish: four checkpoints stand 45, 135, 225 and 315
      // degrees past it in race direction.
      const float angle = startAngle + raceSign_ * 2.0f * kPi * (static_cast<float>(i) + 0.5f) /
                                           static_cast<float>(kCheckpoints);
      auto* gate = new CPGameObject("checkpoint");
      KeepUntilExit(gate);
      // The gate is never turned, so its box is as wide in x as in y and spans the road at
      // whatever angle it stands.
      const D3DXVECTOR3 half(kCarSceneRoadHalfWidth + 2.0f, kCarSceneRoadHalfWidth + 2.0f, 6.0f);
      gate->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), half));
      gate->collisionBoxes.emplace_back(D3DXVECTOR3(0, 0, 0), half);
      gate->SetPosition(CarSceneRoadPoint(angle, 0.0f));
      gate->UpdateTransform();
      level_->checkpoints.push_back({gate, kCheckpointTime});
    }
    level_->BuildRoute();

    // The list names "hit", the effect template added next, and FireShots spawns by the name
    // "bullet".
    auto bullet = std::make_unique<CPProjectile>("bullet");
    bullet->Init({"friendly", "25", "0", "0.2", "bullet.tga", "simple.fx", "0", "hit", "none"});
    spawner_->AddTemplate(std::move(bullet));
    auto hit = std::make_unique<CPEffectShot>("hit");
    hit->Init({"spark", "4", "5", "0.3", "0.5"});
    spawner_->AddTemplate(std::move(hit));
    // Staggered, so the shots are spread over the interval.
    for (std::size_t i = 0; i < cars_.size(); ++i)
      fireClock_.push_back(config.fireInterval * static_cast<float>(i) /
                           static_cast<float>(cars_.size()));
  }

  // The global links and the clock point at members of this object, so they are cleared before
  // those members die. The explicit resets are needed because members would otherwise be destroyed
  // only after this body, when the kept objects are already gone.
  ~RaceScene() {
    SetShotLink(nullptr);
    SetAIDriveOutput(nullptr);
    DeleteLevel();
    spawner_.reset();
    ai_.reset();
    physics_.reset();
    // The vehicles before their physics descriptions, as the loader's objects go.
    DeleteKeptObjects();
    descriptions_.clear();
    CPPerspectiveCamera::ResetCurrent();
    platform::SetClock(nullptr);
    ResetSettingVariables();
    ResetFrameValues();
  }

  RaceSceneResult Run(RaceSceneAllocationCounter allocations) {
    RaceSceneResult result;
    // The first car is the player: 13 cars give 11, a single car gives 0.
    result.drivenByAI = std::min(config_.cars - 1, kAIDrivenVehicles);
    const float dt = config_.dt;
    // Rounded and not truncated, because the float division can land just below a whole number.
    // 300 s are 18000 frames at 1/60 and 6000 at 0.05.
    const int warmup = static_cast<int>(std::lround(config_.warmupSeconds / dt));
    const int measured = static_cast<int>(std::lround(config_.seconds / dt));
    // Reserved up front, so that storing the timings causes no allocations while the measured
    // frames are being counted.
    result.frames.reserve(static_cast<std::size_t>(measured));
    std::uint64_t hash = 14695981039346656037ull;
    long long allocationsAtWarmup = 0;
    double liveShots = 0;
    CPPhysicsProfile profile;
    // The profile is a local, so it must be detached again before Run returns.
    SetPhysicsProfile(&profile);
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double, std::milli>(b - a).count();
    };
    // Frame times, mean live shots and allocations cover only the frames after the warm-up. The
    // pose hash, the NaN count, the respawns, the empty gathers and the most live shots include
    // the warm-up.
    for (int frame = 0; frame < warmup + measured; ++frame) {
      if (frame == warmup && allocations) allocationsAtWarmup = allocations();
      // The frame globals and the manual clock move by the same dt before any part runs, so
      // simulated time never depends on how long a frame takes to compute.
      ++FrameNumber;
      FrameDeltaTime = dt;
      FrameSpawnCount = 0;
      clock_.AdvanceSeconds(dt);
      // Outside the timed stretch, but before the physics update, so the held cars' controls are
      // in place when the step runs.
      HoldCars();

      const auto t0 = Clock::now();
      ai_->Update();
      const auto t1 = Clock::now();
      physics_->Update();
      const auto t2 = Clock::now();
      // Must sit between the physics update and UpdateRace: the terrain query is fresh by then,
      // and the respawn check has not yet changed the state it reads.
      result.emptyGroundRespawns += GroundlessCars();
      level_->UpdateRace();
      const auto t3 = Clock::now();
      FireShots();
      spawner_->Update();
      const auto t4 = Clock::now();

      if (frame >= warmup)
        result.frames.push_back({ms(t0, t1), ms(t1, t2), ms(t2, t3), ms(t3, t4)});
      // Done after the last time stamp, so checking and hashing don't count toward the frame. The
      // order of cars_ is part of the hash.
      for (CPVehicle* car : cars_) {
        if (!Finite(*car)) ++result.nanCount;
        HashBytes(hash, &car->position, sizeof car->position);
        HashBytes(hash, &car->rotation, sizeof car->rotation);
      }
      const int live = static_cast<int>(spawner_->activeShots.size());
      result.mostLiveShots = std::max(result.mostLiveShots, live);
      if (frame >= warmup) liveShots += live;
    }
    if (allocations) result.allocationsAfterWarmup = allocations() - allocationsAtWarmup;
    SetPhysicsProfile(nullptr);
    result.poseHash = hash;
    result.emptyGathers = static_cast<int>(profile.emptyGathers);
    result.meanLiveShots = measured > 0 ? liveShots / measured : 0.0;
    result.shotsOwned = static_cast<int>(spawner_->OwnedShotCount());
    result.physicsObjects = static_cast<int>(physics_->ActiveObjects().size());
    // A lap counts once it is completed: round 3 adds 2, while round 1 or less adds nothing.
    gameData_.opponentRounds.ForEach([&result](const std::string&, CPRoundState& state) {
      result.aiLaps += std::max(state.round - 1, 0);
    });
    return result;
  }

 private:
  void MakeCar(int index) {
    const int count = config_.cars;
    // Spreads the cars evenly round the ring in race direction, in lanes at -3, 0 and 3 that
    // repeat every three cars. With 13 cars, number 4 starts about 111 degrees on, in the middle
    // lane.
    const float angle = raceSign_ * 2.0f * kPi * static_cast<float>(index) / count;
    const float lane = static_cast<float>(index % 3 - 1) * 3.0f;
    const D3DXVECTOR3 at = CarSceneRoadPoint(angle, lane) + D3DXVECTOR3(0, 0, 1);
    // The model's -y along the race direction.
    const float heading = angle + (raceSign_ > 0.0f ? kPi : 0.0f);
    // A quaternion about z holds half the angle. At angle 0 in a counter-clockwise race the
    // heading is pi, which turns the model's -y to +y, the direction of travel there.
    const D3DXQUATERNION turn(0, 0, std::sin(0.5f * heading), std::cos(0.5f * heading));

    auto* vehicle = new CPVehicle();
    KeepUntilExit(vehicle);
    vehicle->name = "car" + std::to_string(index);
    vehicle->description.Parse(kCarSceneDescription);
    AddCarSceneParts(vehicle, [](const char* partName) {
      auto* made = new CPGameObject(partName);
      KeepUntilExit(made);
      return made;
    });
    const D3DXVECTOR3 half(1.0f, 2.0f, 0.5f);
    vehicle->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), half));
    vehicle->collisionBoxes.emplace_back(D3DXVECTOR3(0, 0, 0), half);
    descriptions_.push_back(std::make_unique<CPPhysicData>(vehicle));
    CPPhysicData* data = descriptions_.back().get();
    // The sizes are twice the half extents above, given in the order x, z, y. The collision boxes,
    // these mass properties and the added box must be changed together.
    data->SetMassProperties(2.0f, 1.0f, 4.0f, kCarMass);
    data->AddBox({0, 0, 0}, {0, 0, 0, 1}, 2.0f, 1.0f, 4.0f, kCarMass);
    vehicle->physicData = data;
    vehicle->SetPosition(at);
    vehicle->SetOrientation(turn);
    vehicle->UpdateTransform();
    // Starts equal to the position, so the first frame sees no displacement between the two.
    vehicle->previousPosition = at;
    const bool player = index == 0;
    vehicle->flags = player ? static_cast<std::uint32_t>(VEHICLE_PLAYER) : 0u;
    // Pose, boxes and physics description are complete before the physics gets the vehicle.
    physics_->AddObject(vehicle);
    physics_->CreateObjectBody(vehicle, true, 1);
    physics_->CreateCar(vehicle, player, "", vehicle->flags);
    vehicle->SetNitroReserve(config_.nitroReserve);
    // Comes before the player's early return, so cars_ holds every car while level_->vehicles
    // holds the opponents alone: cars_[i] is vehicles[i - 1].
    cars_.push_back(vehicle);
    if (player) {
      vehicle->playerDriven = true;
      level_->playerVehicle = vehicle;
      level_->viewVehicle = vehicle;
      return;
    }
    vehicle->descriptionMin = kPaceMin;
    vehicle->descriptionMax = kPaceMax;
    // Read before the push, so the size is the index the vehicle is about to get.
    const auto slot = static_cast<std::int32_t>(level_->vehicles.size());
    level_->vehicles.push_back(CPRefPtr<CPVehicle>(vehicle));
    // Path 0 is the centre line, 1 the right lane and 2 the left. Vehicles from slot 11 on get
    // none and are steered by HoldCars.
    if (slot < kAIDrivenVehicles) {
      ai_->SetDriverPath(slot, 0, NearestLine(*level_->racePath, at));
      ai_->SetDriverPath(slot, 1, NearestLine(*level_->rightPath, at));
      ai_->SetDriverPath(slot, 2, NearestLine(*level_->leftPath, at));
    }
  }

  // The player and the vehicles beyond the AI's: full throttle up to the car's top speed, steered
  // toward a point ten units ahead on the centre line.
  void Hold(CPVehicle& vehicle) {
    const CPCar* car = vehicle.GetCar();
    const D3DXVECTOR3& p = vehicle.position;
    // Ten units of arc turned into an angle by dividing by the radius; the sign makes it lead in
    // race direction.
    const float angle = std::atan2(p.y, p.x) + raceSign_ * 10.0f / kCarSceneRingRadius;
    const D3DXVECTOR3 target = CarSceneRoadPoint(angle, 0.0f);
    D3DXVECTOR3 toTarget(target.x - p.x, target.y - p.y, 0.0f);
    D3DXVECTOR3 forward = ForwardOf(vehicle);
    forward.z = 0.0f;
    // Directly over the target or pointing straight up there is no direction to normalize; the
    // controls of the frame before stay in force.
    if (D3DXVec3LengthSq(&toTarget) < 1e-6f || D3DXVec3LengthSq(&forward) < 1e-6f) return;
    D3DXVec3Normalize(&toTarget, &toTarget);
    D3DXVec3Normalize(&forward, &forward);
    // Positive steering turns toward -x of the body: to the right, seen from above.
    const float leftward = forward.x * toTarget.y - forward.y * toTarget.x;
    // For unit vectors leftward is the sine of the angle to the target, positive when it lies to
    // the left. A sine of 0.1 gives -0.2, and from 30 degrees on the steering is at full lock.
    const float steering = std::clamp(-2.0f * leftward, -1.0f, 1.0f);
    const float throttle = car && car->speed < car->maxFrontSpeed ? 1.0f : 0.0f;
    vehicle.SetDriveControls(throttle, steering);
  }

  // Starts at slot 11 so as not to overwrite the AI's controls. With 13 cars that is one opponent,
  // with 48 it is slots 11 to 46.
  void HoldCars() {
    Hold(*cars_[0]);
    for (std::size_t i = kAIDrivenVehicles; i < level_->vehicles.size(); ++i)
      if (CPVehicle* vehicle = level_->vehicles[i].Get()) Hold(*vehicle);
  }

  // Cars whose respawn check in this race frame will fire for want of ground.
  int GroundlessCars() const {
    int count = 0;
    for (const CPVehicle* car : cars_) {
      const CPPhysicData* data = PhysicDataOf(const_cast<CPVehicle*>(car));
      // A count of 0 means missing ground only once a query has been made. Locked cars and those
      // still in their respawn cooldown are left out.
      if (data && data->terrainQueried && data->terrain.count == 0 && !car->controlsLocked &&
          car->respawnCooldown <= 0.0f)
        ++count;
    }
    return count;
  }

  void FireShots() {
    if (config_.fireInterval <= 0.0f) return;
    for (std::size_t i = 0; i < cars_.size(); ++i) {
      float& clock = fireClock_[i];
      clock += config_.dt;
      if (clock < config_.fireInterval) continue;
      // Subtracting the interval and not zeroing the clock carries the remainder over, so the
      // average rate holds when dt doesn't divide the interval. A car fires at most once a frame.
      clock -= config_.fireInterval;
      CPVehicle* car = cars_[i];
      const D3DXVECTOR3 forward = ForwardOf(*car);
      // The car's box reaches 2 units forward, so at 2.5 the shot starts half a unit beyond the
      // nose and not inside its own car.
      const D3DXVECTOR3 muzzle = car->position + 2.5f * forward + D3DXVECTOR3(0, 0, 0.5f);
      const float speed = car->GetSpeed();
      spawner_->Spawn("bullet", &muzzle, &forward, -1.0f, car, &speed);
    }
  }

  RaceSceneConfig config_;
  platform::TempDataTree tree_;
  platform::ManualClock clock_;
  RaceShotLink shotLink_;
  GovernedDriveOutput governed_;
  CPGameData gameData_;
  std::unique_ptr<AI_Task> ai_ = std::make_unique<AI_Task>();
  std::unique_ptr<CPPhysics> physics_ = std::make_unique<CPPhysics>();
  std::unique_ptr<CPShotSpawner> spawner_ = std::make_unique<CPShotSpawner>();
  // Owns the descriptions that the vehicles point to through physicData.
  std::vector<std::unique_ptr<CPPhysicData>> descriptions_;
  std::vector<CPVehicle*> cars_;  // the player first
  // Runs parallel to cars_. With 13 cars and 0.2 s, car 0 starts at 0 and car 12 at about 0.185,
  // so car 12 fires first.
  std::vector<float> fireClock_;
  // A plain pointer; the destructor lets the level go through DeleteLevel.
  CPLevel* level_ = nullptr;
  float raceSign_ = 1.0f;
};

// A null member pointer selects the whole frame, which lets the three measures below serve both
// the total and a single part.
double Pick(const RaceFrameTimes& times, double RaceFrameTimes::*part) {
  return part ? times.*part : times.Total();
}

}  // namespace

double RaceSceneResult::Mean(double RaceFrameTimes::*part) const {
  if (frames.empty()) return 0.0;
  double total = 0.0;
  for (const RaceFrameTimes& times : frames) total += Pick(times, part);
  return total / static_cast<double>(frames.size());
}

// Sorts a copy, so frames stays in time order, and takes the nearest rank without interpolating.
// For p = 0.99 and 18000 frames the index is 17819; the clamp catches a p above 1.
double RaceSceneResult::Percentile(double p, double RaceFrameTimes::*part) const {
  if (frames.empty()) return 0.0;
  std::vector<double> sorted;
  sorted.reserve(frames.size());
  for (const RaceFrameTimes& times : frames) sorted.push_back(Pick(times, part));
  std::sort(sorted.begin(), sorted.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

// Starts from 0, which is also the answer for a run without frames.
double RaceSceneResult::Max(double RaceFrameTimes::*part) const {
  double most = 0.0;
  for (const RaceFrameTimes& times : frames) most = std::max(most, Pick(times, part));
  return most;
}

// The scene is destroyed on return, after the result has been filled, so the next call begins with
// the globals reset. Passing a null counter skips the allocation count.
RaceSceneResult RunRaceScene(const RaceSceneConfig& config,
                             RaceSceneAllocationCounter allocations) {
  RaceScene scene(config);
  return scene.Run(allocations);
}
