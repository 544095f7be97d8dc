#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "Core/FrameValues.h"
#include "Game/AITask.h"
#include "Game/Car.h"
#include "Game/LevelTestSupport.h"
#include "Game/Spline.h"
#include "Game/Vehicle.h"

namespace {

using level_test::StraightSegment;
constexpr float kDrivePi = std::numbers::pi_v<float>;

// Keeps what the drivers hand their vehicles.
struct DriveRecorder : AIDriveOutput {
  struct Controls {
    float throttle = -1.0f;
    float steering = -1.0f;
    float nitro = -1.0f;
    int steps = 0;
    int crashes = 0;
    bool brake = false;
  };
  void SetDriveControls(CPVehicle& v, float throttle, float steering) override {
    Controls& c = of[&v];
    c.throttle = throttle;
    c.steering = steering;
    ++c.steps;
  }
  void SetNitro(CPVehicle& v, float amount) override { of[&v].nitro = amount; }
  void SetBrake(CPVehicle& v, bool on) override { of[&v].brake = on; }
  void Crash(CPVehicle& v) override { ++of[&v].crashes; }
  std::map<const CPVehicle*, Controls> of;
};

// A level with an open straight race path of about 115 lines along +x (line angle pi: the race
// runs along prev, towards -x) and driver 0 on line 40 facing down the race.
struct AIDriveTest : level_test::LevelFixture {
  AIDriveTest() {
    ResetFrameValues();
    SetAIDriveOutput(&recorder);
    level = new CPLevel();
    std::vector<std::uint8_t> bytes;
    levelbuild::AppendPath(bytes, {"c_path", false, {StraightSegment({0, 0, 0}, {1, 0, 0}, 1200)}});
    auto reader = level_test::ReaderFor(tree, bytes);
    auto* spline = new CPSpline();
    KeepUntilExit(spline);
    spline->Read(*reader);
    level->racePath = spline;
    for (int i = 0; i < AI_Task::kDriverCount; ++i) ai->SetDriverPath(i, 0, Line(0));
    start = Line(40);
  }
  ~AIDriveTest() override {
    SetAIDriveOutput(nullptr);
    ResetFrameValues();
  }

  CPLine* Line(int k) const {
    CPLine* line = level->racePath->FirstLine();
    for (int i = 0; i < k; ++i) line = line->next;
    return line;
  }
  static CPLine* Walk(CPLine* line, int k, bool alongNext) {
    for (int i = 0; i < k && line; ++i) line = alongNext ? line->next : line->prev;
    return line;
  }
  CPVehicle* NewVehicle(D3DXVECTOR3 at) {
    auto* v = new CPVehicle();
    KeepUntilExit(v);
    v->position = at;
    return v;
  }
  // Driver `index` on `line`, heading e radians counter-clockwise of the path direction.
  AI_Vehicle& Place(int index, CPLine* line, float e, float speed = 0.0f) {
    CPVehicle* v = NewVehicle(line->centre);
    const float h = kDrivePi + e;
    ai->SetDriverState(index, v, D3DXVECTOR3(std::cos(h), std::sin(h), 0), speed, 5, 40);
    AI_Vehicle& driver = *ai->drivers[static_cast<std::size_t>(index)];
    driver.startLines[0] = line;
    return driver;
  }
  // The cursor the driver's search will end on (the search is deterministic).
  CPLine* CursorAfterSearch(const AI_Vehicle& driver) {
    CPLine* probe = driver.startLines[0];
    float radius = 100.0f;
    level->racePath->FindNearestPoint(driver.position, radius, 1, probe);
    return probe;
  }
  const DriveRecorder::Controls& Out(const AI_Vehicle& driver) {
    return recorder.of[driver.vehicle.Get()];
  }

