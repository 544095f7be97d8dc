#pragma once
// Race fixtures: the level fixtures with a kernel and script objects "gamemenu",
// "game_interface", "jeep" and "main" (also the category "main") that keep the commands they get,
// and a level without a file whose route is a ring of waypoints 10 units apart.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/Kernel.h"
#include "Game/LevelTestSupport.h"
#include "Script/LuaScript.h"
#include "Script/ScriptManager.h"

namespace race_test {

struct RaceFixture : level_test::LevelFixture {
  RaceFixture() {
    ResetFrameValues();
    AppActive = true;
    for (const char* name : {"gamemenu", "game_interface", "jeep", "main"}) {
      auto* script = new CPLuaScript();
      KeepUntilExit(script);
      script->SetName(name);
      script->Start();
      scripts->RegisterScript(script, {name});
      listeners.push_back(script);
    }
  }
  ~RaceFixture() override {
    DeleteLevel();
    listeners.clear();
    kernel.reset();
    scripts.reset();
    ResetFrameValues();
  }

  // The commands a script got, oldest first, each as "name:param,param".
  std::vector<std::string> Commands(const std::string& script) const {
    std::vector<std::string> out;
    for (const CPRefPtr<CPLuaScript>& listener : listeners) {
      if (listener->Name() != script) continue;
      for (const CPScriptCommand& command : listener->PendingInOrder()) {
        std::string text = command.name + ":";
        for (std::size_t i = 0; i < command.params.size(); ++i)
          text += (i ? "," : "") + command.params[i];
        out.push_back(text);
      }
    }
    return out;
  }
  // The commands got since the last call, per script.
  std::vector<std::string> NewCommands(const std::string& script) {
    std::vector<std::string> all = Commands(script);
    std::size_t& seen = seen_[script];
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    seen = all.size();
    return fresh;
  }
  void ForgetCommands() {
    for (const char* name : {"gamemenu", "game_interface", "jeep", "main"}) NewCommands(name);
  }

  // One kernel pass with the frame step dt.
  void Pass(float dt) {
    FrameDeltaTime = dt;
    kernel->RunIteration();
  }
  bool InKernel(const CPKernelTask* task) const { return kernel->IsActive(task); }

  std::unique_ptr<CPKernel> kernel = std::make_unique<CPKernel>();
  std::unique_ptr<CPScriptManager> scripts = std::make_unique<CPScriptManager>();
  std::vector<CPRefPtr<CPLuaScript>> listeners;

 private:
  std::map<std::string, std::size_t> seen_;
};

// A level made in place: n waypoints on a circle, 10 units apart and run in index order; the
// finish at waypoint 0 with its line along x (across the road, which runs along y there); the
// player's car at waypoint 0.
struct RouteFixture : RaceFixture {
  void MakeRoute(int n) {
    level = new CPLevel();
    const float radius = static_cast<float>(n) * 10.0f / (2.0f * std::numbers::pi_v<float>);
    lines.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / n;
      lines[static_cast<std::size_t>(i)].centre =
          D3DXVECTOR3(radius * std::cos(a), radius * std::sin(a), 0.0f);
    }
    for (CPLine& line : lines) level->waypoints.push_back(&line);
    level->finishPoint = lines[0].centre;
    level->finishLine = D3DXVECTOR3(8.0f, 0.0f, 0.0f);
    level->finishWaypoint = 0;
    level->playerWaypoint = 0;
    player = NewVehicle(VEHICLE_PLAYER, "PLAYER");
    player->position = lines[0].centre;
    level->playerVehicle = player;
    level->viewVehicle = player;
  }
  static CPVehicle* NewVehicle(std::uint32_t flags, const std::string& name) {
    auto* vehicle = new CPVehicle();
    KeepUntilExit(vehicle);
    vehicle->name = name;
    vehicle->modelName = name;
    vehicle->flags = flags;
    return vehicle;
  }
  // An opponent at waypoint 0 in the next vehicle slot.
  CPVehicle* AddOpponent(const std::string& name, std::uint32_t flags = 0) {
    CPVehicle* vehicle = NewVehicle(flags, name);
    vehicle->position = lines[0].centre;
    level->vehicles.push_back(CPRefPtr<CPVehicle>(vehicle));
    return vehicle;
  }
  D3DXVECTOR3 At(int waypoint) const {
    return lines[static_cast<std::size_t>(waypoint % static_cast<int>(lines.size()))].centre;
  }
  // One waypoint per frame, once round, ending on the finish waypoint.
  void DriveLap(CPVehicle* vehicle) {
    for (std::size_t w = 1; w <= lines.size(); ++w) {
      vehicle->position = At(static_cast<int>(w));
      level->UpdateLaps();
    }
  }

  CPLevel* level = nullptr;
  CPVehicle* player = nullptr;
  std::vector<CPLine> lines;
};

}  // namespace race_test
