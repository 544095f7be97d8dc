/*
 * Builds a race car from its XML description and keeps its inputs, lamps, sounds and crash state.
 * Setup reads the parameters first, because the wheel count and sensor sizes decide which line
 * sensors it then adds to the rigid body, and it asks for the controller last. SetControls only
 * stores a drive force and a steering value, using the pose and velocity to judge which way the
 * car moves. Crash handling depends on the difficulty: at 3 a crash also spins and tilts the car
 * and shuts out the driver. ForgetWorld drops the pointers into the physics world and ends the
 * sounds; the destructor goes through it too.
 */
#include "Game/Car.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "Core/Log.h"
#include "Core/Random.h"
#include "Files/FileReader.h"
#include "Game/CarPhysics.h"
#include "Game/NumberText.h"
#include "Game/PhysicData.h"
#include "Render/GameObject.h"
#include "Script/ScriptManager.h"
#include "Sound/Audio.h"

namespace {

// The child element at the path under the description's root; null when any step is missing.
const CPDescriptionElement* ElementAt(const CPDescriptionElement* root,
                                      std::initializer_list<const char*> path) {
  const CPDescriptionElement* element = root;
  for (const char* name : path) {
    if (!element) return nullptr;
    element = element->FirstChildElement(name);
  }
  return element;
}

// A number attribute in the "C" locale; false (and the value kept) when it is missing.
bool ReadNumber(const CPDescriptionElement* element, const char* name, float& value) {
  // A null element counts as a missing attribute, so callers may pass on the result of a failed
  // ElementAt unchecked.
  const char* text = element ? element->Attribute(name) : nullptr;
  if (!text) return false;
  value = TextToFloat(text);
  return true;
}

void Show(CPGameObject* part, bool visible) {
  if (part) part->SetVisible(visible);
}

// A lamp of two parts: the dark one shows while it is off, the lit one while it is on.
void ShowLamp(CPGameObject* dark, CPGameObject* lit, bool on) {
  Show(dark, !on);
  Show(lit, on);
}

CPGameObject* Descendant(CPGameObject* owner, const char* name) {
  return owner ? owner->FindObject(name).Get() : nullptr;
}

}  // namespace

CPCar::CPCar(CPGameObject* owner_) : owner(owner_) {
  D3DXMatrixIdentity(&pose);
  D3DXMatrixIdentity(&worldToBody);
  // Wheels that get no sensor in Setup keep this zero point.
  for (D3DXVECTOR3& point : dustPoint) point = D3DXVECTOR3(0, 0, 0);
}

CPCar::~CPCar() {
  ForgetWorld();
  // The physics may already be gone when the car is destroyed, so it is looked up first.
  if (CPPhysics* physics = CPPhysics::Instance()) physics->Unregister(this);
}

void CPCar::ForgetWorld() {
  // These pointers are only forgotten, not freed here. A second call finds everything null and
  // changes nothing.
  for (PhysSensor*& sensor : sensors) sensor = nullptr;
  controller_ = nullptr;
  body_ = nullptr;
  for (std::unique_ptr<CNSound>* sound : {&crashSound, &engineSound, &skidSound, &brakeSound}) {
    // A looping sound, such as the crash sound, is stopped before its object is destroyed.
    if (*sound && (*sound)->IsPlaying()) (*sound)->Stop();
    sound->reset();
  }
}

