#pragma once
// Shots and effects: what the shot spawner starts at a point with a direction. A projectile is a
// textured band facing the camera from where it started to its moving head; it flies straight,
// expires after 20 units and, when its head crosses a vehicle, spawns its impact effect and damages
// what it hit. An effect shot emits particles once; a bonus shot drops a pickup model on the
// track for the vehicles' contacts.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/RefObject.h"
#include "Platform/Math/D3DMath.h"
#include "Render/GameObject.h"
#include "Render/Material.h"

class CNSound;

// The rotation that turns the model's forward axis (0, -1, 0) onto the direction. A zero direction
// gives identity; +y, where the turning axis vanishes, a half turn about z.
D3DXQUATERNION ShotOrientation(const D3DXVECTOR3& direction);
// A random direction within the cone of half-angle width around aim (unit): roll from
// EngineRand() first, then yaw. Aim along +y or -y turns by identity or a half turn about x.
D3DXVECTOR3 SpreadDirection(const D3DXVECTOR3& aim, float width);

class CPShot : public CPGameObject {
 public:
  explicit CPShot(std::string typeName);
  ~CPShot() override;

  // A started-ready copy of this type; null when this shot cannot be copied.
  virtual std::unique_ptr<CPShot> Clone() const = 0;
  // One frame; false once the shot is over.
  virtual bool Update() = 0;
  virtual const std::string& GetTypeName() const { return typeName; }
  // The last parameter is the sound, "name,mode": mode "2d" plays flat, any other in space;
  // "none" loads nothing.
  virtual bool Init(const std::vector<std::string>& parameters);
  // Value below 0 stands for the type's own. The owner's root (the shooter) is kept so that the
  // shot never hits it; the shooter speed is not used.
  virtual void Start(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startDirection,
                     float startValue, CPGameObject* owner, const float* shooterSpeed);

  // Current point of the shot (the game object's own position is left alone).
  D3DXVECTOR3 point{0, 0, 0};
  D3DXVECTOR3 direction{0, 0, 0};
  std::string typeName;
  // Shared between the copies of a type.
  std::shared_ptr<CNSound> sound;
  std::string soundName;
  float value = -1.0f;
  bool sound2D = false;
  // The root object of the shooter; skipped by the shot's hit tests.
  CPGameObject* shooter = nullptr;
};

// A projectile's band: four world-space corners, tail 0 and 3, head 1 and 2.
struct CPShotBand {
  struct Vertex {
    D3DXVECTOR3 position{0, 0, 0};
    float u = 0.0f;
    float v = 0.0f;
  };
  std::array<Vertex, 4> vertices;
  std::array<std::uint16_t, 6> indices{0, 1, 2, 0, 2, 3};
  CPRefPtr<CPMaterial> material;
};

class CPProjectile : public CPShot {
 public:
  static constexpr float kRange = 20.0f;
  static constexpr std::size_t kParameterCount = 9;

  explicit CPProjectile(std::string typeName);

  // Parameters: 0 "enemy" or friendly, 1 speed, 2 damage, 3 half-width, 4 texture, 5 effect,
  // 6 material layer, 7 impact type, 8 sound. Fewer than nine fail.
  bool Init(const std::vector<std::string>& parameters) override;
  std::unique_ptr<CPShot> Clone() const override;
  void Start(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startDirection, float startValue,
             CPGameObject* owner, const float* shooterSpeed) override;
  // Flies; a hit damages the hit owner with the head's point, the direction and the damage.
  bool Update() override;
  // 1 flying, 0 hit (hitOwner set, the impact spawned, the head not moved), -1 expired.
  int Fly(CPRefPtr<CPGameObject>& hitOwner);

