/*
 * Runs the race's physics world: the bridge between game objects and the physics library. The
 * calls have an order: BuildGroundGrid tears down a live world, so it comes first, then
 * CreateWorld, then bodies and cars, which are refused while no simulator exists. Update then
 * steps the world; during those steps the library calls back into QueryTerrain for ground
 * triangles and OnContact for the crash rules, and afterwards the poses are copied to the objects.
 * Descriptions and cars are held as plain pointers in registries, so that the end of a world can
 * make them drop their pointers into it.
 */
#include "Game/CarPhysics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "Core/Geometry/GeometryFunctions.h"
#include "Core/KeepAlive.h"
#include "Core/Log.h"
#include "Core/Settings.h"
#include "Game/Car.h"
#include "Game/Level.h"
#include "Game/RaceStep.h"
#include "Game/Vehicle.h"
#include "Render/GameObject.h"

namespace {

// Without a registered view the current level answers for itself.
struct CPLevelRaceView : CPCarRaceView {
  CPGameObject* ViewVehicle() override {
    CPLevel* level = GetLevel();
    return level ? level->viewVehicle : nullptr;
  }
  bool RaceFinished() override {
    CPLevel* level = GetLevel();
    return level && level->finished;
  }
};

// The fallback that keeps CarRaceView() from ever having to return a null: callers use its result
// unchecked.
CPLevelRaceView g_defaultRaceView;
CPCarRaceView* g_raceView = nullptr;
// Null means no timing. The clock is read only while this is set, so each use tests it first.
CPPhysicsProfile* g_profile = nullptr;

constexpr std::int32_t kCollisionIdCars = 0;
constexpr std::int32_t kCollisionIdTerrain = -1;
constexpr std::int32_t kParkCountdown = 2;
constexpr float kParkStep = 500.0f;
constexpr float kLowestPark = -100000.0f;
// A wall steeper than 60 degrees, hit faster than this, crashes the view vehicle at difficulty 3.
constexpr float kWallNormalZ = 0.5f;
constexpr float kWallCrashSpeed = 12.0f;
constexpr float kGroundContactScale = 0.008f;
// Vehicles whose flag word has this bit load the four plain sound files.
constexpr std::uint32_t kPlainSoundsFlag = 4;

PhysVec ToPhys(const D3DXVECTOR3& v) { return PhysVec{v.x, v.y, v.z, 0.0f}; }
D3DXVECTOR3 ToVec(const PhysVec& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

// Vectors shorter than 0.001 come back as zero instead of being divided by a length near zero.
D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
  const float square = D3DXVec3LengthSq(&v);
  if (square < 1e-6f) return D3DXVECTOR3(0, 0, 0);
  return v / std::sqrt(square);
}

// The rotation rows of the quaternion in column-vector form, as the primitives' local
// transforms are built.
PhysTransform PrimitiveTransform(const CPPhysicPrimitive& primitive) {
  // The matrix below holds only for a unit quaternion; any other length would scale or skew the
  // shape.
  const D3DXQUATERNION q = NormalisedRotation(primitive.rotation);
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  PhysTransform t;
  // A quarter turn about z (z = w = 0.7071) gives rows (0, -1, 0) and (1, 0, 0). Body poses are
  // read the other way round, with each row an axis in the world, so the two forms must not be
  // mixed. The translation sits in row 3 in both.
  t.row[0] = PhysVec{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 0};
  t.row[1] = PhysVec{2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 0};
  t.row[2] = PhysVec{2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), 0};
  t.row[3] = PhysVec{primitive.position.x, primitive.position.y, primitive.position.z, 1.0f};
  return t;
}

// Null for a null vehicle, an empty car link or a link to something other than a CPCar, so callers
// need just one test.
CPCar* CarOf(const CPGameObject* vehicle) {
  return vehicle ? dynamic_cast<CPCar*>(vehicle->car.Get()) : nullptr;
}

// Removes the first match only, which is enough because Register refuses duplicates. An absent
// item is ignored.
template <typename T>
void EraseOne(std::vector<T*>& list, T* item) {
  auto found = std::find(list.begin(), list.end(), item);
  if (found != list.end()) list.erase(found);
}

}  // namespace

