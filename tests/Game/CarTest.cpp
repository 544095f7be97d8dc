// The car: its parameters from the vehicle's description, the "jeep" commands, the controls, the
// light switches and the crash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "CarPhysicsTestSupport.h"
#include "Script/LuaScript.h"
#include "Script/ScriptManager.h"

namespace {

using car_test::CarWorldFixture;

// A car set up on a vehicle without a world, with the "jeep" and "game_interface" scripts
// listening.
class CarTest : public CarWorldFixture {
 protected:
  // Registration order fixes the index that Received takes: 0 is "jeep", 1 is "game_interface".
  void SetUp() override {
    CarWorldFixture::SetUp();
    for (const char* name : {"jeep", "game_interface"}) {
      auto script = std::make_unique<CPLuaScript>();
      script->SetName(name);
      script->running = true;
      // The manager gets the raw pointer before the move below, which leaves the local script
      // null. The script object itself stays where it is, so the registered pointer remains valid
      // once the listeners vector owns it.
      scripts.RegisterScript(script.get(), {});
      listeners.push_back(std::move(script));
    }
  }
  // The cars were built on vehicles made through the base fixture, so they are destroyed before
  // its teardown runs.
  void TearDown() override {
    cars.clear();
    CarWorldFixture::TearDown();
  }

  // Sets up a car with a null world, so only the description, flags, lights and commands are in
  // play. The pointer returned is owned by the cars vector and lasts until TearDown; further calls
  // may grow the vector without moving the car.
  CPCar* Car(const char* description, bool isPlayer) {
    CPGameObject* vehicle = MakeVehicle("car", {0, 0, 1}, description);
    cars.push_back(std::make_unique<CPCar>(vehicle));
    cars.back()->Setup(nullptr, isPlayer);
    cars.back()->playerControlled = isPlayer;
    return cars.back().get();
  }
  // Takes no bounds check: the index must be 0 or 1. Commands from several cars add up in one
  // queue, so tests that check each case by itself drain it first.
  std::vector<CPScriptCommand> Received(int listener) const {
    return listeners[listener]->PendingInOrder();
  }
  // Follows the part pointer unchecked, so the named part must exist on the vehicle.
  bool Visible(CPCar* car, const char* part) { return car->Owner()->GetPart(part)->isVisible; }

