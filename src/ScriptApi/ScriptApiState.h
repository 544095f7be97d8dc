#pragma once
// Run-wide values the game script functions keep (internal).

#include <memory>
#include <vector>

class CPProjectile;

void SetTuningIndex(int index);

// The lightning started while no level exists; kept until the reset (tests) or the end of the
// run, or until its flight is over.
std::vector<std::unique_ptr<CPProjectile>>& LevellessProjectiles();
// Forgets where GetPlayerSplineAngle's search left off.
void ResetPathCursor();
