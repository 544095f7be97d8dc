// Simulate: the step clock, the stages of one step in their order, and the profiler.
#include <chrono>
#include <cmath>

#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"

namespace physics_internal {

namespace {

// Steady clock, so a later reading is not below an earlier one, whatever happens to the system
// time.
int64_t CounterNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kCounterFrequency = 1000000000;  // nanoseconds

}  // namespace

// Finds the cost of reading the clock itself: the smallest gap among 20 back-to-back reads, never
// above the starting value of 200 ns. Record subtracts it from each interval.
void PhysProfiler::Calibrate() {
  for (float& p : phaseSeconds) p = 0.0f;
  frequency_ = kCounterFrequency;
  overhead_ = 200;
  for (int i = 0; i < 20; ++i) {
    int64_t a = CounterNow();
    int64_t b = CounterNow();
    int64_t d = b - a;
    if (d >= 0 && d < overhead_) overhead_ = d;
  }
  // Counts the bits the frequency has above its low 32. For 1000000000 there are none and shift_
  // stays 0; a frequency of 2^33 gives high = 2, two rounds of the loop and a shift of 2, which
  // brings it down to 2^31.
  uint32_t high = static_cast<uint32_t>(static_cast<uint64_t>(frequency_) >> 32);
  shift_ = 0;
  while (high) {
    ++shift_;
    high >>= 1;
  }
}

// Starts a new measurement but keeps the calibration. last_ set here is the start of the interval
// that the first Record charges.
void PhysProfiler::Reset() {
  for (float& p : phaseSeconds) p = 0.0f;
  last_ = CounterNow();
}

// Charges the time since the previous Record or Reset to the phase, so each call must come right
// after the work it measures. last_ moves on even for a phase out of range, whose time is then
// dropped.
void PhysProfiler::Record(int phase) {
  int64_t now = CounterNow();
  int64_t last = last_;
  last_ = now;
  int64_t frequency = frequency_;
  int64_t overhead = overhead_;
  if (shift_ > 0) {
    now >>= shift_;
    last >>= shift_;
    frequency >>= shift_;
    overhead >>= shift_;
  }
  int64_t elapsed = now - last - overhead;
  // An interval shorter than the calibrated overhead counts as zero and not as negative time.
  if (elapsed < 0) elapsed = 0;
  if (phase >= 0 && phase < kPhysPhaseCount && frequency != 0)
    phaseSeconds[phase] +=
        static_cast<float>(static_cast<double>(elapsed) / static_cast<double>(frequency));
}

float PhysProfiler::Total() const {
  float total = 0.0f;
  for (float p : phaseSeconds) total += p;
  return total;
}

// Handlers run inside Step and can call back in here; stepping_ turns such a call away with the
// counter unchanged.
int PhysSimulator::Simulate(float seconds, int steps, PhysPerfReport* report) {
  if (stepping_) {
    Report("Trying to Simulate inside Simulate.\n");
    return frameCounter_;
  }
  report_ = report;
  // A non-positive or non-finite time runs no step, as a zero step count does.
  // So does a step too short for its inverse to be a number, which the contact stages divide by.
  bool run = steps >= 1 && std::isfinite(seconds) && seconds > 0.0f;
  if (run) {
    float step = seconds / static_cast<float>(static_cast<unsigned>(steps));
    // A step of 1e-39 is still above zero, but its inverse of 1e39 exceeds the float range and
    // becomes infinite, so the call runs no step.
    float inverse = 1.0f / step;
    run = step > 0.0f && std::isfinite(inverse);
    if (run) {
      stepSeconds_ = step;
      inverseStepSeconds_ = inverse;
    }
  }
  // Taken before the counter goes up, so all steps of one call share a slot. The unsigned cast
  // keeps the index from going negative once the counter has wrapped.
  historySlot_ = static_cast<int32_t>(static_cast<uint32_t>(frameCounter_) % kPhysHistorySlots);
  if (report) {
    for (float& r : report->results) r = 0.0f;
    profiler.Reset();
  }
  if (run && broadPhase_.IsBuilt()) {
    stepping_ = true;
    for (int i = 0; i < steps; ++i) Step(report);
    stepping_ = false;
    // Runs once after the last step of the call, not between steps, and with stepping_ already
    // cleared.
    ApplyPendingActivations();
  }
  // Cleared only after the loop, so every step of the call still refreshes the boxes of moved
  // animated bodies.
  for (PhysAnimatedBody* a = activeAnimated.head; a; a = a->next) a->moved = 0;
  if (report) {
    float total = profiler.Total();
    // Mode 1 gives this call's time alone. Other modes give the mean over all calls made with the
    // same report: totals of 0.002 and 0.004 yield 0.002, then 0.003. A total of 100 seconds or
    // more is left out, and results[0] stays 0.
    if (report->mode == 1) {
      report->results[0] = total;
    } else if (total < 100.0f) {
      ++report->sampleCount;
      report->runningSum += total;
      report->results[0] = report->runningSum / static_cast<float>(report->sampleCount);
    }
  }
  report_ = nullptr;
  frameCounter_ = static_cast<int32_t>(static_cast<uint32_t>(frameCounter_) + 1u);
  return frameCounter_;
}

// Each Record covers everything since the one before, so the velocity phase includes the force
// clearing and joint damping, and the stack phase includes the joint sets. Moving a stage across a
// Record changes which phase pays for it.
void PhysSimulator::Step(PhysPerfReport* report) {
  ClearSensorHitsStage();
  UpdateWorldBoxesStage();
  broadPhase_.Update();
  if (report) profiler.Record(kPhysPhaseBroadPhase);
  DetectBodyPairs();
  if (report) profiler.Record(kPhysPhaseBodyPairs);
  DetectTerrain();
  if (report) profiler.Record(kPhysPhaseTerrain);
  // Must come before the damping, which adds into the torque sums cleared here.
  ClearForceSums();
  ApplyJointDamping();
  UpdateVelocities();
  if (report) profiler.Record(kPhysPhaseVelocity);
  for (PhysStackGroup* g = activeStackGroups.head; g; g = g->next) g->jointSolved = 0;
  SolveJointSets();
  UpdateStacks();
  SolveStacks();
  if (report) profiler.Record(kPhysPhaseStackSolve);
  RestAndIntegrate();
  if (report) profiler.Record(kPhysPhaseIntegrate);
  RunJointControllers();
  if (report) profiler.Record(kPhysPhaseJointControllers);
}

void PhysSimulator::ClearSensorHitsStage() {
  for (PhysAnimatedBody* a = activeAnimated.head; a; a = a->next) a->ClearSensorHits();
  for (PhysRigidBody* p = activeParticles.head; p; p = p->next) p->ClearSensorHits();
  for (PhysRigidBody* r = activeRigid.head; r; r = r->next) r->ClearSensorHits();
}

void PhysSimulator::UpdateWorldBoxesStage() {
  for (PhysRigidBody* r = activeRigid.head; r; r = r->next) r->UpdateWorldBounds();
  for (PhysRigidBody* p = activeParticles.head; p; p = p->next) p->UpdateWorldBounds();
  for (PhysAnimatedBody* a = activeAnimated.head; a; a = a->next)
    if (a->moved) a->UpdateWorldBounds();
}

void PhysSimulator::ClearForceSums() {
  for (PhysRigidBody* r = activeRigid.head; r; r = r->next) r->forceSum = r->torqueSum = PhysVec{};
  for (PhysRigidBody* p = activeParticles.head; p; p = p->next)
    p->forceSum = p->torqueSum = PhysVec{};
}

// Opposes the relative spin of two jointed bodies with equal and opposite torques. Without a rigid
// bodyB the other side counts as not turning and receives nothing.
void PhysSimulator::ApplyJointDamping() {
  for (PhysJointSet* set = activeJointSets.head; set; set = set->next) {
    for (PhysJoint* j = set->firstJoint; j; j = j->nextInSet) {
      if (!j->enabled || !j->bodyA) continue;
      PhysRigidBody* b = j->bodyB ? j->bodyB->AsRigid() : nullptr;
      PhysVec relative = j->bodyA->angularVelocity - (b ? b->angularVelocity : PhysVec{});
      // An axis joint is damped only about its axis, the middle direction of both frames' row 1.
      // With axis (0,1,0), a relative spin of (3,2,0) is cut to (0,2,0); damping 0.5 then gives A
      // -1 and B +1 about y.
      if (j->kind == kPhysJointAxis) {
        PhysVec axis = PhysNormalize(j->worldFrameA.row[1] + j->worldFrameB.row[1]);
        relative = axis * PhysDot(relative, axis);
      }
      PhysVec damping = relative * j->damping;
      j->bodyA->torqueSum -= damping;
      if (b) b->torqueSum += damping;
    }
  }
}

void PhysSimulator::UpdateVelocities() {
  restCheckCount = 0;
  for (PhysRigidBody* r = activeRigid.head; r;) {
    // Read before the call, so the walk survives the body leaving its list during the update.
    PhysRigidBody* next = r->next;
    r->UpdateVelocity(stepSeconds_, historySlot_);
    r = next;
  }
  for (PhysRigidBody* p = activeParticles.head; p;) {
    PhysRigidBody* next = p->next;
    p->UpdateVelocity(stepSeconds_, historySlot_);
    p = next;
  }
}

void PhysSimulator::SolveJointSets() {
  for (PhysJointSet* set = activeJointSets.head; set; set = set->next) set->solved = 0;
  for (PhysJointSet* set = activeJointSets.head; set; set = set->next) {
    if (set->solved) continue;
    set->solved = 1;
    // No operation makes joints, so no active set has rows to solve.
  }
}

void PhysSimulator::RestAndIntegrate() {
  PhysList<PhysRigidBody>* lists[2] = {&activeRigid, &activeParticles};
  for (PhysList<PhysRigidBody>* list : lists) {
    for (PhysRigidBody* r = list->head; r;) {
      PhysRigidBody* next = r->next;
      r->visited = 1;
      if (r->restState != kPhysResting) {
        if (!r->jointSet) r->UpdateRest();
        // Tested again because UpdateRest may just have put the body to rest, and then it must not
        // move in this step. Members of a joint set skip that individual test.
        if (r->restState != kPhysResting) r->Integrate(stepSeconds_, historySlot_);
      }
      r = next;
    }
  }
}

void PhysSimulator::RunJointControllers() {
  for (PhysJointSet* set = activeJointSets.head; set; set = set->next) {
    for (PhysJoint* j = set->firstJoint; j; j = j->nextInSet) {
      if (!j->enabled || !j->bodyA) continue;
      for (PhysController* c = j->controllers.head; c; c = c->next) {
        // The handler runs when the countdown is 0 and then reloads it: period 2 counts 2, 1, 0,
        // so it runs at every third step.
        if (c->countdown > 0) {
          --c->countdown;
        } else {
          if (c->jointHandler) c->jointHandler->OnControllerStep(c, stepSeconds_);
          c->countdown = c->period;
        }
        // Added at every step, also between handler runs, so the controller's current force keeps
        // acting. This comes after the integration and cannot change the motion of the step just
        // done.
        j->bodyA->controllerForce += c->force;
        j->bodyA->controllerTorque += c->torque;
        if (PhysRigidBody* b = j->bodyB ? j->bodyB->AsRigid() : nullptr) {
          b->controllerForce += c->reactionForce;
          b->controllerTorque += c->reactionTorque;
        }
      }
    }
  }
}

}  // namespace physics_internal
