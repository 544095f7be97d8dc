#pragma once
// The comparison scene run in Bullet 3.
#include "PhysBenchScene.h"

// Our library resolves each contact once as it is found and then runs two solver iterations over
// the resting stacks: about three passes over a contact, so Bullet's solver gets three.
inline constexpr int kBenchBulletIterations = 3;

BenchResult BenchRunBullet(const BenchTerrain& terrain, const BenchConfig& config);
