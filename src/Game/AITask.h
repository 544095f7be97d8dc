#pragma once
// The AI drivers: one AI_Vehicle per computer-driven car, all owned by the single AI task, which
// is created at start-up and added to the kernel only while a race runs. The level loader
// rebuilds the pools at every load and hands each driver its start lines.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/KernelTask.h"
#include "Core/Singleton.h"
#include "Core/TaskPriorities.h"
#include "Platform/Math/D3DMath.h"

class CPLine;
class CPSpline;
class CPVehicle;

// What a driver does to its vehicle. The default one goes through the vehicle's driver inputs
// (which locked controls refuse; the car takes them at the vehicle's update) and spins out its
// physics car; tests install a recorder.
class AIDriveOutput {
 public:
  virtual ~AIDriveOutput() = default;
  virtual void SetDriveControls(CPVehicle& vehicle, float throttle, float steering);
  virtual void SetNitro(CPVehicle& vehicle, float amount);
  virtual void SetBrake(CPVehicle& vehicle, bool on);
  // The car spins out.
  virtual void Crash(CPVehicle& vehicle);
};

AIDriveOutput& AIDriveOutputLink();
// Installs an output (not owned); null goes back to the default one.
void SetAIDriveOutput(AIDriveOutput* output);

class AI_Vehicle : public CPRefObject {
 public:
  AI_Vehicle() = default;
  ~AI_Vehicle() override;
  CP_OBJECT_SIZE(AI_Vehicle)
  std::string TypeName() const override { return "AI_Vehicle"; }

  // The vehicle's state for the next driving steps, from the race frame.
  void SetState(CPVehicle* driven, const D3DXVECTOR3& forward, float vehicleSpeed,
                std::int32_t minimum, std::int32_t maximum);
  // Slot 0 is the driver's cursor on the race path; 1 and 2 are kept. Every call also takes the
  // level's three paths.
  void SetPath(std::int32_t slot, CPLine* line);
  CPRefPtr<CPVehicle> GetVehicle() const;
  void ReleaseVehicle();
  // One driving step of dt seconds: steer along the race path, brake for bends, hold back behind
  // cars, pace against the player, boost.
  void Drive(float dt);

  float steering = 0.0f;
  float throttleFactor = 1.0f;
  float speed = 0.0f;
  D3DXVECTOR3 position;
  D3DXVECTOR3 heading;
  CPRefPtr<CPVehicle> vehicle;
  std::array<CPLine*, 3> startLines{};
  // Not owned: the level's race, left and right paths.
  std::array<CPSpline*, 3> paths{};
  bool reversed = false;
  std::int32_t limitMin = 0;
  std::int32_t limitMax = 0;
};

class AI_Task : public CPKernelTask, public CPSingleton<AI_Task> {
 public:
  static constexpr std::int32_t kRacePriority = taskpriority::kAI;
  static constexpr std::int32_t kDriverCount = 12;
  static constexpr std::int32_t kDefaultTransportCount = 11;
  static constexpr float kDriveStep = 0.016666668f;
  static constexpr std::int32_t kStepsPerSecond = 60;
  // Drivers whose turn comes at each whole step of race time.
  static constexpr std::int32_t kTurnsPerStep = 2;

  // Twelve drivers and the default transport pool.
  AI_Task();
  ~AI_Task() override;

  // Two turns at each whole 1/60 s step of race time the frame completes (two a pass at 60 frames
  // a second, six at 20), so that a driver's turn comes after the same race time at every frame
  // rate; at its turn a driver drives every step it owes. Driver 11 takes turns only after the
  // finish, owing the steps from the finish on.
  void Update() override;
  // The race starts the schedule over: no driver owes a step from before it.
  bool Start() override;
  CPTaskType GetTaskType() const override { return TASK_LEVEL; }
  CP_OBJECT_SIZE(AI_Task)
  std::string TypeName() const override { return "AI_Task"; }

  // Every driver lets go of its vehicle; both pools are emptied.
  void ClearDrivers();
  // Twelve new drivers and transportCount transport drivers (the loader, after ClearDrivers); the
  // schedule starts over.
  void FillDrivers();
  void ResetSchedule();
  // Below 12 the driver of the first pool; from 12 the transport driver at index - 11. Other
  // indices are ignored with a log line.
  void SetDriverPath(std::int32_t index, std::int32_t slot, CPLine* line);
  void SetDriverState(std::int32_t index, CPVehicle* driven, const D3DXVECTOR3& forward,
                      float vehicleSpeed, std::int32_t minimum, std::int32_t maximum);
  AI_Vehicle* Driver(std::int32_t index) const;

  std::vector<std::unique_ptr<AI_Vehicle>> drivers;
  std::vector<std::unique_ptr<AI_Vehicle>> transportDrivers;
  std::int32_t nextDriver = 0;
  std::int32_t transportCount = kDefaultTransportCount;
  // Race time since the schedule started, in the platform clock's microseconds: a frame's step is
  // then a whole number of drive steps when the clock says so (0.05 s is three, where float sums
  // of 1/60 come a rounding error short).
  std::int64_t raceMicroseconds = 0;
  // Whole drive steps of race time whose turns have been taken.
  std::int64_t turnedSteps = 0;
  // The drive step each driver has driven up to.
  std::array<std::int64_t, kDriverCount> drivenSteps{};
};

AI_Task* GetAITask();
