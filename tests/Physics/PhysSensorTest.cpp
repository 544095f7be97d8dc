#include <gtest/gtest.h>

#include <cmath>

#include "Physics/PhysWorldTestUtil.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

namespace {

void ExpectSensorVec(const PhysVec& v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

PhysSensor Line(PhysVec start, PhysVec line) {
  PhysSensor s;
  s.SetLine(start, line);
  return s;
}

// A sensor probed by hand against one geometry (identity body poses unless given).
PhysSensor ProbeOnce(PhysSensor sensor, const PhysShapeSet& other,
                     const PhysTransform& ownPose = PhysTransform{},
                     const PhysTransform& otherPose = PhysTransform{}) {
  sensor.next = nullptr;
  PhysSensor::Probe(&sensor, ownPose, other, otherPose, nullptr);
  return sensor;
}

TEST(PhysSensor, SegmentOverAFlatTriangleReportsDepthNormalAndPoint) {
  TestMesh mesh;
  mesh.AddFloor(0, 9);
  const PhysGeometry& g = mesh.Finish();
  PhysSensor s = ProbeOnce(Line(PhysV(0, 0, 1), PhysV(0, 0, -2)), PhysShapeSet::Single(g));
  EXPECT_NEAR(s.GetHitDepth(), 1.0f, 1e-6f);
  ExpectSensorVec(s.GetHitNormal(), 0, 0, 1);
  ExpectSensorVec(s.GetHitPoint(), 0, 0, 0);
  EXPECT_EQ(s.hitMaterial, 9);

  // Ending exactly on the surface is no hit; from below, the normal turns against the segment.
  EXPECT_EQ(ProbeOnce(Line(PhysV(0, 0, 1), PhysV(0, 0, -1)), PhysShapeSet::Single(g)).GetHitDepth(),
            0.0f);
  PhysSensor below = ProbeOnce(Line(PhysV(0, 0, -1), PhysV(0, 0, 4)), PhysShapeSet::Single(g));
  EXPECT_NEAR(below.GetHitDepth(), 3.0f, 1e-5f);
  ExpectSensorVec(below.GetHitNormal(), 0, 0, -1);
}

TEST(PhysSensor, TheLastCrossedTriangleOfTheMeshWinsNotTheDeepest) {
  TestMesh mesh;
  mesh.AddFloor(0.5f, 1);   // crossed at t 0.25: depth 1.5
  mesh.AddFloor(-0.5f, 2);  // crossed at t 0.75: depth 0.5, later in the list
  const PhysGeometry& g = mesh.Finish();
  PhysSensor s = ProbeOnce(Line(PhysV(0, 0, 1), PhysV(0, 0, -2)), PhysShapeSet::Single(g));
  EXPECT_NEAR(s.GetHitDepth(), 0.5f, 1e-5f);
  EXPECT_EQ(s.hitMaterial, 2);
}

TEST(PhysSensor, BoxSlabsWithoutALowerBound) {
  PhysGeometry box = BoxShape(2, 2, 2);
  box.materialId = 4;
  // From above: enters the top face at t 0.25.
  PhysSensor above = ProbeOnce(Line(PhysV(0.5f, 0, 2), PhysV(0, 0, -4)), PhysShapeSet::Single(box));
  EXPECT_NEAR(above.GetHitDepth(), 3.0f, 1e-5f);
  ExpectSensorVec(above.GetHitNormal(), 0, 0, 1);
  ExpectSensorVec(above.GetHitPoint(), 0.5f, 0, 1);
  EXPECT_EQ(above.hitMaterial, 4);
  // Starting inside: the backward extension enters through the bottom face, deeper than the length.
  PhysSensor inside = ProbeOnce(Line(PhysV(0, 0, 0), PhysV(0, 0, 0.5f)), PhysShapeSet::Single(box));
  EXPECT_NEAR(inside.GetHitDepth(), 1.5f, 1e-5f);
  ExpectSensorVec(inside.GetHitNormal(), 0, 0, -1);
  // Parallel outside a slab, behind, short of it, or degenerate: nothing.
  EXPECT_EQ(
      ProbeOnce(Line(PhysV(2, 0, 2), PhysV(0, 0, -4)), PhysShapeSet::Single(box)).GetHitDepth(),
      0.0f);
  EXPECT_EQ(
      ProbeOnce(Line(PhysV(0, 0, 2), PhysV(0, 0, 4)), PhysShapeSet::Single(box)).GetHitDepth(),
      0.0f);
  EXPECT_EQ(
      ProbeOnce(Line(PhysV(0, 0, 3), PhysV(0, 0, -1)), PhysShapeSet::Single(box)).GetHitDepth(),
      0.0f);
  EXPECT_EQ(
      ProbeOnce(Line(PhysV(0, 0, 0), PhysV(0, 0, 0)), PhysShapeSet::Single(box)).GetHitDepth(),
      0.0f);
}

TEST(PhysSensor, PosesOfBothBodiesAndTheGeometryAreApplied) {
  PhysGeometry box = BoxShape(2, 2, 2);
  box.SetLocalTransform(Pose(1, 0, 0));
  // The other body turned 90 degrees about z and placed at (0, 0, -1); the sensor's body at (1.5,
  // 0, 5) with its segment pointing down its own -z.
  PhysTransform otherPose = Pose(0, 0, -1, AxisAngle(PhysV(0, 0, 1), 90));
  PhysTransform ownPose = Pose(1.5f, 0, 5, AxisAngle(PhysV(1, 0, 0), 180));
  PhysSensor s = ProbeOnce(Line(PhysV(0, 0, 0), PhysV(0, 0, 8)), PhysShapeSet::Single(box), ownPose,
                           otherPose);
  // The box's centre is at (0, 1, -1) in the world, x within 1 of 0: the world segment at x 1.5
  // misses it.
  EXPECT_EQ(s.GetHitDepth(), 0.0f);
  PhysSensor hit = ProbeOnce(Line(PhysV(-1, -0.5f, 0), PhysV(0, 0, 8)), PhysShapeSet::Single(box),
                             ownPose, otherPose);
  EXPECT_NEAR(hit.GetHitDepth(), 3.0f, 1e-4f);
  ExpectSensorVec(hit.GetHitPoint(), 0.5f, 0.5f, 0, 1e-4f);
  ExpectSensorVec(hit.GetHitNormal(), 0, 0, 1, 1e-5f);
}

using Sensors = PhysWorldFixture;

// Sensors see the terrain and animated bodies, never rigid bodies; the deepest hit of the step
// stays, and hits are cleared after the body's controllers ran.
TEST_F(Sensors, DeepestHitOfTheStepReachesTheControllers) {
  struct Reader : PhysControllerHandler {
    PhysSensor* sensor = nullptr;
    float depth = -1.0f;
    PhysBodyBase* body = reinterpret_cast<PhysBodyBase*>(1);
    int calls = 0;
    void OnControllerStep(::PhysController*, float) override {
      ++calls;
      depth = sensor->GetHitDepth();
      body = sensor->hitBody;
    }
  };
  Make(false);
  TestMesh mesh;
  AddSquareFloor(mesh, 10, 0);
  UseTerrain(mesh);
  PhysRigidBody* carrier = sim->CreateRigidBody();
  carrier->SetGravityEnabled(false);
  PhysGeometry* g = carrier->AddGeometry();
  g->MakeBox(0.2f, 0.2f, 0.2f);
  PhysSensor* sensor = carrier->AddSensor();
  sensor->SetLine(PhysV(0, 0, 0), PhysV(0, 0, -3));
  carrier->RecalcBounds();
  carrier->SetPosition(PhysVec{0, 0, 2, 1});
  Reader reader;
  reader.sensor = sensor;
  carrier->AddController(&reader, 0);

  Step();
  EXPECT_EQ(reader.calls, 1);
  EXPECT_NEAR(reader.depth, 1.0f, 1e-5f);
  EXPECT_EQ(reader.body, nullptr);
  EXPECT_EQ(sensor->GetHitDepth(), 0.0f);
  EXPECT_NEAR(sensor->GetHitNormal().z, 1.0f, 1e-6f);  // kept after the clear

  // An animated box reaching deeper than the terrain wins; a rigid one is never seen.
  PhysAnimatedBody* slab = AnimatedBox(PhysV(2, 2, 1), PhysV(0, 0, 0.5f));
  PhysRigidBody* rigid = Box(PhysV(2, 2, 0.2f), PhysV(0, 0, 1.6f));
  rigid->SetGravityEnabled(false);
  Step();
  EXPECT_NEAR(reader.depth, 2.0f, 1e-5f);
  EXPECT_EQ(reader.body, slab);

  // Over the animated body's bound box when it has a single cylinder.
  slab->SetPosition(PhysVec{40, 0, 0, 1});
  PhysAnimatedBody* drum = sim->CreateAnimatedBody();
  drum->AddGeometry()->MakeCylinder(1, 1);
  drum->RecalcBounds();
  drum->SetPosition(PhysVec{0.45f, 0, 0.6f, 1});
  Step();
  EXPECT_NEAR(reader.depth, 2.1f, 1e-4f);
  EXPECT_EQ(reader.body, drum);
}

// A box car on four spring sensors settles to equal depths m g / (4 k), its box clear of the
// terrain.
TEST_F(Sensors, CarOnFourSpringSensorsSettlesToTheStaticDepth) {
  struct Springs : PhysControllerHandler {
    PhysRigidBody* body = nullptr;
    PhysSensor* wheels[4] = {};
    float stiffness = 490.0f;
    float damping = 40.0f;
    int calls = 0;
    void OnControllerStep(::PhysController* c, float) override {
      ++calls;
      PhysVec force, torque;
      PhysVec centre = body->GetPosition();
      for (PhysSensor* s : wheels) {
        float depth = s->GetHitDepth();
        if (depth <= 0.0f) continue;
        PhysVec n = s->GetHitNormal();
        PhysVec arm = s->GetHitPoint() - centre;
        float closing = PhysDot(body->GetPointVelocity(arm), n);
        PhysVec f = n * (stiffness * depth - damping * closing);
        force += f;
        torque += PhysCross(arm, f);
      }
      c->SetForce(force);
      c->SetTorque(torque);
    }
  };
  Make(true);
  TestMesh mesh;
  AddSquareFloor(mesh, 20, 0);
  UseTerrain(mesh);
  const float mass = 10.0f;
  PhysRigidBody* car = sim->CreateRigidBody();
  car->AddGeometry()->MakeBox(2, 1, 0.5f);
  Springs springs;
  springs.body = car;
  const float corners[4][2] = {{0.8f, 0.4f}, {0.8f, -0.4f}, {-0.8f, 0.4f}, {-0.8f, -0.4f}};
  for (int i = 0; i < 4; ++i) {
    springs.wheels[i] = car->AddSensor();
    springs.wheels[i]->SetLine(PhysV(corners[i][0], corners[i][1], 0), PhysV(0, 0, -1));
  }
  car->RecalcBounds();
  car->SetMass(mass);
  car->SetInertia(PhysBoxInertia(PhysV(2, 1, 0.5f), mass));
  car->SetPosition(PhysVec{0, 0, 1.0f, 1});
  car->AddController(&springs, 0);
  sim->GetResponseTable()->SetResponse(0, -1, 3);
  const int steps = 600;
  Step(steps);
  EXPECT_EQ(springs.calls, steps);
  const float expected = mass * 9.8f / (4 * springs.stiffness);
  // Read the depths the way the handler does, inside the next step.
  struct Snapshot : PhysControllerHandler {
    PhysSensor* const* wheels = nullptr;
    float depths[4] = {};
    void OnControllerStep(::PhysController*, float) override {
      for (int i = 0; i < 4; ++i) depths[i] = wheels[i]->GetHitDepth();
    }
  } snapshot;
  snapshot.wheels = springs.wheels;
  car->AddController(&snapshot, 0);
  Step();
  for (float d : snapshot.depths) EXPECT_NEAR(d, expected, 0.01f * expected);
  EXPECT_TRUE(ContactLog::Reports().empty());
  EXPECT_NEAR(car->GetPosition().z, 1.0f - expected, 1e-3f);
}

}  // namespace

}  // namespace physics_internal
