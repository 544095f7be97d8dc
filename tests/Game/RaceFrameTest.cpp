/*
 * Runs the race rules one frame at a time and checks the text commands they send as well as the
 * state they leave. Each test presets the level and the game data, runs frames with a chosen time
 * step, then reads the new commands for a receiver such as the game interface or the jeep. Reading
 * also uses the commands up, so a second read shows only what was sent since. The cases cover
 * places, checkpoints, clocks, drivers and the check for driving the wrong way, and those that
 * loop over a table share one level, so they set its state again for each row.
 */
#include <gtest/gtest.h>

#include "Game/AITask.h"
#include "Game/Level.h"
#include "RaceTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// A box of half-size 5 at the point, as a placed object with one collision box.
CPGameObject* BoxAt(const std::string& name, const D3DXVECTOR3& centre) {
  auto* object = new CPGameObject(name);
  // Handing the object over here means the caller gets a plain pointer and must not delete it.
  KeepUntilExit(object);
  object->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 5, 5)));
  object->collisionBoxes.emplace_back(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 5, 5));
  object->SetPosition(centre);
  object->UpdateTransform();
  return object;
}

struct RaceFrameTest : race_test::RouteFixture {
  RaceFrameTest() {
    MakeRoute(100);
    gameData.roundsNumber = 3;
    // Drops whatever the setup sent, so that a test reads only commands from its own frames.
    ForgetCommands();
  }
  // The step travels through the global FrameDeltaTime, so it has to be set before UpdateRace.
  void Frame(float dt) {
    FrameDeltaTime = dt;
    level->UpdateRace();
  }
};

// The player is the 10 in the slots and -1 is a free slot. placeToFinish counts from 0 and is the
// last place that still wins: second place has index 1, so it loses against 0 and wins against 1.
// A value of -1 reports the place without a verdict. Full slots without the player lose; with one
// still free nothing is decided.
TEST_F(RaceFrameTest, ThePlayersPlaceDecidesFinishOrDefeatOnce) {
  struct Case {
    std::array<std::int32_t, 3> slots;
    std::int32_t placeToFinish;
    Lines hud;
    bool gameOver;
  };
  const Case cases[] = {
      {{10, -1, -1}, 0, {"place:1st", "show_message:finish!"}, true},
      {{10, -1, -1}, -1, {"place:1st"}, false},
      {{0, 10, -1}, 0, {"place:2nd", "show_message:lost!"}, true},
      {{0, 10, -1}, 1, {"place:2nd", "show_message:finish!"}, true},
      {{0, 1, 10}, 1, {"place:3rd", "show_message:lost!"}, true},
      {{0, 1, 10}, 2, {"place:3rd", "show_message:finish!"}, true},
      {{0, 1, 2}, 2, {"show_message:lost!"}, true},
      {{0, 1, -1}, 2, {}, false},
  };
  for (const Case& c : cases) {
    level->raceOver = false;
    level->finished = false;
    level->placeSlots = c.slots;
    level->placeToFinish = c.placeToFinish;
    Frame(0.0f);
    // The second frame must add no commands, since the place and verdict are sent once.
    Frame(0.0f);
    const std::string label = std::to_string(c.slots[0]) + "," + std::to_string(c.slots[1]) + "," +
                              std::to_string(c.slots[2]) + " / " + std::to_string(c.placeToFinish);
    EXPECT_EQ(NewCommands("game_interface"), c.hud) << label;
    EXPECT_EQ(NewCommands("jeep"), c.gameOver ? Lines{"game_over:"} : Lines{}) << label;
    EXPECT_EQ(level->finished, c.gameOver) << label;
    EXPECT_EQ(level->raceOver, !c.hud.empty()) << label;
  }
}