  float flightSpeed = 0.0f;
  float damage = 0.0f;
  float travelled = 0.0f;
  std::string impactType;
  std::string textureName;
  std::string effectName;
  bool friendly = true;
  std::int32_t materialLayer = 0;
  D3DXVECTOR3 startPoint{0, 0, 0};
  float halfWidth = 0.0f;
  CPShotBand band;
  // Unit; across the path and the view.
  D3DXVECTOR3 bandNormal{0, 0, 1};

 protected:
  bool ReadParameters(const std::vector<std::string>& parameters);
  void UpdateBand(const D3DXVECTOR3& eye);

  std::vector<std::string> parameters_;
};

// A shell lobbed at its launch speed (the projectile's speed parameter): the start direction's
// first two components give its way across the ground and its third the launch elevation in
// radians, as the rocket launcher aims it. It falls under gravity and blows up on the first car
// its path crosses, or on its own once it has fallen kDropLimit below its launch height or flown
// kMaxFlightSeconds. Its band is a short trail behind the head.
class CPBallisticShot : public CPProjectile {
 public:
  static constexpr float kGravity = 9.8f;
  static constexpr float kDropLimit = 10.0f;
  static constexpr float kMaxFlightSeconds = 8.0f;
  static constexpr float kTrail = 1.5f;

  explicit CPBallisticShot(std::string typeName) : CPProjectile(std::move(typeName)) {}
  std::unique_ptr<CPShot> Clone() const override;
  void Start(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startDirection, float startValue,
             CPGameObject* owner, const float* shooterSpeed) override;
  bool Update() override;
  // As CPProjectile::Fly, along the arc.
  int Lob(CPRefPtr<CPGameObject>& hitOwner);

  D3DXVECTOR3 velocity{0, 0, 0};
  float launchHeight = 0.0f;
  float flightTime = 0.0f;
};

// Emits its particles around its direction when started and is over at its first update.
class CPEffectShot : public CPShot {
 public:
  static constexpr std::size_t kParameterCount = 5;
  // A broken count cannot flood the particles: more is refused.
  static constexpr std::int32_t kMaxCount = 256;
  // How far the particles stray from the direction, radians.
  static constexpr float kSpread = 0.6f;

  explicit CPEffectShot(std::string typeName) : CPShot(std::move(typeName)) {}
  // Parameters: particle type, count (0 to kMaxCount), speed, size, lifetime. No sound.
  bool Init(const std::vector<std::string>& parameters) override;
  std::unique_ptr<CPShot> Clone() const override;
  void Start(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startDirection, float startValue,
             CPGameObject* owner, const float* shooterSpeed) override;
  bool Update() override { return false; }

  std::string particleType;
  std::int32_t count = 0;
  float speed = 0.0f;
  float size = 0.0f;
  float lifetime = 0.0f;

 protected:
  void CopyEffectTo(CPEffectShot& copy) const;
};

// An effect that also hurts: every race car whose box comes within its reach of the start point
// (but the shooter's) takes its damage. Parameters: the effect's five, then reach and damage.
class CPBlastShot : public CPEffectShot {
 public:
  static constexpr std::size_t kParameterCount = CPEffectShot::kParameterCount + 2;

  explicit CPBlastShot(std::string typeName) : CPEffectShot(std::move(typeName)) {}
  bool Init(const std::vector<std::string>& parameters) override;
  std::unique_ptr<CPShot> Clone() const override;
  void Start(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startDirection, float startValue,
             CPGameObject* owner, const float* shooterSpeed) override;

  float reach = 0.0f;
  float damage = 0.0f;
};

// Puts a pickup model at its point and into the game data's bonus list.
class CPBonusShot : public CPShot {
 public:
  explicit CPBonusShot(std::string typeName) : CPShot(std::move(typeName)) {}
  // Parameter: the model's .rdf name. No sound.
  bool Init(const std::vector<std::string>& parameters) override;
  std::unique_ptr<CPShot> Clone() const override;
  void Start(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startDirection, float startValue,
             CPGameObject* owner, const float* shooterSpeed) override;
  bool Update() override { return false; }

  std::string modelName;
};
