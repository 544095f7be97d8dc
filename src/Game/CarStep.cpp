// The car's driving step: run by the physics library at every step of the car's body.
#include <algorithm>
#include <cmath>

#include "Core/FrameValues.h"
#include "Core/Random.h"
#include "Core/Settings.h"
#include "Game/Car.h"
#include "Game/CarPhysics.h"
#include "Game/GameData.h"
#include "Game/ParticleSpawnDesc.h"
#include "Render/GameObject.h"
#include "Sound/Audio.h"

namespace {

constexpr D3DCOLOR kDebugLineColour = 0xFFFF00FF;
constexpr std::int32_t kFrontWheels = 2;
constexpr float kBoostForce = 80.0f;

D3DXVECTOR3 StepToVec(const PhysVec& v) { return D3DXVECTOR3(v.x, v.y, v.z); }
PhysVec StepToPhys(const D3DXVECTOR3& v) { return PhysVec{v.x, v.y, v.z, 0.0f}; }

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  D3DXVECTOR3 out;
  D3DXVec3Cross(&out, &a, &b);
  return out;
}
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return D3DXVec3Dot(&a, &b); }

float SafeLength(const D3DXVECTOR3& v) {
  const float square = Dot(v, v);
  return square < 1e-6f ? 0.0f : std::sqrt(square);
}
D3DXVECTOR3 StepNormalised(const D3DXVECTOR3& v) {
  const float length = SafeLength(v);
  return length > 0.0f ? v / length : D3DXVECTOR3(0, 0, 0);
}

// The quaternion of RotationX(x) x RotationY(y): first about x, then about y.
D3DXQUATERNION TurnXThenY(float x, float y) {
  D3DXMATRIX rx, ry, both;
  D3DXMatrixRotationX(&rx, x);
  D3DXMatrixRotationY(&ry, y);
  both = rx * ry;
  D3DXQUATERNION q;
  D3DXQuaternionRotationMatrix(&q, &both);
  return q;
}

void Turn(CPGameObject* part, const D3DXQUATERNION& q) {
  if (!part) return;
  part->SetOrientation(q);
  part->UpdateTransform();
}

}  // namespace

void CPCar::OnControllerStep(PhysController* controller, float dt) {
  CPPhysicsProfile* profile = PhysicsProfile();
  const double start = profile ? ProfileSeconds() : 0.0;
  Step(controller, dt);
  if (profile) profile->controllerSeconds += ProfileSeconds() - start;
}