// Lap times are stored from entry 0, so in round 2 the finished lap is entry 0, here 61.0. It
// loses to a best of 60.5, beats 61.5, and wins against 0, which means no best yet. Level 0
// finishes without changing the stored best.
TEST_F(RaceFrameTest, ATimeRunBeatsTheLevelBestOrLosesWithoutAPlace) {
  struct Case {
    std::int32_t levelNumber;
    float best;
    const char* message;
    float bestAfter;
  };
  for (const Case& c :
       {Case{1, 60.5f, "show_message:lost!", 60.5f}, Case{1, 0.0f, "show_message:finish!", 61.0f},
        Case{1, 61.5f, "show_message:finish!", 61.0f},
        Case{0, 60.5f, "show_message:finish!", 60.5f}}) {
    level->timeMode = true;
    level->levelNumber = c.levelNumber;
    level->playerModel = "uaz";
    level->raceOver = level->finished = false;
    level->placeSlots = {10, -1, -1};
    gameData.playerRound.round = 2;
    gameData.playerRound.roundTimes[0] = 61.0f;
    // A fresh entry clears the name stored by the row before; otherwise the check for an empty
    // name would fail.
    gameData.levelBests[0] = CPLevelBest();
    gameData.levelBests[0].bestTime = c.best;
    Frame(0.0f);
    EXPECT_EQ(NewCommands("game_interface"), Lines{c.message}) << c.levelNumber << " " << c.best;
    EXPECT_EQ(NewCommands("jeep"), Lines{"game_over:"});
    EXPECT_TRUE(level->finished && level->raceOver);
    EXPECT_EQ(gameData.levelBests[0].bestTime, c.bestAfter);
    EXPECT_EQ(gameData.levelBests[0].name, c.bestAfter == 61.0f ? "uaz" : "");
  }
}

// Two checkpoints stand at route points 20 and 50, each putting 20 seconds on the timer. The point
// `away` lies outside both boxes, so time can pass there without a checkpoint being counted.
struct CheckpointTest : RaceFrameTest {
  CheckpointTest() {
    gameData.levelStarted = true;
    gameData.String("bonus_time") = "Bonus";
    for (int i = 0; i < 2; ++i)
      level->checkpoints.push_back({BoxAt("checkpoint", At(20 + 30 * i)), 20.0f});
  }
  void StandAt(const D3DXVECTOR3& point, float dt = 0.0f) {
    player->position = point;
    Frame(dt);
  }
  D3DXVECTOR3 away = At(60);
};

TEST_F(CheckpointTest, PassingSendsTheCheckpointAndTheTimeLeftCutToTenths) {
  StandAt(At(20));
  EXPECT_EQ(NewCommands("game_interface"), Lines{"checkpoint:checkpoint!,0"});
  EXPECT_EQ(level->checkpointTimer, 20.0f);
  // Staying inside the same checkpoint must not count it again or send anything.
  for (int frame = 0; frame < 5; ++frame) StandAt(At(20));
  EXPECT_TRUE(NewCommands("game_interface").empty());
  EXPECT_EQ(level->checkpointsPassed, 1);

  // The tenths are cut, not rounded: 12.37 is reported as 12.3, where rounding would give 12.4.
  level->checkpointTimer = 12.37f;
  StandAt(At(50));
  EXPECT_EQ(NewCommands("game_interface"),
            (Lines{"bonus_points:time,Bonus,12.300000", "checkpoint:checkpoint!,1"}));
  // Back into the previous one counts again.
  StandAt(At(20));
  EXPECT_EQ(NewCommands("game_interface"),
            (Lines{"bonus_points:time,Bonus,20.000000", "checkpoint:checkpoint!,1"}));
  EXPECT_EQ(level->lastCheckpoint, 0);
}

// Round 3 is the last of three and both checkpoints are already counted. Since the last one passed
// was 1, entering checkpoint 0 is a new pass: the 5 seconds left are paid as a bonus, the count
// restarts at 1 and the timer at 20.
TEST_F(CheckpointTest, TheLastCheckpointOfTheThirdLapSendsNoCheckpointAndTheCountStartsOver) {
  gameData.playerRound.round = 3;
  level->lastCheckpoint = 1;
  level->checkpointsPassed = 2;
  level->checkpointTimer = 5.0f;
  StandAt(At(20));
  EXPECT_EQ(NewCommands("game_interface"), Lines{"bonus_points:time,Bonus,5.000000"});
  EXPECT_EQ(level->checkpointsPassed, 1);
  EXPECT_EQ(level->checkpointTimer, 20.0f);
}