  // The manager queues "release_all" on its scripts when it goes, so they outlive it.
  std::vector<std::unique_ptr<CPLuaScript>> listeners;
  // Members are destroyed in reverse order of declaration, so this has to stay below the listeners
  // for its destructor to find the scripts alive.
  CPScriptManager scripts;
  std::vector<std::unique_ptr<CPCar>> cars;
};

TEST_F(CarTest, ADescriptionWithoutPhysicsKeepsEveryDefault) {
  CPCar* car = Car("<car><camera fov_div=\"3\"/></car>", true);
  EXPECT_EQ(car->wheelCount, 4);
  EXPECT_FLOAT_EQ(car->sensorLength, 1.5f);
  EXPECT_FLOAT_EQ(car->wheelRadius, 0.5f);
  EXPECT_FLOAT_EQ(car->springFront, 140.0f);
  EXPECT_FLOAT_EQ(car->springBack, 150.0f);
  EXPECT_FLOAT_EQ(car->damping, 150.0f);
  EXPECT_FLOAT_EQ(car->frictionFront, 100.0f);
  EXPECT_FLOAT_EQ(car->frictionBack, 240.0f);
  EXPECT_FLOAT_EQ(car->slide, 0.9f);
  EXPECT_FLOAT_EQ(car->accelFront, 100.0f);
  EXPECT_FLOAT_EQ(car->accelBack, 100.0f);
  EXPECT_FLOAT_EQ(car->pitchInertion, 0.1f);
  EXPECT_FALSE(car->debugLines);
  EXPECT_TRUE(car->shadowTexture.empty());
  // The car is the player's and has a camera, but there is no speed "angle", so the jeep script
  // hears nothing.
  EXPECT_TRUE(Received(0).empty());
}

TEST_F(CarTest, EveryKeyOfAFullDescriptionIsRead) {
  // The values differ from the defaults checked in the test above, often by only 1 (spring1 is 141
  // against 140), so a key that was skipped, or read into its neighbour, shows up as a wrong
  // number.
  CPCar* car = Car(R"(<car>
    <physics debug="true">
      <geometry><wheels count="6" x="0.25" y="0.4" length="1.25" radius="0.45" width="0.3"
                        front_min_radius="3" back_min_radius="4" fixed="MAX"/></geometry>
      <params>
        <wheels spring1="141" spring2="151" damping="152"/>
        <speed max_front_speed="31" max_rear_speed="16"/>
        <acceleration front="101" back="102" brake="103"/>
        <friction front="104" back="241" slide="0.75"/>
        <inertion yaw="0.5" pitch="0.2"/>
      </params>
    </physics>
    <render><shadow name="carshadow.tga"/></render>
  </car>)",
                   false);
  EXPECT_EQ(car->wheelCount, 6);
  EXPECT_FLOAT_EQ(car->sensorX, 0.25f);
  EXPECT_FLOAT_EQ(car->sensorHeight, 0.4f);
  EXPECT_FLOAT_EQ(car->sensorLength, 1.25f);
  EXPECT_FLOAT_EQ(car->wheelRadius, 0.45f);
  EXPECT_FLOAT_EQ(car->frontMinRadius, 3.0f);
  EXPECT_FLOAT_EQ(car->backMinRadius, 4.0f);
  EXPECT_FALSE(car->fixedMin);
  EXPECT_TRUE(car->fixedMax);  // "MAX" is lower-cased first
  EXPECT_TRUE(car->debugLines);
  EXPECT_FLOAT_EQ(car->springFront, 141.0f);
  EXPECT_FLOAT_EQ(car->springBack, 151.0f);
  EXPECT_FLOAT_EQ(car->damping, 152.0f);
  EXPECT_FLOAT_EQ(car->maxFrontSpeed, 31.0f);
  EXPECT_FLOAT_EQ(car->maxRearSpeed, 16.0f);
  EXPECT_FLOAT_EQ(car->accelFront, 101.0f);
  EXPECT_FLOAT_EQ(car->accelBack, 102.0f);
  EXPECT_FLOAT_EQ(car->brake, 103.0f);
  EXPECT_FLOAT_EQ(car->frictionFront, 104.0f);
  EXPECT_FLOAT_EQ(car->frictionBack, 241.0f);
  EXPECT_FLOAT_EQ(car->slide, 0.75f);
  EXPECT_FLOAT_EQ(car->yawInertion, 0.5f);
  EXPECT_FLOAT_EQ(car->pitchInertion, 0.2f);
  EXPECT_EQ(car->shadowTexture, "carshadow.tga");
}

// The count is cut to a whole number and held to 0..8: "12" gives 8, "-3" gives 0 and "2.9" gives
// 2. The words ignore case but must match whole, so "Min" and "True" count, while "mine" and "true
// " with its trailing space do not.
TEST_F(CarTest, OddValuesOfCountFixedAndDebugReadSafely) {
  struct Case {
    const char* wheels;
    const char* physicsAttributes;
    std::int32_t count;
    bool fixedMin, debug;
  };
  const Case cases[] = {
      {"count=\"12\" fixed=\"Min\"", "debug=\"True\"", 8, true, false},
      {"count=\"-3\" fixed=\"mine\"", "", 0, false, false},
      {"count=\"2.9\"", "debug=\"true \"", 2, false, false},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("<car><physics ") + c.physicsAttributes +
                             "><geometry><wheels " + c.wheels + "/></geometry></physics></car>";
    CPCar* car = Car(text.c_str(), false);
    EXPECT_EQ(car->wheelCount, c.count) << c.wheels;
    EXPECT_EQ(car->fixedMin, c.fixedMin) << c.wheels;
    EXPECT_FALSE(car->fixedMax) << c.wheels;
    EXPECT_EQ(car->debugLines, c.debug) << c.physicsAttributes;
  }
}