void CPCar::Step(PhysController* controller, float dt) {
  if (!controller || !owner) return;
  body_ = controller->GetBody();
  if (!body_) return;
  const bool fullCrash = Difficulty() == 3;

  // 1. Sliding: full while braking, then falling off at 3 per second.
  sliding = brakeFlag ? slide : std::max(0.0f, sliding - 3.0f * dt);

  // 2. Pose and its inverse.
  const PhysTransform bodyPose = body_->GetPose();
  D3DXMatrixIdentity(&pose);
  for (int r = 0; r < 4; ++r) {
    pose.m[r][0] = bodyPose.row[r].x;
    pose.m[r][1] = bodyPose.row[r].y;
    pose.m[r][2] = bodyPose.row[r].z;
  }
  const D3DXVECTOR3 r0 = Row(0), r1 = Row(1), r2 = Row(2);
  bodyPosition_ = Row(3);
  D3DXMatrixIdentity(&worldToBody);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) worldToBody.m[r][c] = pose.m[c][r];
  }
  worldToBody._41 = -Dot(bodyPosition_, r0);
  worldToBody._42 = -Dot(bodyPosition_, r1);
  worldToBody._43 = -Dot(bodyPosition_, r2);

  // 3, 4. Contacts cleared, velocity and speed.
  for (bool& touching : wheelTouching) touching = false;
  const PhysVec bodyVelocity = body_->GetVelocity();
  velocity = D3DXVECTOR4(bodyVelocity.x, bodyVelocity.y, bodyVelocity.z, bodyVelocity.w);
  const D3DXVECTOR3 v = StepToVec(bodyVelocity);
  speed = SafeLength(v);

  // 5. Steering: reduced by speed unless sliding, reversed while spinning in a full slide.
  float k = 1.0f;
  if (sliding == 0.0f) k = 1.0f - std::min(0.025f * speed, 0.9f);
  float a = k * steering;
  // The reversal is the player's counter-steer; a computer car braking for a bend would steer
  // itself further into the spin and never come out.
  if (playerControlled && sliding == slide && std::fabs(body_->GetAngularMomentum().z) > 4.0f)
    a = -k * steering;
  D3DXVECTOR3 steer = std::sin(a) * r0 + std::cos(a) * r1;
  steer.z = 0.0f;
  steerDirection = StepNormalised(steer);

  // 6. Crash: the engine fades (difficulty 3) or stops.
  if (crashed) {
    engineForce = fullCrash ? (1.0f - dt) * engineForce : 0.0f;
    crashTimer += dt;
  }

  // 7-9. Wheels, their effects, and the drag along the long axis.
  D3DXVECTOR3 force(0, 0, 0), torque(0, 0, 0);
  for (std::int32_t i = 0; i < wheelCount; ++i) UpdateWheel(i, force, torque);
  for (std::int32_t i = 0; i < wheelCount; ++i) UpdateWheelEffects(i, dt, v);
  force += -0.5f * Dot(v, r1) * r1;

  // 10. Poses.
  CPGameObject* shown = bikePart_;
  CPGameObject* hidden = bike01Part_;
  stopPose = false;
  boostPose = false;
  if (stopFlag) {
    boostInput = 0.0f;
    lean += 2.0f * dt * (0.5f - lean);
    if (lean < 0.0f) {
      standDrag = 0.0f;
    } else {
      stopPose = true;
      std::swap(shown, hidden);
    }
  } else {
    lean += 2.0f * dt * (-0.5f * boostInput - lean);
    if (lean > 0.0f) {
      std::swap(shown, hidden);
    } else if (boostInput > 0.0f) {
      boostPose = true;
    }
  }
  bikeShown = shown == bikePart_;

  // 11. Animation angles.
  if (crashed && fullCrash) {
    yawAnimation -= 3.0f * dt * yawAnimation;
    tilt += 3.0f * dt * (targetTilt - tilt);
    bodySpin += SafeLength(v) * bodySpinRate * dt * 0.1f;
  } else {
    const float m = stopPose ? 1.0f : 2.0f;
    yawAnimation += dt * (-m * steering - yawAnimation);
  }

  // 12-14. The pose parts, the body part and the camera's lean.
  if (shown) shown->SetVisible(true);
  if (hidden) hidden->SetVisible(false);
  Turn(shown, TurnXThenY(lean, yawAnimation));
  Turn(bodyPart_, TurnXThenY(bodySpin, tilt));
  cameraLean = -std::fabs(lean);

  // 15. Boost along the forward direction, not flattened.
  D3DXVECTOR3 boost(0, 0, 0);
  if (boostPose) boost = StepNormalised(-r1) * (kBoostForce * accelFront * boostInput * dt);

  // 16. Stop-pose drag.
  D3DXVECTOR3 stopDrag(0, 0, 0);
  if (stopPose) {
    const float s = Dot(StepToVec(body_->GetVelocity()), r1);
    standDrag += 0.1f * dt * (2.0f * s - standDrag);
    stopDrag = -standDrag * r1;
  }

  // 17, 18.
  steeringYawOffset = (sliding > 0.0f ? -2.0f : -1.0f) * steering;
  controller->SetForce(StepToPhys(force + boost + stopDrag));
  controller->SetTorque(StepToPhys(torque));

  // 19, 20. Sounds, once per frame.
  soundTimer += dt;
  CPGameData* gameData = GetGameData();
  if (soundFrame != FrameNumber && gameData && gameData->levelStarted) DriveSounds();
}

