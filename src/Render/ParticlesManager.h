#pragma once
// The one task that owns every particle: it reads the particle, spot, emitter and flame files,
// spawns particles on request, ages the types that have live particles and files each with the
// renderer's block, so a type costs one batch however many particles it holds.

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/KernelTask.h"
#include "Render/GameObjectHooks.h"
#include "Render/ParticleObject.h"
#include "Render/ParticleSpawnDesc.h"

class CPParticleSystem;

// One named emitter of "Data\particlesystems.dat".
struct CPEmitterDesc {
  float lifetime = 0;
  float sizeRate = 0;
  // In the owner's frame; normalised in place when a particle system takes the description.
  D3DXVECTOR3 direction{0, 0, 1};
  float speed = 0;
  D3DXVECTOR3 acceleration{0, 0, 0};  // world space
  float startSize = 1.0f;
  bool fades = true;
  std::string particleType;
  std::int32_t spread = 0;      // degrees, the opening of the emission cone
  D3DXVECTOR3 jitter{0, 0, 0};  // half-extents of the random start offset
};

class CPParticlesManager : public CPKernelTask {
 public:
  // The one manager; set by the constructor, cleared by the destructor.
  static inline CPParticlesManager* Instance = nullptr;

  CPParticlesManager();
  ~CPParticlesManager() override;
  CPParticlesManager(const CPParticlesManager&) = delete;
  CPParticlesManager& operator=(const CPParticlesManager&) = delete;
  CP_OBJECT_SIZE(CPParticlesManager)
  std::string TypeName() const override { return "CPParticlesManager"; }
  CPTaskType GetTaskType() const override { return TASK_LEVEL; }

  // Reads the four particle files; false as soon as one cannot be loaded (what came before stays).
  bool Start() override;
  void Update() override;

  // Adds one particle of the request's type; an unknown type, or a manager that is not running,
  // drops the request. The request is only read.
  void Spawn(const CPParticleSpawnDesc& request);
  // Removes every particle of every type.
  void Clear();
  // A new, unstarted copy of a flame prototype; empty for an index without prototype.
  CPRefPtr<CPParticleSystem> CloneFlame(std::int32_t index);

  // The particles one type may hold (1 to 16,383); applies to the types read from now on too.
  void SetParticleCap(std::int32_t cap);

  std::vector<CPRefPtr<CPParticleSystem>> flames;
  std::unordered_map<std::string, CPRefPtr<CPParticleObject>> types;
  // Walked with appends during the walk: node-stable.
  std::list<CPRefPtr<CPParticleObject>> active;
  std::unordered_map<std::string, CPEmitterDesc> emitters;

 private:
  class FlameSource : public CPFlameSource {
   public:
    explicit FlameSource(CPParticlesManager& manager) : manager_(manager) {}
    CPGameObjectVisual* CloneFlame(std::int32_t index) override;

   private:
    CPParticlesManager& manager_;
  };

  bool ReadTypes(const char* path, bool spots);
  bool ReadEmitters();
  bool ReadFlames();
  // Types replaced by a later line are kept until the manager goes, like the ones in the map.
  void AddType(const std::string& name, CPParticleObject* type);

  FlameSource flameSource_{*this};
  std::int32_t particleCap_ = kMaxParticlesPerType;
  std::vector<CPParticleObject*> ownedTypes_;
};

CPParticlesManager* GetParticlesManager();
