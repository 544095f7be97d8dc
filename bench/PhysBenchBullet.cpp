// The comparison scene in Bullet: a sweep-and-prune world, the terrain as a triangle mesh shape and
// the cars' sensors as ray tests in a tick callback, driven by the same controller code.
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <memory>

#include "PhysBenchBullet.h"

namespace {

PhysVec FromBt(const btVector3& v) { return BenchV(v.x(), v.y(), v.z()); }
btVector3 ToBt(const PhysVec& v) { return btVector3(v.x, v.y, v.z); }

// Copies the centre-of-mass transform into our row layout with the origin in row 3, so DriveCars
// can read forward from row 0 and right from row 1, and BenchBoxPenetration can take the pose just
// as it takes one from our library.
PhysTransform PoseOf(const btRigidBody* body) {
  const btTransform& t = body->getCenterOfMassTransform();
  PhysTransform pose;
  const btMatrix3x3& m = t.getBasis();
  // Row i of our pose is the body's axis i: column i of Bullet's basis.
  for (int i = 0; i < 3; ++i) pose.row[i] = BenchV(m[0][i], m[1][i], m[2][i]);
  pose.row[3] = PhysVec{t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z(), 1.0f};
  return pose;
}

// Serves as the terrain's collision group and as the mask of the wheel rays. Boxes and cars go
// into Bullet's default group, so a ray that starts inside a car's own box cannot hit that box.
constexpr int kTerrainGroup = btBroadphaseProxy::StaticFilter;

struct BulletCar {
  btRigidBody* body = nullptr;
};

struct BulletScene {
  std::vector<BulletCar> cars;
  btDiscreteDynamicsWorld* world = nullptr;
};

// Runs at the start of each internal step, before Bullet integrates, so the forces act in the step
// they were computed for. It gathers the same BenchCarState that KelvaneCar::OnControllerStep
// gathers and hands it to the shared BenchDriveCar.
void DriveCars(btDynamicsWorld* world, btScalar) {
  BulletScene* scene = static_cast<BulletScene*>(world->getWorldUserInfo());
  const float corners[4][2] = {{kBenchWheelX, kBenchWheelY},
                               {kBenchWheelX, -kBenchWheelY},
                               {-kBenchWheelX, kBenchWheelY},
                               {-kBenchWheelX, -kBenchWheelY}};
  for (BulletCar& car : scene->cars) {
    btRigidBody* body = car.body;
    const PhysTransform pose = PoseOf(body);
    BenchCarState s;
    s.position = BenchPosition(pose);
    s.velocity = FromBt(body->getLinearVelocity());
    s.angularVelocity = FromBt(body->getAngularVelocity());
    s.forward = pose.row[0];
    s.right = pose.row[1];
    // Each ray runs from a wheel corner along the body's own downward axis, so it tilts with the
    // car. A ray without a hit leaves its wheel entry as constructed.
    for (int i = 0; i < 4; ++i) {
      PhysVec from = BenchTransformPoint(BenchV(corners[i][0], corners[i][1], 0), pose);
      PhysVec to = from + BenchMulRows(BenchV(0, 0, -kBenchWheelLength), pose.row);
      btCollisionWorld::ClosestRayResultCallback ray(ToBt(from), ToBt(to));
      ray.m_collisionFilterMask = kTerrainGroup;
      world->rayTest(ToBt(from), ToBt(to), ray);
      if (!ray.hasHit()) continue;
      BenchWheelHit& w = s.wheels[i];
      // The hit fraction is 0 at the wheel corner and 1 at the ray's end, so depth is the part of
      // the ray below the surface: a hit at fraction 0.75 gives a quarter of kBenchWheelLength.
      w.depth = (1.0f - ray.m_closestHitFraction) * kBenchWheelLength;
      w.normal = FromBt(ray.m_hitNormalWorld);
      w.point = FromBt(ray.m_hitPointWorld);
      // Bullet wants the point as an offset from the centre of mass, in world axes, which is why
      // the position is subtracted and no rotation is applied.
      w.pointVelocity = FromBt(body->getVelocityInLocalPoint(ToBt(w.point - s.position)));
    }
    PhysVec force, torque;
    BenchDriveCar(s, force, torque);
    body->applyCentralForce(ToBt(force));
    body->applyTorque(ToBt(torque));
  }
}

}  // namespace

