#pragma once
// The whole race frame, headless and deterministic, on the ring road of the car physics scene made
// into a level in code: the road mesh as the physics ground, the "c_path", "left" and "right"
// paths (about 190 lines each), checkpoints, the chase camera, the player and N - 1 opponents.
// Each frame runs what the kernel runs in a race, in its order: the AI task, the car physics, the
// race frame, then the shots (every car fires a projectile every 0.2 s through the spawner) and the
// spawner's update. The player, and opponents beyond the eleven the AI drives, are held at
// throttle and steered along the ring by the harness. The wall clock is a manual clock advanced
// by each frame's step. Shared by the benchmark and by a short test run.

#include <cstdint>
#include <vector>

struct RaceSceneConfig {
  int cars = 13;  // the player and cars - 1 opponents
  int difficulty = 2;
  float dt = 1.0f / 60.0f;
  float seconds = 300.0f;      // simulated, after the warm-up
  float warmupSeconds = 2.0f;  // shots and pools settle
  float fireInterval = 0.2f;   // per car; 0 fires nothing
  // The cars' nitro reserve at the start. The level has no nitro zones, so an empty reserve stays
  // empty; a full one never drains, and the AI boosts wherever its steering is small, which on
  // this ring of constant gentle bend takes its cars far past their top speed and off the ground.
  float nitroReserve = 0.0f;
  // The driving step reads neither the throttle's size nor the description's top speed, and the
  // AI's throttle is never 0, so on this ring its cars would speed up until they fly off. The
  // harness cuts an AI car's throttle at its top speed, as it does for the cars it drives.
  bool governAI = true;
};

// Milliseconds of one measured frame, by part.
struct RaceFrameTimes {
  double ai = 0, simulate = 0, race = 0, shots = 0;
  double Total() const { return ai + simulate + race + shots; }
};

struct RaceSceneResult {
  std::vector<RaceFrameTimes> frames;  // after the warm-up
  long long allocationsAfterWarmup = 0;
  int nanCount = 0;             // car poses found not finite, summed over frames
  int emptyGroundRespawns = 0;  // respawns started by a car that found no ground
  int emptyGathers = 0;         // terrain queries that found no triangle
  int aiLaps = 0;               // laps completed by the opponents
  std::uint64_t poseHash = 0;   // of every car's position and rotation, each frame
  // High-water marks.
  int mostLiveShots = 0;
  int shotsOwned = 0;  // templates and copies the spawner made
  int physicsObjects = 0;
  double meanLiveShots = 0;
  int drivenByAI = 0;  // opponents the AI drives (the rest are held by the harness)

  // Over the measured frames; `part` picks one part, or the total with null.
  double Mean(double RaceFrameTimes::*part = nullptr) const;
  double Percentile(double p, double RaceFrameTimes::*part = nullptr) const;
  double Max(double RaceFrameTimes::*part = nullptr) const;
};

using RaceSceneAllocationCounter = long long (*)();

// Builds the level, runs warm-up and measured frames, takes it all down.
RaceSceneResult RunRaceScene(const RaceSceneConfig& config,
                             RaceSceneAllocationCounter allocations = nullptr);
