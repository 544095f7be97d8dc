#pragma once
// The shot and effect spawner: starts shots by type name. Each type has a pool whose first entry
// is its template, read from "Data\shots.txt" when the spawner is created; further entries are
// spare shots that finished and wait to be started again. While a race runs, the spawner's level
// task updates every active shot, draws the flying ones and returns the finished ones to their
// pools.
//
// "Data\shots.txt", one type per line, fields split at single spaces (quotes group):
//   <type> projectile <friendly> <speed> <damage> <half-width> <texture> <effect> <layer>
//                     <impact type> <sound,mode>
//   <type> ballistic (as projectile; the speed is the launch speed of the lob)
//   <type> effect <particle type> <count> <speed> <size> <lifetime>
//   <type> blast <particle type> <count> <speed> <size> <lifetime> <reach> <damage>
//   <type> bonus <model.rdf>
// A line with a wrong count, a template that does not initialise or an unknown class is skipped
// with one log line.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Core/KernelTask.h"
#include "Core/Singleton.h"
#include "Game/OwnerTask.h"
#include "Game/Shot.h"
#include "Platform/Math/D3DMath.h"

class CPShotSpawner : public CPSingleton<CPShotSpawner> {
 public:
  // After the race updater, before the particles.
  static constexpr std::int32_t kTaskPriority = 550;

  // Reads the templates from "Data\shots.txt" (none when it is missing).
  CPShotSpawner();
  virtual ~CPShotSpawner();

  // Adds the file's types; returns how many templates were added.
  std::int32_t LoadTypes(std::string_view path);
  // The type's template; a type that already has one keeps it and the new one is dropped.
  bool AddTemplate(std::unique_ptr<CPShot> shot);

  // Starts a shot of the type: a spare when the pool has one (the last returned), else a copy of
  // the template. An unknown type spawns nothing (its name stays with an empty pool); so does a
  // template that cannot be copied. Null position or direction read as zero.
  void Spawn(const std::string& typeName, const D3DXVECTOR3* position, const D3DXVECTOR3* direction,
             float value, CPGameObject* owner, const float* shooterSpeed);

  // One frame: every active shot flies; finished ones go back to their pools, flying ones are
  // drawn. Shots spawned meanwhile wait for the next frame.
  void Update();
  // The level task: added to the kernel at the race start, stopped at its end.
  void StartRace();
  // Stops the task and returns every active shot to its pool.
  void StopRace();

  // In start order.
  std::vector<CPShot*> activeShots;
  // Type name -> template, then spares.
  std::unordered_map<std::string, std::vector<CPShot*>> pools;

  // Every shot the spawner made (templates and copies), for tests that count allocations.
  std::size_t OwnedShotCount() const { return owned_.size(); }

 private:
  void Retire(CPShot* shot);

  std::vector<std::unique_ptr<CPShot>> owned_;
  CPOwnedTask<CPShotSpawner> task_;
};

CPShotSpawner* GetShotSpawner();
