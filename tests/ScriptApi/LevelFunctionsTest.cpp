// The level and race functions as scripts call them: the rules and counters round trip through
// the game data, the lap clocks split and pick as the HUD shows them, the record tables, and the
// level's lifetime (loads, starts, deletes, handles) on the small level.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

#include "Core/GlobalTimer.h"
#include "Game/Car.h"
#include "Game/Vehicle.h"
#include "ScriptApiWorld.h"

namespace scriptapi_test {
namespace {

// Keeps the kernel's loop going while the timer is out of it.
struct IdleTask : CPKernelTask {
  CP_OBJECT_SIZE(IdleTask)
  std::string TypeName() const override { return "IdleTask"; }
  void Update() override {}
  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }
};

class LevelFunctions : public ScriptApiWorld {
 protected:
  void SetUp() override {
    ScriptApiWorld::SetUp();
    // Every result as text, separated by spaces.
    ASSERT_EQ(Run("function join(...) local t = {} for i = 1, select('#', ...) do "
                  "t[i] = tostring((select(i, ...))) end return table.concat(t, ' ') end"),
              "");
  }
  // Sets the round and the first lap times; every other lap is zeroed, so nothing is left over
  // from an earlier case. Index 0 holds lap 1.
  void SetLaps(std::int32_t round, std::initializer_list<float> times) {
    data->playerRound.round = round;
    data->playerRound.roundTimes.fill(0.0f);
    std::size_t i = 0;
    for (float time : times) data->playerRound.roundTimes[i++] = time;
  }
  // Counts the level updaters that are still running. One that has been stopped may stay in the
  // kernel's list until the next iteration, so tests run an iteration before they expect a lower
  // count.
  int ActiveUpdaters() const {
    int count = 0;
    for (const auto& task : kernel->ActiveTasks())
      if (task->TypeName() == "CPObjUpdater" && task->running) ++count;
    return count;
  }
};

TEST_F(LevelFunctions, SettersAndGettersRoundTripWithIntegerReading) {
  // Integers read toward zero, NaN as 0, beyond 32 bits saturated.
  const char* const pairs[][2] = {
      {"SetNumRounds", "GetRoundsNumber"},
      {"SetCurrentMission", "GetCurrentMission"},
      {"SetCurrentRace", "GetCurrentRace"},
      {"SetNumRacesPassed", "GetNumRacesPassed"},
      {"SetKills", "GetScore"},
      {"SetPoints", "GetPoints"},
  };
  // The last value is a Lua string, which the setters accept when it reads as a number.
  const char* const values[][2] = {
      {"2.7", "2"}, {"-2.7", "-2"}, {"0/0", "0"}, {"1e300", "2147483647"}, {"'12'", "12"}};
  for (const auto& pair : pairs)
    for (const auto& value : values) {
      ASSERT_EQ(Run(std::string(pair[0]) + "(" + value[0] + ")"), "");
      EXPECT_EQ(Eval(std::string(pair[1]) + "()"), value[1]) << pair[0] << " " << value[0];
    }

  for (const char* flag : {"Single", "TimeAttack", "LevelStarted"}) {
    for (const char* value : {"true", "1", "false", "nil"}) {
      ASSERT_EQ(Run(std::string("Set") + flag + "(" + value + ")"), "");
      // Flags follow Lua's notion of truth: the number 1 counts as true, nil as false.
      const bool on = std::string(value) == "true" || std::string(value) == "1";
      EXPECT_EQ(Eval(std::string("Is") + flag + "()"), on ? "true" : "false") << flag << value;
    }
  }
  ASSERT_EQ(Run("SetRoundTime(42.5)"), "");
  EXPECT_EQ(Eval("GetRoundTime()"), "42.5");
  // The count is kept between 0 and 64. 1e300 ends at the upper bound, -3 at the lower, and 7.9
  // loses its fraction.
  ASSERT_EQ(Run("SetLevelTransportCount(1e300)"), "");
  EXPECT_EQ(data->transportCount, 64);
  ASSERT_EQ(Run("SetLevelTransportCount(-3)"), "");
  EXPECT_EQ(data->transportCount, 0);
  ASSERT_EQ(Run("SetLevelTransportCount(7.9)"), "");
  EXPECT_EQ(data->transportCount, 7);
}

TEST_F(LevelFunctions, LapClocksSplitThePlayersLapTimes) {
  struct Case {
    std::int32_t round;
    float lap;
    const char* time;  // GetTime as "m s h"
  };
  // Times split into minutes, seconds and hundredths, each cut and not rounded: 125.5 is 2
  // minutes, 5 seconds and 50 hundredths, while 61.1 gives 9 hundredths because 9.99985 is cut.
  const Case cases[] = {
      {1, 59.25f, "0 59 25"}, {1, 60.0f, "1 0 0"},  {1, 125.5f, "2 5 50"},
      {1, 120.0f, "2 0 0"},   {1, 61.1f, "1 1 9"},   // the stored float's rest is 0.0999985
      {0, 30.0f, "0 0 0"},    {21, 30.0f, "0 0 0"},  // no lap to read
  };
  for (const Case& c : cases) {
    data->playerRound.round = c.round;
    // Every slot gets the same time, so the two zero results at the end can come only from the
    // round being out of range.
    data->playerRound.roundTimes.fill(c.lap);
    EXPECT_EQ(Eval("join(GetTime())"), c.time) << c.round << " " << c.lap;
  }
  SetLaps(3, {70.25f, 80.0f, 5.0f});
  // The answer is 70.25, which is neither the running third lap nor the slower second one.
  EXPECT_EQ(Eval("join(GetTimeAttack())"), "1 10 25");
}

TEST_F(LevelFunctions, BestLapIsTheShortestPositiveCompletedLap) {
  struct Case {
    std::int32_t round;
    std::initializer_list<float> laps;
    const char* best;
  };
  // Round n means that n - 1 laps are complete. In the second case lap 4, at 10.0, is still
  // running and must not win although it is the shortest; of the laps before it, 65.5, 0 and
  // 58.25, the shortest positive one is 58.25.
  const Case cases[] = {
      {1, {30.0f}, "0 0 0"},                         // the running lap never counts
      {4, {65.5f, 0.0f, 58.25f, 10.0f}, "0 58 25"},  // the zero lap is skipped
      {3, {0.0f, -4.0f, 1.0f}, "0 0 0"},             // none positive
      {0, {30.0f}, "0 0 0"},
      {1000, {90.0f, 80.5f}, "1 20 50"},  // stops at the table's end
  };
  for (const Case& c : cases) {
    SetLaps(c.round, c.laps);
    EXPECT_EQ(Eval("join(GetTimeBest())"), c.best) << c.round;
  }
}

TEST_F(LevelFunctions, RoundsTimeTableMarksTheLapsDrivenWhateverIsPassed) {
  SetLaps(3, {65.5f, 61.25f, 12.0f});
  for (const char* call : {"UpdateRoundsTime()", "UpdateRoundsTime(1, 'x', {}, nil, 5)"}) {
    SCOPED_TRACE(call);
    // n and t are Lua globals, so the Eval calls that follow can read them.
    ASSERT_EQ(Run(std::string("n, t = ") + call), "");
    EXPECT_EQ(Eval("n"), "40");
    EXPECT_EQ(Eval("#t"), "40");
    // The table is flat, with four entries a lap for ten laps: minutes, seconds, hundredths and a
    // flag. Lap 1 at 65.5 fills t[1] to t[3] with 1 5 50, and lap 2 at 61.25 fills t[5] to t[7]
    // with 1 1 25.
    EXPECT_EQ(Eval("table.concat({t[1], t[2], t[3], t[5], t[6], t[7]}, ' ')"), "1 5 50 1 1 25");
    // The flag of lap i sits at 4 * i. It is true up to and including the running lap, here the
    // third.
    for (int i = 1; i <= 10; ++i)
      EXPECT_EQ(Eval("t[" + std::to_string(4 * i) + "]"), i <= 3 ? "true" : "false") << i;
  }
}

TEST_F(LevelFunctions, RecordTablesListRowsAndTakeThePlayersBestLap) {
  // Fresh tables: seven empty rows each.
  ASSERT_EQ(Run("r = GetRecords(1)"), "");
  EXPECT_EQ(Eval("#r"), "7");
  // The brackets and the bar make two empty strings visible; a nil in either place would raise an
  // error instead.
  for (int k = 1; k <= 7; ++k)
    EXPECT_EQ(Eval("'[' .. r[" + std::to_string(k) + "][1] .. '|' .. r[" + std::to_string(k) +
                   "][2] .. ']'"),
              "[|]");
  // 0 and 7 lie just outside the tables that exist. NaN reads as 0, and text that is no number
  // finds no table either. The result is an empty list or false, not an error.
  for (const char* outside : {"0", "7", "-1", "0/0", "'x'"}) {
    EXPECT_EQ(Eval(std::string("#GetRecords(") + outside + ")"), "0") << outside;
    EXPECT_EQ(Eval(std::string("CheckPlayerRecords(") + outside + ")"), "false") << outside;
  }

  // Laps 70.0, 65.5, 66.0 of three: the best, 65.5, enters as 1:05:50.
  data->profileName = "Ann";
  data->roundsNumber = 3;
  // Round 4 of a race of three means that all three laps are complete.
  SetLaps(4, {70.0f, 65.5f, 66.0f});
  EXPECT_EQ(Eval("CheckPlayerRecords(2)"), "true");
  ASSERT_EQ(Run("r = GetRecords(2)"), "");
  EXPECT_EQ(Eval("r[1][1] .. ' ' .. r[1][2]"), "Ann 01:05:50");
  EXPECT_EQ(Eval("#GetRecords(1)"), "7");  // other tables untouched
  // No lap driven: nothing to offer.
  SetLaps(1, {});
  // In round 1 only the running lap exists, so there is no best time to enter.
  EXPECT_EQ(Eval("CheckPlayerRecords(3)"), "false");
}

TEST_F(LevelFunctions, BestRunsOfLevelsAndTheScoreStubs) {
  data->levelBests[0].bestTime = 125.5f;
  data->levelBests[14].bestTime = 59.25f;
  // Levels are counted from 0 here, and 14 is the last index that has an entry. " 0" is an empty
  // string and a zero joined by a space, and the empty result of SetScoreLine means it returns
  // nothing.
  const char* const cases[][2] = {
      {"GetBestTimeAttack2(0)", "2 5 50"},
      {"GetBestTimeAttack2(14)", "0 59 25"},
      {"GetBestTimeAttack2(15)", "0 0 0"},
      {"GetBestTimeAttack2(-1)", "0 0 0"},
      {"GetBestTimeAttack()", "0 0 0"},  // no level
      {"AddScore(5)", "nil"},
      {"IsInTable(1)", "false"},
      {"GetScoreLine(3)", " 0"},
      {"SetScoreLine('a', 1, 2)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(std::string("join(") + c[0] + ")"), c[1]) << c[0];
  LoadSmallLevel("level1");
  // The level loaded as "level1" reads entry 0, so this is the same 125.5 as
  // GetBestTimeAttack2(0).
  EXPECT_EQ(Eval("join(GetBestTimeAttack())"), "2 5 50");
}

TEST_F(LevelFunctions, WithoutALevelNothingChangesAndResultsAreZero) {
  const char* const cases[][2] = {
      {"IsRaceStarted()", "0"},  // the one function that then gives no result
      {"IsSingleMode()", "1"},      {"IsTimeMode()", "1"},
      {"GetCheckpointTime()", "3"}, {"GetBestTimeAttack()", "3"},
  };
  // select('#') tells no result from a nil one, which the joined text alone would not.
  for (const auto& c : cases) EXPECT_EQ(Eval("select('#', " + std::string(c[0]) + ")"), c[1]);
  EXPECT_EQ(Eval("join(IsSingleMode(), IsTimeMode(), GetCheckpointTime())"), "false false 0 0 0");
  data->levelTimer = 5.0f;
  ASSERT_EQ(Run("StartLevel() StopLevel() DeleteLevel() DeleteLevel() SetUpdateTime(true) "
                "SetReversed(true) SetPlaceToFinish(2) SetLevelTime(50) ClearLevelTimers()"),
            "");
  // The timer belongs to the game data and exists without a level, yet ClearLevelTimers leaves it
  // alone until there is one.
  EXPECT_EQ(data->levelTimer, 5.0f);
  EXPECT_EQ(CPLevel::Instance, nullptr);
}

TEST_F(LevelFunctions, InitLevelReadsTimeModeOnlyFromAThirdArgument) {
  tree.WriteFile("Data/Levels/x.lvl", "");
  const char* const cases[][3] = {
      {"InitLevel('small', true)", "true", "false"},
      {"InitLevel('small', false, true)", "false", "true"},
      {"InitLevel('small', 1, nil)", "true", "false"},
  };
  LoadSmallLevel();
  for (const auto& c : cases) {
    ASSERT_EQ(Run(c[0]), "");
    EXPECT_EQ(Eval("IsSingleMode()"), c[1]) << c[0];
    EXPECT_EQ(Eval("IsTimeMode()"), c[2]) << c[0];
  }
  // A name that is not text loads nothing and keeps the level.
  CPLevel* before = CPLevel::Instance;
  // The doubled backslash leaves \0 for Lua, so the third name holds a zero byte in its middle. It
  // must be refused, not cut at that byte.
  ASSERT_EQ(Run("InitLevel(nil, true) InitLevel({}, true) InitLevel('sm\\0all', true)"), "");
  EXPECT_EQ(CPLevel::Instance, before);
}

TEST_F(LevelFunctions, LevelRulesAndClocksReachTheLevel) {
  LoadSmallLevel();
  CPLevel* level = CPLevel::Instance;
  // Set before the call because SetLevelTime multiplies by it: 40 * 1.5 = 60.
  data->timeFactor = 1.5f;
  ASSERT_EQ(Run("SetUpdateTime(true) SetReversed(1) SetPlaceToFinish(2.9) SetLevelTime(40)"), "");
  EXPECT_TRUE(level->updateTime);
  // IsRaceStarted answers from the level's updateTime, which SetUpdateTime has just turned on.
  EXPECT_EQ(Eval("IsRaceStarted()"), "true");
  EXPECT_TRUE(level->reversed);
  EXPECT_EQ(level->placeToFinish, 2);
  EXPECT_FLOAT_EQ(level->levelTime, 60.0f);
  level->checkpointTimer = 125.5f;
  EXPECT_EQ(Eval("join(GetCheckpointTime())"), "2 5 50");
  data->levelTimer = 5.0f;
  ASSERT_EQ(Run("ClearLevelTimers()"), "");
  EXPECT_EQ(data->levelTimer, 0.0f);
  GameTime = 12.5;
  EXPECT_EQ(Eval("GetFullTime()"), "12.5");
}

TEST_F(LevelFunctions, PlayerTypeGivesThePlayersFlagsAtTheNextLoad) {
  // The type is set while no level exists, so it has to be kept until the load that creates the
  // player's vehicle. The second half loads again for the same reason.
  ASSERT_EQ(Run("SetPlayerType(true)"), "");
  LoadSmallLevel();
  EXPECT_EQ(CPLevel::Instance->viewVehicle->flags, 10u);
  ASSERT_EQ(Run("SetPlayerType(false)"), "");
  LoadSmallLevel();
  EXPECT_EQ(CPLevel::Instance->viewVehicle->flags, 9u);
}

TEST_F(LevelFunctions, ALevelLoadedTwiceRunsOneRaceAndDeletesTwiceSafely) {
  StartSmallRace();
  EXPECT_EQ(ActiveUpdaters(), 1);
  // Loads and starts over a race that is still running. The first race's updater must go, or two
  // of them would drive the game.
  ASSERT_EQ(Run("InitLevel('small', false) StartLevel()"), "");
  FrameDeltaTime = 1.0f / 60.0f;
  kernel->RunIteration();  // the old updater leaves the kernel
  EXPECT_EQ(ActiveUpdaters(), 1);
  // Two commands for each of the two starts.
  EXPECT_EQ(Commands("gamemenu").size(), 4u);  // money and HUD, per start

  // The second delete finds no level and has to pass without an error.
  ASSERT_EQ(Run("StopLevel() DeleteLevel() DeleteLevel()"), "");
  EXPECT_EQ(CPLevel::Instance, nullptr);
  kernel->RunIteration();
  EXPECT_EQ(ActiveUpdaters(), 0);
}

TEST_F(LevelFunctions, HandlesTakenFromALevelReadNullOnceItIsDeleted) {
  StartSmallRace();
  CPLevel* level = CPLevel::Instance;
  ASSERT_FALSE(level->vehicles.empty());
  level->viewVehicle->SetModelName("subaru1");
  // Three kinds of object are held by handle, the player's vehicle, an opponent and a checkpoint
  // marker, because each must be retired when the level goes.
  PushHandle(L, level->viewVehicle, HANDLE_GAME_OBJECT);
  lua_setglobal(L, "player");
  PushHandle(L, level->vehicles[0].Get(), HANDLE_GAME_OBJECT);
  lua_setglobal(L, "opponent");
  ASSERT_FALSE(level->checkMarkers.empty());
  PushHandle(L, level->checkMarkers.front().object.Get(), HANDLE_GAME_OBJECT);
  lua_setglobal(L, "marker");
  EXPECT_EQ(Eval("GetPlayerName(player)"), "subaru1");
  EXPECT_EQ(Eval("GetPlayerName(marker)"), "");  // not a vehicle

  // The stop lets go of the vehicles; they still leave with the level.
  ASSERT_EQ(Run("StopLevel()"), "");
  EXPECT_EQ(Eval("GetPlayerName(player)"), "subaru1");
  ASSERT_EQ(Run("DeleteLevel()"), "");
  for (const char* name : {"player", "opponent", "marker"}) {
    lua_getglobal(L, name);
    // The Lua global still holds its handle; it is the lookup that no longer finds an object.
    // GetPlayerName then gives an empty string in place of an error.
    EXPECT_EQ(ReadHandle(L, -1, HANDLE_ANY), nullptr) << name;
    lua_pop(L, 1);
  }
  EXPECT_EQ(Eval("GetPlayerName(player)"), "");

  // A level loaded over another retires the old one's handles too.
  LoadSmallLevel();
  PushHandle(L, CPLevel::Instance->viewVehicle, HANDLE_GAME_OBJECT);
  lua_setglobal(L, "player");
  LoadSmallLevel();
  lua_getglobal(L, "player");
  EXPECT_EQ(ReadHandle(L, -1, HANDLE_ANY), nullptr);
  lua_pop(L, 1);
}

TEST_F(LevelFunctions, GlobalTimerStopsTheFrameStepUntilStartedAgain) {
  auto* timer = new CPGlobalTimer();
  KeepUntilExit(timer);
  ASSERT_TRUE(kernel->AddTask(CPRefPtr<CPKernelTask>(timer)));
  auto* idle = new IdleTask();
  KeepUntilExit(idle);
  ASSERT_TRUE(kernel->AddTask(CPRefPtr<CPKernelTask>(idle)));
  // One frame: the clock moves on by 0.02 seconds before the kernel runs, so the timer has a step
  // to measure.
  auto pass = [&] {
    clock.AdvanceSeconds(0.02);
    kernel->RunIteration();
  };
  pass();
  EXPECT_NEAR(FrameDeltaTime, 0.02f, 1e-6f);
  // Starting a running timer would restart its reading: it is left alone.
  ASSERT_EQ(Run("StartGlobalTimer()"), "");
  EXPECT_NEAR(FrameDeltaTime, 0.02f, 1e-6f);
  // Clearing sets the step to zero at once, without waiting for a frame.
  ASSERT_EQ(Run("ClearGlobalTimer()"), "");
  EXPECT_EQ(FrameDeltaTime, 0.0f);

  ASSERT_EQ(Run("StopGlobalTimer()"), "");
  EXPECT_EQ(FrameDeltaTime, 0.0f);
  // The clock goes on while the timer is stopped, and the step must stay at zero in every frame.
  for (int i = 0; i < 3; ++i) {
    pass();
    EXPECT_EQ(FrameDeltaTime, 0.0f);
  }
  ASSERT_EQ(Run("StartGlobalTimer()"), "");
  pass();
  // The step is one frame's 0.02, not the 0.08 that would include the three frames spent stopped.
  EXPECT_NEAR(FrameDeltaTime, 0.02f, 1e-6f);
  kernel->KillAllTasks();
  // Gives the kernel one more iteration to let go of the killed tasks.
  kernel->RunIteration();
}

TEST_F(LevelFunctions, TuningKeysChangeTheFollowedCarsSelectedMember) {
  ASSERT_EQ(Run("Pleft() Pright()"), "");  // no level: nothing to tune
  LoadSmallLevel();
  CPVehicle* player = CPLevel::Instance->viewVehicle;
  // The player's vehicle exists here but has no car yet, so the key must do nothing.
  ASSERT_EQ(Run("Pleft()"), "");  // a vehicle without a car
  CPCar car(player);
  player->car = &car;
  // The starting values are kept because the keys change a member by a step and do not set it to a
  // fixed value.
  const float damping = car.damping;
  const float slide = car.slide;
  // Pdown moves the selection, and Pright and Pleft raise and lower the selected member. Eight
  // moves bring it to damping, whose step is 10; the five in the next chunk bring it to slide,
  // whose step is 0.05. Adding or reordering tunable members changes these counts.
  ASSERT_EQ(Run("for i = 1, 8 do Pdown() end Pright()"), "");
  EXPECT_FLOAT_EQ(car.damping, damping + 10.0f);
  ASSERT_EQ(Run("for i = 1, 5 do Pdown() end Pleft()"), "");
  EXPECT_FLOAT_EQ(car.slide, slide - 0.05f);
  // The car is a local of this test while the level lives on after it, so the vehicle must not
  // keep the pointer.
  player->car = nullptr;
}

TEST_F(LevelFunctions, TheDemoLevelLoadsRacesStopsAndGoes) {
  // The demo's files are found through the environment, so the test is skipped, not failed, where
  // the variable is not set.
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  std::ifstream file(std::string(source) + "/demo/Data/Levels/level1.lvl", std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
  // A file that could not be opened reads as no bytes, so this check catches a wrong directory as
  // well.
  ASSERT_FALSE(bytes.empty());
  ASSERT_TRUE(tree.WriteFile("Data/Levels/level1.lvl", bytes));

  ASSERT_EQ(Run("InitLevel('level1', true) StartLevel()"), "");
  ASSERT_NE(CPLevel::Instance, nullptr);
  EXPECT_EQ(CPLevel::Instance->levelNumber, 1);
  EXPECT_EQ(Eval("IsSingleMode()"), "true");
  EXPECT_EQ(ActiveUpdaters(), 1);
  // A few frames of 1/60 second let the updater run on a full level. The clock and the frame step
  // are moved together by hand.
  for (int i = 0; i < 5; ++i) {
    clock.AdvanceSeconds(1.0 / 60.0);
    FrameDeltaTime = 1.0f / 60.0f;
    kernel->RunIteration();
  }
  ASSERT_EQ(Run("StopLevel() DeleteLevel()"), "");
  EXPECT_EQ(CPLevel::Instance, nullptr);
  kernel->RunIteration();
  EXPECT_EQ(ActiveUpdaters(), 0);
}

}  // namespace
}  // namespace scriptapi_test