TEST_F(CheckpointTest, TheTimerRunsOnlyAfterTheFirstCheckpointOfAStartedLevel) {
  StandAt(away, 0.05f);
  EXPECT_EQ(level->checkpointTimer, 0.0f);
  EXPECT_TRUE(NewCommands("game_interface").empty());
  StandAt(At(20));
  gameData.levelStarted = false;
  StandAt(away, 0.05f);
  EXPECT_EQ(level->checkpointTimer, 20.0f);
  gameData.levelStarted = true;
  StandAt(away, 0.05f);
  EXPECT_FLOAT_EQ(level->checkpointTimer, 19.95f);
  // Single mode stops both the countdown and the counting of checkpoints, so the timer stays at
  // 19.95 even at the second one.
  level->singleMode = true;
  StandAt(away, 0.05f);
  StandAt(At(50));
  EXPECT_FLOAT_EQ(level->checkpointTimer, 19.95f);
  EXPECT_EQ(level->lastCheckpoint, 0);
}

TEST_F(CheckpointTest, TheTimerRunningOutLosesTheRace) {
  StandAt(At(20));
  // Reads away the message of the first pass, leaving only the timeout for the check below.
  NewCommands("game_interface");
  level->checkpointTimer = 0.05f;
  // The 0.1 second step counts as 0.05, just enough to use up the time left.
  StandAt(away, 0.1f);
  EXPECT_EQ(NewCommands("game_interface"), (Lines{"checkpoint:timeout!,1", "show_message:lost!"}));
  EXPECT_EQ(NewCommands("jeep"), Lines{"game_over:"});
  EXPECT_TRUE(level->finished && level->raceOver);
  EXPECT_EQ(level->checkpointTimer, 0.0f);
  // Finished: checkpoints are no longer counted.
  StandAt(At(50));
  EXPECT_TRUE(NewCommands("game_interface").empty());
}

// The time goes from 0.01 to -0.01, -0.03 and -0.05; only the step past zero sends the command.
TEST_F(RaceFrameTest, TheLevelTimeFailsTheLevelOnceAndTheRaceGoesOn) {
  level->levelTime = 0.01f;
  for (int frame = 0; frame < 3; ++frame) Frame(0.02f);
  EXPECT_EQ(NewCommands("main"), Lines{"level_failed:"});
  EXPECT_FALSE(level->raceOver);
  EXPECT_LT(level->levelTime, 0.0f);
}

// The world moves at most 1/20 s in a frame; every race clock counts the same, so a slow machine
// plays the race in slow motion with the same time to spare. The real timer follows the wall.
TEST_F(RaceFrameTest, ClocksFollowTheFrameStepUpToATwentiethAndTheWallClock) {
  level->updateTime = true;
  gameData.playerRound.round = 2;
  // An opponent's time is picked by the round itself, so round 1 counts down entry 1, whereas the
  // player's round 2 counts up entry 1.
  gameData.opponentRounds["car0"].round = 1;
  gameData.opponentRounds["car0"].roundTimes[1] = 30.0f;
  gameData.opponentRounds["late"].round = 20;  // no entry 20 to count down
  level->lastCheckpoint = 0;
  level->checkpointTimer = 10.0f;
  level->levelTime = 600.0f;
  gameData.levelStarted = true;
  // Only the real timer follows this clock; the others add up the frame steps.
  clock.AdvanceSeconds(0.5);
  Frame(0.02f);
  Frame(0.25f);  // counts 0.05
  // The frames last 0.27 seconds together but count as 0.07, so 600 seconds become 599.93.
  const float raced = 0.02f + 0.05f;
  EXPECT_FLOAT_EQ(gameData.playerRound.roundTimes[1], raced);
  EXPECT_FLOAT_EQ(gameData.levelTimer, raced);
  EXPECT_FLOAT_EQ(gameData.opponentRounds["car0"].roundTimes[1], 30.0f - raced);
  EXPECT_FLOAT_EQ(level->raceClock, raced);
  EXPECT_FLOAT_EQ(level->levelTime, 600.0f - raced);
  EXPECT_FLOAT_EQ(level->checkpointTimer, 10.0f - raced);
  EXPECT_FLOAT_EQ(level->respawnClock, raced);
  EXPECT_FLOAT_EQ(level->realTimer, 0.5f);

  // Without updateTime the level timer stands still while the race clock keeps counting.
  level->updateTime = false;
  Frame(0.25f);
  EXPECT_FLOAT_EQ(gameData.levelTimer, raced);
  EXPECT_FLOAT_EQ(level->raceClock, raced + 0.05f);
}

