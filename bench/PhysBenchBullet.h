#pragma once
// The comparison scene run in Bullet 3.
#include "PhysBenchScene.h"

BenchResult BenchRunBullet(const BenchTerrain& terrain, const BenchConfig& config);
