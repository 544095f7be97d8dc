#pragma once
// Run-wide values the game script functions keep (internal).

void SetTuningIndex(int index);
// Forgets where GetPlayerSplineAngle's search left off.
void ResetPathCursor();