void SetCarRaceView(CPCarRaceView* view) { g_raceView = view; }
CPCarRaceView& CarRaceView() { return g_raceView ? *g_raceView : g_defaultRaceView; }

// Read afresh at every call, whereas the car against car response is fixed when the world is made.
// A change during a race therefore reaches the crash rules at once but the response table only at
// the next CreateWorld.
std::int32_t Difficulty() { return SettingCamSpeed; }

void SetPhysicsProfile(CPPhysicsProfile* profile) { g_profile = profile; }
CPPhysicsProfile* PhysicsProfile() { return g_profile; }
double ProfileSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

CPPhysics* GetPhysics() { return CPPhysics::Instance(); }

CPPhysics::CPPhysics() { priority = kDefaultTaskPriority; }

// DestroyWorld returns early when there is no world, so the registries are walked again here to
// cover that case.
CPPhysics::~CPPhysics() {
  DestroyWorld();
  for (CPPhysicData* data : descriptions_) data->ForgetBodies();
  for (CPCar* car : cars_) car->ForgetWorld();
  descriptions_.clear();
  cars_.clear();
  activeSet_.clear();
  heldObjects_.clear();
}

void CPPhysics::Stop() {
  DestroyWorld();
  CPKernelTask::Stop();
}

bool CPPhysics::CreateWorld() {
  // A live world goes first; the ground grid built for the new one stays.
  ReleaseSimulator();
  // z is up. As Update feeds the world two seconds for each second of the frame clock, a fall seen
  // on that clock accelerates four times as fast, at 39.2.
  const PhysVec gravity{0.0f, 0.0f, -9.8f, 0.0f};
  simulator_ = PhysSimulator::Create(&capacities_, nullptr, &gravity);
  if (!simulator_) {
    CPLog::Instance().Print(0, "CPPhysics: the physics world could not be created");
    return false;
  }
  simulatedFrames_ = 0;
  // Both material ids get the same values, so the materialId passed to CreateBody makes no
  // difference to friction or bounce while these two lines agree.
  simulator_->DefineMaterial(1, SettingFriction, SettingRestitution);
  simulator_->DefineMaterial(0, SettingFriction, SettingRestitution);
  // The callbacks get this layer as a raw pointer, so the simulator must not outlive it; the
  // destructor destroys the world first.
  simulator_->SetContactCallback(&CPPhysics::OnContact, this);
  PhysResponseTable* responses = simulator_->GetResponseTable();
  responses->SetResponse(kCollisionIdCars, kCollisionIdTerrain, kPhysResponseCollide);
  // At difficulties 0 and 1 cars drive through each other.
  responses->SetResponse(kCollisionIdCars, kCollisionIdCars,
                         Difficulty() > 1 ? kPhysResponseCollide : kPhysResponseNone);
  simulator_->SetTerrainQueryCallback(&CPPhysics::QueryTerrain, this);
  return true;
}

void CPPhysics::CreateWorld(const D3DXVECTOR3&, const D3DXVECTOR3&, std::int32_t, std::int32_t,
                            std::int32_t) {
  CreateWorld();
}

// The grid is cleared only together with a live world. A grid built beforehand survives a call
// made without one.
void CPPhysics::DestroyWorld() {
  if (!simulator_) return;
  ReleaseSimulator();
  grid_.Clear();
}

void CPPhysics::ReleaseSimulator() {
  if (!simulator_) return;
  PhysSimulator::Destroy(simulator_);
  simulator_ = nullptr;
  // Every body, sensor and controller died with the simulator.
  for (CPPhysicData* data : descriptions_) data->ForgetBodies();
  for (CPCar* car : cars_) car->ForgetWorld();
  activeSet_.clear();
  heldObjects_.clear();
  // These entries point at bodies of the destroyed simulator. Left in the list, they would be
  // handed to the next world's FreeBody.
  delayedFrees_.clear();
}

