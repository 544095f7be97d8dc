// Playtests of a season in one sitting, on the real program through the demo's menus: a new
// profile races again and again from the shop, driven along the route by a script of our own.
// A race that ends early because the last race's laps carried over shows as a short race.
//
// make test runs the short variant (two two-lap races on level1). `make playtest` sets
// KELVANE_PLAYTEST_LONG and also runs three three-lap races on each level, and one race per seed
// for the route driver and for the demo's autopilot, printing race lengths and places.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "App/Playtest/Playtest.h"
#include "App/ProgramRunner.h"

namespace {

constexpr int kSeedDelay = 7;

bool LongVariant() { return std::getenv("KELVANE_PLAYTEST_LONG") != nullptr; }

class Playtest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> copied = apptest::CopyDemoTree(tree_);
    if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    ASSERT_EQ(*copied, "");
  }

  apptest::Run Play(const std::string& timetable, int seed = 1) {
    return apptest::RunProgram(tree_, {"--fixed-step=0.0166667", "--seed=" + std::to_string(seed)},
                               timetable, "", /*logToStderr=*/true, /*onScreen=*/false,
                               /*timeoutSeconds=*/3000);
  }

  // A new profile, then `count` races of `laps` laps on `level` one after the other.
  static std::string Season(int level, int laps, int count) {
    std::string t = apptest::kIntroToNewProfileAnn;
    for (int i = 0; i < count; ++i) t += playtest::RaceFromShop(level, laps, i == 0 ? 3 : laps);
    return t + playtest::ShopToQuit();
  }

  // Every race ran to its end, and each lasted within a tenth of the first.
  static void ExpectAlike(const std::vector<playtest::Race>& races, std::size_t count,
                          const char* what) {
    ASSERT_EQ(races.size(), count) << what;
    for (std::size_t i = 0; i < races.size(); ++i) {
      ASSERT_GE(races[i].endFrame, 0) << what << ": race " << i + 1 << " never ended";
      EXPECT_NE(races[i].outcome, "") << what << ": race " << i + 1;
      std::printf("%s race %zu: %.1f s, place %d, %s\n", what, i + 1, races[i].Seconds(),
                  playtest::PlaceNumber(races[i]), races[i].outcome.c_str());
    }
    for (std::size_t i = 1; i < races.size(); ++i) {
      EXPECT_NEAR(races[i].Seconds(), races[0].Seconds(), 0.1 * races[0].Seconds())
          << what << ": race " << i + 1 << " against race 1";
      EXPECT_EQ(races[i].laps, races[0].laps) << what << ": lap messages of race " << i + 1;
    }
  }

  platform::TempDataTree tree_;
};

TEST_F(Playtest, TwoRacesInOneSittingLastAlike) {
  ASSERT_TRUE(playtest::InstallRouteDriver(tree_));
  const apptest::Run run = Play(Season(1, 2, 2));
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const std::vector<playtest::Race> races = playtest::Races(run);
  ExpectAlike(races, 2, "level1");
  // Two laps from behind the line: one lap message, then the finish or the opponents' end.
  EXPECT_EQ(races[0].laps, 1);
  // The driver's own account agrees: a line a race.
  const std::string log = tree_.ReadFile("playtest.log").value_or("");
  EXPECT_NE(log.find("race 2 "), std::string::npos) << log;
}

TEST_F(Playtest, ThreeRacesOnEachLevelLastAlike) {
  if (!LongVariant()) GTEST_SKIP() << "make playtest runs this";
  ASSERT_TRUE(playtest::InstallRouteDriver(tree_));
  for (int level : {1, 2}) {
    const apptest::Run run = Play(Season(level, 3, 3));
    ASSERT_EQ(run.exitCode, 0) << run.log;
    ExpectAlike(playtest::Races(run), 3, level == 1 ? "level1" : "level2");
  }
}

// Places over five seeds: the route driver, then the demo's car on its autopilot (A, as a player
// presses it once the car is on the road). The level seeds its own random numbers from the clock
// as it loads, so each seed also starts the race a few passes later than the last.
TEST_F(Playtest, PlacesOverFiveSeeds) {
  if (!LongVariant()) GTEST_SKIP() << "make playtest runs this";
  // Half a second after the three seconds of countdown.
  const std::string autopilot = "+210 key A down\n+212 key A up\n";
  for (bool driver : {true, false}) {
    if (driver) {
      ASSERT_TRUE(playtest::InstallRouteDriver(tree_));
    } else {
      ASSERT_EQ(apptest::CopyDemoTree(tree_).value_or("x"), "");
    }
    int podiums = 0;
    for (int seed = 1; seed <= 5; ++seed) {
      const std::string timetable =
          std::string(apptest::kIntroToNewProfileAnn) +
          playtest::RaceFromShop(1, 3, 3, driver ? "" : autopilot, kSeedDelay * seed) +
          playtest::ShopToQuit();
      const apptest::Run run = Play(timetable, seed);
      ASSERT_EQ(run.exitCode, 0) << run.log;
      const std::vector<playtest::Race> races = playtest::Races(run);
      ASSERT_EQ(races.size(), 1u);
      std::printf("%s seed %d: place %d, %.1f s, %s\n", driver ? "route driver" : "autopilot", seed,
                  playtest::PlaceNumber(races[0]), races[0].Seconds(), races[0].outcome.c_str());
      if (playtest::PlaceNumber(races[0]) <= 3) ++podiums;
    }
    // Both keep up with the opponents: races are close (a slowing bonus can cost a place), but a
    // driver a lap's third slower than the opponents, as the old autopilot was, never makes the
    // podium.
    EXPECT_GE(podiums, 2) << (driver ? "route driver" : "autopilot");
  }
}

}  // namespace
