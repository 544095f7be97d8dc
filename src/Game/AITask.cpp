/*
 * Drives the computer cars: each driver turns its vehicle's position, heading and speed into
 * throttle, steering, brake and nitro, and the task decides when each driver does so. SetPath and
 * SetState have to supply the start line and the vehicle first, since Drive returns at once
 * without them. Update counts race time in whole 1/60 s steps and hands out turns in a circle; a
 * driver whose turn comes drives its owed steps in a row, from the state last set. Results leave
 * through AIDriveOutputLink, so one installed output serves all drivers.
 */
#include "Game/AITask.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Core/Geometry/GeometryFunctions.h"
#include "Core/Log.h"
#include "Game/Car.h"
#include "Game/Level.h"
#include "Game/RaceStep.h"
#include "Game/Spline.h"
#include "Game/Vehicle.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

AIDriveOutput defaultOutput;
AIDriveOutput* installedOutput = nullptr;

// Signed angle from the path direction a to the heading, in [-pi, pi]; positive when the heading
// lies counter-clockwise of the path.
float HeadingError(float a, const D3DXVECTOR3& heading) {
  const float px = std::cos(a);
  const float py = std::sin(a);
  // The arc cosine gives only the size of the angle; the sign of the cross product below tells the
  // side.
  float e = ClampedAcos(px * heading.x + py * heading.y);
  if (px * heading.y - py * heading.x < 0) e = -e;
  return e;
}

// The speed a car holds through a bend and how fast a reversed throttle slows it, in units and
// seconds: the demo cars take level1's ring of radius 170 at about 31.
constexpr float kBendGrip = 5.8f;
constexpr float kBrakeDecel = 9.0f;
// Lines looked ahead for a bend, and lines over which a bend's radius is measured.
constexpr int kBrakeLookAhead = 18;
constexpr int kBendSpan = 3;

// The turn from angle a to angle b, in [0, pi].
float TurnBetween(float a, float b) {
  // The remainder brings the difference into [-pi, pi] before the sign is dropped, so angles on
  // both sides of the wrap compare correctly: 3.0 and -3.0 are 0.28 apart, not 6.
  float d = std::fabs(std::remainder(b - a, 2.0f * kPi));
  return d;
}