void CPPhysics::Update() {
  if (!simulator_) return;
  // Whole steps are run and the remainder is kept: with nothing left over, a frame of 0.02 s asks
  // for 0.04 s, which is two steps of 0.0167 s and about 0.0067 s carried to the next call.
  const float dt = RaceFrameStep();
  // The world runs at twice the frame clock.
  float rest = accumulator_ + 2.0f * dt;
  // Leaving here also skips the delayed frees and the pose copy. A positive remainder too small
  // for a step still goes through both, so countdowns count Updates, not steps.
  if (rest <= 0.0f) return;
  const double simulateStart = g_profile ? ProfileSeconds() : 0.0;
  while (rest >= kStep) {
    simulatedFrames_ = simulator_->Simulate(kStep, 1, nullptr);
    rest -= kStep;
  }
  if (g_profile) g_profile->simulateSeconds += ProfileSeconds() - simulateStart;
  accumulator_ = rest;

  for (auto entry = delayedFrees_.begin(); entry != delayedFrees_.end();) {
    // The count drops before the test: 2 becomes 1, then 0, then -1, and the third pass frees the
    // body.
    if (--entry->countdown < 0) {
      if (entry->rigidBody) {
        simulator_->FreeBody(entry->rigidBody);
      } else {
        simulator_->FreeBody(entry->animatedBody);
      }
      // erase returns the following entry, so only the other branch advances the iterator.
      entry = delayedFrees_.erase(entry);
    } else {
      ++entry;
    }
  }
  const double syncStart = g_profile ? ProfileSeconds() : 0.0;
  SyncObjects();
  if (g_profile) g_profile->syncSeconds += ProfileSeconds() - syncStart;
}

// Only rigid bodies are copied back; an object with an animated body is passed over. The index
// stays usable if a setter adds to the list, where an iterator might not.
void CPPhysics::SyncObjects() {
  for (std::size_t i = 0; i < activeSet_.size(); ++i) {
    CPGameObject* object = activeSet_[i].Get();
    CPPhysicData* data = PhysicDataOf(object);
    if (!data || !data->rigidBody) continue;
    // Position and rotation are both read before the first setter, because the setters write into
    // the body. That way the two belong to the same simulated state.
    const PhysTransform pose = data->rigidBody->GetPose();
    const PhysQuat turn = data->rigidBody->GetRotationQuat();
    // Setting the object also writes the pose back into the body, which keeps it awake.
    object->SetPosition(D3DXVECTOR3(pose.row[3].x, pose.row[3].y, pose.row[3].z));
    object->SetOrientation(D3DXQUATERNION(turn.x, turn.y, turn.z, turn.w));
    object->UpdateTransform();
  }
}

// QueryTerrain hands the library pointers into the grid's arrays, so the grid is rebuilt only when
// no world can still be using them. Bodies and cars of the old world are lost with it.
void CPPhysics::BuildGroundGrid(const CPGroundMesh& mesh) {
  DestroyWorld();
  grid_.Build(mesh);
}

void CPPhysics::BuildGroundGrid(CPGameObjectVisual* roadVisual) {
  CPGroundMesh mesh;
  auto* source = dynamic_cast<CPGroundMeshSource*>(roadVisual);
  // The reset throws away anything a failed GetGroundMesh may have written. A null visual ends up
  // here too, as the cast of null yields null.
  if (!source || !source->GetGroundMesh(mesh)) mesh = CPGroundMesh{};
  BuildGroundGrid(mesh);
}

float CPPhysics::GetGroundHeight(const D3DXVECTOR3& point) const {
  return grid_.GroundHeight(point);
}

float CPPhysics::GetGroundHeight(float x, float y, float z) {
  return grid_.GroundHeight(D3DXVECTOR3(x, y, z));
}

void CPPhysics::HoldRenderObject(CPGameObjectVisual* visual) {
  if (visual) heldObjects_.push_back(visual);
}

// The client data is how both callbacks get from a body back to its object. They cast it from
// void* straight to CPGameObject*, so exactly that pointer type must be stored. CreateBody alone
// does not set it.
void CPPhysics::CreateObjectBody(CPGameObject* object, bool active, std::int32_t materialId) {
  CPPhysicData* data = PhysicDataOf(object);
  if (!data || !simulator_) return;
  CreateBody(data, object->position, object->rotation, active, materialId);
  if (data->animatedBody) {
    data->animatedBody->SetClientData(object);
  } else if (data->rigidBody) {
    data->rigidBody->SetClientData(object);
  }
}