// The first command carries angle, fov_div, accel_front and accel_back, the second speed_front and
// speed_back, each as text with two decimals. A player's car sends both or neither; the "angle"
// and the "camera" element are both needed.
TEST_F(CarTest, ThePlayersDescriptionTellsTheJeepScriptItsCameraAndDriveValues) {
  const char* full = R"(<car><camera fov_div="1.5"/>
    <physics><params><speed angle="0.3"/>
      <acceleration accel_front="12.345" accel_back="7" speed_front="40" speed_back="-10"/>
    </params></physics></car>)";
  struct Case {
    const char* description;
    bool isPlayer;
    std::vector<CPScriptCommand> expected;
  };
  const Case cases[] = {
      {full,
       true,
       {{"set_car_params", {"0.30", "1.50", "12.35", "7.00"}},
        {"set_car_params2", {"40.00", "-10.00"}}}},
      {full, false, {}},  // computer cars never send
      // The player's "angle" without a "camera" element: nothing whole to send.
      {"<car><physics><params><speed angle=\"0.3\"/></params></physics></car>", true, {}},
      // No "angle": nothing.
      {"<car><camera fov_div=\"1\"/><physics><params><speed/></params></physics></car>", true, {}},
  };
  for (const Case& c : cases) {
    // Empties the queue left by the previous case, because the comparison below is for the exact
    // list of commands.
    while (listeners[0]->SetNextCommand()) {}
    Car(c.description, c.isPlayer);
    std::vector<CPScriptCommand> received = Received(0);
    EXPECT_EQ(received, c.expected) << c.description << " player " << c.isPlayer;
  }
}

// The force is the throttle times 100 for this description, so -0.5 gives -50. Steering is clamped
// to 0.7 either way, and the player's stop pose then doubles it: 0.9 becomes 0.7 and then 1.4,
// past the clamp. The reversing lights need both a negative throttle and a car already moving
// backwards.
TEST_F(CarTest, ControlsSetTheEngineForceTheClampedSteeringAndTheReversingLights) {
  struct Case {
    float throttle, steering;
    float backwardSpeed;  // along r1: positive while moving backwards
    bool player, stopPose, boostPose;
    float engineForce, steeringStored;
    bool backLight, backLight2;
  };
  const Case cases[] = {
      {1.0f, 1.0f, 0, false, false, false, 100.0f, 0.7f, true, false},
      {0.0f, -2.0f, 0, false, false, false, 0.0f, -0.7f, true, false},    // 0 counts as forward
      {-0.5f, 0.2f, 3, false, false, false, -50.0f, 0.2f, false, true},   // reversing lights
      {-0.5f, 0.2f, -3, false, false, false, -50.0f, 0.2f, true, false},  // still rolling forward
      {0.3f, 0.5f, 0, true, true, false, 30.0f, 1.0f, true, false},       // doubled after clamp
      {0.3f, 0.9f, 0, true, true, false, 30.0f, 1.4f, true, false},
      {0.3f, 0.5f, 0, false, true, false, 30.0f, 0.5f, true, false},  // the player's only
      {0.3f, 0.5f, 0, true, false, true, 30.0f, 0.0f, true, false},   // boost: no steering
  };
  for (const Case& c : cases) {
    CPCar* car = Car(car_test::kCarDescription, c.player);
    // Backward motion is positive y here, so the unturned vehicle's forward is -y.
    car->velocity = D3DXVECTOR4(0, c.backwardSpeed, 0, 0);
    car->stopPose = c.stopPose;
    car->boostPose = c.boostPose;
    car->SetControls(c.throttle, c.steering);
    EXPECT_FLOAT_EQ(car->engineForce, c.engineForce) << c.throttle << " " << c.steering;
    EXPECT_FLOAT_EQ(car->steering, c.steeringStored) << c.throttle << " " << c.steering;
    EXPECT_EQ(Visible(car, "backlights"), c.backLight) << c.throttle << " " << c.backwardSpeed;
    EXPECT_EQ(Visible(car, "backlights2"), c.backLight2) << c.throttle << " " << c.backwardSpeed;
  }
}

TEST_F(CarTest, ACrashedCarAtDifficultyThreeIgnoresItsControls) {
  // SettingCamSpeed holds the difficulty that the crash code looks at.
  SettingCamSpeed = 3;
  CPCar* car = Car(car_test::kCarDescription, false);
  car->SetControls(1.0f, 0.5f);
  car->OnCrash(true);
  car->SetControls(-1.0f, -0.5f);
  EXPECT_FLOAT_EQ(car->engineForce, 100.0f);
  EXPECT_FLOAT_EQ(car->steering, 0.5f);
  // The car is still crashed; lowering the difficulty alone gives the controls back, so the lock
  // needs both conditions at the moment of the call.
  SettingCamSpeed = 2;
  car->SetControls(-1.0f, -0.5f);
  EXPECT_FLOAT_EQ(car->engineForce, -100.0f);
}