float CentreDistance(const CPLine& a, const CPLine& b) {
  const float dx = b.centre.x - a.centre.x, dy = b.centre.y - a.centre.y;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// The vehicle keeps the driver's inputs (locked controls refuse them) and hands them to its car at
// its own update.
void AIDriveOutput::SetDriveControls(CPVehicle& vehicle, float throttle, float steering) {
  vehicle.SetDriveControls(throttle, steering);
}

void AIDriveOutput::SetNitro(CPVehicle& vehicle, float amount) { vehicle.SetNitro(amount); }

void AIDriveOutput::SetBrake(CPVehicle& vehicle, bool on) { vehicle.SetBrake(on); }

void AIDriveOutput::Crash(CPVehicle& vehicle) {
  // The cast gives null for no car or a car of another class, and then nothing spins out.
  if (auto* car = dynamic_cast<CPCar*>(vehicle.GetCar())) car->OnCrash(true);
}

AIDriveOutput& AIDriveOutputLink() { return installedOutput ? *installedOutput : defaultOutput; }

// Only the pointer is kept, so null has to be installed before the output is destroyed.
void SetAIDriveOutput(AIDriveOutput* output) { installedOutput = output; }

AI_Vehicle::~AI_Vehicle() = default;

void AI_Vehicle::SetState(CPVehicle* driven, const D3DXVECTOR3& forward, float vehicleSpeed,
                          std::int32_t minimum, std::int32_t maximum) {
  limitMin = minimum;
  limitMax = maximum;
  // Without a vehicle the old position stays, but Drive then returns before reading it.
  if (driven) position = driven->position;
  D3DXVECTOR3 flat(forward.x, forward.y, 0.0f);
  // Height is dropped before normalising because Drive measures angles in the ground plane and
  // needs a unit heading.
  D3DXVec3Normalize(&heading, &flat);
  speed = vehicleSpeed < 0 ? -vehicleSpeed : vehicleSpeed;
  vehicle = driven;
  // This only switches the flag on; a driver starts with it off again when FillDrivers makes a new
  // one.
  if (CPLevel::Instance && CPLevel::Instance->reversed) reversed = true;
}

void AI_Vehicle::SetPath(std::int32_t slot, CPLine* line) {
  // A slot out of range is ignored, yet the level's paths are still taken below.
  if (slot >= 0 && slot < 3) startLines[static_cast<std::size_t>(slot)] = line;
  CPLevel* level = CPLevel::Instance;
  paths = {level ? level->racePath.Get() : nullptr, level ? level->leftPath.Get() : nullptr,
           level ? level->rightPath.Get() : nullptr};
}

CPRefPtr<CPVehicle> AI_Vehicle::GetVehicle() const { return vehicle; }

void AI_Vehicle::ReleaseVehicle() { vehicle = nullptr; }

void AI_Vehicle::Drive(float dt) {
  if (!vehicle || vehicle->controlsLocked || !paths[0] || !startLines[0]) return;
  CPVehicle& driven = *vehicle;
  AIDriveOutput& output = AIDriveOutputLink();
  bool heldBack = false;
  bool boostAllowed = true;

  // The count comes from the factor the last step left. Drive leaves at most 1.3, which truncates
  // to 1, and a reversed race makes it negative.
  std::int32_t count = static_cast<std::int32_t>(throttleFactor);
  if (count < 1) count = 1;
  if (reversed) count = -count;
  float offset = 100.0f;
  float a = paths[0]->FindNearestPoint(position, offset, count, startLines[0]);
  // Turning the path direction by half a turn and flipping the side offset lets the steering
  // formulas below serve both race directions.
  if (reversed) {
    offset = -offset;
    a -= kPi;
  }

  const float e = HeadingError(a, heading);
  // Only a spin to the positive side counts as a crash.
  if (e > kPi / 2) output.Crash(driven);

  // The race runs along prev (next when reversed).
  auto ahead = [this](CPLine* line) { return reversed ? line->next : line->prev; };
  auto behind = [this](CPLine* line) { return reversed ? line->prev : line->next; };

  if (speed > 10.0f) {
    CPLine* line = startLines[0];
    for (int k = 1; k <= 11 && line; ++k) {
      line = ahead(line);
      if (!line || k < 8) continue;
      const float bend = HeadingError(reversed ? line->angle - kPi : line->angle, heading);
      // The heading cancels out of this difference, which leaves how far the path turns between
      // here and that line; 0.7 is about 40 degrees.
      if (std::fabs(bend - e) > 0.7f) {
        output.SetBrake(driven, true);
        boostAllowed = false;
        break;
      }
    }
  }

  // The drive force does not grow with the throttle, so the product below never slows the car:
  // a driver faster than a bend within reach allows reverses its throttle, which brakes.
  bool braking = false;
  // The root is about 31.4: a slower driver skips the whole search and keeps a forward throttle.
  if (speed > std::sqrt(kBendGrip * 170.0f)) {
    CPLine* line = startLines[0];
    float travelled = 0.0f;
    for (int k = 0; k < kBrakeLookAhead && line && !braking; ++k) {
      CPLine* far = line;
      float span = 0.0f;
      for (int j = 0; j < kBendSpan && far; ++j) {
        CPLine* next = ahead(far);
        if (!next) break;
        span += CentreDistance(*far, *next);
        far = next;
      }
      const float turn = far ? TurnBetween(line->angle, far->angle) : 0.0f;
      if (turn > 1e-3f && span > 0.0f) {
        // Span over turn is the bend's radius, and the last term adds what braking can shed on the
        // way there. A span of 30 with a turn of 0.3 gives radius 100 and so 580; being 40 units
        // away adds 720, which allows a speed of sqrt(1300), about 36.
        const float allowed2 = kBendGrip * span / turn + 2.0f * kBrakeDecel * travelled;
        braking = speed * speed > allowed2;
      }
      CPLine* next = ahead(line);
      if (next) travelled += CentreDistance(*line, *next);
      line = next;
    }
  }
  if (braking) boostAllowed = false;

  // The side offset is weighted by the distance covered in the step: an offset of 2 at speed 30
  // over 1/60 s adds 0.05 to the heading error.
  float s = e + offset * speed * dt * 0.05f;
  throttleFactor = 1.0f;

  if (AI_Task* task = GetAITask()) {
    for (const auto& other : task->drivers) {
      if (other.get() == this || !other->vehicle) continue;
      D3DXVECTOR3 d = other->vehicle->position - position;
      d.z = 0.0f;
      const float length = std::sqrt(d.x * d.x + d.y * d.y);
      // The lower bound also keeps the division below from a zero length when two vehicles share a
      // spot.
      if (length < 1e-6f || length >= 3.0f) continue;
      const float angle = ClampedAcos((d.x * heading.x + d.y * heading.y) / length);
      // The limit is pi/5, or 36 degrees to either side of the heading. Each vehicle inside it
      // multiplies again, so two leave 0.0001 of the throttle.
      if (angle < 0.6283185f) {
        throttleFactor *= 0.01f;
        heldBack = true;
      }
    }
  }

  if (s > 0.3f) s = 0.3f;
  if (s < -0.3f) s = -0.3f;
  const float m = std::fabs(s);
  if (m >= 0.2f && speed > 10.0f) {
    throttleFactor *= 0.1f;
    heldBack = true;
  } else {
    output.SetBrake(driven, false);
  }
  // Squares the deviation but keeps its sign, so small errors are steered gently: 0.3 stays 0.3,
  // 0.15 becomes 0.075, and 0.02 or less gives no steering.
  steering = m > 0.02f ? s * m * 3.3333333f : 0.0f;

  CPLine* playerLine = CPLevel::Instance ? CPLevel::Instance->pathCursor : nullptr;
  std::int32_t found = 0;
  CPLine* line = startLines[0];
  for (std::int32_t k = 1; k <= 100 && line && playerLine; ++k) {
    line = behind(line);
    if (line == playerLine) {
      found = k;
      break;
    }
  }
  // A zero means the player was not met within 100 lines behind; such a driver gets the 1.3
  // speed-up unless it is held back.
  if (found > 0) {
    if (found > limitMax) {
      throttleFactor *= 0.2f;
      boostAllowed = false;
    } else if (found < limitMin && !heldBack) {
      throttleFactor *= 1.3f;
    }
  } else if (!heldBack) {
    throttleFactor *= 1.3f;
  }

  const bool boost = !heldBack && boostAllowed && std::fabs(steering) < 0.1f;
  output.SetNitro(driven, boost ? 1.0f : 0.0f);
  // Braking replaces the throttle factor altogether, whatever pacing or holding back made of it.
  output.SetDriveControls(driven, braking ? -0.95f : throttleFactor * 0.95f, steering);
}

AI_Task::AI_Task() { FillDrivers(); }

AI_Task::~AI_Task() = default;

void AI_Task::Update() {
  const float step = RaceFrameStep();
  // Summing whole microseconds and deriving the step count from the total loses no fractions: a
  // 0.05 s frame adds 50000, which is three steps and six turns.
  if (step > 0.0f) raceMicroseconds += std::llround(static_cast<double>(step) * 1e6);
  const std::int64_t now = raceMicroseconds * kStepsPerSecond / 1000000;
  const bool full = drivers.size() >= static_cast<std::size_t>(kDriverCount);
  const bool finished = CPLevel::Instance && CPLevel::Instance->finished;
  const std::int32_t limit = !full ? 0 : finished ? kDriverCount : kDriverCount - 1;
  // A driver outside the round owes nothing: the finish driver's debt starts at the finish.
  for (std::int32_t i = limit; i < kDriverCount; ++i)
    drivenSteps[static_cast<std::size_t>(i)] = now;
  // An incomplete pool makes the limit 0, so the loop below must not index it. The elapsed steps
  // are written off, and a refilled pool does not have to catch up.
  if (!full) {
    turnedSteps = now;
    return;
  }
  while (turnedSteps < now) {
    ++turnedSteps;
    for (std::int32_t turn = 0; turn < kTurnsPerStep; ++turn) {
      if (nextDriver < 0 || nextDriver >= limit) nextDriver = 0;
      const auto index = static_cast<std::size_t>(nextDriver);
      AI_Vehicle& driver = *drivers[index];
      // With eleven drivers and two turns a step, a driver's turn returns after five or six steps,
      // which are driven here one after another.
      for (std::int64_t& driven = drivenSteps[index]; driven < turnedSteps; ++driven)
        driver.Drive(kDriveStep);
      if (++nextDriver >= limit) nextDriver = 0;
    }
  }
}

bool AI_Task::Start() {
  if (!CPKernelTask::Start()) return false;
  ResetSchedule();
  return true;
}

void AI_Task::ResetSchedule() {
  nextDriver = 0;
  raceMicroseconds = 0;
  turnedSteps = 0;
  drivenSteps.fill(0);
}

AI_Task* GetAITask() { return AI_Task::Instance(); }

void AI_Task::ClearDrivers() {
  for (auto& driver : drivers) driver->ReleaseVehicle();
  for (auto& driver : transportDrivers) driver->ReleaseVehicle();
  drivers.clear();
  transportDrivers.clear();
}

// New drivers are appended, so the pools must be empty by now; otherwise Driver would go on
// returning the old ones at the front.
void AI_Task::FillDrivers() {
  ResetSchedule();
  for (int i = 0; i < kDriverCount; ++i) drivers.push_back(std::make_unique<AI_Vehicle>());
  for (std::int32_t i = 0; i < transportCount; ++i)
    transportDrivers.push_back(std::make_unique<AI_Vehicle>());
}

AI_Vehicle* AI_Task::Driver(std::int32_t index) const {
  if (index >= 0 && index < kDriverCount) {
    if (static_cast<std::size_t>(index) < drivers.size())
      return drivers[static_cast<std::size_t>(index)].get();
  } else if (index >= kDriverCount) {
    // Index 12 gives transport driver 1, and with the default pool of eleven the last valid index
    // is 21.
    std::size_t transport = static_cast<std::size_t>(index - (kDriverCount - 1));
    if (transport < transportDrivers.size()) return transportDrivers[transport].get();
  }
  CPLog::Instance().Print(0, "AI_Task: no driver %d\n", index);
  return nullptr;
}

void AI_Task::SetDriverPath(std::int32_t index, std::int32_t slot, CPLine* line) {
  if (AI_Vehicle* driver = Driver(index)) driver->SetPath(slot, line);
}

void AI_Task::SetDriverState(std::int32_t index, CPVehicle* driven, const D3DXVECTOR3& forward,
                             float vehicleSpeed, std::int32_t minimum, std::int32_t maximum) {
  if (AI_Vehicle* driver = Driver(index))
    driver->SetState(driven, forward, vehicleSpeed, minimum, maximum);
}
