// One race step of a vehicle: the destroyed state, the player's arrows and drift awards, crash
// debris, gloom, slow-down, engine heat, the inputs handed to the car, the timed release, and the
// respawn of a vehicle that left the track.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "Core/FrameValues.h"
#include "Core/Geometry/GeometryFunctions.h"
#include "Core/Random.h"
#include "Core/Settings.h"
#include "Game/Car.h"
#include "Game/CarPhysics.h"
#include "Game/ChaseCamera.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/LevelRenderLink.h"
#include "Game/ParticleSpawnDesc.h"
#include "Game/PhysicData.h"
#include "Game/Spline.h"
#include "Game/Vehicle.h"
#include "Script/ScriptManager.h"

namespace {

constexpr float kDestroyedDamage = 100.0f;
constexpr float kSmokeInterval = 0.5f;
constexpr float kDefeatFrom = 3.0f;
constexpr float kDefeatUntil = 20.0f;
constexpr float kDefeatSent = 666.0f;
constexpr float kArrowDeadAngle = 0.5235988f;
constexpr int kArrowLookBack = 4;
// A drift is counted in the player's car's 1/60 s steps: 30 steps (half a second) earn nothing,
// and every 6 steps are a tenth of a second of award.
constexpr std::int32_t kDriftStepsPerSecond = 60;
constexpr std::int32_t kDriftAwardSteps = 30;
constexpr std::int32_t kDriftStepsPerTenth = 6;
constexpr float kGloomSeconds = 15.0f;
constexpr float kSlowSeconds = 4.0f;
constexpr float kSlowEndSpeed = 10.0f;
constexpr float kHeatMessage = 0.8f;
constexpr float kReleaseSeconds = 4.0f;
constexpr float kStuckCheckSeconds = 2.0f;
constexpr float kRespawnClockMin = 0.2f;
constexpr float kTiltLimit = 1.4835299f;  // 85 degrees
constexpr float kCandidateClearance = 5.0f;
constexpr float kRespawnLift = 3.0f;
constexpr float kFirstSearchRadius = 40.0f;
constexpr float kSecondSearchRadius = 20.0f;
constexpr float kUpdatePi = std::numbers::pi_v<float>;

void SendUpdateCommand(const char* script, const char* command, const std::string& params) {
  if (CPScriptManager* scripts = CPScriptManager::Instance())
    scripts->SendCommandByName(script, command, params);
}

// Uniform in [0, 1].
float UpdateUnit() { return static_cast<float>(EngineRand()) / static_cast<float>(kEngineRandMax); }

float DegreesDraw() {
  return static_cast<float>(EngineRand() % 360) * std::numbers::pi_v<float> / 180.0f;
}

D3DXVECTOR3 Direction(float a, float c) {
  return D3DXVECTOR3(std::cos(a) * std::sin(c), std::sin(a) * std::sin(c), std::cos(c));
}

D3DXQUATERNION TurnAboutZ(float angle) {
  D3DXQUATERNION q;
  const D3DXVECTOR3 z(0, 0, 1);
  D3DXQuaternionRotationAxis(&q, &z, angle);
  return q;
}

void Show(CPGameObject& object, const char* part, bool visible) {
  if (CPRefPtr<CPGameObject> child = object.GetPart(part)) child->SetVisible(visible);
}

const CPBounds& RespawnBounds(const CPVehicle& vehicle) {
  return vehicle.modelName == "uaz" ? vehicle.collisionBounds : vehicle.visualBounds;
}

bool BoxesOverlap(const D3DXVECTOR3& a, const D3DXVECTOR3& halfA, const D3DXVECTOR3& b,
                  const D3DXVECTOR3& halfB) {
  return std::fabs(a.x - b.x) <= halfA.x + halfB.x && std::fabs(a.y - b.y) <= halfA.y + halfB.y &&
         std::fabs(a.z - b.z) <= halfA.z + halfB.z;
}

}  // namespace

