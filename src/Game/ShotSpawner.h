#pragma once
// The shot and effect spawner. The start-up creates it after the game data, so that the script
// functions and vehicles that fire find it; its templates come with the game world.

#include <string>

#include "Core/Singleton.h"

class CPShotSpawner : public CPSingleton<CPShotSpawner> {
 public:
  CPShotSpawner() = default;
  virtual ~CPShotSpawner() = default;
};

CPShotSpawner* GetShotSpawner();