void CPCar::Setup(PhysSimulator* simulator, bool isPlayer) {
  soundTimer = standDrag = bodySpin = crashTimer = tilt = 0.0f;
  steeringYawOffset = cameraLean = yawAnimation = lean = 0.0f;
  crashed = stopPose = boostPose = locked = false;
  // Has to come before the loops below, which use the wheel count and the sensor sizes read here.
  // It also runs without an owner, where it returns at once.
  LoadParams(isPlayer);
  if (!owner) return;

  CPPhysicData* data = PhysicDataOf(owner);
  PhysRigidBody* body = data ? data->rigidBody : nullptr;
  for (std::int32_t i = 0; i < wheelCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "w%d", static_cast<int>(i));
    wheelParts[i] = owner->GetPart(name).Get();
    // The "w0", "w1" and following parts serve only as anchors whose positions place the sensors,
    // so they are hidden.
    Show(wheelParts[i], false);
  }
  for (std::int32_t i = 0; i < wheelCount; ++i) {
    // A missing wheel anchor gets no sensor: that wheel never touches the ground.
    if (!wheelParts[i] || !body) continue;
    // Even and odd wheels are shifted in opposite directions: with sensorX 0.2, wheel 0 at x 1.0
    // starts its sensor at 0.8 and wheel 1 at -1.0 starts at -0.8. The height comes from
    // sensorHeight, not from the part.
    const float side = (i % 2 == 0) ? 1.0f : -1.0f;
    const D3DXVECTOR3& p = wheelParts[i]->position;
    const PhysVec start{p.x - side * sensorX, p.y, sensorHeight, 0.0f};
    sensors[i] = body->AddSensor();
    if (!sensors[i]) {
      CPLog::Instance().Print(0, "CPCar: no sensor left for wheel %d of \"%s\"",
                              static_cast<int>(i), owner->GetName().c_str());
      continue;
    }
    // The line runs straight down from its start for sensorLength.
    sensors[i]->SetLine(start, PhysVec{0.0f, 0.0f, -sensorLength, 0.0f});
    dustPoint[i] = D3DXVECTOR3(start.x, start.y, 0.0f);
  }
  if (body) controller_ = body->AddController(this, 0);
  // A car without a controller still goes through the rest of Setup, so its lamps and parts are
  // found; HasControl then reports false.
  if (!controller_) {
    CPLog::Instance().Print(0, "CPCar: \"%s\" has no %s; the car is not driven",
                            owner->GetName().c_str(), body ? "controller" : "rigid body");
  }
  if (data) data->SetupBody();

  stopLight = owner->GetPart("stoplights").Get();
  stopLight2 = owner->GetPart("stoplights2").Get();
  backLight = owner->GetPart("backlights").Get();
  backLight2 = owner->GetPart("backlights2").Get();
  // Lamp parts may be null, as Show skips those. Both lamps start dark.
  ShowLamp(stopLight, stopLight2, false);
  ShowLamp(backLight, backLight2, false);

  bikePart_ = Descendant(owner, "bike");
  bike01Part_ = Descendant(owner, "bike01");
  bodyPart_ = Descendant(owner, "car2");
  const char* wheelVisualNames[4] = {"w0_", "w0_01", "w2_", "w2_01"};
  for (int i = 0; i < 4; ++i) wheelVisuals_[i] = Descendant(owner, wheelVisualNames[i]);
  // Matches bikeShown, whose initial value says that "bike" is the visible part.
  Show(bike01Part_, false);
  (void)simulator;
}

