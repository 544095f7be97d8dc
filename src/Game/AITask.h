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
  // A driver's unspent time is capped, so a driver that waited a whole race does not replay it.
  static constexpr float kMaxStepTime = 0.1f;

  // Twelve drivers and the default transport pool.
  AI_Task();
  ~AI_Task() override;

  // Two drivers per pass, each catching up with its whole steps; driver 11 only after the finish.
  void Update() override;
  CPTaskType GetTaskType() const override { return TASK_LEVEL; }
  CP_OBJECT_SIZE(AI_Task)
  std::string TypeName() const override { return "AI_Task"; }

  // Every driver lets go of its vehicle; both pools are emptied.
  void ClearDrivers();
  // Twelve new drivers and transportCount transport drivers (the loader, after ClearDrivers); the
  // round-robin and the unspent times start over.
  void FillDrivers();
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
  std::array<float, kDriverCount> stepTime{};
};

AI_Task* GetAITask();