void CPVehicle::Update(float dt) {
  CPLevel* level = GetLevel();
  CPCar* physicsCar = GetCar();
  const bool destroyed = damage >= kDestroyedDamage;

  if (destroyed && controlsLocked) {
    if (physicsCar) physicsCar->SetBrakeLights(true);
    Show(*this, "lflarerear", false);
    Show(*this, "rflarerear", false);
    SetVisible(true);
    if (!(flags & VEHICLE_TRAFFIC)) {
      smokeTimer += dt;
      if (smokeTimer >= kSmokeInterval) {
        CPParticleSpawnDesc smoke;
        smoke.typeName = "smoke3car";
        smoke.position = position;
        const float r1 = UpdateUnit(), r2 = UpdateUnit(), r3 = UpdateUnit();
        smoke.velocity = D3DXVECTOR3(1.7f * r1, 1.7f * r2, 3.0f + 0.4f * r3);
        smoke.acceleration = D3DXVECTOR3(0, 0, -1);
        smoke.startSize = 1000.0f;
        smoke.sizeRate = 1.0f;
        smoke.lifetime = 2.5f;
        smoke.fades = true;
        SpawnParticle(smoke);
        // What the frame ran past the puff counts toward the next: a wreck smokes as often at
        // any frame rate.
        smokeTimer = std::fmod(smokeTimer, kSmokeInterval);
      }
    }
    destroyedHandled = true;
  }

  if (destroyed && (flags & VEHICLE_PLAYER)) {
    if (!deathReported) {
      SendUpdateCommand("game_interface", "show_message", "proigrish!");
      SendUpdateCommand("jeep", "game_over", "");
      deathReported = true;
    }
    deathTimer += dt;
    if (deathTimer >= kDefeatFrom && deathTimer <= kDefeatUntil) {
      SendUpdateCommand("main", "defeat", "");
      deathTimer = kDefeatSent;
    }
  }

  if (destroyedHandled) return;

  if (playerDriven) UpdateArrowsAndDrift(dt);

  if (!controlsLocked) unlockedTime += dt;

  UpdateRoadLine();
  Respawn(false);

  if (physicsCar && physicsCar->crashed) {
    const D3DXVECTOR3 v(physicsCar->velocity.x, physicsCar->velocity.y, physicsCar->velocity.z);
    const float lengthSq = D3DXVec3LengthSq(&v);
    const float speed = lengthSq < 1e-6f ? 0.0f : std::sqrt(lengthSq);
    const float k = Difficulty() == 3 ? 2.0f : 1.0f;
    const float r1 = 2.0f * UpdateUnit() - 1.0f;
    const float r2 = 2.0f * UpdateUnit() - 1.0f;
    const D3DXVECTOR3 origin(position.x + r1, position.y + r2, position.z);
    SpawnDebris(origin, D3DXVECTOR3(v.x, v.y, std::fabs(v.z)),
                static_cast<std::int32_t>(speed * k * 0.1f));
  }

  if (respawnCooldown > 0.0f) respawnCooldown -= dt;

  if (gloomEffectOn) {
    gloomEffectTime += dt;
    if (gloomEffectTime >= kGloomSeconds) {
      gloomEffectOn = false;
      LevelRenderLink().SetMotionBlur(0.0f);
      LevelRenderLink().SetBlurAlpha(255);
      if (level) level->ReleaseExtraVehicles();
    }
  }

  if (inGloom) UpdateGloom(dt);

  if (slowed) {
    CPRefPtr<CPGameObject> left = GetPart("lflarerear");
    CPRefPtr<CPGameObject> right = GetPart("rflarerear");
    // A model without the left flare counts as showing it: the brake lights stay as they are.
    const bool leftHidden = left && !left->isVisible;
    if (physicsCar) physicsCar->SetBrakeLights(true);
    if (leftHidden) {
      left->SetVisible(false);
      if (right) right->SetVisible(false);
    }
    slowTime += dt;
    const D3DXVECTOR3 v = GetVelocity();
    if (slowTime >= kSlowSeconds || D3DXVec3Length(&v) < kSlowEndSpeed) {
      slowed = false;
      if (leftHidden && physicsCar) physicsCar->SetBrakeLights(false);
    }
  }

  const float heatBefore = engineHeat;
  if (std::fabs(throttle) > 0.0f)
    engineHeat = std::min(engineHeat + dt * engineInfo.heatingRate, 1.0f);
  else
    engineHeat = std::max(engineHeat - dt * engineInfo.coolingRate, 0.0f);
  if (heatBefore < kHeatMessage && engineHeat >= kHeatMessage)
    SendUpdateCommand("gamemenu", "engine_temp", "1");
  if (heatBefore >= kHeatMessage && engineHeat < kHeatMessage)
    SendUpdateCommand("gamemenu", "engine_temp", "0");
  UpdateNitroAndRepair(dt);

  if (physicsCar) physicsCar->SetControls(throttle, steering);

  OnContact();
  DropMines(dt);

  if (timedRelease) {
    releaseTimer += dt;
    if (releaseTimer > kReleaseSeconds) {
      LockControls(false);
      throttleBlocked = false;
      releaseTimer = 0.0f;
      timedRelease = false;
      if (physicsCar) {
        physicsCar->SetBrakeLights(true);
        physicsCar->SetBrakeLights(false);
      }
    }
  }
}