void CPCar::DriveSounds() {
  if (brakeSound) {
    if (lean > 0.1f) {
      if (!brakeSound->IsPlaying()) brakeSound->Play(0, 0);
    } else if (brakeSound->IsPlaying()) {
      brakeSound->Stop();
    }
  }
  if (engineSound && !engineSound->IsPlaying()) engineSound->Play(0, kSoundPlayLooping);
  float pitch = std::min(0.25f * speed + 0.5f, 40.0f);
  if (lean > 0.1f) pitch *= 1.2f;
  enginePitch += (pitch - enginePitch) * FrameDeltaTime * 5.0f;
  if (engineSound) engineSound->SetFrequencyScale(enginePitch);

  // Far cars refresh their sound positions less often: every 0.02 s per unit of distance.
  float distance = 0.0f;
  if (CPGameObject* viewer = CarRaceView().ViewVehicle()) {
    const D3DXVECTOR3 d = viewer->position - owner->position;
    distance = D3DXVec3Length(&d);
  }
  if (0.02f * distance <= soundTimer) {
    if (CNAudio* audio = GetAudio()) {
      const D3DXVECTOR3 still(0, 0, 0);
      if (engineSound) audio->SetSoundPosition(engineSound.get(), owner->position, still);
      for (CNSound* sound : {skidSound.get(), brakeSound.get(), crashSound.get()}) {
        if (sound && sound->IsPlaying()) audio->SetSoundPosition(sound, owner->position, still);
      }
    }
    soundTimer = 0.0f;
  }
  soundFrame = FrameNumber;
}

void CPCar::UpdateWheel(std::int32_t i, D3DXVECTOR3& force, D3DXVECTOR3& torque) {
  PhysSensor* sensor = sensors[i];
  if (!sensor || !body_) return;
  const bool front = i < kFrontWheels;
  const float k = front ? springFront : springBack;
  const float c = damping;
  const float depth = sensor->GetHitDepth();
  if (depth <= 0.0f) return;  // in the air
  const D3DXVECTOR3 p = StepToVec(sensor->GetHitPoint());
  const D3DXVECTOR3 start = StepToVec(sensor->GetLineStart());
  D3DXVECTOR3 s;
  D3DXVec3TransformCoord(&s, &start, &pose);
  if (debugLines) CarRaceView().AddDebugLine(s, p, kDebugLineColour);
  wheelTouching[i] = true;

  D3DXVECTOR3 n = StepToVec(sensor->GetHitNormal());
  if (n.z < 0.0f) n = -n;
  const D3DXVECTOR3 r0 = Row(0), r1 = Row(1);
  const D3DXVECTOR3 r = s - bodyPosition_;

  // Spring and damper along the ground normal.
  const D3DXVECTOR3 spring = n * (depth * k);
  force += spring;
  torque += Cross(r, spring);
  const D3DXVECTOR3 w = StepToVec(body_->GetPointVelocity(StepToPhys(r)));
  const D3DXVECTOR3 damper = -c * Dot(w, n) * n;
  force += damper;
  torque += Cross(r, damper);

  const D3DXVECTOR3 q = p - bodyPosition_;
  const D3DXVECTOR3 vc = StepToVec(body_->GetPointVelocity(StepToPhys(q)));
  wheelForwardSpeed[i] = -Dot(vc, r1);

  // Grip: a constant force against the sideways sliding direction, whatever its speed.
  D3DXVECTOR3 vt = vc - Dot(vc, n) * n;
  if (front) {
    vt -= Dot(vt, steerDirection) * steerDirection;
  } else {
    vt -= Dot(vt, r1) * r1;
  }
  const D3DXVECTOR3 u = StepNormalised(vt);
  float g = front ? frictionFront : frictionBack;
  if (locked) g *= 0.1f;
  D3DXVECTOR3 grip = -g * u;
  if (!front && playerControlled) grip *= (1.0f - sliding);
  const D3DXVECTOR3 flatGrip(grip.x, grip.y, 0.0f);
  force += flatGrip;
  torque += Cross(q, flatGrip);

  if (!locked) {
    // Drive along the ground; only the throttle's sign counts, and slopes either way add to it.
    const D3DXVECTOR3 e = front ? StepNormalised(-steerDirection) : Cross(r0, n) + Dot(r0, n) * r0;
    const D3DXVECTOR3 flat = StepNormalised(D3DXVECTOR3(e.x, e.y, 0.0f));
    const float alpha = std::acos(std::clamp(Dot(StepNormalised(e), flat), -1.0f, 1.0f));
    float drive = 0.0f;
    // No drive beyond the top speed in the driven direction: the long-axis drag alone would let
    // a car gain speed until its grip can no longer hold it on any bend.
    const float forwardSpeed = -Dot(D3DXVECTOR3(velocity.x, velocity.y, velocity.z), r1);
    const bool atTopSpeed =
        engineForce > 0.0f ? forwardSpeed >= maxFrontSpeed : -forwardSpeed >= maxRearSpeed;
    if (engineForce != 0.0f && !atTopSpeed) {
      drive = (engineForce > 0.0f ? 1.0f : -1.0f) * (1.0f + 5.0f * alpha) *
              (engineForce > 0.0f ? accelFront : accelBack);
    }
    const D3DXVECTOR3 push = e * drive;
    force += push;
    torque += Cross(q, push);
  } else {
    // Locked cars are braked along their long axis.
    const D3DXVECTOR3 h = front ? -steerDirection : -r1;
    const D3DXVECTOR3 hold = h * (2.0f * Dot(vc, r1));
    force += hold;
    torque += Cross(q, hold * pitchInertion);
  }
}

