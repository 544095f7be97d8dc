#pragma once
// An emitter carried by a game object as its visual: a kernel task that, every emission interval,
// spawns particles from its named emitter descriptions, placed and aimed by the owner's world
// matrix, damages the owner's script owner and, half-way through a limited life, sets it on fire.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/KernelTask.h"
#include "Render/GameObjectVisual.h"
#include "Render/ParticlesManager.h"

class CPParticleSystem : public CPKernelTask, public CPGameObjectVisual {
 public:
  // Emissions one update may make: a long stall must not flood the particle types.
  static constexpr std::int32_t kMaxEmissionsPerUpdate = 64;

  // Takes a copy of each named emitter the manager knows (normalising its direction there first);
  // unknown names are left out of the emitters but kept in names.
  CPParticleSystem(CPGameObject* owner_, const std::vector<std::string>& names_);
  CP_OBJECT_SIZE(CPParticleSystem)
  std::string TypeName() const override { return "CPParticleSystem"; }
  CPTaskType GetTaskType() const override { return TASK_LEVEL; }

  void SetEmitInterval(float seconds) { interval = seconds; }
  // Resets the clock, then starts as any task.
  bool Start() override;
  void Update() override;
  // A new, unstarted system with this one's owner, names, emitters, interval, lifetime and damage.
  CPRefPtr<CPKernelTask> CloneTask() override;

  // One spawn request aimed from the emitter's cone; the first of a chain is placed at the owner.
  CPParticleSpawnDesc* BuildSpawnDesc(const CPEmitterDesc& emitter, bool first) const;

  // --- Visual
  CPRefObject* VisualObject() override { return this; }
  void SetVisualOwner(CPGameObject* newOwner) override { owner = newOwner; }
  CPGameObjectVisual* CloneVisual(CPGameObject* newOwner) override;
  CPKernelTask* VisualTask() override { return this; }

  std::vector<CPEmitterDesc> emitters;
  std::vector<std::string> names;
  float accumulator = 0;
  float interval = 0.5f;
  // 0 or less: endless.
  float lifetime = -1.0f;
  float age = 0;
  float damagePerEmission = 0;
  CPGameObject* owner;  // not counted

 private:
  // Spawns the first emitter's particle now; each further one travels chained with the previous.
  void Emit();
  void FillSpawnDesc(const CPEmitterDesc& emitter, bool first, CPParticleSpawnDesc& request) const;
};