void CPVehicle::UpdateArrowsAndDrift(float dt) {
  CPLevel* level = GetLevel();
  std::int32_t arrow = 0;
  if (level && level->pathCursor) {
    const CPLine* line = level->pathCursor;
    for (int i = 0; i < kArrowLookBack && line; ++i)
      line = level->reversed ? line->next : line->prev;
    if (line) {
      const float ta = level->trackAngle;
      const D3DXVECTOR3 u(std::cos(ta), std::sin(ta), 0);
      const D3DXVECTOR3 v(std::cos(line->angle), std::sin(line->angle), 0);
      const float d = ClampedAcos(D3DXVec3Dot(&u, &v));
      if (std::fabs(d) > kArrowDeadAngle) arrow = u.x * v.y - v.x * u.y > 0.0f ? 1 : -1;
    }
  }

  const CPCar* physicsCar = GetCar();
  const bool drifting = physicsCar && physicsCar->sliding > 0.0f && physicsCar->steering != 0.0f;
  // The step's time, as whole steps: the player's car takes several steps in a long frame, and
  // sixty float additions of 1/60 fall short of a second.
  if (drifting) {
    if (dt > 0.0f) driftSteps += std::lround(std::min(dt, 3600.0f) * kDriftStepsPerSecond);
  } else {
    if (driftSteps > kDriftAwardSteps) {
      CPGameData* data = GetGameData();
      const double tenths = static_cast<double>(driftSteps / kDriftStepsPerTenth) / 10.0;
      char text[256];
      std::snprintf(text, sizeof text, "time,%s,%f",
                    data ? data->GetText("drift_time").c_str() : "", tenths);
      SendUpdateCommand("game_interface", "bonus_points2", text);
    }
    driftSteps = 0;
  }
  char value[16];
  std::snprintf(value, sizeof value, "%d", arrow);
  SendUpdateCommand("game_interface", "update_arrows", value);
}

void CPVehicle::UpdateGloom(float dt) {
  CPLevel* level = GetLevel();
  CPVehicle* player = level ? level->playerVehicle.Get() : nullptr;
  if (player && !player->inGloom) {
    SetVisible(false);
  } else {
    SetVisible(true);
    const bool viewedFromAPreset = level && this == level->viewVehicle && level->cameraMode != 0;
    if (SettingPSystems > 0 && !viewedFromAPreset) {
      // In float: the count is 2.4 per unit of the setting, whatever its size.
      const auto sparks =
          static_cast<std::int32_t>(60.0f * static_cast<float>(SettingPSystems) / 25.0f);
      const auto& c = box.corners;
      for (std::int32_t i = 0; i < sparks; ++i) {
        const float r1 = UpdateUnit(), r2 = UpdateUnit(), r3 = UpdateUnit(), r4 = UpdateUnit(),
                    r5 = UpdateUnit();
        const D3DXVECTOR3 near = c[6] + r1 * (c[2] - c[6]);
        const D3DXVECTOR3 far = c[7] + r2 * (c[3] - c[7]);
        CPParticleSpawnDesc spark;
        spark.typeName = "iskra3blue";
        spark.position = near + r3 * (far - near) + 0.5f * r4 * (c[0] - c[3]);
        spark.startSize = 0.2f;
        spark.sizeRate = 0.5f;
        spark.lifetime = 0.1f + 0.5f * r5;
        spark.fades = true;
        SpawnParticle(spark);
      }
    }
  }
  gloomTime += dt;
  if (gloomTime >= kGloomSeconds) {
    inGloom = false;
    if (!(flags & VEHICLE_PLAYER)) SetVisible(true);
  }
}