  DriveRecorder recorder;
  CPLevel* level = nullptr;
  CPLine* start = nullptr;
};

TEST_F(AIDriveTest, SteeringIsQuadraticAboveTheDeadZoneAndClampedAtPointThree) {
  struct Case {
    float error, steering;
  } cases[] = {{0.01f, 0.0f},
               {0.02f, 0.0f},
               {0.1f, 0.1f * 0.1f * 3.3333333f},
               {-0.1f, -0.1f * 0.1f * 3.3333333f},
               {0.3f, 0.3f},
               {0.5f, 0.3f}};
  for (const Case& c : cases) {
    AI_Vehicle& driver = Place(0, start, c.error);
    driver.Drive(AI_Task::kDriveStep);
    EXPECT_NEAR(driver.steering, c.steering, 2e-5f) << c.error;
    EXPECT_NEAR(Out(driver).steering, c.steering, 2e-5f) << c.error;
    // No player cursor: the pace walk finds nothing and speeds the driver up.
    EXPECT_NEAR(Out(driver).throttle, 1.3f * 0.95f, 1e-6f) << c.error;
    EXPECT_EQ(Out(driver).nitro, std::fabs(c.steering) < 0.1f ? 1.0f : 0.0f) << c.error;
  }
}

TEST_F(AIDriveTest, OnlyACarInTheFrontConeCloserThanThreeHoldsTheDriverBack) {
  const float h = kDrivePi;  // the driver's heading angle
  auto towards = [&](float angle, float distance) {
    return start->centre +
           D3DXVECTOR3(distance * std::cos(h + angle), distance * std::sin(h + angle), 0);
  };
  struct Case {
    const char* name;
    D3DXVECTOR3 other;
    float throttle;
  } cases[] = {{"behind", towards(kDrivePi, 2.0f), 1.3f},
               {"beside at 40 degrees", towards(40.0f * kDrivePi / 180.0f, 2.0f), 1.3f},
               {"ahead at 2.9", towards(0.0f, 2.9f), 0.01f},
               {"ahead at 3.0", towards(0.0f, 3.0f), 1.3f},
               {"on the same spot", start->centre, 1.3f}};
  for (const Case& c : cases) {
    AI_Vehicle& driver = Place(0, start, 0.0f);
    ai->SetDriverState(3, NewVehicle(c.other), D3DXVECTOR3(1, 0, 0), 0, 0, 0);
    driver.Drive(AI_Task::kDriveStep);
    EXPECT_NEAR(driver.throttleFactor, c.throttle, 1e-6f) << c.name;
    EXPECT_EQ(Out(driver).nitro, c.throttle < 1.0f ? 0.0f : 1.0f) << c.name;
  }
  // Two cars close in front multiply twice.
  AI_Vehicle& driver = Place(0, start, 0.0f);
  ai->SetDriverState(3, NewVehicle(towards(0.0f, 2.0f)), D3DXVECTOR3(1, 0, 0), 0, 0, 0);
  ai->SetDriverState(4, NewVehicle(towards(0.1f, 1.0f)), D3DXVECTOR3(1, 0, 0), 0, 0, 0);
  driver.Drive(AI_Task::kDriveStep);
  EXPECT_NEAR(driver.throttleFactor, 0.0001f, 1e-9f);
}

TEST_F(AIDriveTest, OnlyASpinToThePositiveSideCrashesTheCar) {
  AI_Vehicle& right = Place(0, start, 2.0f);
  right.Drive(AI_Task::kDriveStep);
  right.Drive(AI_Task::kDriveStep);
  EXPECT_EQ(Out(right).crashes, 2);
  AI_Vehicle& left = Place(1, Line(80), -2.0f);
  left.Drive(AI_Task::kDriveStep);
  EXPECT_EQ(Out(left).crashes, 0);
}

TEST_F(AIDriveTest, PaceAgainstThePlayerBehind) {
  // Limits 5 and 40; the player k lines behind (along next), or ahead (along prev).
  struct Case {
    const char* name;
    int k;
    bool behind;
    float throttle;
    float nitro;
  } cases[] = {{"far behind", 50, true, 0.2f, 0.0f},
               {"close behind", 3, true, 1.3f, 1.0f},
               {"within the limits", 20, true, 1.0f, 1.0f},
               {"just past the maximum", 41, true, 0.2f, 0.0f},
               {"ahead", 3, false, 1.3f, 1.0f}};
  for (const Case& c : cases) {
    AI_Vehicle& driver = Place(0, start, 0.0f);
    level->pathCursor = Walk(CursorAfterSearch(driver), c.k, c.behind);
    driver.Drive(AI_Task::kDriveStep);
    EXPECT_NEAR(driver.throttleFactor, c.throttle, 1e-6f) << c.name;
    EXPECT_EQ(Out(driver).nitro, c.nitro) << c.name;
  }
  // Held back behind a car: no speed-up for a close player.
  AI_Vehicle& driver = Place(0, start, 0.0f);
  ai->SetDriverState(3, NewVehicle(start->centre + D3DXVECTOR3(-1, 0, 0)), D3DXVECTOR3(1, 0, 0), 0,
                     0, 0);
  level->pathCursor = Walk(CursorAfterSearch(driver), 3, true);
  driver.Drive(AI_Task::kDriveStep);
  EXPECT_NEAR(driver.throttleFactor, 0.01f, 1e-7f);
}

TEST_F(AIDriveTest, HardSteeringAtSpeedCutsThrottleAndABendAheadBrakes) {
  // Straight path: no bend, but an error of 0.25 at speed 20 is hard steering.
  AI_Vehicle& driver = Place(0, start, 0.25f, 20.0f);
  driver.Drive(AI_Task::kDriveStep);
  EXPECT_NEAR(driver.throttleFactor, 0.1f, 1e-6f);
  EXPECT_EQ(Out(driver).nitro, 0.0f);
  // A line 9 ahead turned by a right angle: the bend brakes, and the hard steering keeps the
  // brake lights on.
  CPLine* bend = Walk(CursorAfterSearch(driver), 9, false);
  const float saved = bend->angle;
  bend->angle = kDrivePi / 2;
  Place(1, start, 0.0f, 20.0f).Drive(AI_Task::kDriveStep);
  EXPECT_FALSE(Out(*ai->drivers[1]).brake);  // gentle steering switched it off again
  AI_Vehicle& hard = Place(2, start, 0.25f, 20.0f);
  hard.Drive(AI_Task::kDriveStep);
  EXPECT_TRUE(Out(hard).brake);
  bend->angle = saved;
}

// The drive force does not grow with the throttle, so a driver too fast for a bend ahead
// reverses it. A bend of radius 105 (0.1 rad a line) from line 5 ahead: at 40 the driver brakes
// (5.8 x 105 + 2 x 9 x 52.5 = 1554 < 40^2), at 33 it has room to slow later, and on the straight
// it never brakes.
TEST_F(AIDriveTest, ADriverTooFastForABendAheadReversesItsThrottle) {
  AI_Vehicle& straight = Place(0, start, 0.0f, 40.0f);
  straight.Drive(AI_Task::kDriveStep);
  EXPECT_GT(Out(straight).throttle, 0.0f);

  CPLine* near = CursorAfterSearch(straight);
  std::vector<std::pair<CPLine*, float>> saved;
  for (int k = 5; k < 30; ++k) {
    CPLine* line = Walk(near, k, false);
    saved.emplace_back(line, line->angle);
    line->angle = kDrivePi + 0.1f * static_cast<float>(k - 5);
  }
  AI_Vehicle& fast = Place(1, start, 0.0f, 40.0f);
  fast.Drive(AI_Task::kDriveStep);
  EXPECT_NEAR(Out(fast).throttle, -0.95f, 1e-6f);
  EXPECT_EQ(Out(fast).nitro, 0.0f);
  AI_Vehicle& slower = Place(2, start, 0.0f, 33.0f);
  slower.Drive(AI_Task::kDriveStep);
  EXPECT_GT(Out(slower).throttle, 0.0f);
  for (const auto& [line, angle] : saved) line->angle = angle;
}

TEST_F(AIDriveTest, LockedNullAndPathlessDriversDoNothing) {
  AI_Vehicle& locked = Place(0, start, 0.5f);
  locked.vehicle->controlsLocked = true;
  locked.Drive(AI_Task::kDriveStep);
  AI_Vehicle& pathless = Place(1, start, 0.5f);
  pathless.paths[0] = nullptr;
  pathless.Drive(AI_Task::kDriveStep);
  AI_Vehicle& cursorless = Place(2, start, 0.5f);
  cursorless.startLines[0] = nullptr;
  cursorless.Drive(AI_Task::kDriveStep);
  ai->drivers[3]->Drive(AI_Task::kDriveStep);  // no vehicle
  EXPECT_TRUE(recorder.of.empty());
}

TEST_F(AIDriveTest, ReversedDriverSteersAlongTheReversedDirection) {
  level->reversed = true;
  // Reversed, the race runs towards +x: a heading of +x is on course.
  CPVehicle* v = NewVehicle(start->centre);
  ai->SetDriverState(0, v, D3DXVECTOR3(1, 0, 0), 0, 5, 40);
  AI_Vehicle& driver = *ai->drivers[0];
  driver.startLines[0] = start;
  EXPECT_TRUE(driver.reversed);
  driver.Drive(AI_Task::kDriveStep);
  EXPECT_EQ(driver.steering, 0.0f);
  EXPECT_EQ(Out(driver).crashes, 0);
}

TEST_F(AIDriveTest, TheDefaultOutputGoesThroughTheVehicleUnlessItsControlsAreLocked) {
  SetAIDriveOutput(nullptr);
  CPVehicle* vehicle = NewVehicle(start->centre);
  auto* car = new CPCar(vehicle);
  KeepUntilExit(car);
  vehicle->car = car;
  AIDriveOutput& output = AIDriveOutputLink();
  output.SetDriveControls(*vehicle, 0.95f, 0.2f);
  output.SetNitro(*vehicle, 1.0f);
  output.SetBrake(*vehicle, true);
  EXPECT_EQ(vehicle->throttle, 0.95f);
  EXPECT_EQ(vehicle->steering, 0.2f);
  EXPECT_EQ(car->boostInput, 1.0f);
  EXPECT_TRUE(car->brakeFlag);
  // The car takes the inputs at the vehicle's update.
  vehicle->Update(1.0f / 60.0f);
  EXPECT_EQ(car->engineForce, 0.95f * car->accelFront);
  EXPECT_EQ(car->steering, 0.2f);

  vehicle->LockControls(true);
  output.SetDriveControls(*vehicle, 0.5f, -0.1f);
  output.SetNitro(*vehicle, 1.0f);
  output.SetBrake(*vehicle, false);
  EXPECT_EQ(vehicle->throttle, 0.95f);
  EXPECT_EQ(vehicle->steering, 0.2f);
  EXPECT_EQ(car->boostInput, 0.0f);  // locked: no boost
  EXPECT_TRUE(car->brakeFlag);
  output.Crash(*vehicle);
  EXPECT_TRUE(car->crashed);
  // A vehicle without a car takes the inputs and does not fault.
  CPVehicle* bare = NewVehicle(start->centre);
  output.SetDriveControls(*bare, 1.0f, 0.1f);
  output.SetNitro(*bare, 1.0f);
  output.SetBrake(*bare, true);
  output.Crash(*bare);
  EXPECT_EQ(bare->throttle, 1.0f);
}

// Each driver's turns at frame steps of 1/60 s, 1/20 s and 1/10 s (which the race counts as 1/20
// s): for each turn, the last drive step of the pass it came in and the steps it drove. The
// player finishes at 2 s of race time; the run lasts 3 s.
struct ScheduledTurn {
  int passEnd = 0;
  int steps = 0;
  bool operator==(const ScheduledTurn&) const = default;
};
constexpr int kScheduleRunSteps = 180;
constexpr int kScheduleFinishStep = 120;

TEST_F(AIDriveTest, TurnsComeAtTheSameRaceTimeAtEveryFrameRateAndDriveEveryStepOwed) {
  std::vector<CPVehicle*> cars;
  for (int i = 0; i < AI_Task::kDriverCount; ++i)
    cars.push_back(NewVehicle(Line(5 + 8 * i)->centre));
  auto run = [&](float frame) {
    ai->ResetSchedule();
    recorder.of.clear();
    level->finished = false;
    for (int i = 0; i < AI_Task::kDriverCount - 1; ++i)
      ai->SetDriverState(i, cars[static_cast<std::size_t>(i)], D3DXVECTOR3(-1, 0, 0), 0, 5, 40);
    ai->drivers[11]->ReleaseVehicle();
    const int stepsPerPass = frame < 0.03f ? 1 : 3;
    std::vector<std::vector<ScheduledTurn>> turns(AI_Task::kDriverCount);
    std::vector<int> turnsPerPass;
    FrameDeltaTime = frame;
    for (int step = 0; step < kScheduleRunSteps; step += stepsPerPass) {
      if (step == kScheduleFinishStep) {
        level->finished = true;
        ai->SetDriverState(11, cars[11], D3DXVECTOR3(-1, 0, 0), 0, 5, 40);
      }
      std::vector<int> before;
      for (CPVehicle* car : cars) before.push_back(recorder.of[car].steps);
      ai->Update();
      turnsPerPass.push_back(0);
      for (std::size_t i = 0; i < cars.size(); ++i) {
        const int driven = recorder.of[cars[i]].steps - before[i];
        if (driven == 0) continue;
        turns[i].push_back({step + stepsPerPass, driven});
        ++turnsPerPass.back();
      }
    }
    return std::make_pair(turns, turnsPerPass);
  };

  const auto [atSixty, perPass] = run(1.0f / 60.0f);
  // Two drivers a pass.
  for (std::size_t pass = 0; pass < perPass.size(); ++pass) EXPECT_EQ(perPass[pass], 2) << pass;
  for (std::size_t i = 0; i < atSixty.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(atSixty[i].empty());
    // A turn drives every step since the last one: from the start, or for the finish driver from
    // the finish, whose first turn comes within a round of twelve (six steps).
    int driven = i == 11 ? kScheduleFinishStep : 0;
    for (const ScheduledTurn& turn : atSixty[i]) {
      driven += turn.steps;
      EXPECT_EQ(driven, turn.passEnd);
    }
    EXPECT_GT(driven, kScheduleRunSteps - 7);
    if (i == 11) {
      EXPECT_LE(atSixty[i].front().steps, 6);
    }
    // 240 turns among eleven drivers before the finish, 120 among twelve after it.
    if (i < 11) {
      EXPECT_GE(atSixty[i].size(), 31u);
    }
  }
  // At longer frames each turn comes in the pass that holds its step, driving the same steps.
  for (float frame : {0.05f, 0.1f}) {
    SCOPED_TRACE(frame);
    std::vector<std::vector<ScheduledTurn>> expected = atSixty;
    for (auto& driver : expected)
      for (ScheduledTurn& turn : driver) turn.passEnd = (turn.passEnd + 2) / 3 * 3;
    EXPECT_EQ(run(frame).first, expected);
  }
}

TEST_F(AIDriveTest, EmptyPoolsDoNothingAndANewLoadOrRaceStartsTheScheduleOver) {
  FrameDeltaTime = 0.05f;
  ai->nextDriver = 7;
  ai->ClearDrivers();
  ai->Update();
  EXPECT_EQ(ai->nextDriver, 7);
  ai->FillDrivers();
  EXPECT_EQ(ai->nextDriver, 0);
  ai->Update();  // three steps, six turns
  EXPECT_EQ(ai->nextDriver, 6);
  EXPECT_EQ(ai->drivenSteps[5], 3);
  // A frame's step of nothing, a negative one or none at all (NaN) is no step.
  for (float frame : {0.0f, -1.0f, std::nanf("")}) {
    FrameDeltaTime = frame;
    ai->Update();
    EXPECT_EQ(ai->nextDriver, 6) << frame;
  }
  ai->Start();
  EXPECT_EQ(ai->nextDriver, 0);
  EXPECT_EQ(ai->drivenSteps[5], 0);
  EXPECT_EQ(ai->raceMicroseconds, 0);
}

}  // namespace
