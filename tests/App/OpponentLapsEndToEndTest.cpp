// The opponents' laps at the frame rates a player meets, in the real program through the demo's
// menus: a new profile's race with the player's car left standing at the start, so that only the
// opponents drive and the race ends when they have all finished. Their mean lap and mean second
// lap (the first one at full speed throughout) at each frame rate must be within 5 % of those at
// 60. The laps are the record's "lap" lines, in race time.
//
// make test races both demo levels over two laps at 60 and 10 frames a second. `make
// opponent-laps` sets KELVANE_OPPONENT_LAPS_LONG and races them over three laps at 60, 30, 20, 15
// and 10 frames a second and with a 0.5 s hitch among 1/60 s frames.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "App/Playtest/Playtest.h"
#include "App/ProgramRunner.h"

namespace {

constexpr double kMostLapGap = 0.05;

bool LongOpponentLaps() { return std::getenv("KELVANE_OPPONENT_LAPS_LONG") != nullptr; }

// 29 frames of 1/60 s, then one of 0.5 s (which the race counts as 1/20 s).
std::string HitchSteps() {
  std::string steps;
  for (int i = 0; i < 29; ++i) steps += "0.0166667,";
  return steps + "0.5";
}

struct OpponentLaps {
  double meanLap = 0;
  double meanSecondLap = 0;
  int laps = 0;
  int secondLaps = 0;
};

// "<frame> lap <car> <lap> <seconds>" of the opponents' cars (car 0 is the player's).
OpponentLaps ReadOpponentLaps(const apptest::Run& run) {
  OpponentLaps found;
  for (const std::string& line : run.record) {
    std::istringstream in(line);
    long frame = 0;
    std::string what;
    int car = 0, lap = 0;
    double seconds = 0;
    if (!(in >> frame >> what) || what != "lap" || !(in >> car >> lap >> seconds) || car == 0)
      continue;
    found.meanLap += seconds;
    ++found.laps;
    if (lap == 2) {
      found.meanSecondLap += seconds;
      ++found.secondLaps;
    }
  }
  if (found.laps > 0) found.meanLap /= found.laps;
  if (found.secondLaps > 0) found.meanSecondLap /= found.secondLaps;
  return found;
}

OpponentLaps RaceOpponents(int level, int laps, const std::string& steps) {
  platform::TempDataTree tree;
  const std::optional<std::string> copied = apptest::CopyDemoTree(tree);
  EXPECT_EQ(copied.value_or("not copied"), "");
  const apptest::Run run = playtest::RunOneRace(tree, level, laps, "", 1, 0, 1500, steps);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  return ReadOpponentLaps(run);
}

TEST(OpponentLaps, MeanLapsAtEveryFrameRateWithinFivePercentOfSixty) {
  if (!std::getenv("KELVANE_TEST_SOURCE_DIR")) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  struct Rate {
    std::string steps, name;
  };
  int laps = 2;
  std::vector<Rate> rates{{"0.1", "10"}};
  if (LongOpponentLaps()) {
    laps = 3;
    rates = {{"0.0333333", "30"},
             {"0.05", "20"},
             {"0.0666667", "15"},
             {"0.1", "10"},
             {HitchSteps(), "hitch"}};
  }
  for (int level : {1, 2}) {
    SCOPED_TRACE("level" + std::to_string(level));
    const OpponentLaps sixty = RaceOpponents(level, laps, playtest::kStepFlag);
    std::printf("level%d %-6s mean lap %.2f s, mean second lap %.2f s (%d laps)\n", level, "60",
                sixty.meanLap, sixty.meanSecondLap, sixty.laps);
    // Three opponents, each through every lap.
    ASSERT_EQ(sixty.laps, 3 * laps);
    for (const Rate& rate : rates) {
      SCOPED_TRACE(rate.name);
      const OpponentLaps at = RaceOpponents(level, laps, rate.steps);
      std::printf("level%d %-6s mean lap %.2f s, mean second lap %.2f s (%d laps)\n", level,
                  rate.name.c_str(), at.meanLap, at.meanSecondLap, at.laps);
      std::fflush(stdout);
      EXPECT_EQ(at.laps, sixty.laps);
      EXPECT_NEAR(at.meanLap, sixty.meanLap, kMostLapGap * sixty.meanLap);
      EXPECT_NEAR(at.meanSecondLap, sixty.meanSecondLap, kMostLapGap * sixty.meanSecondLap);
    }
  }
}

}  // namespace