void CPPhysics::CreateBody(CPPhysicData* data, const D3DXVECTOR3& position,
                           const D3DXQUATERNION& rotation, bool active, std::int32_t materialId) {
  if (!data || !simulator_) return;
  PhysBodyBase* body = nullptr;
  // A negative mass marks an animated body; zero and above give a rigid one.
  if (data->Mass() < 0.0f) {
    data->animatedBody = simulator_->CreateAnimatedBody();
    body = data->animatedBody;
  } else {
    data->rigidBody =
        data->particle ? simulator_->CreateRigidParticle() : simulator_->CreateRigidBody();
    body = data->rigidBody;
  }
  if (!body) {
    CPLog::Instance().Print(0, "CPPhysics: no body left for \"%s\"",
                            data->Owner() ? data->Owner()->GetName().c_str() : "");
    return;
  }
  // Registered only once a body exists, so the end of the world reaches this description. Building
  // again later adds no second entry.
  Register(data);
  data->terrainQueried = false;
  for (CPPhysicPrimitive& primitive : data->Primitives()) {
    PhysGeometry* geometry = body->AddGeometry();
    primitive.geometry = geometry;
    // One missing geometry does not undo the body: it is built from the remaining primitives.
    if (!geometry) {
      CPLog::Instance().Print(0, "CPPhysics: no geometry left for a collision primitive");
      continue;
    }
    if (primitive.type == CPPrimitiveType::Box) {
      // The library's box takes the second and third sizes in exchanged order.
      geometry->MakeBox(primitive.sizes[0], primitive.sizes[2], primitive.sizes[1]);
    } else if (primitive.type == CPPrimitiveType::Cylinder) {
      geometry->MakeCylinder(primitive.diameter, primitive.sizes[1]);
    }
    geometry->SetLocalTransform(PrimitiveTransform(primitive));
    geometry->SetMaterialId(materialId);
  }
  // Needs the final shapes and local transforms, hence after the loop.
  body->RecalcBounds();
  // Only an animated body is posed here. For a rigid one the position and rotation go unused and
  // just the active flag is recorded.
  if (data->animatedBody) {
    data->animatedBody->SetPosition(ToPhys(position));
    const D3DXQUATERNION q = NormalisedRotation(rotation);
    data->animatedBody->SetRotation(PhysQuat{q.x, q.y, q.z, q.w});
  } else {
    data->active = active;
  }
}

// The description lets go of its body at once, so it can be given a new one while the old one
// waits in delayedFrees_. The body is moved before it is switched off, since writing a pose keeps
// a body awake.
void CPPhysics::RemoveBody(CPPhysicData* data) {
  if (!data || !simulator_) return;
  const PhysVec park{0.0f, 0.0f, parkHeight_, 0.0f};
  if (data->rigidBody) {
    delayedFrees_.push_back({data->rigidBody, nullptr, kParkCountdown});
    data->rigidBody->SetPosition(park);
    data->rigidBody->SetActive(false, nullptr);
    data->rigidBody = nullptr;
  } else if (data->animatedBody) {
    delayedFrees_.push_back({nullptr, data->animatedBody, kParkCountdown});
    data->animatedBody->SetPosition(park);
    data->animatedBody->SetActive(false, nullptr);
    data->animatedBody = nullptr;
  }
  // Every removed body waits at its own depth.
  parkHeight_ -= kParkStep;
  // Depths run from -1000 down to -100000 in steps of 500, 199 in all, and then start again.
  if (parkHeight_ < kLowestPark) parkHeight_ = kFirstParkHeight;
}

void CPPhysics::AddObject(CPGameObject* object) {
  CPPhysicData* data = PhysicDataOf(object);
  if (!data) return;
  // Adding an object twice keeps one entry, so its pose is copied once per Update.
  if (std::find_if(activeSet_.begin(), activeSet_.end(), [object](const auto& entry) {
        return entry.Get() == object;
      }) == activeSet_.end()) {
    activeSet_.emplace_back(object);
  }
  data->active = true;
}