TEST_F(RaceFrameTest, TheFirstElevenVehiclesAreDrivenAndPlacedThenThePlayerAfterTheFinish) {
  // Twelve vehicles are one more than the eleven driven, so index 11 shows where the limit lies.
  for (int i = 0; i < 12; ++i) AddOpponent("car")->position = At(i);
  level->extraVehiclesActive = false;
  Frame(0.02f);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(ai->drivers[static_cast<std::size_t>(i)]->GetVehicle().Get(),
              level->vehicles[static_cast<std::size_t>(i)].Get());
    EXPECT_TRUE(gameData.aiPositions.Contains(std::to_string(i)));
  }
  EXPECT_EQ(gameData.aiPositions["3"][0], At(3).x);
  EXPECT_FALSE(ai->drivers[11]->GetVehicle());
  EXPECT_FALSE(gameData.aiPositions.Contains("11"));

  level->finished = true;
  Frame(0.02f);
  EXPECT_EQ(ai->drivers[11]->GetVehicle().Get(), player);
  level->extraVehiclesActive = true;
  Frame(0.02f);
  EXPECT_EQ(ai->drivers[11]->GetVehicle().Get(), player);  // the player's drive wins the slot
}

}  // namespace

namespace {

// Extra vehicles are those from index 5 on. All seven start hidden at height -50, so a release
// that touched the first five would show; x and y must stay as they were.
TEST_F(RaceFrameTest, ReleasedExtraVehiclesComeBackAtHeightThreeAndAreDrivenAgain) {
  for (int i = 0; i < 7; ++i) {
    CPVehicle* vehicle = AddOpponent("car");
    vehicle->SetPosition(D3DXVECTOR3(static_cast<float>(i), 2, -50));
    vehicle->SetVisible(false);
    vehicle->collides = false;
  }
  level->FreezeExtraVehicles();
  EXPECT_FALSE(level->extraVehiclesActive);
  level->ReleaseExtraVehicles();
  EXPECT_TRUE(level->extraVehiclesActive);
  for (std::size_t i = 0; i < 7; ++i) {
    const CPVehicle& vehicle = *level->vehicles[i];
    const bool extra = i >= 5;
    EXPECT_EQ(vehicle.isVisible, extra) << i;
    EXPECT_EQ(vehicle.collides, extra) << i;
    EXPECT_EQ(vehicle.position, D3DXVECTOR3(static_cast<float>(i), 2, extra ? 3.0f : -50.0f)) << i;
  }
}

TEST_F(RaceFrameTest, MovingBackwardsIsMoreThanAQuarterTurnOffTheRaceDirection) {
  struct Case {
    float track;
    bool reversed;
    float heading;
    bool backwards;
  };
  const float pi = std::numbers::pi_v<float>;
  for (const Case& c :
       {Case{0.0f, false, 0.0f, false}, Case{0.0f, false, pi, true}, Case{0.0f, false, 1.5f, false},
        Case{0.0f, false, 1.6f, true}, Case{0.0f, false, -1.6f, true}, Case{0.0f, true, 0.0f, true},
        Case{0.0f, true, pi, false}, Case{7.0f, false, 7.0f - 6.2831855f, false},
        Case{0.5f, false, 0.5f + 4.72f, false}, Case{0.0f, false, std::nanf(""), false},
        Case{1e30f, false, 0.0f, false}}) {
    level->trackAngle = c.track;
    level->reversed = c.reversed;
    level->followHeading = c.heading;
    EXPECT_EQ(level->IsPlayerMovingBackwards(), c.backwards)
        << c.track << " " << c.reversed << " " << c.heading;
  }
}

}  // namespace
