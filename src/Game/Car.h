#pragma once
// The driving model of one race vehicle: its handling parameters from the vehicle's XML
// description, one downward line sensor per wheel on the vehicle's rigid body, and the controller
// whose driving step turns the sensor hits, the driver's inputs and the car's own state into one
// force and one torque per physics step. It also owns the crash state, the light parts and the
// car's four sounds, and publishes speed, velocity, sliding and a few camera values.

#include <cstdint>
#include <memory>
#include <string>

#include "Core/RefObject.h"
#include "Physics/Physics.h"
#include "Platform/Math/D3DMath.h"
#include "Sound/Sound.h"

class CPGameObject;

class CPCarBase : public CPRefObject {};

class CPCar : public CPCarBase, public PhysControllerHandler {
 public:
  static constexpr std::int32_t kMaxWheels = 8;
  static constexpr float kMaxSteering = 0.7f;

  explicit CPCar(CPGameObject* owner);
  ~CPCar() override;
  CPCar(const CPCar&) = delete;
  CPCar& operator=(const CPCar&) = delete;

  CP_OBJECT_SIZE(CPCar)
  std::string TypeName() const override { return "CPCar"; }

  // Parameters, wheel sensors, the controller, the body's mass and pose, the light parts. A car
  // whose body or pools are missing comes up without control.
  void Setup(PhysSimulator* simulator, bool isPlayer);
  // The description's handling keys; the player's car also tells the "jeep" script its camera and
  // drive values.
  void LoadParams(bool isPlayer);
  // The four sounds, each "<model><file>" when it exists, else the plain file.
  void LoadSounds(const std::string& modelName, bool isPlayer);
  void LoadPlainSounds(bool isPlayer);

  void SetControls(float throttle, float steering);
  void SetBrakeLights(bool on);
  void SetStopLights(bool on);
  void OnCrash(bool on);
  // At a world point, on the rigid body of the owner; nothing without one.
  void ApplyImpulse(const D3DXVECTOR3& point, const D3DXVECTOR3& impulse);

  // The driving step, at every physics step of the body.
  void OnControllerStep(PhysController* controller, float dt) override;
  void UpdateWheel(std::int32_t i, D3DXVECTOR3& force, D3DXVECTOR3& torque);
  void UpdateWheelEffects(std::int32_t i, float dt, const D3DXVECTOR3& v);

  // The world is gone: the sensors and the controller with it; the sounds stop and go.
  void ForgetWorld();

  CPGameObject* Owner() const { return owner; }
  bool HasControl() const { return controller_ != nullptr; }
  PhysController* Controller() const { return controller_; }
  PhysSensor* Sensor(std::int32_t i) const { return sensors[i]; }

  // --- State (names as the other parts of the game read them)
  float bodySpin = 0.0f;
  float bodySpinRate = 0.0f;
  bool crashed = false;
  float crashTimer = 0.0f;
  float targetTilt = 0.0f;
  float tilt = 0.0f;
  float steeringYawOffset = 0.0f;
  bool stopPose = false;
  bool boostPose = false;
  float standDrag = 0.0f;
  float cameraLean = 0.0f;
  float yawAnimation = 0.0f;
  float lean = 0.0f;
  PhysSensor* sensors[kMaxWheels] = {};
  std::string shadowTexture;
  bool playerControlled = false;
  float frontMinRadius = 0.0f;
  float backMinRadius = 0.0f;
  float accelFront = 100.0f;
  float accelBack = 100.0f;
  float yawInertion = 0.0f;
  float pitchInertion = 0.1f;
  bool fixedMin = false;
  bool fixedMax = false;
  bool stopFlag = false;
  bool brakeFlag = false;
  float brake = 100.0f;
  float sensorLength = 1.5f;
  float sensorX = 0.0f;
  float sensorHeight = 0.0f;
  CPGameObject* owner;
  D3DXVECTOR3 dustPoint[kMaxWheels];
  bool debugLines = false;
  float sliding = 0.0f;
  std::int32_t soundFrame = 0;
  std::unique_ptr<CNSound> crashSound;
  std::unique_ptr<CNSound> engineSound;
  std::unique_ptr<CNSound> skidSound;
  std::unique_ptr<CNSound> brakeSound;
  D3DXMATRIX pose;         // rows: the body's axes in world space, then its position
  D3DXMATRIX worldToBody;  // the inverse of pose
  float boostReserve = 100.0f;
  float boostInput = 0.0f;
  std::int32_t wheelCount = 4;
  float engineForce = 0.0f;
  float steering = 0.0f;
  float slide = 0.9f;
  D3DXVECTOR3 steerDirection{0, 0, 0};
  float speed = 0.0f;
  float wheelRadius = 0.5f;
  float springFront = 140.0f;
  float springBack = 150.0f;
  float damping = 150.0f;
  float maxFrontSpeed = 30.0f;
  float maxRearSpeed = 15.0f;
  float frictionFront = 100.0f;
  float frictionBack = 240.0f;
  D3DXVECTOR4 velocity{0, 0, 0, 0};
  CPGameObject* stopLight = nullptr;
  CPGameObject* stopLight2 = nullptr;
  CPGameObject* backLight = nullptr;
  CPGameObject* backLight2 = nullptr;
  bool locked = false;
  float soundTimer = 0.0f;
  float enginePitch = 0.0f;
  float wheelSpin[kMaxWheels] = {};
  float wheelForwardSpeed[kMaxWheels] = {};
  bool wheelTouching[kMaxWheels] = {};
  // Not counted: the car may outlive its vehicle and never touches the parts after it.
  CPGameObject* wheelParts[kMaxWheels] = {};
  // Which pose part the last step showed: "bike" (true) or "bike01"; the ghost recorder reads it.
  bool bikeShown = true;

 private:
  void Step(PhysController* controller, float dt);
  D3DXVECTOR3 Row(int i) const { return D3DXVECTOR3(pose.m[i][0], pose.m[i][1], pose.m[i][2]); }
  void DriveSounds();

  PhysRigidBody* body_ = nullptr;  // the body of the current step
  PhysController* controller_ = nullptr;
  D3DXVECTOR3 bodyPosition_{0, 0, 0};
  // Parts the step animates, found once at set-up.
  CPGameObject* bikePart_ = nullptr;
  CPGameObject* bike01Part_ = nullptr;
  CPGameObject* bodyPart_ = nullptr;
  CPGameObject* wheelVisuals_[4] = {};  // "w0_", "w0_01", "w2_", "w2_01"
};
