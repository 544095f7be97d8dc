#include "Game/ShotSpawner.h"

CPShotSpawner* GetShotSpawner() { return CPShotSpawner::Instance(); }
