#include "Game/AITask.h"

#include "Core/Log.h"
#include "Game/Level.h"
#include "Game/Vehicle.h"

AI_Vehicle::~AI_Vehicle() = default;

void AI_Vehicle::SetState(CPVehicle* driven, const D3DXVECTOR3& forward, float vehicleSpeed,
                          std::int32_t minimum, std::int32_t maximum) {
  limitMin = minimum;
  limitMax = maximum;
  if (driven) position = driven->position;
  D3DXVECTOR3 flat(forward.x, forward.y, 0.0f);
  D3DXVec3Normalize(&heading, &flat);
  speed = vehicleSpeed < 0 ? -vehicleSpeed : vehicleSpeed;
  vehicle = driven;
  if (CPLevel::Instance && CPLevel::Instance->reversed) reversed = true;
}

void AI_Vehicle::SetPath(std::int32_t slot, CPLine* line) {
  if (slot >= 0 && slot < 3) startLines[static_cast<std::size_t>(slot)] = line;
  CPLevel* level = CPLevel::Instance;
  paths = {level ? level->racePath.Get() : nullptr, level ? level->leftPath.Get() : nullptr,
           level ? level->rightPath.Get() : nullptr};
}

CPRefPtr<CPVehicle> AI_Vehicle::GetVehicle() const { return vehicle; }

void AI_Vehicle::ReleaseVehicle() { vehicle = nullptr; }

AI_Task::AI_Task() { FillDrivers(); }

AI_Task::~AI_Task() = default;

AI_Task* GetAITask() { return AI_Task::Instance(); }

void AI_Task::ClearDrivers() {
  for (auto& driver : drivers) driver->ReleaseVehicle();
  for (auto& driver : transportDrivers) driver->ReleaseVehicle();
  drivers.clear();
  transportDrivers.clear();
}

void AI_Task::FillDrivers() {
  for (int i = 0; i < kDriverCount; ++i) drivers.push_back(std::make_unique<AI_Vehicle>());
  for (std::int32_t i = 0; i < transportCount; ++i)
    transportDrivers.push_back(std::make_unique<AI_Vehicle>());
}

AI_Vehicle* AI_Task::Driver(std::int32_t index) const {
  if (index >= 0 && index < kDriverCount) {
    if (static_cast<std::size_t>(index) < drivers.size())
      return drivers[static_cast<std::size_t>(index)].get();
  } else if (index >= kDriverCount) {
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