TEST_F(CarTest, BrakeAndStopLightsSwapOnlyOnAChangeOfTheBrakeFlag) {
  CPCar* car = Car(car_test::kCarDescription, false);
  // Reads the parts afresh on each call, so every comparison sees the current state.
  auto lights = [&] { return std::pair{Visible(car, "stoplights"), Visible(car, "stoplights2")}; };
  EXPECT_EQ(lights(), std::pair(true, false));
  car->SetBrakeLights(true);
  EXPECT_EQ(lights(), std::pair(false, true));
  // Already braking: the stop lights swap nothing and leave the brake flag.
  car->Owner()->GetPart("stoplights")->SetVisible(true);
  // With "stoplights" shown by hand both parts are visible, a state no swap leaves behind. Had
  // this call swapped them, the pair would read (false, true).
  car->SetStopLights(true);
  EXPECT_EQ(lights(), std::pair(true, true));
  EXPECT_TRUE(car->stopFlag);
  EXPECT_TRUE(car->brakeFlag);
  car->SetBrakeLights(false);
  EXPECT_EQ(lights(), std::pair(true, false));
  // The brake flag is now false, so this time the same call does swap. It decides by the brake
  // flag but does not set it, as the check after it shows.
  car->SetStopLights(true);
  EXPECT_EQ(lights(), std::pair(false, true));
  EXPECT_FALSE(car->brakeFlag);
  // Missing light parts are skipped.
  CPCar* bare = Car("<car/>", false);
  // Clears all four light pointers, so the brake call and the reversing throttle below each meet
  // null parts.
  bare->stopLight = bare->stopLight2 = bare->backLight = bare->backLight2 = nullptr;
  bare->SetBrakeLights(true);
  bare->SetControls(-1, 0);
  EXPECT_TRUE(bare->brakeFlag);
}

// The expected tumble is worked out by replaying the engine's random sequence from the same seed,
// so both the number and the order of draws in OnCrash are part of what is tested.
TEST_F(CarTest, ACrashAtDifficultyThreeDrawsItsTumbleAndTellsThePlayer) {
  constexpr float kQuarter = std::numbers::pi_v<float> / 2;
  struct Case {
    std::uint32_t seed;
    float yawAnimation;
    bool player;
  };
  const Case cases[] = {{1, 0.0f, true}, {7, 0.0f, false}, {99, -0.2f, true}, {5, 0.3f, false}};
  SettingCamSpeed = 3;
  for (const Case& c : cases) {
    while (listeners[1]->SetNextCommand()) {}
    // The three draws, in order: spin side, spin rate, tilt side.
    EngineSrand(c.seed);
    // Declarators in one declaration are initialised left to right, so the three calls match the
    // order of the draws.
    const int side = EngineRand(), rate = EngineRand(), tilt = EngineRand();
    // An odd side draw spins positive, an even one negative. The added 0.1 keeps the rate off
    // zero: a rate draw of 0 still gives 0.1, and 32767 gives 1.1.
    const float expectedRate = (rate / 32767.0f + 0.1f) * (side % 2 == 1 ? 1.0f : -1.0f);
    float expectedTilt = (tilt % 2 == 1 ? 1.0f : -1.0f) * kQuarter;
    // A yaw animation under way picks the tilt side by its sign, so -0.2 gives minus a quarter
    // turn whatever was drawn. The tilt number is drawn all the same.
    if (c.yawAnimation != 0.0f) expectedTilt = (c.yawAnimation > 0 ? 1.0f : -1.0f) * kQuarter;
    // The fourth number of the sequence; getting it again after OnCrash proves that exactly three
    // were used.
    const int next = EngineRand();

    CPCar* car = Car(car_test::kCarDescription, c.player);
    car->yawAnimation = c.yawAnimation;
    // Non-zero starting values, so that the resets to 0 can be seen.
    car->crashTimer = 5.0f;
    car->bodySpin = 2.0f;
    // Seeded again only after the car is made, so that numbers drawn during its setup could not
    // shift the sequence.
    EngineSrand(c.seed);
    car->OnCrash(true);
    EXPECT_TRUE(car->crashed);
    EXPECT_FLOAT_EQ(car->crashTimer, 0.0f);
    EXPECT_FLOAT_EQ(car->bodySpin, 0.0f);
    EXPECT_FLOAT_EQ(car->bodySpinRate, expectedRate) << c.seed;
    EXPECT_FLOAT_EQ(car->targetTilt, expectedTilt) << c.seed;
    EXPECT_EQ(EngineRand(), next) << "always three draws";
    const std::vector<CPScriptCommand> shown = {{"show_message", {"carcrashed!"}}};
    EXPECT_EQ(Received(1), c.player ? shown : std::vector<CPScriptCommand>{});

    // A second crash restarts nothing; the end clears the tumble.
    car->crashTimer = 1.5f;
    car->OnCrash(true);
    EXPECT_FLOAT_EQ(car->crashTimer, 1.5f);
    car->tilt = 1.0f;
    car->OnCrash(false);
    EXPECT_FALSE(car->crashed);
    EXPECT_FLOAT_EQ(car->tilt, 0.0f);
    car->OnCrash(false);
  }
}