void CPVehicle::SpawnDebris(const D3DXVECTOR3& origin, const D3DXVECTOR3& baseVelocity,
                            std::int32_t count) {
  const std::int32_t room = std::max(kMaxFrameSpawnCount - FrameSpawnCount, 0);
  count = std::min(count, room);
  for (std::int32_t i = 0; i < count; ++i) {
    ++FrameSpawnCount;
    const float a = DegreesDraw();
    const float c = DegreesDraw();
    const D3DXVECTOR3 direction = Direction(a, c);
    CPParticleSpawnDesc piece;
    piece.typeName = "derbis";
    piece.position = origin;
    piece.velocity = (0.5f + 5.5f * UpdateUnit()) * direction + baseVelocity;
    piece.acceleration = UpdateUnit() * baseVelocity + D3DXVECTOR3(0, 0, -9.8f);
    piece.startSize = 0.05f + 0.1f * UpdateUnit();
    piece.lifetime = 1.0f;
    SpawnParticle(piece);
    if (i % 2 == 1) {
      CPParticleSpawnDesc dust;
      dust.typeName = "pil_";
      dust.position = origin;
      dust.velocity = (0.5f + 10.5f * UpdateUnit()) * direction + baseVelocity;
      dust.startSize = 1.0f + 0.4f * UpdateUnit();
      dust.sizeRate = 0.5f;
      dust.lifetime = 1.0f;
      dust.fades = true;
      SpawnParticle(dust);
    }
  }
}

