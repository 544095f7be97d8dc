/*
 * Emits particles at a fixed interval on behalf of an owning game object. Update collects time
 * and, for each interval used up, damages the owner's script owner and calls Emit, which fills one
 * request per emitter, links them into a chain and hands the first to the manager. Emitter
 * descriptions are copied from the manager at construction, so it must have read them by then.
 */
#include "Render/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Core/FrameValues.h"
#include "Core/Random.h"
#include "Render/GameObject.h"

namespace {
constexpr float kDegreesToRadians = 0.017453292f;
}  // namespace

CPParticleSystem::CPParticleSystem(CPGameObject* owner_, const std::vector<std::string>& names_)
    : names(names_), owner(owner_) {
  CPParticlesManager* manager = CPParticlesManager::Instance;
  if (!manager) return;
  for (const std::string& name : names) {
    auto found = manager->emitters.find(name);
    if (found == manager->emitters.end()) continue;
    // A reference into the manager's table, so the unit-length direction is stored there too;
    // FillSpawnDesc takes the arc cosine of its z.
    D3DXVECTOR3& direction = found->second.direction;
    D3DXVec3Normalize(&direction, &direction);
    emitters.push_back(found->second);
  }
}

bool CPParticleSystem::Start() {
  accumulator = 0;
  age = 0;
  return CPKernelTask::Start();
}

void CPParticleSystem::Update() {
  const float entry = accumulator;
  // Burning deals damage at every emission: it counts the world's time, not the frame's.
  accumulator += WorldStep();
  const bool beforeHalf = lifetime * 0.5f > age;

  // A silent system without a positive interval: the loop would never end.
  std::int32_t emissions = 0;
  while (interval > 0 && accumulator > interval && emissions < kMaxEmissionsPerUpdate) {
    accumulator -= interval;
    age += interval;
    ++emissions;
    if (owner) {
      CPRefPtr<CPGameObject> scriptOwner = owner->GetScriptOwner();
      // Every emission reaches the script, also a harmless one.
      if (scriptOwner)
        scriptOwner->Damage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), damagePerEmission, {});
    }
    Emit();
    if (lifetime > 0 && age > lifetime) Stop();
  }

  if (beforeHalf && lifetime * 0.5f <= age && owner) {
    CPRefPtr<CPGameObject> scriptOwner = owner->GetScriptOwner();
    if (scriptOwner) scriptOwner->ApplyFireMaterial();
  }
  // Inside the loop age grew by whole intervals; the change in the remainder corrects it to the
  // real step. With interval 0.5, a remainder of 0.2 and a step of 0.9 give two emissions and
  // leave 0.1, so age gains 1.0 - 0.1 = 0.9.
  age += accumulator - entry;
  // After a capped burst the backlog is dropped rather than emitted over the next frames.
  if (emissions == kMaxEmissionsPerUpdate && accumulator > interval)
    accumulator = std::fmod(accumulator, interval);
}

void CPParticleSystem::Emit() {
  CPParticleSpawnDesc first;
  if (!emitters.empty()) FillSpawnDesc(emitters[0], true, first);
  CPParticleSpawnDesc* tail = &first;
  for (std::size_t i = 1; i < emitters.size(); ++i) {
    tail->next = BuildSpawnDesc(emitters[i], false);
    tail = tail->next;
  }
  if (CPParticlesManager* manager = CPParticlesManager::Instance) manager->Spawn(first);
}

CPParticleSpawnDesc* CPParticleSystem::BuildSpawnDesc(const CPEmitterDesc& emitter,
                                                      bool first) const {
  auto* request = new CPParticleSpawnDesc;
  FillSpawnDesc(emitter, first, *request);
  return request;
}

void CPParticleSystem::FillSpawnDesc(const CPEmitterDesc& emitter, bool first,
                                     CPParticleSpawnDesc& request) const {
  D3DXVECTOR3 offset;
  for (int axis = 0; axis < 3; ++axis) {
    const float j = emitter.jitter[axis];
    // A draw of 0 gives -j and one of 32767 gives +j.
    offset[axis] = static_cast<float>(EngineRand()) / 32767.0f * 2.0f * j - j;
  }

  D3DXMATRIX place;
  if (owner)
    place = owner->worldMatrix;
  else
    D3DXMatrixIdentity(&place);

  D3DXVECTOR3 position = offset;
  if (first) position += D3DXVECTOR3(place._41, place._42, place._43);

  const float yaw = static_cast<float>(EngineRand() % 360) * kDegreesToRadians;
  // rand() mod (spread / 2): a negative spread opens the cone the same way, and a cone narrower
  // than 2 degrees has no whole-degree tilt to draw from.
  const std::int64_t halfSpread = std::llabs(static_cast<std::int64_t>(emitter.spread)) / 2;
  float pitch = 0;
  // A spread of 30 gives a half of 15, so the tilt is 0 to 14 whole degrees; zero is kept out
  // because a remainder by it is undefined.
  if (halfSpread != 0) pitch = static_cast<float>(EngineRand() % halfSpread) * kDegreesToRadians;

  D3DXVECTOR3 velocity(std::sin(pitch) * std::cos(yaw), std::sin(pitch) * std::sin(yaw),
                       std::cos(pitch));
  velocity *= emitter.speed;

  // From +Z onto the emitter's axis.
  const D3DXVECTOR3& d = emitter.direction;
  // The cross product of +Z and d, about which +Z turns onto d: d = (1, 0, 0) gives (0, 1, 0) and
  // a quarter turn.
  const D3DXVECTOR3 axis(-d.y, d.x, 0);
  D3DXMATRIX turn;
  // Rounding can leave z slightly beyond 1, where acos would return NaN; hence the clamp.
  D3DXMatrixRotationAxis(&turn, &axis, std::acos(std::clamp(d.z, -1.0f, 1.0f)));
  const D3DXVECTOR4 homogeneous(velocity.x, velocity.y, velocity.z, 1);
  D3DXVECTOR4 turned;
  D3DXVec4Transform(&turned, &homogeneous, &turn);
  velocity = D3DXVECTOR3(turned.x, turned.y, turned.z);
  // Transformed as a direction, so the owner's translation stays out of the velocity, while a
  // scale in its matrix changes the speed.
  D3DXVec3TransformNormal(&velocity, &velocity, &place);

  request.typeName = emitter.particleType;
  request.position = position;
  request.velocity = velocity;
  request.acceleration = emitter.acceleration;
  request.startSize = emitter.startSize;
  request.sizeRate = emitter.sizeRate;
  request.lifetime = emitter.lifetime;
  request.fades = emitter.fades;
}

CPRefPtr<CPKernelTask> CPParticleSystem::CloneTask() {
  auto* copy = new CPParticleSystem(owner, names);
  copy->interval = interval;
  copy->lifetime = lifetime;
  copy->damagePerEmission = damagePerEmission;
  copy->names = names;
  // Replaces what the constructor looked up, so the clone matches this system even if the
  // manager's table has changed since.
  copy->emitters = emitters;
  copy->priority = kDefaultTaskPriority;
  return copy;
}

CPGameObjectVisual* CPParticleSystem::CloneVisual(CPGameObject* newOwner) {
  CPRefPtr<CPKernelTask> copy = CloneTask();
  auto* system = static_cast<CPParticleSystem*>(copy.Get());
  system->owner = newOwner;
  return system;
}
