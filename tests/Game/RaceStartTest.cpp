#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Core/GlobalTimer.h"
#include "Game/AITask.h"
#include "Game/Car.h"
#include "Game/Level.h"
#include "RaceTestSupport.h"

namespace {

// A ring road of radius 170 run counter-clockwise, the player at the line and two opponents
// behind it, the posts across the road, and one placed crate.
levelbuild::Level RingLevel() {
  levelbuild::Level file;
  file.objects = {
      {"player1", {170, 0, 0.5f}, {0, 0, 1, 0}}, {"enemy1", {166, -8, 0.5f}, {0, 0, 1, 0}},
      {"enemy2", {174, -9, 0.5f}, {0, 0, 1, 0}}, {"stolb_start_left", {166, 2, 0}},
      {"stolb_start_right", {174, 2, 0}},        {"crate1", {100, 100, 0}}};
  // Stored reversed, as the level builder does: the race runs along prev.
  file.paths = {
      levelbuild::Reversed({"c_path", true, levelbuild::CircleArcs(0, 0, 0, 170, 0, false)})};
  return file;
}

struct RaceStartTest : race_test::RaceFixture {
  CPLevel* LoadRing() {
    WriteLevel("level1", RingLevel());
    return InitLevel("level1", false);
  }
  std::size_t KernelIndex(const CPKernelTask* task) const {
    const auto& tasks = kernel->ActiveTasks();
    for (std::size_t i = 0; i < tasks.size(); ++i)
      if (tasks[i].Get() == task) return i;
    return tasks.size();
  }
};

TEST_F(RaceStartTest, StartRunsTheDriversThePhysicsThenTheRaceAndTellsTheMenuTheMoney) {
  gameData.money = 1234.5f;
  CPLevel* level = LoadRing();
  FrameDeltaTime = 0.5f;
  level->StartRace();

  const CPKernelTask* updater = level->raceUpdater.Get();
  ASSERT_TRUE(updater);
  EXPECT_EQ(ai->priority, 100);
  EXPECT_EQ(physics.priority, 400);
  EXPECT_EQ(updater->priority, 500);
  ASSERT_LT(KernelIndex(updater), kernel->ActiveTasks().size());
  EXPECT_LT(KernelIndex(ai.get()), KernelIndex(&physics));
  EXPECT_LT(KernelIndex(&physics), KernelIndex(updater));
  EXPECT_EQ(Commands("gamemenu"),
            (std::vector<std::string>{"set_money:1234.50", "init_game_interface:"}));
  EXPECT_EQ(FrameDeltaTime, 0.0f);
  EXPECT_EQ(level->levelTime, 600.0f);
  EXPECT_EQ(level->waypoints.size(), level->racePath->RingSize());
  EXPECT_EQ(level->placeSlots, (std::array<std::int32_t, 3>{-1, -1, -1}));

  // One pass runs the race frame: the opponents' drivers get their cars.
  Pass(0.02f);
  EXPECT_EQ(ai->drivers[0]->GetVehicle().Get(), level->vehicles[0].Get());
  EXPECT_NEAR(level->raceClock, 0.02f, 1e-6f);
}

// A level loads within one pass of the loop, here in 5 s: none of it may count on the race's
// clocks, neither in that pass nor in the next one's step, which measures only from the start.
TEST_F(RaceStartTest, TheLevelsLoadCountsOnNoClock) {
  auto* timer = new CPGlobalTimer();
  KeepUntilExit(timer);
  timer->priority = CPGlobalTimer::kPriority;
  ASSERT_TRUE(kernel->AddTask(timer));
  clock.Advance(16'000);
  kernel->RunIteration();

  clock.AdvanceSeconds(5.0);
  CPLevel* level = LoadRing();
  level->StartRace();
  EXPECT_EQ(FrameDeltaTime, 0.0f);
  clock.Advance(16'000);
  kernel->RunIteration();
  EXPECT_FLOAT_EQ(FrameDeltaTime, 0.016f);
  EXPECT_FLOAT_EQ(level->raceClock, 0.016f);
}

TEST_F(RaceStartTest, StartResetsTheCurrentLapTimeAndTheOpponentsFirstFive) {
  struct Case {
    std::int32_t round;
    std::size_t reset;  // index set to 0, or 20 for none
  };
  for (const Case& c : {Case{1, 0}, Case{3, 2}, Case{20, 19}, Case{21, 20}}) {
    CPLevel* level = LoadRing();
    gameData.playerRound.round = c.round;
    gameData.playerRound.roundTimes.fill(7.0f);
    gameData.roundTime = 42.0f;
    gameData.opponentRounds["car0"].roundTimes.fill(3.0f);
    level->StartRace();
    for (std::size_t i = 0; i < kRoundTimeCount; ++i)
      EXPECT_EQ(gameData.playerRound.roundTimes[i], i == c.reset ? 0.0f : 7.0f)
          << "round " << c.round << " entry " << i;
    const auto& opponent = gameData.opponentRounds["car0"].roundTimes;
    EXPECT_EQ(opponent[4], 42.0f);
    EXPECT_EQ(opponent[5], 3.0f);
    DeleteLevel();
  }
}

TEST_F(RaceStartTest, StopAndOnePassLeaveNoRaceTaskAndNothingOfTheRace) {
  CPLevel* level = LoadRing();
  gameData.levelStarted = true;
  level->StartRace();
  Pass(0.02f);
  const CPKernelTask* updater = level->raceUpdater.Get();
  level->StopRace();
  Pass(0.02f);

  EXPECT_FALSE(InKernel(updater));
  EXPECT_FALSE(InKernel(ai.get()));
  EXPECT_FALSE(InKernel(&physics));
  EXPECT_FALSE(physics.running);
  EXPECT_TRUE(ai->drivers.empty());
  EXPECT_TRUE(ai->transportDrivers.empty());
  EXPECT_TRUE(level->raceStopped);
  EXPECT_FALSE(level->raceUpdater);
  EXPECT_TRUE(level->waypoints.empty());
  EXPECT_EQ(level->opponentWaypoints, (std::array<std::int32_t, 20>{}));
  EXPECT_EQ(level->opponentProgress, (std::array<std::int32_t, 20>{}));
  EXPECT_TRUE(level->vehicles.empty());
  EXPECT_TRUE(level->placedObjects.empty());
  EXPECT_FALSE(level->playerVehicle);
  EXPECT_EQ(level->viewVehicle, nullptr);
  EXPECT_EQ(level->pathCursor, nullptr);
  EXPECT_FALSE(level->racePath || level->leftPath || level->rightPath);
  EXPECT_FALSE(level->levelTree);
  EXPECT_FALSE(level->miniMap);
  EXPECT_FALSE(gameData.levelStarted);
  EXPECT_FALSE(level->updateTime);
}

// Kept until exit, every race would leave its updater behind.
TEST_F(RaceStartTest, TheRaceUpdaterGoesWithItsLevel) {
  const std::size_t programKept = ProgramKeepList().Size();
  CPLevel* level = LoadRing();
  level->StartRace();
  const CPKernelTask* updater = level->raceUpdater.Get();
  ASSERT_TRUE(level->OwnedObjects().Holds(updater));
  DeleteLevel();
  EXPECT_EQ(ProgramKeepList().Size(), programKept);
  EXPECT_FALSE(InKernel(updater));
  Pass(0.02f);
}

TEST_F(RaceStartTest, StartRunsOncePerLoadAndNeedsTheRacePath) {
  CPLevel* level = LoadRing();
  level->StartRace();
  const CPKernelTask* updater = level->raceUpdater.Get();
  const std::size_t route = level->waypoints.size();
  const std::size_t tasks = kernel->ActiveTasks().size();
  level->StartRace();
  EXPECT_EQ(level->raceUpdater.Get(), updater);
  EXPECT_EQ(level->waypoints.size(), route);
  EXPECT_EQ(kernel->ActiveTasks().size(), tasks);

  level->StopRace();
  Pass(0.02f);
  level->StartRace();
  EXPECT_FALSE(level->raceUpdater);
  EXPECT_TRUE(level->waypoints.empty());

  levelbuild::Level file = RingLevel();
  file.paths.clear();
  WriteLevel("level2", file);
  level = InitLevel("level2", false);
  ForgetCommands();
  level->StartRace();
  EXPECT_FALSE(level->raceUpdater);
  EXPECT_TRUE(NewCommands("gamemenu").empty());
}

TEST_F(RaceStartTest, DeletingARunningLevelThenAPassIsClean) {
  CPLevel* level = LoadRing();
  level->StartRace();
  Pass(0.02f);
  const CPKernelTask* updater = level->raceUpdater.Get();
  DeleteLevel();
  EXPECT_EQ(CPLevel::Instance, nullptr);
  Pass(0.02f);
  EXPECT_FALSE(InKernel(updater));

  // A level deleted without its race stop still never hears from its updater again.
  level = LoadRing();
  level->StartRace();
  updater = level->raceUpdater.Get();
  delete level;
  Pass(0.02f);
  EXPECT_FALSE(InKernel(updater));
}

}  // namespace

namespace {

TEST_F(RaceStartTest, TheRenderersLevelViewSeesTheGameOverFlagAndThePlayersMotion) {
  CPLevel* level = LoadRing();
  CPCar moving(level->viewVehicle);
  moving.velocity = D3DXVECTOR4(1, 2, 3, 4);
  level->viewVehicle->car = &moving;
  ASSERT_TRUE(link.view.finished && link.view.viewOrientation);
  EXPECT_EQ(link.view.finished, &level->finished);
  EXPECT_EQ(link.view.viewOrientation(), D3DXVECTOR4(1, 2, 3, 4));
  level->viewVehicle->car = nullptr;
  EXPECT_EQ(link.view.viewOrientation(), D3DXVECTOR4(0, 0, 0, 0));
  level->viewVehicle = nullptr;
  EXPECT_EQ(link.view.viewOrientation(), D3DXVECTOR4(0, 0, 0, 0));
}

}  // namespace

namespace {

// The demo tree's level, loaded headless through the fake loader.
struct DemoRaceTest : race_test::RaceFixture {
  DemoRaceTest() {
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/demo/Data/Levels/level1.lvl",
                     std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty());
    WriteLevelBytes("level1", bytes);
  }
  // Moves the player 2 units a frame along the race path's angle one line ahead, the way the
  // drivers and the respawn read it (backwards in a reversed race), until it has taken a slot.
  int DriveToTheFinish(CPLevel* level, float sense) {
    CPLine* cursor = level->pathCursor;
    int frames = 0;
    for (; frames < 5000 && level->placeSlots[0] == -1; ++frames) {
      float radius = 40.0f;
      const float a =
          level->racePath->FindNearestPoint(level->viewVehicle->position, radius, 1, cursor);
      level->viewVehicle->position += D3DXVECTOR3(std::cos(a), std::sin(a), 0) * (2.0f * sense);
      Pass(1.0f / 60.0f);
    }
    return frames;
  }
};

TEST_F(DemoRaceTest, ACarFollowingThePathAnglesFinishesTwoLapsEitherWayRound) {
  for (bool reversed : {false, true}) {
    gameData.roundsNumber = 2;
    gameData.playerRound = CPRoundState();
    CPLevel* level = InitLevel("level1", false);
    level->reversed = reversed;
    level->StartRace();
    ForgetCommands();
    const int frames = DriveToTheFinish(level, reversed ? -1.0f : 1.0f);
    // About 1070 units a lap at 2 a frame.
    EXPECT_GT(frames, 1000) << reversed;
    EXPECT_LT(frames, 1200) << reversed;
    EXPECT_EQ(level->placeSlots[0], 10) << reversed;
    EXPECT_EQ(gameData.playerRound.round, 3) << reversed;
    Pass(1.0f / 60.0f);
    // The fake loader's checkpoints are unit boxes the car may brush past, and the turn arrows
    // go every step: leave them out.
    std::vector<std::string> messages = NewCommands("game_interface");
    std::erase_if(messages, [](const std::string& m) {
      return m.starts_with("checkpoint:") || m.starts_with("update_arrows:");
    });
    EXPECT_EQ(messages, (std::vector<std::string>{"show_message:posledniy_krug!", "place:1st",
                                                  "show_message:finish!"}))
        << reversed;
    DeleteLevel();
  }
}

}  // namespace
