#pragma once
// Run-wide values the game script functions keep (internal).

void SetTuningIndex(int index);