void CPVehicle::Respawn(bool force) {
  CPLevel* level = GetLevel();
  CPCar* physicsCar = GetCar();
  const D3DXVECTOR4 v = GetOrientation();
  const bool falling = 1.5f * (v.x * v.x + v.y * v.y) < v.z * v.z && v.z < -5.0f;

  D3DXMATRIX turn;
  D3DXMatrixRotationQuaternion(&turn, &rotation);
  const D3DXVECTOR3 down(0, 0, -1);
  D3DXVECTOR3 u;
  D3DXVec3TransformNormal(&u, &down, &turn);
  D3DXVec3Normalize(&u, &u);
  const float t = -u.z;
  const float tilt = std::fabs(t) < 0.0001f ? 0.0f : std::acos(std::clamp(t, -1.0f, 1.0f));

  if (physicsCar && physicsCar->crashed) {
    const bool hard = Difficulty() == 3;
    if (physicsCar->crashTimer >= (hard ? 5.0f : 3.0f)) {
      physicsCar->OnCrash(false);
      if (hard) force = true;
    }
  }

  bool stuck = false;
  if (unlockedTime > kStuckCheckSeconds) {
    const D3DXVECTOR3 moved = position - previousPosition;
    stuck = D3DXVec3LengthSq(&moved) < 1.0f && !playerDriven && level &&
            level->respawnClock > kRespawnClockMin;
    previousPosition = position;
    unlockedTime = 0.0f;
  }

  if (controlsLocked || respawnCooldown > 0.0f) return;

  // Only once the body has asked for its ground: before that an empty buffer means nothing.
  const CPPhysicData* data = PhysicDataOf(this);
  const bool groundless = data && data->terrainQueried && data->terrain.count == 0;
  if (!(groundless || force || falling || stuck || std::fabs(tilt) > kTiltLimit)) return;

  const bool isView = level && level->viewVehicle == this;
  if (level) level->respawnClock = 0.0f;
  respawnCooldown = 1.0f;
  // The car put back has not drifted: the slide that ended off the road earns nothing, and the
  // handbrake still held after it starts a new drift.
  driftSteps = 0;
  if (isView) {
    fadeTime = 0.0f;
    fadeOutActive = true;
    fadeInActive = false;
  }

  CPSpline* path = level ? level->racePath.Get() : nullptr;
  if (!path) {
    RestartBody();
    return;
  }
  // Each car goes back to where it last was on the road, searching from its own line: from where
  // it came to rest, a car that ran wide or flew off would come back lines further on, and a
  // shared cursor would send it wherever the last search of any car ended.
  CPLine* cursor = roadLine;
  const D3DXVECTOR3 from = roadPlaceKnown ? roadPlace : position;
  const float turnBack = level->reversed ? kUpdatePi : 0.0f;
  float offset = kFirstSearchRadius;
  float heading = path->FindNearestPoint(from, offset, 0, cursor) + turnBack;
  CPCamera* camera = level->chaseCamera.Get();
  if (isView && camera) camera->SetHeading(heading);
  RestartBody();
  const CPLine* line = cursor;
  if (!line) return;

  // The point tried before the first candidate: sideways onto the line, at height 3.
  D3DXVECTOR3 previous = from;
  {
    D3DXMATRIX aboutZ;
    D3DXMatrixRotationZ(&aboutZ, heading + kUpdatePi / 2.0f);
    const D3DXVECTOR3 left(-1, 0, 0);
    D3DXVECTOR3 side;
    D3DXVec3TransformNormal(&side, &left, &aboutZ);
    previous += offset * side;
    previous.z = kRespawnLift;
  }
  const CPBounds& own = RespawnBounds(*this);
  CPVehicle* player = level->viewVehicle;
  auto rejects = [&](const CPVehicle& other, const D3DXVECTOR3& from,
                     const D3DXVECTOR3& candidate) {
    const CPBounds& theirs = RespawnBounds(other);
    return BoxesOverlap(from, own.halfSize, theirs.centre, theirs.halfSize) ||
           theirs.IntersectSphere(candidate, kCandidateClearance);
  };
  const D3DXVECTOR3 candidates[3] = {line->from, line->centre, line->to};
  D3DXVECTOR3 chosen = candidates[2];
  for (const D3DXVECTOR3& candidate : candidates) {
    bool rejected = false;
    for (const auto& other : level->vehicles) {
      if (!other || other.Get() == this) continue;
      if (rejects(*other, own.centre, candidate)) {
        rejected = true;
        break;
      }
    }
    if (!rejected && player && player != this) rejected = rejects(*player, previous, candidate);
    if (!rejected) {
      chosen = candidate;
      break;
    }
    previous = candidate;
  }

  SetPosition(chosen + D3DXVECTOR3(0, 0, kRespawnLift));

  offset = kSecondSearchRadius;
  heading = path->FindNearestPoint(position, offset, 0, cursor) + turnBack;
  if (isView && camera) camera->SetHeading(heading);
  SetOrientation(TurnAboutZ(heading + kUpdatePi / 2.0f));
  UpdateTransform();
  roadLine = cursor;
  roadPlace = position;
  roadPlaceKnown = true;
  if (playerDriven) level->pathCursor = cursor;
}

void CPVehicle::UpdateRoadLine() {
  CPLevel* level = GetLevel();
  CPSpline* path = level ? level->racePath.Get() : nullptr;
  if (!path || path->RingSize() == 0) return;
  // A car off the ground (over a gap, falling) keeps the line it left.
  const CPPhysicData* data = PhysicDataOf(this);
  if (data && data->terrainQueried && data->terrain.count == 0) return;
  CPLine* line = roadLine;
  float radius = kFirstSearchRadius;
  // The path's own cursor is the last search of the race's other users: left as it was.
  CPLine* shared = path->cursor;
  path->FindNearestPoint(position, radius, 0, line);
  path->cursor = shared;
  // A search that found no line near the car ends on the line it started from. Only a place
  // between the road's edges counts (any place near the path on a level without edges).
  const bool nearLine = line && (CPSpline::IsNearSquare(position, kFirstSearchRadius, line->from) ||
                                 CPSpline::IsNearSquare(position, kFirstSearchRadius, line->to));
  if (!nearLine) return;
  if (level->roadHalfWidth > 0.0f && std::fabs(radius) > level->roadHalfWidth) return;
  roadLine = line;
  roadPlace = position;
  roadPlaceKnown = true;
}