// The body stays in the world, merely switched off; RemoveBody is what gives it up.
void CPPhysics::RemoveObject(CPGameObject* object) {
  CPPhysicData* data = PhysicDataOf(object);
  if (!data) return;
  auto found = std::find_if(activeSet_.begin(), activeSet_.end(),
                            [object](const auto& entry) { return entry.Get() == object; });
  if (found != activeSet_.end()) activeSet_.erase(found);
  data->active = false;
  PhysBodyBase* body = data->rigidBody ? static_cast<PhysBodyBase*>(data->rigidBody)
                                       : static_cast<PhysBodyBase*>(data->animatedBody);
  if (body && body->IsActive() != data->active) body->SetActive(data->active, nullptr);
}

CPCar* CPPhysics::CreateCar(CPGameObject* vehicle, bool isPlayer, const std::string& modelName,
                            std::uint32_t vehicleFlags) {
  if (!vehicle || !simulator_) return nullptr;
  auto* car = new CPCar(vehicle);
  // The vehicle's car link may outlive the race; the car lives as long as its vehicle.
  KeepWithCurrentOwner(car);
  // Linked and registered before Setup, so the car can already be found through its vehicle and is
  // told if the world ends.
  vehicle->car = car;
  Register(car);
  car->Setup(simulator_, isPlayer);
  // A bit test, not a comparison: flags 6 contain bit 4 and load the plain files, flags 3 do not.
  if (vehicleFlags & kPlainSoundsFlag) {
    car->LoadPlainSounds(isPlayer);
  } else {
    car->LoadSounds(modelName, isPlayer);
  }
  return car;
}

void CPPhysics::CreateCar(CPGameObject* vehicle, bool isPlayer) {
  // An object that is not a CPVehicle still gets a car; its zero flags lead to LoadSounds.
  if (auto* raceVehicle = dynamic_cast<CPVehicle*>(vehicle)) {
    CreateCar(vehicle, isPlayer, raceVehicle->modelName, raceVehicle->flags);
  } else {
    CreateCar(vehicle, isPlayer, std::string(), 0);
  }
}

void CPPhysics::SetCarControls(CPGameObject* vehicle, float throttle, float steering) {
  if (CPCar* car = CarOf(vehicle)) car->SetControls(throttle, steering);
}

void CPPhysics::SetCarEngineVolume(CPRefObject* car, float volume) {
  auto* physicsCar = dynamic_cast<CPCar*>(car);
  if (physicsCar && physicsCar->engineSound) physicsCar->engineSound->SetVolume(volume);
}

void CPPhysics::OnContact(PhysContactInfo* info, void* userData) {
  auto* physics = static_cast<CPPhysics*>(userData);
  if (info && physics) physics->OnContact(*info);
}