TEST_F(CarTest, ACrashBelowDifficultyThreeDrawsNothingAndSaysNothing) {
  SettingCamSpeed = 2;
  CPCar* car = Car(car_test::kCarDescription, true);
  EngineSrand(3);
  // If OnCrash drew even one number, the draw after it would be the second of the sequence and not
  // this one.
  const int first = EngineRand();
  EngineSrand(3);
  car->OnCrash(true);
  EXPECT_TRUE(car->crashed);
  EXPECT_EQ(EngineRand(), first);
  EXPECT_TRUE(Received(1).empty());
}

}  // namespace

namespace {

// The demo tree's car descriptions give the demo cars the demo handling and blob shadow; the
// three opponents differ in pull, so they spread out over a race; the player's car tells the jeep
// script its steering angle.
TEST_F(CarTest, TheDemoCarsReadTheirHandlingFromTheDemoTree) {
  // The variable must be set in the environment; without it the test fails rather than being
  // skipped.
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::pair<const char*, float> cars[] = {{"democar.xml", 100.0f},
                                                {"subaru1.xml", 106.0f},
                                                {"subaru2.xml", 100.0f},
                                                {"subaru3.xml", 94.0f}};
  for (const auto& [name, pull] : cars) {
    std::ifstream file(std::string(source) + "/demo/Data/Descriptions/" + name);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened raises nothing here and leaves the text empty.
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // Every car is set up as the player's and the queue is not drained between them, so the two
    // commands counted after the loop must come from a single description.
    CPCar* car = Car(text.c_str(), true);
    EXPECT_EQ(car->wheelCount, 4) << name;
    EXPECT_FLOAT_EQ(car->sensorLength, 1.5f) << name;
    EXPECT_FLOAT_EQ(car->wheelRadius, 0.5f) << name;
    EXPECT_FLOAT_EQ(car->springFront, 140.0f) << name;
    EXPECT_FLOAT_EQ(car->damping, 150.0f) << name;
    EXPECT_FLOAT_EQ(car->accelFront, pull) << name;
    EXPECT_FLOAT_EQ(car->frictionBack, 240.0f) << name;
    // Many of the numbers above equal the defaults, but the default shadow name is empty, so this
    // check shows that the file was really read.
    EXPECT_EQ(car->shadowTexture, "carshadow.tga") << name;
  }
  // Only democar.xml has a speed angle.
  const std::vector<CPScriptCommand> heard = Received(0);
  // An assertion, not an expectation, because the lines below index into the list.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].name, "set_car_params");
  ASSERT_FALSE(heard[0].params.empty());
  EXPECT_EQ(heard[0].params[0], "0.40");
  EXPECT_EQ(heard[1].name, "set_car_params2");
}

}  // namespace

namespace {

TEST_F(CarTest, AWheelWithoutItsAnchorGetsNoSensor) {
  MakeWorld(car_test::GroundMeshData{});
  // Set before the vehicle is made, so that wheel 1 goes without its anchor while the other wheels
  // keep theirs.
  skippedAnchor = 1;
  CPGameObject* vehicle = MakeVehicle("car", {0, 0, 1});
  CPCar* car = AddCar(vehicle, false);
  EXPECT_NE(car->Sensor(0), nullptr);
  EXPECT_EQ(car->Sensor(1), nullptr);
  EXPECT_NE(car->Sensor(3), nullptr);
  EXPECT_TRUE(car->HasControl());
  // Steps the world with the null sensor in place; a height that is no longer finite would betray
  // a bad wheel calculation.
  for (int i = 0; i < 5; ++i) Frame(1.0f / 60.0f);
  EXPECT_TRUE(std::isfinite(vehicle->position.z));
}

}  // namespace