// Runs one scene from an empty world to its result. The world, shapes, motion states and bodies
// refer to each other by raw pointer, so the order of the declarations below also sets a valid
// order of destruction.
BenchResult BenchRunBullet(const BenchTerrain& terrain, const BenchConfig& config) {
  BenchResult result;
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  // Sweep-and-prune works within fixed bounds. The 50 of margin reaches well past the 5 at which
  // BenchEscaped counts a body as gone, and 300 upwards is above its ceiling of 200.
  const float extent = terrain.HalfExtent() + 50.0f;
  // The last argument is the most proxies the broadphase can hold. With 2000 boxes and 8 cars it
  // is 2 * 2008 + 64 = 4080, which fits the unsigned short; much larger counts would not.
  btAxisSweep3 broadphase(btVector3(-extent, -extent, -100), btVector3(extent, extent, 300),
                          static_cast<unsigned short>(2 * (config.boxes + config.cars) + 64));
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
  world.setGravity(btVector3(0, 0, -9.8f));
  BulletScene scene;
  scene.world = &world;
  // The final true asks for the call before each internal step instead of after it. The scene
  // pointer becomes the world user info that DriveCars reads back.
  world.setInternalTickCallback(&DriveCars, &scene, true);

  // Terrain: the same triangles as one static triangle mesh.
  btTriangleIndexVertexArray meshData(
      static_cast<int>(terrain.triangles.size()), const_cast<int*>(terrain.vertexIndices.data()),
      3 * sizeof(int), static_cast<int>(terrain.vertices.size()),
      const_cast<btScalar*>(&terrain.vertices[0].x), sizeof(PhysVec));
  // The mesh keeps pointers into the terrain's vectors and copies nothing, so the terrain must
  // stay alive and unchanged during the run.
  btBvhTriangleMeshShape terrainShape(&meshData, true);
  // Zero mass makes the body static, so it needs neither inertia nor a motion state.
  btRigidBody terrainBody(0.0f, nullptr, &terrainShape);
  // Bullet multiplies the two bodies' coefficients: the terrain's 1 leaves the boxes' values.
  terrainBody.setFriction(1.0f);
  terrainBody.setRestitution(1.0f);
  world.getSolverInfo().m_numIterations = kBenchBulletIterations;
  // The mask leaves out the static group; boxes and cars are in the default group and still
  // collide with the terrain.
  world.addRigidBody(&terrainBody, kTerrainGroup, btBroadphaseProxy::AllFilter ^ kTerrainGroup);

  btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
  btBoxShape carShape(
      btVector3(0.5f * kBenchCarSize[0], 0.5f * kBenchCarSize[1], 0.5f * kBenchCarSize[2]));
  std::vector<std::unique_ptr<btDefaultMotionState>> motions;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  // Creates one box body, turned by its yaw about z, and adds it to the world. Bodies point at
  // their motion states and the world points at the bodies, so both are held by unique_ptr: when
  // the vectors grow, the objects stay where they are.
  auto add = [&](btBoxShape& shape, float mass, const BenchPlacement& p) {
    btVector3 inertia;
    shape.calculateLocalInertia(mass, inertia);
    btTransform start(btQuaternion(btVector3(0, 0, 1), p.yaw), ToBt(p.position));
    motions.push_back(std::make_unique<btDefaultMotionState>(start));
    btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), &shape, inertia);
    info.m_friction = kBenchFriction;
    info.m_restitution = kBenchRestitution;
    bodies.push_back(std::make_unique<btRigidBody>(info));
    world.addRigidBody(bodies.back().get());
    return bodies.back().get();
  };
  std::vector<btRigidBody*> boxes;
  for (const BenchPlacement& p : BenchBoxes(terrain, config)) {
    btRigidBody* body = add(boxShape, 1.0f, p);
    body->setLinearVelocity(ToBt(p.velocity));
    body->setAngularVelocity(ToBt(p.angularVelocity));
    boxes.push_back(body);
  }
  for (const BenchPlacement& p : BenchPlaceCars(terrain, config.cars)) {
    btRigidBody* body = add(carShape, kBenchCarMass, p);
    // Applying a force does not wake a sleeping Bullet body, so a car that slowed down could fall
    // asleep and stop answering its controller.
    body->setActivationState(DISABLE_DEACTIVATION);
    scene.cars.push_back(BulletCar{body});
  }

  // Called between timed steps, so its cost stays out of the step times.
  auto sample = [&](int step) {
    for (btRigidBody* b : boxes) {
      PhysTransform pose = PoseOf(b);
      PhysVec p = BenchPosition(pose);
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) result.sawNaN = true;
      result.maxPenetration =
          std::max(result.maxPenetration, BenchBoxPenetration(terrain, pose, 0.5f));
    }
    // At 1/60 s a step, these are 10 s and 20 s. Both are multiples of 30, so the sampling below
    // reaches them; a run of 600 steps never sets the second share.
    if (step == 600 || step == 1200) {
      int asleep = 0;
      for (btRigidBody* b : boxes) asleep += b->isActive() ? 0 : 1;
      double share =
          boxes.empty() ? 0.0 : static_cast<double>(asleep) / static_cast<double>(boxes.size());
      (step == 600 ? result.asleepAt10s : result.asleepAt20s) = share;
    }
  };
  result.stepMilliseconds.reserve(static_cast<size_t>(config.steps));
  for (int step = 1; step <= config.steps; ++step) {
    auto t0 = std::chrono::steady_clock::now();
    // The fixed step equals the time passed in, with one substep allowed, so each call does
    // exactly one internal step and each sample times one step.
    world.stepSimulation(kBenchStep, 1, kBenchStep);
    auto t1 = std::chrono::steady_clock::now();
    result.stepMilliseconds.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    if (step % 30 == 0 || step == config.steps) sample(step);
  }
  for (btRigidBody* b : boxes)
    result.escaped += BenchEscaped(terrain, FromBt(b->getCenterOfMassPosition())) ? 1 : 0;
  for (BulletCar& c : scene.cars)
    result.escaped += BenchEscaped(terrain, FromBt(c.body->getCenterOfMassPosition())) ? 1 : 0;
  // The bodies are destroyed before the world, as they were declared after it, so they must leave
  // it first or the world's destructor would walk dangling pointers.
  for (auto& b : bodies) world.removeRigidBody(b.get());
  world.removeRigidBody(&terrainBody);
  return result;
}
