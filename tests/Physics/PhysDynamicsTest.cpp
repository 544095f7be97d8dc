/*
 * Steps a small simulator with known inputs and compares the resulting motion with values worked
 * out by hand. The tests share one fixture that holds the simulator, its capacities and a message
 * log, and a test has to call Make before it touches the simulator. A typical test then creates a
 * body, sets its state, calls Simulate and reads the result through getters or straight from
 * internal fields. Tests of refused values also count the messages that reach the log through the
 * sink given to Create.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"
#include "Physics/PhysTestUtil.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

namespace {

// Lets unique_ptr give the simulator back through Destroy, the counterpart of Create, instead of
// plain delete.
struct DynamicsSimDeleter {
  void operator()(PhysSimulator* s) const { PhysSimulator::Destroy(s); }
};
using DynamicsSimPtr = std::unique_ptr<PhysSimulator, DynamicsSimDeleter>;

constexpr float kDynamicsDt = 1.0f / 60.0f;

class PhysDynamicsFixture : public ::testing::Test {
 protected:
  // Separate from the constructor because gravity differs per test. A null pointer gives a world
  // without gravity, which the tests of forces and spin rely on.
  void Make(const PhysVec* gravity) {
    caps = SmallCapacities();
    sim.reset(PhysSimulator::Create(&caps, nullptr, gravity, &LogCapture::Sink, &log));
    ASSERT_TRUE(sim);
  }
  // Members are destroyed in reverse order, so sim goes first while the log it was given as user
  // data still exists. Keep sim declared last.
  PhysCapacities caps;
  LogCapture log;
  DynamicsSimPtr sim;
};

// Gravity shows up one step late: after n steps the speed is (n - 1) * g * dt and the drop is g *
// dt^2 * (n^2 - 1) / 2. For n = 1 both are zero; for n = 2 the speed is 0.163 and the drop 9.8 /
// 3600 * 1.5 = 0.0041.
TEST_F(PhysDynamicsFixture, FreeFallMatchesTheClosedForm) {
  const float g = 9.8f;
  PhysVec gravity{0, 0, -g, 0};
  Make(&gravity);
  PhysRigidBody* b = sim->CreateRigidBody();
  b->SetMass(2.0f);
  const float z0 = 100.0f;
  b->SetPosition(PhysVec{0, 0, z0, 1});
  for (int n = 1; n <= 120; ++n) {
    sim->Simulate(kDynamicsDt, 1, nullptr);
    double expectZ = z0 - g * kDynamicsDt * kDynamicsDt * (double(n) * n - 1) / 2;
    double expectV = -(n - 1) * g * kDynamicsDt;
    // The tolerance grows with n because the rounding of each float step adds to that of the steps
    // before.
    ASSERT_NEAR(b->GetPosition().z, expectZ, 2e-4 * n) << "step " << n;
    ASSERT_NEAR(b->GetVelocity().z, expectV, 1e-4 * n) << "step " << n;
  }
  EXPECT_EQ(b->GetPosition().x, 0.0f);
  EXPECT_EQ(b->GetPosition().w, 1.0f);
}

TEST_F(PhysDynamicsFixture, GravityCanBeSwitchedOffPerBody) {
  PhysVec gravity{0, 0, -9.8f, 0};
  Make(&gravity);
  PhysRigidBody* b = sim->CreateRigidBody();
  b->SetGravityEnabled(false);
  // One step would show nothing, since even a falling body still has zero velocity after its first
  // step.
  for (int i = 0; i < 5; ++i) sim->Simulate(kDynamicsDt, 1, nullptr);
  EXPECT_EQ(b->GetVelocity().z, 0.0f);
}

// Adding half of omega * dt times the quaternion and renormalising turns the half angle by atan(dt
// / 2), hence 2 * atan(dt / 2) per step. Ninety steps give about 1.5 rad, below pi, so the angle
// read back from z and w does not wrap.
TEST_F(PhysDynamicsFixture, TorqueFreeSpinTurnsByTheIntegratorsAngle) {
  Make(nullptr);
  PhysRigidBody* b = sim->CreateRigidBody();
  b->SetInertia(PhysV(1, 1, 1));
  b->SetAngularMomentum(PhysV(0, 0, 1));  // omega 1 rad/s about z
  const int steps = 90;
  for (int i = 0; i < steps; ++i) sim->Simulate(kDynamicsDt, 1, nullptr);
  PhysQuat q = b->GetRotationQuat();
  double angle = 2.0 * std::atan2(double(q.z), double(q.w));
  EXPECT_NEAR(angle, steps * 2.0 * std::atan(kDynamicsDt / 2.0), 1e-4);
  EXPECT_NEAR(q.x, 0.0f, 1e-6);
  EXPECT_NEAR(q.y, 0.0f, 1e-6);
  EXPECT_NEAR(PhysQuatLength(q), 1.0f, 1e-6);
  // The pose rows follow the quaternion.
  EXPECT_NEAR(b->GetPose().row[0].x, std::cos(angle), 1e-4);
  EXPECT_NEAR(b->GetPose().row[0].y, std::sin(angle), 1e-4);
}

// Records the step numbers at which it was called. A handler is not told the step number, so the
// test writes it into step before each Simulate. With setForce on, it also puts a force of 6 along
// z on its controller.
class CountingHandler : public PhysControllerHandler {
 public:
  // The leading :: selects the controller type of the global namespace, as the handler interface
  // declares it, not the one inside physics_internal.
  void OnControllerStep(::PhysController* controller, float stepSeconds) override {
    calls.push_back(step);
    seenStep = stepSeconds;
    if (setForce) controller->SetForce(PhysV(0, 0, 6));
  }
  std::vector<int> calls;
  int step = 0;
  float seenStep = 0;
  bool setForce = false;
};

// The period is the number of steps skipped between calls: 0 runs the handler in every step, 1 in
// every second one. The countdown starts full, so period 1 first fires in step 2, not in step 1.
TEST_F(PhysDynamicsFixture, ControllerCountdownForPeriodsZeroAndOne) {
  Make(nullptr);
  PhysRigidBody* b = sim->CreateRigidBody();
  CountingHandler every, second;
  b->AddController(&every, 0);
  b->AddController(&second, 1);
  for (int s = 1; s <= 6; ++s) {
    every.step = second.step = s;
    sim->Simulate(kDynamicsDt, 1, nullptr);
  }
  EXPECT_EQ(every.calls, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(second.calls, (std::vector<int>{2, 4, 6}));
  EXPECT_FLOAT_EQ(every.seenStep, kDynamicsDt);
}

// Handlers run too late in a step to affect that step's velocity. Their force is picked up by the
// next one, which here adds 6 / 3 * dt = 0.033.
TEST_F(PhysDynamicsFixture, HandlerForceActsFromTheNextStep) {
  Make(nullptr);
  PhysRigidBody* b = sim->CreateRigidBody();
  b->SetMass(3.0f);
  CountingHandler handler;
  handler.setForce = true;
  b->AddController(&handler, 0);
  sim->Simulate(kDynamicsDt, 1, nullptr);
  EXPECT_EQ(b->GetVelocity().z, 0.0f);  // set in step 1, not yet applied
  sim->Simulate(kDynamicsDt, 1, nullptr);
  EXPECT_NEAR(b->GetVelocity().z, 6.0f / 3.0f * kDynamicsDt, 1e-6);
}

TEST_F(PhysDynamicsFixture, ImpulsesAndForcesAtPoints) {
  Make(nullptr);
  PhysRigidBody* b = sim->CreateRigidBody();
  b->SetMass(2.0f);
  b->SetPosition(PhysVec{1, 1, 1, 1});
  // The point is the body's own position, so the lever arm is zero: the impulse changes velocity
  // by 4 / 2 = 2 and leaves angular momentum alone.
  b->ApplyImpulseAtPoint(PhysV(0, 4, 0), PhysV(1, 1, 1));
  EXPECT_FLOAT_EQ(b->GetVelocity().y, 2.0f);
  EXPECT_EQ(PhysLengthSq(b->GetAngularMomentum()), 0.0f);
  b->ApplyImpulseAtPoint(PhysV(0, 4, 0), PhysV(2, 1, 1));  // one unit off along x
  PhysVec L = b->GetAngularMomentum();
  EXPECT_FLOAT_EQ(L.z, 4.0f);  // (1,0,0) x (0,4,0)
  // Points are given in world space; the arm is the point minus the position, (1,2,1) - (1,1,1) =
  // (0,1,0).
  b->SetForceAtPoint(PhysV(0, 0, 1), PhysV(1, 2, 1));
  EXPECT_FLOAT_EQ(b->appliedTorque.x, 1.0f);  // (0,1,0) x (0,0,1)
  b->SetTorque(PhysV(0, 3, 0));
  EXPECT_FLOAT_EQ(b->appliedTorque.y, 3.0f);
}

// Negligible loads are stored but do not wake the body. The threshold lies between 1e-7, which
// leaves it resting, and 1e-5, which wakes it.
TEST_F(PhysDynamicsFixture, TinyForceLeavesARestingBodyAsleep) {
  Make(nullptr);
  PhysRigidBody* b = sim->CreateRigidBody();
  b->Sleep();
  b->SetForceAtPoint(PhysV(0, 0, 1e-7f), PhysV(0, 0, 0));
  EXPECT_TRUE(b->IsResting());
  EXPECT_FLOAT_EQ(b->appliedForce.z, 1e-7f);
  b->SetTorque(PhysV(1e-7f, 0, 0));
  EXPECT_TRUE(b->IsResting());
  b->SetForceAtPoint(PhysV(0, 0, 1e-5f), PhysV(0, 0, 0));
  EXPECT_FALSE(b->IsResting());
}

// A resting body skips gravity, yet its controllers still run, once per step, so a handler can
// wake it.
TEST_F(PhysDynamicsFixture, RestingBodyRunsItsHandlersFromTheRestCheck) {
  PhysVec gravity{0, 0, -9.8f, 0};
  Make(&gravity);
  PhysRigidBody* b = sim->CreateRigidBody();
  CountingHandler handler;
  b->AddController(&handler, 0);
  b->Sleep();
  sim->Simulate(kDynamicsDt, 1, nullptr);
  EXPECT_TRUE(b->IsResting());
  EXPECT_EQ(handler.calls.size(), 1u);
  EXPECT_EQ(b->GetVelocity().z, 0.0f);
  EXPECT_EQ(sim->restCheckCount, 1);
  // A handler force that is not negligible wakes the body in the next velocity stage.
  handler.setForce = true;
  sim->Simulate(kDynamicsDt, 1, nullptr);
  // Two calls are needed: in the first the handler only sets the force, in the second the velocity
  // stage sees it.
  sim->Simulate(kDynamicsDt, 1, nullptr);
  EXPECT_FALSE(b->IsResting());
}

TEST_F(PhysDynamicsFixture, InertiaInverseAndSingularTensor) {
  Make(nullptr);
  PhysRigidBody* b = sim->CreateRigidBody();
  b->SetInertia(PhysV(2, 4, 8));
  EXPECT_FLOAT_EQ(b->inverseInertiaBody.row[1].y, 0.25f);
  // The tensor itself is still stored, as the zero in inertiaBody below shows; only the inverse
  // keeps its old value.
  b->SetInertia(PhysV(0, 1, 1));  // singular: the previous inverse stays
  EXPECT_FLOAT_EQ(b->inverseInertiaBody.row[1].y, 0.25f);
  EXPECT_EQ(b->inertiaBody.row[0].x, 0.0f);
  // The determinant is about 1e-40 * 1e30 * 1e30 = 1e20, but 1 / 1e-40 = 1e40 exceeds the float
  // maximum of about 3.4e38. The 0.5 expected below is 1 / 2 from the first tensor.
  b->SetInertia(PhysV(1e-40f, 1e30f, 1e30f));  // determinant fine, but 1/x overflows
  EXPECT_FLOAT_EQ(b->inverseInertiaBody.row[0].x, 0.5f);
  EXPECT_TRUE(PhysIsFinite(b->inverseInertiaBody.row[0]));
}

struct BadValueCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture and get the body as an
  // argument.
  void (*apply)(PhysRigidBody*);
};

// Unlike a singular tensor, these inputs are refused whole: one message each, with both the value
// and its inverse left as they were.
TEST_F(PhysDynamicsFixture, BadMassInertiaAndRotationKeepThePreviousValue) {
  Make(nullptr);
  const BadValueCase cases[] = {
      {"mass 0", [](PhysRigidBody* b) { b->SetMass(0.0f); }},
      {"mass negative", [](PhysRigidBody* b) { b->SetMass(-1.0f); }},
      {"mass NaN", [](PhysRigidBody* b) { b->SetMass(std::nanf("")); }},
      {"mass infinite", [](PhysRigidBody* b) { b->SetMass(INFINITY); }},
      {"mass with no finite inverse", [](PhysRigidBody* b) { b->SetMass(1e-40f); }},
      {"inertia NaN", [](PhysRigidBody* b) { b->SetInertia(PhysV(1, std::nanf(""), 1)); }},
      {"inertia negative", [](PhysRigidBody* b) { b->SetInertia(PhysV(1, -1, 1)); }},
      {"quaternion zero",
       [](PhysRigidBody* b) {
         b->SetRotationQuat(PhysQuat{0, 0, 0, 0});
       }},
      {"quaternion NaN",
       [](PhysRigidBody* b) {
         b->SetRotationQuat(PhysQuat{std::nanf(""), 0, 0, 1});
       }},
  };
  for (const BadValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    PhysRigidBody* b = sim->CreateRigidBody();
    b->SetMass(2.0f);
    b->SetInertia(PhysV(2, 2, 2));
    // Cleared after the valid setup, so the count covers the bad call alone.
    log.messages.clear();
    c.apply(b);
    EXPECT_EQ(log.messages.size(), 1u);
    EXPECT_FLOAT_EQ(b->mass, 2.0f);
    EXPECT_FLOAT_EQ(b->inverseMass, 0.5f);
    EXPECT_FLOAT_EQ(b->inverseInertiaBody.row[1].y, 0.5f);
    EXPECT_FLOAT_EQ(b->inertiaBody.row[1].y, 2.0f);
    EXPECT_EQ(b->GetRotationQuat().w, 1.0f);
    b->SetVelocity(PhysV(1, 1, 1));
    b->SetAngularMomentum(PhysV(1, 0, 0));
    // Stepping with linear and angular motion would spread a bad value hidden in the mass, inertia
    // or rotation into the pose.
    for (int i = 0; i < 3; ++i) sim->Simulate(kDynamicsDt, 1, nullptr);
    EXPECT_TRUE(PhysIsFinite(b->GetPosition()));
    EXPECT_TRUE(std::isfinite(b->GetRotationQuat().w));
    sim->FreeBody(b);
  }
}

// Each setter refuses a value with a NaN or an infinity in it: one message, and every motion
// value of the body and its controller stays as it was.
TEST_F(PhysDynamicsFixture, NonFiniteMotionValuesKeepThePreviousValues) {
  Make(nullptr);
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    void (*apply)(PhysRigidBody*, PhysController*, float bad);
  };
  const Case cases[] = {
      {"SetPosition",
       [](PhysRigidBody* b, PhysController*, float bad) { b->SetPosition(PhysV(1, bad, 1)); }},
      {"SetVelocity",
       [](PhysRigidBody* b, PhysController*, float bad) { b->SetVelocity(PhysV(bad, 0, 0)); }},
      {"SetAngularMomentum", [](PhysRigidBody* b, PhysController*,
                                float bad) { b->SetAngularMomentum(PhysV(0, 0, bad)); }},
      {"SetForceAtPoint force",
       [](PhysRigidBody* b, PhysController*, float bad) {
         b->SetForceAtPoint(PhysV(bad, 0, 0), PhysV(0, 0, 0));
       }},
      {"SetForceAtPoint point",
       [](PhysRigidBody* b, PhysController*, float bad) {
         b->SetForceAtPoint(PhysV(1, 0, 0), PhysV(0, bad, 0));
       }},
      {"SetTorque",
       [](PhysRigidBody* b, PhysController*, float bad) { b->SetTorque(PhysV(0, bad, 0)); }},
      {"ApplyImpulseAtPoint",
       [](PhysRigidBody* b, PhysController*, float bad) {
         b->ApplyImpulseAtPoint(PhysV(0, 0, bad), PhysV(0, 0, 0));
       }},
      {"controller SetForce",
       [](PhysRigidBody*, PhysController* c, float bad) { c->SetForce(PhysV(0, 0, bad)); }},
      {"controller SetTorque",
       [](PhysRigidBody*, PhysController* c, float bad) { c->SetTorque(PhysV(bad, 0, 0)); }},
  };
  // A finite force far from the centre whose torque overflows is refused too.
  PhysRigidBody* far = sim->CreateRigidBody();
  log.messages.clear();
  // Both inputs are finite, but the torque would be 3e38 * 3e38 = 9e76, beyond float range. The
  // force must not be stored on its own either.
  far->SetForceAtPoint(PhysV(3e38f, 0, 0), PhysV(0, 3e38f, 0));
  EXPECT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(far->appliedForce.x, 0.0f);
  sim->FreeBody(far);
  for (float bad : {nan, INFINITY, -INFINITY}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(bad));
      PhysRigidBody* b = sim->CreateRigidBody();
      // No handler is needed; the controller only holds a force and a torque to compare later.
      PhysController* controller = b->AddController(nullptr, 0);
      b->SetPosition(PhysVec{1, 2, 3, 1});
      b->SetVelocity(PhysV(4, 5, 6));
      b->SetAngularMomentum(PhysV(0.5f, 0, 0));
      // Applied at the body's position, so it adds no torque and the torque set next is the only
      // one.
      b->SetForceAtPoint(PhysV(0, 0, 2), PhysV(1, 2, 3));
      b->SetTorque(PhysV(0, 0.25f, 0));
      controller->SetForce(PhysV(7, 0, 0));
      controller->SetTorque(PhysV(0, 8, 0));
      log.messages.clear();
      c.apply(b, controller, bad);
      EXPECT_EQ(log.messages.size(), 1u);
      EXPECT_EQ(b->GetPosition().y, 2.0f);
      EXPECT_EQ(b->GetVelocity().x, 4.0f);
      EXPECT_EQ(b->GetAngularMomentum().x, 0.5f);
      EXPECT_EQ(b->angularVelocity.x, 0.5f);  // unit inertia
      EXPECT_EQ(b->appliedForce.z, 2.0f);
      EXPECT_EQ(b->appliedTorque.y, 0.25f);
      EXPECT_EQ(controller->force.x, 7.0f);
      EXPECT_EQ(controller->torque.y, 8.0f);
      sim->FreeBody(b);
    }
  }
}

// Simulate returns a frame counter that rises once per call, however many steps the call makes.
// The time passed is the total for the call: 3 * dt in 3 steps moves the body by 3 * dt at speed
// 1.
TEST_F(PhysDynamicsFixture, SimulateStepCountsAndTimes) {
  Make(nullptr);
  PhysRigidBody* b = sim->CreateRigidBody();
  b->SetVelocity(PhysV(1, 0, 0));
  EXPECT_EQ(sim->Simulate(kDynamicsDt, 1, nullptr), 1);
  float x1 = b->GetPosition().x;
  EXPECT_NEAR(x1, kDynamicsDt, 1e-7);
  EXPECT_EQ(sim->Simulate(3 * kDynamicsDt, 3, nullptr), 2);
  EXPECT_NEAR(b->GetPosition().x, 4 * kDynamicsDt, 1e-6);
  EXPECT_EQ(sim->HistorySlot(), 1);  // the three steps share the slot of frame 1
  // No step: zero or negative counts, and bad times; the frame counter still rises.
  EXPECT_EQ(sim->Simulate(kDynamicsDt, 0, nullptr), 3);
  EXPECT_EQ(sim->Simulate(kDynamicsDt, -2, nullptr), 4);
  EXPECT_EQ(sim->Simulate(0.0f, 1, nullptr), 5);
  EXPECT_EQ(sim->Simulate(-kDynamicsDt, 1, nullptr), 6);
  EXPECT_EQ(sim->Simulate(std::nanf(""), 1, nullptr), 7);
  EXPECT_EQ(sim->Simulate(INFINITY, 1, nullptr), 8);
  EXPECT_EQ(sim->Simulate(1e-40f, 1, nullptr), 9);  // a step whose inverse is no number
  // The total has a finite inverse, but each step is 1e-38 / 1000 = 1e-41, whose inverse
  // overflows. The check therefore has to look at the divided step.
  EXPECT_EQ(sim->Simulate(1e-38f, 1000, nullptr), 10);
  EXPECT_NEAR(b->GetPosition().x, 4 * kDynamicsDt, 1e-6);
  // Refused calls leave the last valid step length in place.
  EXPECT_FLOAT_EQ(sim->StepSeconds(), kDynamicsDt);
  EXPECT_TRUE(std::isfinite(sim->InverseStepSeconds()));
}

TEST_F(PhysDynamicsFixture, MovedFlagsClearEvenWithoutSteps) {
  Make(nullptr);
  PhysAnimatedBody* a = sim->CreateAnimatedBody();
  a->SetPosition(PhysVec{1, 0, 0, 1});
  sim->Simulate(kDynamicsDt, 0, nullptr);
  EXPECT_EQ(a->moved, 0);
}

// Mode 1 reports a single call: stale results are cleared and no samples are counted. Mode 0
// averages over calls, so after two of them results[0] is runningSum / 2.
TEST_F(PhysDynamicsFixture, PerfReportModes) {
  Make(nullptr);
  for (int i = 0; i < 4; ++i) sim->CreateRigidBody();
  PhysPerfReport report;
  report.results[5] = 7.0f;
  report.mode = 1;
  sim->Simulate(kDynamicsDt, 2, &report);
  EXPECT_GE(report.results[0], 0.0f);
  EXPECT_EQ(report.results[5], 0.0f);
  EXPECT_EQ(report.sampleCount, 0);
  report.mode = 0;
  sim->Simulate(kDynamicsDt, 1, &report);
  sim->Simulate(kDynamicsDt, 1, &report);
  EXPECT_EQ(report.sampleCount, 2);
  EXPECT_NEAR(report.results[0], report.runningSum / 2, 1e-9);
  EXPECT_LT(report.runningSum, 1.0f);
}

// Three steps give two steps' worth of gravity, the same one-step delay as for rigid bodies.
TEST_F(PhysDynamicsFixture, ParticlesMoveLikeBodies) {
  PhysVec gravity{0, 0, -9.8f, 0};
  Make(&gravity);
  PhysRigidBody* p = sim->CreateRigidParticle();
  for (int i = 0; i < 3; ++i) sim->Simulate(kDynamicsDt, 1, nullptr);
  EXPECT_NEAR(p->GetVelocity().z, -2 * 9.8f * kDynamicsDt, 1e-5);
}

}  // namespace

}  // namespace physics_internal
