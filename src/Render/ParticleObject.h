#pragma once
// Particle render objects: one per particle type, holding every live particle of that type, so
// each type is one batch with one material. Plain particles move under a constant acceleration
// and are drawn as camera-facing squares, atlas frames or streaks; spots are squares laid once on
// a surface near the camera's target.

#include <array>
#include <cstdint>
#include <list>
#include <memory_resource>
#include <string>
#include <vector>

#include "Render/Material.h"
#include "Render/ParticleSpawnDesc.h"
#include "Render/RenderBlock.h"
#include "Render/RenderObject.h"

// One live particle. Callbacks read it through a pointer, so the field order is part of the
// interface.
struct CPParticle {
  CPParticle() = default;
  // Copies deep-copy the chain (without callbacks and contexts) and count the context again.
  CPParticle(const CPParticle& other);
  CPParticle& operator=(const CPParticle& other);
  ~CPParticle();

  D3DXVECTOR3 position{0, 0, 0};
  // Where the particle was drawn last; streaks point from it to position.
  D3DXVECTOR3 previousPosition{0, 0, 0};
  // For a spot: the rotation angles about X, Y and Z in radians.
  D3DXVECTOR3 velocity{0, 0, 0};
  // The last velocity without a zero component (streaks only).
  D3DXVECTOR3 lastVelocity{0, 0, 0};
  D3DXVECTOR3 acceleration{0, 0, 0};
  float sizeRate = 0;
  float size = 0;  // half-size
  float age = 0;
  float lifetime = 0;
  bool fades = false;
  float frameRate = 0;  // atlas frames per second
  float rotation = 0;   // about the view axis, radians
  bool streak = false;
  // Owned; spawned at half-life.
  CPParticleSpawnDesc* next = nullptr;
  CPParticleCallback callback = nullptr;
  CPRefPtr<CPRefObject> callbackContext;
};

struct CPGradientKey {
  float alpha = 0, red = 0, green = 0, blue = 0;
  float size = 0;  // half-size
};

// Four vertices and six indices can never exceed one pair of the renderer's ring (65,535
// vertices), whatever else shares it.
constexpr std::int32_t kMaxParticlesPerType = 16383;

// A render object without owner: its vertices are written in world space. Its type name and size
// are those of the render object.
class CPParticleObject : public CPRenderObject {
 public:
  CPParticleObject() : CPRenderObject(nullptr) {}
  ~CPParticleObject() override = default;

  bool IsInstanced() const override { return false; }
  void SetInstanced(bool) override {}
  std::int32_t GetVertexCount() override { return 4 * ParticleCount(); }
  std::int32_t GetIndexCount() override { return 6 * ParticleCount(); }
  // World space: particles have no owner.
  void FillVertices(CPVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex,
                    std::int32_t unused) override;
  void FillIndices(std::uint16_t*, std::int32_t, std::int32_t*, std::int32_t*) override {}

  // Ages, moves and drops particles; spawns chains at half-life and calls the callbacks. A
  // particle spawned meanwhile into this object is reached in the same walk.
  virtual void Update();
  // Appends a copy; false (nothing added) once the type holds `capacity` particles.
  virtual bool AddParticle(CPParticle& particle);
  virtual void Clear();

  // Atlas of columns x rows frames numbered row by row; a size below 1 leaves the atlas off.
  void SetAtlas(std::int32_t columnCount, std::int32_t rowCount);
  std::int32_t ParticleCount() const { return static_cast<std::int32_t>(particles.size()); }

  std::vector<CPGradientKey> gradient;
  bool hasParticles = false;
  // Nodes of dead particles are reused by later spawns, so a steady stream allocates nothing.
  std::pmr::unsynchronized_pool_resource particlePool;
  // Node-stable: callbacks hold a particle's address while others are appended.
  std::pmr::list<CPParticle> particles{&particlePool};
  bool atlasOn = false;
  std::int32_t rows = 1;
  std::int32_t columns = 1;
  std::vector<float> frameU;
  std::vector<float> frameV;
  std::int32_t frameCount = 1;
  float frameWidth = 1;
  float frameHeight = 1;
  bool hasGradient = false;
  std::int32_t capacity = kMaxParticlesPerType;

 protected:
  // The longest piece of flight between two looks of a particle with a callback.
  static constexpr float kLongestTouchStep = 1.0f / 60.0f;

  // One piece of a particle's life: moves it, spawns its chain at half-life, ages it and calls
  // its callback; false when it had already passed its lifetime (the caller drops it).
  static bool StepParticle(CPParticle& particle, float dt);
  // The atlas frame shown at the particle's age; frame 0 when no frame rate is defined.
  std::int32_t FrameAt(const CPParticle& particle) const;
};

class CPSpotObject : public CPParticleObject {
 public:
  using Quad = std::array<CPVertex, 4>;

  void FillVertices(CPVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex,
                    std::int32_t unused) override;
  // Spots never move, grow, chain or call back; they go at the end of their life or when they lie
  // more than 10 units (in x or y) from the camera's target.
  void Update() override;
  // Lays the square once, turned by the particle's velocity angles.
  bool AddParticle(CPParticle& particle) override;
  void Clear() override;

  std::vector<Quad> quads;  // one per particle, same order
};