// Runs inside Simulate. Contacts whose first body is not rigid are dropped; car against car is
// settled by position, and ground contacts are reported before the wall rule is tried.
void CPPhysics::OnContact(const PhysContactInfo& info) {
  if (info.kindA != kPhysKindRigid || !info.bodyA) return;
  auto* vehicleA = static_cast<CPGameObject*>(info.bodyA->GetClientData());
  if (info.kindB == kPhysKindRigid) {
    if (Difficulty() <= 1 || !info.bodyB) return;
    auto* vehicleB = static_cast<CPGameObject*>(info.bodyB->GetClientData());
    CPCar* carA = CarOf(vehicleA);
    CPCar* carB = CarOf(vehicleB);
    // Once either car has crashed, further contact between the two changes nothing, so a later
    // contact cannot crash the other one as well.
    if (!carA || !carB || carA->crashed || carB->crashed) return;
    auto* bodyA = static_cast<PhysRigidBody*>(info.bodyA);
    auto* bodyB = static_cast<PhysRigidBody*>(info.bodyB);
    const D3DXVECTOR3 d = Normalised(ToVec(bodyA->GetPosition()) - ToVec(bodyB->GetPosition()));
    // B's forward direction: the model faces -y.
    const PhysTransform poseB = bodyB->GetPose();
    // With B at the origin in an unturned pose, f is (0, -1, 0). A at (0, -4, 0) gives a dot
    // product of 1, an angle of 0, and B crashes; A at (0, 4, 0) gives -1, 180 degrees, and A
    // crashes. Speeds play no part.
    const D3DXVECTOR3 f = Normalised(-ToVec(poseB.row[1]));
    // A ahead of B: B ran into it from behind.
    if (ClampedAcos(D3DXVec3Dot(&d, &f)) < std::numbers::pi_v<float> / 2) {
      carB->OnCrash(true);
    } else {
      carA->OnCrash(true);
    }
    return;
  }
  if (info.kindB != kPhysKindTerrain || !vehicleA) return;
  const D3DXVECTOR3 point = ToVec(info.worldPointA);
  const D3DXVECTOR3 toVehicle = Normalised(vehicleA->position - point);
  const D3DXVECTOR3 relative = ToVec(info.relativeVelocity);
  const float square = D3DXVec3LengthSq(&relative);
  const float strength = square < 1e-6f ? 0.0f : kGroundContactScale * std::sqrt(square);
  CarRaceView().OnGroundContact(vehicleA, point, toVehicle, strength);
  // The notice above goes out for every vehicle at every difficulty; only the crash below is
  // restricted.
  if (Difficulty() != 3 || vehicleA != CarRaceView().ViewVehicle()) return;
  // The sign is dropped so that a normal facing either way counts. A 45 degree slope has 0.71 and
  // is spared, an upright wall has 0 and goes on.
  if (std::fabs(info.normal.z) >= kWallNormalZ) return;
  CPCar* car = CarOf(vehicleA);
  if (!car) return;
  // This is the copy taken at the car's latest driving step, not a fresh read of the body. Its
  // whole length counts, so scraping along a wall at 13 crashes the car too.
  const D3DXVECTOR3 v(car->velocity.x, car->velocity.y, car->velocity.z);
  if (D3DXVec3Length(&v) > kWallCrashSpeed) car->OnCrash(true);
}

void CPPhysics::QueryTerrain(const PhysVec* boxMin, const PhysVec* boxMax, std::int32_t** indices,
                             PhysTerrainTriangle** triangles, PhysVec** vertices,
                             std::int32_t* indexCount, std::int32_t* triangleCount,
                             PhysBodyBase* body, void* userData) {
  auto* physics = static_cast<CPPhysics*>(userData);
  *indexCount = 0;
  // The index count is already zero, so each early return means no ground for this body; the other
  // outputs are left untouched.
  if (!physics || !body || !boxMin || !boxMax) return;
  auto* object = static_cast<CPGameObject*>(body->GetClientData());
  CPPhysicData* data = PhysicDataOf(object);
  if (!data) return;
  CPGroundGrid& grid = physics->grid_;
  const double start = g_profile ? ProfileSeconds() : 0.0;
  bool capped = false;
  // The index list belongs to the body's own description, so a query for one body does not
  // overwrite the list handed out for another.
  data->terrain.count = grid.Gather(*boxMin, *boxMax, data->terrain.indices, &capped);
  if (g_profile) {
    g_profile->terrainSeconds += ProfileSeconds() - start;
    ++g_profile->queries;
    g_profile->gatheredIndices += data->terrain.count;
    g_profile->capHits += capped ? 1 : 0;
    g_profile->emptyGathers += data->terrain.count == 0 ? 1 : 0;
    g_profile->mostIndices = std::max(g_profile->mostIndices, data->terrain.count);
  }
  // Set even when no triangle was found: it records that the query ran, not that there is ground.
  data->terrainQueried = true;
  *indices = data->terrain.indices;
  *triangles = grid.Triangles();
  *vertices = grid.Vertices();
  *indexCount = data->terrain.count;
  *triangleCount = grid.TriangleCount();
}

// The registry does not own its entries. They must be unregistered before they die, or the end of
// the world would call into freed memory.
void CPPhysics::Register(CPPhysicData* data) {
  if (std::find(descriptions_.begin(), descriptions_.end(), data) == descriptions_.end())
    descriptions_.push_back(data);
}
void CPPhysics::Unregister(CPPhysicData* data) { EraseOne(descriptions_, data); }
void CPPhysics::Register(CPCar* car) {
  if (std::find(cars_.begin(), cars_.end(), car) == cars_.end()) cars_.push_back(car);
}
void CPPhysics::Unregister(CPCar* car) { EraseOne(cars_, car); }