void CPCar::UpdateWheelEffects(std::int32_t i, float dt, const D3DXVECTOR3& v) {
  // Braked back wheels stand still.
  if (i < kFrontWheels || !brakeFlag) {
    if (wheelTouching[i]) {
      wheelSpin[i] += dt * wheelForwardSpeed[i] / (0.5f * wheelRadius);
    } else {
      wheelSpin[i] -= dt * engineForce;
    }
  }

  if (wheelTouching[i] && Dot(v, v) > 80.0f && SettingDust != 0 && sliding > 0.0f && i >= 3) {
    if (CPGameObject* anchor = wheelVisuals_[2]) {
      const D3DXVECTOR3 o(anchor->worldMatrix._41, anchor->worldMatrix._42,
                          anchor->worldMatrix._43 - 0.2f);
      CPParticleSpawnDesc dust;
      dust.typeName = "pil_";
      dust.position = o;
      dust.acceleration = D3DXVECTOR3(0.0f, 0.0f, 0.5f);
      const float s = 0.4f + 0.2f * static_cast<float>(EngineRand()) / kEngineRandMax;
      dust.startSize = s;
      dust.sizeRate = 0.15f;
      dust.lifetime = 1.0f;
      dust.fades = true;
      if (FrameSpawnCount < kMaxFrameSpawnCount) {
        // Puffs are spaced by about their own size, twice as far apart for computer cars.
        const float m = playerControlled ? 1.0f : 2.0f;
        const float q = static_cast<float>(EngineRand()) / kEngineRandMax;
        const D3DXVECTOR3 gap = dustPoint[i] - o;
        if ((q + 1.0f) * 0.5f * m * s * s <= Dot(gap, gap)) {
          SpawnParticle(dust);
          dustPoint[i] = o;
          ++FrameSpawnCount;
        }
      }
    }
    if (skidSound && !skidSound->IsPlaying()) skidSound->Play(0, 0);
  } else if (sliding < 0.2f && skidSound && skidSound->IsPlaying()) {
    skidSound->Stop();
  }

  if (i == 0 || i == 2) {
    D3DXQUATERNION spin;
    D3DXMATRIX turn;
    D3DXMatrixRotationX(&turn, wheelSpin[i]);
    D3DXQuaternionRotationMatrix(&spin, &turn);
    for (CPGameObject* visual : {wheelVisuals_[i], wheelVisuals_[i + 1]}) {
      if (visual) visual->SetOrientation(spin);
    }
  }
}