void CPCar::LoadParams(bool isPlayer) {
  // Each value that the description lacks keeps what the member already holds, which for a new car
  // is the default in the class.
  const CPDescriptionElement* root = owner ? owner->GetDescription().RootElement() : nullptr;
  if (!root) return;

  if (const CPDescriptionElement* wheels = ElementAt(root, {"physics", "geometry", "wheels"})) {
    float count = static_cast<float>(wheelCount);
    // The count is cut to a whole number and clamped while still a float, so a huge value cannot
    // overflow the integer: 6.9 gives 6, 12 gives 8 and -1 gives 0.
    if (ReadNumber(wheels, "count", count)) {
      // The per-wheel arrays hold eight wheels.
      wheelCount = static_cast<std::int32_t>(
          std::clamp(std::trunc(count), 0.0f, static_cast<float>(kMaxWheels)));
    }
    ReadNumber(wheels, "x", sensorX);
    ReadNumber(wheels, "y", sensorHeight);
    ReadNumber(wheels, "length", sensorLength);
    ReadNumber(wheels, "radius", wheelRadius);
    ReadNumber(wheels, "front_min_radius", frontMinRadius);
    ReadNumber(wheels, "back_min_radius", backMinRadius);
    if (const char* fixed = wheels->Attribute("fixed")) {
      std::string text(fixed);
      // Lower-casing lets "Min" and "MAX" match as well; any other text clears both flags. The
      // unsigned char matters because tolower is undefined for negative values.
      std::transform(text.begin(), text.end(), text.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      fixedMin = text == "min";
      fixedMax = text == "max";
    }
  }
  if (const CPDescriptionElement* physics = ElementAt(root, {"physics"})) {
    // Without the attribute the lines stay off.
    const char* debug = physics->Attribute("debug");
    debugLines = debug && std::string(debug) == "true";
  }
  if (const CPDescriptionElement* wheels = ElementAt(root, {"physics", "params", "wheels"})) {
    ReadNumber(wheels, "spring1", springFront);
    ReadNumber(wheels, "spring2", springBack);
    ReadNumber(wheels, "damping", damping);
  }
  if (const CPDescriptionElement* speedElement = ElementAt(root, {"physics", "params", "speed"})) {
    ReadNumber(speedElement, "max_front_speed", maxFrontSpeed);
    ReadNumber(speedElement, "max_rear_speed", maxRearSpeed);
    float angle = 0.0f;
    const CPDescriptionElement* camera = ElementAt(root, {"camera"});
    // The "jeep" script hears the player's camera and drive values; without a "camera" element
    // there is nothing whole to tell it.
    if (ReadNumber(speedElement, "angle", angle) && camera && isPlayer) {
      // Values start at zero because an absent attribute, or a missing "acceleration" element, is
      // still sent, as 0.00.
      float fovDiv = 0, accelFrontValue = 0, accelBackValue = 0, speedFront = 0, speedBack = 0;
      ReadNumber(camera, "fov_div", fovDiv);
      const CPDescriptionElement* acceleration =
          ElementAt(root, {"physics", "params", "acceleration"});
      ReadNumber(acceleration, "accel_front", accelFrontValue);
      ReadNumber(acceleration, "accel_back", accelBackValue);
      ReadNumber(acceleration, "speed_front", speedFront);
      ReadNumber(acceleration, "speed_back", speedBack);
      if (CPScriptManager* scripts = GetScriptManager()) {
        char text[160];
        // The script gets one comma-separated string with two decimals each, such as
        // "1.50,2.00,0.00,0.00", in the fixed order angle, fov_div, accel_front, accel_back.
        std::snprintf(text, sizeof text, "%.2f,%.2f,%.2f,%.2f", static_cast<double>(angle),
                      static_cast<double>(fovDiv), static_cast<double>(accelFrontValue),
                      static_cast<double>(accelBackValue));
        scripts->SendCommandByName("jeep", "set_car_params", text);
        std::snprintf(text, sizeof text, "%.2f,%.2f", static_cast<double>(speedFront),
                      static_cast<double>(speedBack));
        scripts->SendCommandByName("jeep", "set_car_params2", text);
      }
    }
  }
  if (const CPDescriptionElement* friction = ElementAt(root, {"physics", "params", "friction"})) {
    ReadNumber(friction, "front", frictionFront);
    ReadNumber(friction, "back", frictionBack);
    ReadNumber(friction, "slide", slide);
  }
  if (const CPDescriptionElement* acceleration =
          ElementAt(root, {"physics", "params", "acceleration"})) {
    // These three are the car's own handling values; the "accel_front" and "accel_back" read above
    // from the same element go only to the script.
    ReadNumber(acceleration, "front", accelFront);
    ReadNumber(acceleration, "back", accelBack);
    ReadNumber(acceleration, "brake", brake);
  }
  if (const CPDescriptionElement* inertion = ElementAt(root, {"physics", "params", "inertion"})) {
    ReadNumber(inertion, "yaw", yawInertion);
    ReadNumber(inertion, "pitch", pitchInertion);
  }
  if (const CPDescriptionElement* shadow = ElementAt(root, {"render", "shadow"})) {
    if (const char* name = shadow->Attribute("name")) shadowTexture = name;
  }
}

void CPCar::LoadSounds(const std::string& modelName, bool isPlayer) {
  // Set before the audio check, because SetControls and OnCrash need it even when there is no
  // sound.
  playerControlled = isPlayer;
  CNAudio* audio = GetAudio();
  // The four sounds then stay null, which is why their users test the pointer before playing or
  // stopping them.
  if (!audio) return;
  auto load = [&](const char* file) {
    std::unique_ptr<CNSound> sound;
    // A model's own sound is optional: only one that is there is tried, so its absence is not
    // reported as an unreadable file.
    if (!modelName.empty() && SUCCEEDED(CPFileReader("Data\\Sounds\\" + modelName + file).Load()))
      sound = audio->LoadSound(modelName + file, true, true);
    // Reached for an empty model name, a missing model file and a model file that fails to load
    // alike. For model "car1" the crash sound is sought as "car1slam.wav" and then as "slam.wav".
    if (!sound) sound = audio->LoadSound(file, true, true);
    return sound;
  };
  crashSound = load("slam.wav");
  engineSound = load("main.wav");
  skidSound = load("vizg.wav");
  brakeSound = load("stop.wav");
}

// The empty name skips the search for model files.
void CPCar::LoadPlainSounds(bool isPlayer) { LoadSounds(std::string(), isPlayer); }

void CPCar::SetControls(float throttle, float steeringInput) {
  // At difficulty 3 a crashed car takes no input; the force and steering stored before the crash
  // stay as they are.
  if (crashed && Difficulty() == 3) return;
  const D3DXVECTOR3 v(velocity.x, velocity.y, velocity.z);
  const D3DXVECTOR3 back = Row(1);
  // Positive while the body moves backwards.
  const float f = D3DXVec3Dot(&v, &back);
  if (throttle < 0.0f) {
    engineForce = throttle * accelBack;
    // A negative throttle while the car still rolls forwards is braking, so the reversing lamp is
    // left as it was until the car moves backwards.
    if (f > 0.0f) ShowLamp(backLight, backLight2, true);
  } else {
    engineForce = throttle * accelFront;
    ShowLamp(backLight, backLight2, false);
  }
  // Clamped before the pose rules below, so the doubling for stopPose can take the player's
  // steering up to 1.4, twice kMaxSteering.
  steering = std::clamp(steeringInput, -kMaxSteering, kMaxSteering);
  if (playerControlled) {
    if (boostPose) steering = 0.0f;
    if (stopPose) steering *= 2.0f;
  }
}

void CPCar::SetBrakeLights(bool on) {
  if (on != brakeFlag) ShowLamp(stopLight, stopLight2, on);
  brakeFlag = on;
}

// The lamp follows a change against the brake state, which this leaves as it is.
void CPCar::SetStopLights(bool on) {
  if (on != brakeFlag) ShowLamp(stopLight, stopLight2, on);
  stopFlag = on;
}

void CPCar::OnCrash(bool on) {
  // Only a change of state acts. A driver facing the wrong way may report a crash at every driving
  // step, and the repeats must not restart the timer, the spin or the sound.
  if (on && !crashed) {
    crashTimer = 0.0f;
    crashed = true;
    // At other difficulties a crash is just the flag and the timer, with no spin, tilt, message or
    // sound.
    if (Difficulty() != 3) return;
    const float side = (EngineRand() % 2 == 1) ? 1.0f : -1.0f;
    bodySpin = 0.0f;
    // The added 0.1 keeps the car turning even when the draw is 0; a draw of half kEngineRandMax
    // gives a rate of 0.6 to either side.
    bodySpinRate = (static_cast<float>(EngineRand()) / kEngineRandMax + 0.1f) * side;
    const float tiltSide = (EngineRand() % 2 == 1) ? 1.0f : -1.0f;
    constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2;
    targetTilt = tiltSide * kQuarterTurn;
    // A yaw animation under way decides the side of the fall and overrides the random choice, so
    // the car tips the way it already leans.
    if (yawAnimation != 0.0f) targetTilt = (yawAnimation > 0.0f ? 1.0f : -1.0f) * kQuarterTurn;
    if (playerControlled && !CarRaceView().RaceFinished()) {
      if (CPScriptManager* scripts = GetScriptManager())
        scripts->SendCommandByName("game_interface", "show_message", "carcrashed!");
    }
    // Loops until OnCrash(false) or ForgetWorld stops it.
    if (crashSound) crashSound->Play(0, kSoundPlayLooping);
  } else if (!on && crashed) {
    crashed = false;
    // Only the current angles are cleared; the spin rate and target tilt stay until the next crash
    // at difficulty 3 draws new ones.
    tilt = 0.0f;
    bodySpin = 0.0f;
    if (crashSound && crashSound->IsPlaying()) crashSound->Stop();
  }
}

void CPCar::ApplyImpulse(const D3DXVECTOR3& point, const D3DXVECTOR3& impulse) {
  CPPhysicData* data = owner ? PhysicDataOf(owner) : nullptr;
  if (!data || !data->rigidBody) return;
  // The body takes the impulse first and the point second, the reverse of this method's own order.
  data->rigidBody->ApplyImpulseAtPoint(PhysVec{impulse.x, impulse.y, impulse.z},
                                       PhysVec{point.x, point.y, point.z});
}
